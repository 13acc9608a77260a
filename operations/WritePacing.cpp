#include "operations/WritePacing.h"

#include <algorithm>
#include <array>

#include "app/CTavrelDlg.h"
#include "app/Settings.h"
#include "link/ProgrammerLink.h"
#include "memory/ModuleType.h"

namespace tavrel {
namespace {

// Polls and repeated writes come no closer than this: on a board whose
// refusals take no time, one a millisecond keeps the bus free and the wait
// bounded by the clock.
constexpr int kPollPeriodMs = 1;

int SaveTimeMs(const CTavrelDlg& dialog) {
  return PauseFromText(dialog.settings.saveTime);
}

void KeepPollPeriod(CTavrelDlg& dialog, std::int64_t sentMs) {
  const std::int64_t took = dialog.clock.NowMs() - sentMs;
  if (took < kPollPeriodMs) dialog.clock.SleepMs(static_cast<int>(kPollPeriodMs - took));
}

// The password entry and the page select are registers on every module
// family; everything else written is memory.
bool WritesMemory(std::uint8_t offset) {
  return offset != kPasswordOffset && offset != kPageSelectOffset;
}

// The n bytes at a place of the module, polled while a write cycle keeps it
// from answering, for no longer than SaveTime after `sinceMs`; nothing when
// it never answered.
std::optional<std::array<std::uint8_t, kMaxTransactionBytes>> ReadPlace(CTavrelDlg& dialog, int n,
                                                                        std::uint8_t device,
                                                                        std::uint8_t offset,
                                                                        std::int64_t sinceMs) {
  std::array<std::uint8_t, kMaxTransactionBytes> held{};
  do {
    const std::int64_t polled = dialog.clock.NowMs();
    if (dialog.BusRead(n, device, offset, held.data())) return held;
    KeepPollPeriod(dialog, polled);
  } while (dialog.clock.NowMs() - sinceMs < SaveTimeMs(dialog));
  return std::nullopt;
}

bool Holds(const std::optional<std::array<std::uint8_t, kMaxTransactionBytes>>& held,
           const std::uint8_t* data, int n) {
  return held && std::equal(data, data + n, held->data());
}

}  // namespace

void BeginPacedCommand(CTavrelDlg& dialog) {
  dialog.writePacing = WritePacing{};
}

bool PacingPolled(const CTavrelDlg& dialog) {
  return dialog.writeCyclePolling && !dialog.writePacing.fixedFromNowOn;
}

bool PacedWrite(CTavrelDlg& dialog, const std::uint8_t* data, int n, std::uint8_t device,
                std::uint8_t offset) {
  WritePacing& pacing = dialog.writePacing;
  const std::optional<WritePacing::Pending> before = pacing.pending;
  pacing.pending.reset();
  pacing.lastSentMs = dialog.clock.NowMs();
  if (!PacingPolled(dialog) || !before) return dialog.BusWrite(data, n, device, offset);

  // Whether this write can show that the module drops what meets its cycle:
  // it comes right after a write into memory and changes bytes the module
  // holds (a dropped write over equal bytes would look taken).
  bool telling = before->memory && !pacing.busyBehaviourKnown;
  if (telling && pacing.readBeforeCheck) {
    telling = !Holds(ReadPlace(dialog, n, device, offset, before->sentMs), data, n);
  }
  bool refused = false;
  for (;;) {
    pacing.lastSentMs = dialog.clock.NowMs();
    if (dialog.BusWrite(data, n, device, offset)) break;
    refused = true;
    // As long as the fixed pause would have waited: the caller's retry
    // takes it from here as it takes a chunk refused after the pause.
    if (dialog.clock.NowMs() - before->sentMs >= SaveTimeMs(dialog)) return false;
    KeepPollPeriod(dialog, pacing.lastSentMs);
  }
  if (refused) {
    // It refuses what meets its cycle: what the polling waits for.
    pacing.busyBehaviourKnown = true;
    return true;
  }
  if (!telling) return true;
  // Taken at once right after a write into memory: either the cycle was over
  // or the module acknowledged a write it dropped.
  if (Holds(ReadPlace(dialog, n, device, offset, pacing.lastSentMs), data, n)) {
    // Proven only when the bytes were read as other ones before.
    pacing.busyBehaviourKnown = pacing.readBeforeCheck;
    pacing.readBeforeCheck = true;
    return true;
  }
  pacing.busyBehaviourKnown = true;
  FallBackToFixedPause(dialog);
  pacing.lastSentMs = dialog.clock.NowMs();
  return dialog.BusWrite(data, n, device, offset);
}

void AfterWrite(CTavrelDlg& dialog, std::uint8_t device, std::uint8_t offset) {
  if (!PacingPolled(dialog)) {
    dialog.clock.SleepMs(SaveTimeMs(dialog));
    return;
  }
  dialog.writePacing.pending =
      WritePacing::Pending{dialog.writePacing.lastSentMs, device, offset, WritesMemory(offset)};
}

std::optional<std::uint8_t> FinishWriteCycle(CTavrelDlg& dialog) {
  WritePacing& pacing = dialog.writePacing;
  if (!pacing.pending) return std::nullopt;
  const WritePacing::Pending written = *pacing.pending;
  pacing.pending.reset();
  std::uint8_t answer = 0;
  while (dialog.clock.NowMs() - written.sentMs < SaveTimeMs(dialog)) {
    const std::int64_t polled = dialog.clock.NowMs();
    if (dialog.BusRead(1, written.device, written.offset, &answer)) return answer;
    KeepPollPeriod(dialog, polled);
  }
  return std::nullopt;
}

void FallBackToFixedPause(CTavrelDlg& dialog) {
  WritePacing& pacing = dialog.writePacing;
  pacing.fixedFromNowOn = true;
  pacing.pending.reset();
  dialog.clock.SleepMs(SaveTimeMs(dialog));
}

}  // namespace tavrel
