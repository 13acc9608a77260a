#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "app/Settings.h"
#include "codefiles/CodeFileReader.h"
#include "codefiles/SnEntry.h"
#include "memory/ModuleType.h"
#include "operations/AutoWriteTable.h"
#include "operations/FamilyCheck.h"
#include "operations/JobTime.h"
#include "operations/ModuleIdentityCheck.h"
#include "operations/ReadBack.h"
#include "operations/SerialClaims.h"
#include "operations/WritePacing.h"
#include "operations/WriteSteps.h"

namespace tavrel {
namespace {

constexpr int kPollPeriodMs = 500;
// The "complete" text stays this long before the job's last word.
constexpr int kCompleteTextMs = 200;
constexpr int kProbeBytes = 8;

// A mode button's caption and what a click on it does.
struct ModeCaption {
  std::string_view caption;
  bool starts;
  std::string_view next;
};

constexpr std::array<ModeCaption, 4> kAutoWriteCaptions = {{
    {"开始自动写码", true, "写码中..."},
    {"AutoWirte", true, "Writing..."},
    {"写码中...", false, "开始自动写码"},
    {"Writing...", false, "AutoWirte"},
}};

constexpr std::array<ModeCaption, 2> kFixed384Captions = {{
    {"写384位固定SN", true, "下载中..."},
    {"下载中...", false, "写384位固定SN"},
}};

// What differs between the two modes' ticks.
struct ModeTexts {
  std::string_view init;
  std::string_view noModule;
};
constexpr ModeTexts kAutoWriteTexts{"Init...", "Not connected module"};
constexpr ModeTexts kFixed384Texts{"读到模块,等待初始化...", "未连接模块"};

// Disabled while a mode runs, besides the other mode's button.
constexpr std::array<int, 19> kLockedWhileRunning = {
    ids::kSnList,      ids::kModuleType,  ids::kLoadA0File,   ids::kReadA0,     ids::kWriteA0,
    ids::kReadA2,      ids::kWriteOther,  ids::kWriteAddress, ids::kImportFile, ids::kA0Check,
    ids::kClearA0High, ids::kClearA2High, ids::kVendorName,   ids::kVendorPn,   ids::kVendorRev,
    ids::kDate,        ids::kBitRate,     ids::kWavelength,   ids::kLength};

template <std::size_t N>
const ModeCaption* FindCaption(const std::array<ModeCaption, N>& captions,
                               std::string_view caption) {
  for (const ModeCaption& entry : captions) {
    if (entry.caption == caption) return &entry;
  }
  return nullptr;
}

void EnableModeControls(MainWindow& window, int otherModeButton, bool enabled) {
  for (const int id : kLockedWhileRunning) window.Enable(id, enabled);
  window.Enable(otherModeButton, enabled);
}

constexpr const char* kListCompleteText = "SN Write complete!";

// Moves the SN list on after a written module. After the last entry of
// several no entry stays selected, so that no serial number goes into a
// second module; a list of one file keeps it, a code common to many modules.
void MoveSnListOn(CTavrelDlg& dialog) {
  MainWindow& window = dialog.window;
  const int selected = window.ComboSelectedIndex(ids::kSnList);
  const int count = window.ComboCount(ids::kSnList);
  if (selected < count - 1) {
    window.ComboSelect(ids::kSnList, selected + 1);
    dialog.SelectSnEntry();
    return;
  }
  if (dialog.snListIsOneFile) return;
  dialog.ShowStatus(kListCompleteText);
  dialog.clock.SleepMs(kCompleteTextMs);
  if (count > 1) window.ComboSelect(ids::kSnList, -1);
}

// High parts are no serial numbers: their list starts over after its last,
// and says so as the SN list does at its end.
void MoveHighPartListOn(CTavrelDlg& dialog) {
  MainWindow& window = dialog.window;
  const int selected = window.ComboSelectedIndex(ids::kHighPartList);
  if (selected < window.ComboCount(ids::kHighPartList) - 1) {
    window.ComboSelect(ids::kHighPartList, selected + 1);
    return;
  }
  dialog.ShowStatus(kListCompleteText);
  dialog.clock.SleepMs(kCompleteTextMs);
  window.ComboSelect(ids::kHighPartList, 0);
}

// Before anything is sent: the identifiers at hand (the module's from the
// probe, the image's when it is written) against the module-type box, and
// the image's serial number against its box.
bool WriteMayBegin(CTavrelDlg& dialog, bool writesImage) {
  std::string contradiction = ModuleFamilyContradiction(dialog.probedBytes[0], dialog.moduleType);
  if (contradiction.empty() && writesImage) {
    contradiction = ImageFamilyContradiction(dialog.codeImage[0], dialog.moduleType);
  }
  if (!contradiction.empty()) {
    dialog.lastFailure = FailureCause::TypeMismatch;
    dialog.ShowStatus(contradiction);
    return false;
  }
  // The image must hold the serial number the operator sees in its box.
  const std::string boxMismatch = writesImage ? dialog.SerialBoxMismatch() : std::string();
  if (boxMismatch.empty()) return true;
  dialog.lastFailure = FailureCause::NotWritable;
  dialog.ShowStatus(boxMismatch);
  return false;
}

// The job's last word: success, with the time since it began.
void ShowJobWritten(CTavrelDlg& dialog, std::int64_t startedMs) {
  dialog.ShowStatus(WithJobTime("写 码 成 功!", dialog.clock.NowMs() - startedMs));
}

// The serial numbers passed over stay readable after the job: its last
// word keeps them.
void KeepSkipsInStatus(CTavrelDlg& dialog) {
  if (dialog.skippedSerials.empty()) return;
  dialog.ShowStatus(dialog.window.GetText(ids::kStatusLine) + "  " +
                    SkippedSerialsText(dialog.skippedSerials));
}

}  // namespace

void CTavrelDlg::OnAutoWriteClick() {
  const ModeCaption* click = FindCaption(kAutoWriteCaptions, window.GetText(ids::kAutoWrite));
  fixed384 = false;
  // Only a start needs the board: an operator whose board is gone must
  // still be able to stop the mode and get the controls back.
  if (click == nullptr) return;
  if (click->starts && !ConnectBoard()) {
    // The mode does not start, and the operator is told why.
    lastFailure = FailureCause::NoBoard;
    ShowStatus("Cannot find USB device!  自动写码未开始");
    return;
  }
  window.SetText(ids::kAutoWrite, std::string(click->next));
  EnableModeControls(window, ids::kFixed384, !click->starts);
  if (click->starts) {
    StopMonitor();
    window.StartTimer(ids::kAutoWriteTimer, kPollPeriodMs);
    armed = true;
  } else {
    // The mark stays: it is the last written module's, and the operator who
    // stops the mode right after a job still has to see how it went.
    window.StopTimer(ids::kAutoWriteTimer);
    armed = false;
  }
}

void CTavrelDlg::OnFixed384Click() {
  const ModeCaption* click = FindCaption(kFixed384Captions, window.GetText(ids::kFixed384));
  fixed384 = false;
  if (click == nullptr) return;
  window.SetText(ids::kFixed384, std::string(click->next));
  EnableModeControls(window, ids::kAutoWrite, !click->starts);
  if (click->starts) {
    // No reconnect and no word to the live monitor: this mode runs beside it.
    window.StartTimer(ids::kFixed384Timer, kPollPeriodMs);
    armed = true;
    fixed384 = true;
  } else {
    window.StopTimer(ids::kFixed384Timer);
    armed = false;
  }
}

bool CTavrelDlg::ProbeModule() {
  probedBytes.fill(0);
  return BusRead(kProbeBytes, kDeviceA0, 0, probedBytes.data());
}

bool CTavrelDlg::SnFolderUsedUp() {
  return window.ComboCount(ids::kSnList) > 1 && window.ComboSelectedIndex(ids::kSnList) < 0;
}

void CTavrelDlg::OnAutomaticTick(int timerId) {
  const bool autoWrite = timerId == ids::kAutoWriteTimer;
  const ModeTexts& texts = autoWrite ? kAutoWriteTexts : kFixed384Texts;
  if (ProbeModule() && armed) {
    // The job runs with its timer killed, so no tick comes in between.
    window.StopTimer(timerId);
    armed = false;
    lastFailure = FailureCause::None;
    ShowMarks(MarkState::Cleared);
    const bool writesImage = window.GetCheck(ids::kA0Check);
    const ModuleClaim claim = ClaimSerialForModule(*this, writesImage);
    if (claim.verdict == ClaimVerdict::FolderUsedUp) {
      // The module is left as it is: every serial number of the folder is
      // out, and the last one must not go into a second module.
      lastFailure = FailureCause::FolderUsedUp;
      ShowStatus(kListCompleteText);
      KeepSkipsInStatus(*this);
      ShowMarks(MarkState::Failed);
      window.StartTimer(timerId, kPollPeriodMs);
      return;
    }
    if (claim.verdict == ClaimVerdict::RecordAway ||
        claim.verdict == ClaimVerdict::SerialMismatch) {
      // Still armed: the same module is tried again at the next tick, so the
      // bench goes on by itself once the record answers or the operator has
      // picked the entry again.
      const bool away = claim.verdict == ClaimVerdict::RecordAway;
      lastFailure = away ? FailureCause::RecordUnavailable : FailureCause::NotWritable;
      ShowStatus(away ? RecordAwayText(recorder->Problem()) : claim.mismatch);
      KeepSkipsInStatus(*this);
      ShowMarks(MarkState::Failed);
      armed = true;
      window.StartTimer(timerId, kPollPeriodMs);
      return;
    }
    ShowStatus(std::string(texts.init));
    const std::int64_t started = clock.NowMs();
    claimKey = claim.serialKey;
    claimWritingBegan = false;
    lastHeartbeatMs = started;
    WrittenModule recorded = BeginRecordedWrite(writesImage);
    recorded.claimKey = claim.serialKey;
    const bool written = autoWrite ? WriteAutoJob() : WriteFixed384Job();
    // The record could not mark the claim as being written: nothing was,
    // and the same module is tried again once it answers, as before a claim.
    const bool recordAway = !written && !claimWritingBegan && !claimKey.empty() &&
                            lastFailure == FailureCause::RecordUnavailable;
    // The row first: only a write the record keeps moves the lists on and
    // shows its success.
    const bool kept = !recordAway && FinishRecordedWrite(recorded, written, writesImage);
    const bool passed = written && kept;
    if (passed) autoWrite ? AfterAutoWriteJob(started) : AfterFixed384Job(started);
    SettleClaim(*this, claim, kept);
    claimKey.clear();
    if (passed && !rowNote.empty()) ShowStatus(window.GetText(ids::kStatusLine) + "  " + rowNote);
    if (claim.verdict == ClaimVerdict::WriteUnclaimed) {
      ShowStatus(window.GetText(ids::kStatusLine) + "  " + UnclaimedWriteText());
    }
    KeepSkipsInStatus(*this);
    ShowMarks(passed ? MarkState::Passed : MarkState::Failed);
    armed = recordAway;
    window.StartTimer(timerId, kPollPeriodMs);
    return;
  }
  // A module still in after its job answers this second probe; only one
  // that answers neither has been pulled.
  if (ProbeModule()) return;
  ShowStatus(std::string(texts.noModule));
  armed = true;
  ShowMarks(MarkState::Cleared);
}

namespace {

// A plan step by step, the claim confirmed (and so renewed) before each:
// at long pauses a job takes minutes, and a claim taken or freed meanwhile
// stops it before its next byte.
bool RunJobPlan(CTavrelDlg& dialog, const WritePlan& plan, const std::uint8_t* source,
                WrittenBytes& writes) {
  for (const WriteStep& step : plan) {
    if (!dialog.ConfirmClaimBeforeStep()) return false;
    if (!RunWritePlan(dialog, std::span(&step, 1), source, writes)) return false;
  }
  return true;
}

}  // namespace

bool CTavrelDlg::RunAutoWriteJob() {
  const std::int64_t started = clock.NowMs();
  if (!WriteAutoJob()) return false;
  AfterAutoWriteJob(started);
  return true;
}

bool CTavrelDlg::WriteAutoJob() {
  UpdateValuesFromControls();
  lastFailure = FailureCause::None;
  const bool writeImage = window.GetCheck(ids::kA0Check);
  if (!WriteMayBegin(*this, writeImage)) return false;
  AwaitModuleReady(*this);
  KeepClaimsDuringJob();
  BeginPacedCommand(*this);
  if (!EnterPassword()) return false;
  ModuleIdentityCheck identity(moduleType);
  if (!BeginWriteCheck(*this, identity)) return false;

  WrittenBytes writes;
  if (writeImage) {
    const ImageSteps steps = LookUpImageSteps(codeLength, moduleType, settings.notWriteA0High);
    if (steps.outcome != ImageSteps::Outcome::Write) {
      // Nothing loaded because the entry's file is cut short: said with its
      // length, not only as a size that has no steps.
      const std::optional<int> bad = codeLength == 0 && window.ComboSelectedIndex(ids::kSnList) >= 0
                                         ? BadCodeFileLength(SelectedSnFilePath(*this), moduleType)
                                         : std::nullopt;
      lastFailure = bad ? FailureCause::BadCodeFile : FailureCause::NotWritable;
      ShowStatus(bad ? BadCodeFileLengthText(*bad, moduleType) + ", 未写码"
                     : ImageStepsFailureText(steps.outcome, codeLength, moduleType));
      return false;
    }
    if (!BeginImageWriting()) return false;
    if (!RunJobPlan(*this, steps.plan, codeImage.data(), writes)) return false;
    if (writeCmisPages && IsCmisFamily(moduleType) &&
        !RunJobPlan(*this, CmisImagePagesPlan(codeLength), codeImage.data(), writes)) {
      return false;
    }
  }
  KeepClaimsDuringJob();
  if (window.GetCheck(ids::kWriteOther) && !WriteHighPart(&writes)) return false;
  KeepClaimsDuringJob();
  if (!ClearHighPart(&writes)) return false;
  KeepClaimsDuringJob();
  // Each step was verified right after it was written; only a read of
  // everything at the end shows that a later step, a module swapped in the
  // meantime or a late reply has not undone an earlier one; the identity
  // read last, that the module in the socket is the one written.
  return ReadBackWritten(*this, writes) && EndWriteCheck(*this, identity, writes);
}

void CTavrelDlg::AfterAutoWriteJob(std::int64_t startedMs) {
  if (window.GetCheck(ids::kA0Check)) MoveSnListOn(*this);
  if (window.GetCheck(ids::kHighAuto)) {
    MoveHighPartListOn(*this);
    LoadSelectedHighPart(highPartFolder);
  }
  ShowJobWritten(*this, startedMs);
}

bool CTavrelDlg::RunFixed384Job() {
  const std::int64_t started = clock.NowMs();
  if (!WriteFixed384Job()) return false;
  AfterFixed384Job(started);
  return true;
}

bool CTavrelDlg::WriteFixed384Job() {
  UpdateValuesFromControls();
  lastFailure = FailureCause::None;
  const bool writeImage = window.GetCheck(ids::kA0Check);
  if (!WriteMayBegin(*this, writeImage)) return false;
  AwaitModuleReady(*this);
  KeepClaimsDuringJob();
  BeginPacedCommand(*this);
  if (!EnterPassword()) return false;
  if (!writeImage) return true;

  // The fixed-384 image is written from A0h byte 0, which on a CMIS
  // module is the lower page of its own registers.
  if (IsCmisFamily(moduleType)) {
    lastFailure = FailureCause::NotWritable;
    ShowStatus("模块类型 \"" + moduleType + "\" 不能写码");
    return false;
  }
  if (codeLength != 384) {
    lastFailure = FailureCause::NotWritable;
    ShowStatus("Number 不正常");
    return false;
  }
  WrittenBytes writes;
  ModuleIdentityCheck identity(moduleType);
  if (!BeginWriteCheck(*this, identity)) return false;
  if (!BeginImageWriting()) return false;
  if (!RunJobPlan(*this, Fixed384Steps(), codeImage.data(), writes)) return false;
  KeepClaimsDuringJob();
  return ReadBackWritten(*this, writes) && EndWriteCheck(*this, identity, writes);
}

void CTavrelDlg::AfterFixed384Job(std::int64_t startedMs) {
  if (window.GetCheck(ids::kA0Check)) {
    const int selected = window.ComboSelectedIndex(ids::kSnList);
    const int count = window.ComboCount(ids::kSnList);
    if (selected == count - 1) MessageBox("SN Write complete");
    // Past the last entry of several no entry is selected and the image
    // keeps the last file: the list never starts over.
    if (selected < count - 1) {
      window.ComboSelect(ids::kSnList, selected + 1);
      SelectSnEntry();
    } else if (count > 1) {
      window.ComboSelect(ids::kSnList, -1);
    }
  }
  ShowJobWritten(*this, startedMs);
}

}  // namespace tavrel
