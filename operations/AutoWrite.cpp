#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "app/Settings.h"
#include "memory/ModuleType.h"
#include "operations/AutoWriteTable.h"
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

// Moves a list on after a written module: to the next entry, or, from the
// last one and after telling the operator, to the first entry or the last
// one again.
enum class AfterLast { SameEntry, StartOver };
void MoveListOn(CTavrelDlg& dialog, int listId, AfterLast afterLast) {
  MainWindow& window = dialog.window;
  const int selected = window.ComboSelectedIndex(listId);
  if (selected == window.ComboCount(listId) - 1) {
    dialog.ShowStatus("SN Write complete!");
    dialog.clock.SleepMs(kCompleteTextMs);
    window.ComboSelect(listId, afterLast == AfterLast::SameEntry ? selected : 0);
  } else {
    window.ComboSelect(listId, selected + 1);
  }
}

}  // namespace

void CTavrelDlg::OnAutoWriteClick() {
  const ModeCaption* click = FindCaption(kAutoWriteCaptions, window.GetText(ids::kAutoWrite));
  fixed384 = false;
  // Only a start needs the board: an operator whose board is gone must
  // still be able to stop the mode and get the controls back.
  if (click == nullptr || (click->starts && !ConnectBoard())) return;
  window.SetText(ids::kAutoWrite, std::string(click->next));
  EnableModeControls(window, ids::kFixed384, !click->starts);
  if (click->starts) {
    StopMonitor();
    window.StartTimer(ids::kAutoWriteTimer, kPollPeriodMs);
    armed = true;
  } else {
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
  std::array<std::uint8_t, kProbeBytes> ignored{};
  return BusRead(kProbeBytes, kDeviceA0, 0, ignored.data());
}

void CTavrelDlg::OnAutomaticTick(int timerId) {
  const bool autoWrite = timerId == ids::kAutoWriteTimer;
  const ModeTexts& texts = autoWrite ? kAutoWriteTexts : kFixed384Texts;
  if (ProbeModule() && armed) {
    // The job runs with its timer killed, so no tick comes in between.
    window.StopTimer(timerId);
    armed = false;
    ShowStatus(std::string(texts.init));
    const WrittenModule recorded = BeginRecordedWrite();
    const bool written = autoWrite ? RunAutoWriteJob() : RunFixed384Job();
    FinishRecordedWrite(recorded, written);
    ShowMarks(written ? MarkState::Passed : MarkState::Failed);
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

bool CTavrelDlg::RunAutoWriteJob() {
  UpdateValuesFromControls();
  clock.SleepMs(PauseFromText(settings.initTime));
  if (!EnterPassword()) return false;

  const bool writeImage = window.GetCheck(ids::kA0Check);
  if (writeImage) {
    const ImageSteps steps = LookUpImageSteps(codeLength, moduleType, settings.notWriteA0High);
    if (steps.outcome != ImageSteps::Outcome::Write) {
      ShowStatus(ImageStepsFailureText(steps.outcome, codeLength, moduleType));
      return false;
    }
    if (!RunWritePlan(*this, steps.plan, codeImage.data())) return false;
  }
  if (window.GetCheck(ids::kWriteOther) && !WriteHighPart()) return false;
  if (!ClearHighPart()) return false;

  if (writeImage) {
    // The last file is written again to every further module.
    MoveListOn(*this, ids::kSnList, AfterLast::SameEntry);
    SelectSnEntry();
  }
  if (window.GetCheck(ids::kHighAuto)) {
    // The high-part files start over.
    MoveListOn(*this, ids::kHighPartList, AfterLast::StartOver);
    LoadSelectedHighPart(highPartFolder);
  }
  ShowStatus("写 码 成 功!");
  return true;
}

bool CTavrelDlg::RunFixed384Job() {
  UpdateValuesFromControls();
  clock.SleepMs(PauseFromText(settings.initTime));
  if (!EnterPassword()) return false;

  if (window.GetCheck(ids::kA0Check)) {
    if (codeLength != 384) {
      ShowStatus("Number 不正常");
      return false;
    }
    if (!RunWritePlan(*this, Fixed384Steps(), codeImage.data())) return false;

    const int selected = window.ComboSelectedIndex(ids::kSnList);
    if (selected == window.ComboCount(ids::kSnList) - 1) MessageBox("SN Write complete");
    // Past the last entry no entry is selected and the image keeps the last
    // file; the move after that starts the list over.
    window.ComboSelect(ids::kSnList, selected + 1);
    SelectSnEntry();
  }
  ShowStatus("写 码 成 功!");
  return true;
}

}  // namespace tavrel
