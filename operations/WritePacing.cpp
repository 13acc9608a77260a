#include "operations/WritePacing.h"

#include <algorithm>
#include <array>
#include <utility>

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

using Place = std::array<std::uint8_t, kMaxTransactionBytes>;

// The n bytes at a place of the module, polled while a write cycle keeps it
// from answering, for no longer than SaveTime after `sinceMs`; nothing when
// it never answered.
std::optional<Place> ReadPlace(CTavrelDlg& dialog, int n, std::uint8_t device, std::uint8_t offset,
                               std::int64_t sinceMs) {
  Place held{};
  do {
    const std::int64_t polled = dialog.clock.NowMs();
    if (dialog.BusRead(n, device, offset, held.data())) return held;
    KeepPollPeriod(dialog, polled);
  } while (dialog.clock.NowMs() - sinceMs < SaveTimeMs(dialog));
  return std::nullopt;
}

bool Same(const std::uint8_t* a, const std::uint8_t* b, int n) {
  return std::equal(a, a + n, b);
}

// A write sent again after the fixed pause: once more after the retry pause
// when it fails, as a chunk is.
bool SendAfterPause(CTavrelDlg& dialog, const std::uint8_t* data, int n, std::uint8_t device,
                    std::uint8_t offset) {
  constexpr int kRetryPauseMs = 500;
  FallBackToFixedPause(dialog);
  dialog.writePacing.lastSentMs = dialog.clock.NowMs();
  if (dialog.BusWrite(data, n, device, offset)) return true;
  dialog.clock.SleepMs(kRetryPauseMs);
  dialog.writePacing.lastSentMs = dialog.clock.NowMs();
  return dialog.BusWrite(data, n, device, offset);
}

// Reads what the module holds where this write goes and, where one read takes
// it in, where the next of its block will go; when the write changes those
// bytes it starts a pair (alone at the device's end: read back by itself).
void StartPair(CTavrelDlg& dialog, const std::uint8_t* data, int n, std::uint8_t device,
               std::uint8_t offset, std::int64_t sinceMs) {
  const bool pairs = 2 * n <= kMaxTransactionBytes && offset + 2 * n <= 256;
  const std::optional<Place> held = ReadPlace(dialog, pairs ? 2 * n : n, device, offset, sinceMs);
  if (!held || Same(data, held->data(), n)) return;
  WritePacing::PairStart start{device, offset, n, pairs, {}, {}};
  std::copy_n(data, n, start.data.begin());
  if (pairs) std::copy_n(held->begin() + n, n, start.nextHeld.begin());
  dialog.writePacing.pairStart = start;
}

// A pair's first write that no second followed is read back alone: dropped,
// it is sent again after the fixed pause. False when that fails.
bool SettleLonePairStart(CTavrelDlg& dialog, const WritePacing::PairStart& start) {
  const std::optional<Place> held =
      ReadPlace(dialog, start.n, start.device, start.offset, dialog.writePacing.lastSentMs);
  if (held && Same(start.data.data(), held->data(), start.n)) return true;
  dialog.writePacing.busyBehaviourKnown = true;
  if (!SendAfterPause(dialog, start.data.data(), start.n, start.device, start.offset)) return false;
  dialog.clock.SleepMs(SaveTimeMs(dialog));
  return true;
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
  const std::optional<WritePacing::PairStart> start = pacing.pairStart;
  pacing.pending.reset();
  pacing.pairStart.reset();
  pacing.lastSentMs = dialog.clock.NowMs();
  if (!PacingPolled(dialog)) return dialog.BusWrite(data, n, device, offset);

  // The second write of a pair: the next of the block, changing its bytes.
  const bool second = start && start->pairs && start->device == device &&
                      offset == start->offset + start->n && n <= start->n &&
                      !Same(data, start->nextHeld.data(), n);
  if (start && !second) {
    if (!SettleLonePairStart(dialog, *start)) return false;
    if (!PacingPolled(dialog)) {
      pacing.lastSentMs = dialog.clock.NowMs();
      return dialog.BusWrite(data, n, device, offset);
    }
  }
  if (!second && !pacing.busyBehaviourKnown && WritesMemory(offset)) {
    StartPair(dialog, data, n, device, offset, before ? before->sentMs : dialog.clock.NowMs());
  }
  if (!before) {
    pacing.lastSentMs = dialog.clock.NowMs();
    return dialog.BusWrite(data, n, device, offset);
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
    pacing.pairStart.reset();
    return true;
  }
  if (!second) return true;
  // Both writes changed the module's bytes, the second right after the
  // first: held both, the module takes a write during the first's cycle or
  // had none; a dropped one is sent again after the fixed pause.
  pacing.busyBehaviourKnown = true;
  const std::optional<Place> held =
      ReadPlace(dialog, start->n + n, device, start->offset, pacing.lastSentMs);
  const bool firstHeld = held && Same(start->data.data(), held->data(), start->n);
  const bool secondHeld = held && Same(data, held->data() + start->n, n);
  if (firstHeld && secondHeld) return true;
  if (!firstHeld) {
    if (!SendAfterPause(dialog, start->data.data(), start->n, device, start->offset)) return false;
    if (secondHeld) return true;
  }
  return SendAfterPause(dialog, data, n, device, offset);
}

void AfterWrite(CTavrelDlg& dialog, std::uint8_t device, std::uint8_t offset) {
  if (!PacingPolled(dialog)) {
    dialog.clock.SleepMs(SaveTimeMs(dialog));
    return;
  }
  dialog.writePacing.pending = WritePacing::Pending{dialog.writePacing.lastSentMs, device, offset};
}

std::optional<std::uint8_t> FinishWriteCycle(CTavrelDlg& dialog) {
  WritePacing& pacing = dialog.writePacing;
  if (const std::optional<WritePacing::PairStart> start = std::exchange(pacing.pairStart, {})) {
    pacing.pending.reset();
    SettleLonePairStart(dialog, *start);
    return std::nullopt;
  }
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
