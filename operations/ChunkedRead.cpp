#include "operations/ChunkedRead.h"

#include "app/CTavrelDlg.h"
#include "app/Settings.h"
#include "memory/ModuleType.h"

namespace tavrel {
namespace {

// Polls come no closer than this: on a board whose refusals take no time, a
// poll a millisecond keeps the bus free and the wait bounded by the clock.
constexpr int kPollPeriodMs = 1;

}  // namespace

bool ReadInChunks(CTavrelDlg& dialog, std::uint8_t device, int firstOffset, int length,
                  std::uint8_t* destination) {
  for (int position = 0; position < length; position += kReadChunk) {
    const auto offset = static_cast<std::uint8_t>(firstOffset + position);
    if (!dialog.BusRead(kReadChunk, device, offset, destination + position)) return false;
    dialog.clock.SleepMs(kPauseAfterReadMs);
  }
  return true;
}

void SettleAfterWrite(CTavrelDlg& dialog, std::uint8_t device, std::uint8_t offset) {
  const int saveTime = PauseFromText(dialog.settings.saveTime);
  if (!dialog.writeCyclePolling) {
    dialog.clock.SleepMs(saveTime);
    return;
  }
  const std::int64_t written = dialog.clock.NowMs();
  std::uint8_t answer = 0;
  while (dialog.clock.NowMs() - written < saveTime) {
    const std::int64_t polled = dialog.clock.NowMs();
    if (dialog.BusRead(1, device, offset, &answer)) return;
    const std::int64_t took = dialog.clock.NowMs() - polled;
    if (took < kPollPeriodMs) dialog.clock.SleepMs(static_cast<int>(kPollPeriodMs - took));
  }
}

bool SelectPageConfirmed(CTavrelDlg& dialog, std::uint8_t device, std::uint8_t page) {
  if (!dialog.BusWrite(&page, 1, device, kPageSelectOffset)) return false;
  std::uint8_t mapped = 0;
  return dialog.BusRead(1, device, kPageSelectOffset, &mapped) && mapped == page;
}

}  // namespace tavrel
