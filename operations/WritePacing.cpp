#include "operations/WritePacing.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "app/CTavrelDlg.h"
#include "app/Settings.h"
#include "link/ProgrammerLink.h"
#include "memory/CmisIdentity.h"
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

// The password entry and the page select are write-only registers on every
// module family: a password entry may read back as zeros, a select as the
// page it maps. A write that touches one of them shows nothing about how the
// memory takes writes and never enters the pair check. CMIS: the whole lower
// page (password entry 122..125, bank and page select); the others: 123..127
// of the device that holds the password entry (A0h paged, A2h otherwise).
bool WritesMemory(const CTavrelDlg& dialog, std::uint8_t device, std::uint8_t offset, int n) {
  if (IsCmisFamily(dialog.moduleType)) return device != kDeviceA0 || offset >= kUpperHalfOffset;
  const std::uint8_t registers = IsPagedFamily(dialog.moduleType) ? kDeviceA0 : kDeviceA2;
  if (device != registers) return true;
  return offset + n <= kPasswordOffset || offset > kPageSelectOffset;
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

// Waits until the learnt write cycle of the memory write `before` is due: its
// shortest gap taken, or while the module's answers leave a range, the middle
// of it (a refusal there costs one transaction and halves the range).
void WaitForCycle(CTavrelDlg& dialog, const WritePacing::Pending& before) {
  const WritePacing& pacing = dialog.writePacing;
  if (!before.memory || !pacing.takenGapMs) return;
  const int taken = *pacing.takenGapMs;
  const int refused = pacing.refusedGapMs;
  const int gap = taken - refused > 1 ? (refused + taken + 1) / 2 : taken;
  const std::int64_t waited = dialog.clock.NowMs() - before.sentMs;
  if (waited < gap) dialog.clock.SleepMs(static_cast<int>(gap - waited));
}

// What a transaction sent `gapMs` after the memory write `before` shows of
// its write cycle.
void LearnCycle(WritePacing& pacing, const WritePacing::Pending& before, std::int64_t sentMs,
                bool taken) {
  if (!before.memory) return;
  const int gap = static_cast<int>(sentMs - before.sentMs);
  if (taken) {
    if (!pacing.takenGapMs || gap < *pacing.takenGapMs) pacing.takenGapMs = gap;
    // A cycle shorter than one refused before: the module is quicker now.
    pacing.refusedGapMs = std::min(pacing.refusedGapMs, gap - 1);
    return;
  }
  pacing.refusedGapMs = std::max(pacing.refusedGapMs, gap);
  // A cycle longer than one taken before: learnt again.
  if (pacing.takenGapMs && *pacing.takenGapMs <= gap) pacing.takenGapMs.reset();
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
  const bool pairs = 2 * n <= kMaxTransactionBytes && offset + 2 * n <= 256 &&
                     WritesMemory(dialog, device, static_cast<std::uint8_t>(offset + n), n);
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

// ---- Readiness after power-up ----------------------------------------------

constexpr std::uint8_t kIdentifierOffset = 0;
constexpr std::uint8_t kQsfpStatusOffset = 2;
constexpr std::uint8_t kCmisModuleStateOffset = 3;
constexpr std::uint8_t kCmisStateMask = 0x0E;
// ModuleLowPwr (1) .. ModuleFault (5): the management interface is up.
constexpr int kCmisFirstState = 1;
constexpr int kCmisLastState = 5;
constexpr std::uint8_t kSfpDiagnosticTypeOffset = 92;
constexpr std::uint8_t kSfpDiagnosticsImplemented = 0x40;
constexpr std::uint8_t kSfpStatusControlOffset = 110;
constexpr std::uint8_t kNotReadyBit = 0x01;
// SFF-8024 identifiers, neither blank nor vendor-specific.
constexpr std::uint8_t kFirstIdentifier = 0x01;
constexpr std::uint8_t kLastIdentifier = 0x7F;

std::optional<std::uint8_t> ReadByte(CTavrelDlg& dialog, std::uint8_t device, std::uint8_t offset) {
  std::uint8_t byte = 0;
  if (!dialog.BusRead(1, device, offset, &byte)) return std::nullopt;
  return byte;
}

// One look at the module: whether it says it is ready for the job.
bool ModuleSaysReady(CTavrelDlg& dialog) {
  const std::string& type = dialog.moduleType;
  if (IsCmisFamily(type)) {
    const std::optional<std::uint8_t> state = ReadByte(dialog, kDeviceA0, kCmisModuleStateOffset);
    const int code = state ? (*state & kCmisStateMask) >> 1 : 0;
    return code >= kCmisFirstState && code <= kCmisLastState;
  }
  if (type == "QSFP") {
    const std::optional<std::uint8_t> status = ReadByte(dialog, kDeviceA0, kQsfpStatusOffset);
    return status && (*status & kNotReadyBit) == 0;
  }
  const std::optional<std::uint8_t> first = ReadByte(dialog, kDeviceA0, kIdentifierOffset);
  if (!first || *first < kFirstIdentifier || *first > kLastIdentifier) return false;
  if (ReadByte(dialog, kDeviceA0, kIdentifierOffset) != first) return false;
  if (!IsSfpFamily(type)) return true;
  const std::optional<std::uint8_t> diagnostics =
      ReadByte(dialog, kDeviceA0, kSfpDiagnosticTypeOffset);
  if (!diagnostics) return false;
  if ((*diagnostics & kSfpDiagnosticsImplemented) == 0) return true;
  const std::optional<std::uint8_t> status = ReadByte(dialog, kDeviceA2, kSfpStatusControlOffset);
  return status && (*status & kNotReadyBit) == 0;
}

}  // namespace

void AwaitModuleReady(CTavrelDlg& dialog) {
  const int initTimeMs = PauseFromText(dialog.settings.initTime);
  if (!dialog.writeCyclePolling) {
    dialog.clock.SleepMs(initTimeMs);
    return;
  }
  const std::int64_t startedMs = dialog.clock.NowMs();
  while (dialog.clock.NowMs() - startedMs < initTimeMs) {
    const std::int64_t polled = dialog.clock.NowMs();
    if (ModuleSaysReady(dialog)) return;
    KeepPollPeriod(dialog, polled);
  }
}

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
  const bool memory = WritesMemory(dialog, device, offset, n);
  const bool second = start && start->pairs && start->device == device && memory &&
                      offset == start->offset + start->n && n <= start->n &&
                      !Same(data, start->nextHeld.data(), n);
  if (start && !second) {
    if (!SettleLonePairStart(dialog, *start)) return false;
    if (!PacingPolled(dialog)) {
      pacing.lastSentMs = dialog.clock.NowMs();
      return dialog.BusWrite(data, n, device, offset);
    }
  }
  if (!second && !pacing.busyBehaviourKnown && memory) {
    StartPair(dialog, data, n, device, offset, before ? before->sentMs : dialog.clock.NowMs());
  }
  if (!before) {
    pacing.lastSentMs = dialog.clock.NowMs();
    return dialog.BusWrite(data, n, device, offset);
  }

  WaitForCycle(dialog, *before);
  bool refused = false;
  for (;;) {
    pacing.lastSentMs = dialog.clock.NowMs();
    const bool taken = dialog.BusWrite(data, n, device, offset);
    LearnCycle(pacing, *before, pacing.lastSentMs, taken);
    if (taken) break;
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

void AfterWrite(CTavrelDlg& dialog, std::uint8_t device, std::uint8_t offset, int n) {
  if (!PacingPolled(dialog)) {
    dialog.clock.SleepMs(SaveTimeMs(dialog));
    return;
  }
  dialog.writePacing.pending = WritePacing::Pending{dialog.writePacing.lastSentMs, device, offset,
                                                    WritesMemory(dialog, device, offset, n)};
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
  WaitForCycle(dialog, written);
  while (dialog.clock.NowMs() - written.sentMs < SaveTimeMs(dialog)) {
    const std::int64_t polled = dialog.clock.NowMs();
    const bool answered = dialog.BusRead(1, written.device, written.offset, &answer);
    // A memory that answers reads while busy shows nothing of its cycle.
    if (pacing.busyBehaviourKnown && !answered) LearnCycle(pacing, written, polled, false);
    if (answered) return answer;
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
