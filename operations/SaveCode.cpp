#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "codefiles/AtomicCodeFile.h"
#include "memory/ModuleType.h"
#include "operations/ChunkedRead.h"
#include "operations/ModuleIdentityCheck.h"

namespace tavrel {
namespace {

constexpr std::uint8_t kA2UserPage = 1;
// SFP modules get a moment between the steps of the A2h read-out.
constexpr int kSfpStepPauseMs = 10;

// One range of the read-out: whole 32-byte chunks into the save buffer,
// with the page they lie on selected first (after the read-out password,
// where one is needed). The page select is part of the range's read: a
// module re-seated in between has its page back at 0, and the range is
// then read once more from its select on. A failure shows the box (when
// there is one) and then the status.
struct ReadOutStep {
  std::uint8_t device;
  std::uint8_t offset;
  int length;
  int into;  // where in the save buffer
  std::optional<std::uint8_t> page{};
  bool sendsPassword = false;  // the read-out password goes to A2h first
  int stepPauseMs = 0;         // before the password, the select and the reads
  std::string_view readFailBox{};
  std::string_view readFailStatus{};
  std::string_view selectFailBox{};
  std::string_view selectFailStatus{};
};

struct ReadOutPlan {
  std::vector<ReadOutStep> steps;
  int fileLength;  // bytes of the code file
};

// SFP: all of A0h, then the A2h high half of page 1 behind the read-out
// password, as a 384-byte code file.
ReadOutPlan SfpReadOut() {
  return {{{.device = kDeviceA0,
            .offset = 0,
            .length = 256,
            .into = 0,
            .readFailBox = "A0读出失败!",
            .readFailStatus = "A0读出失败!"},
           {.device = kDeviceA2,
            .offset = kUpperHalfOffset,
            .length = 128,
            .into = 256,
            .page = kA2UserPage,
            .sendsPassword = true,
            .stepPauseMs = kSfpStepPauseMs,
            .readFailBox = "A2 High读出失败!",
            .readFailStatus = "A2High读出失败!",
            .selectFailStatus = "切表失败!"}},
          384};
}

// Paged: the identity page, then Table 2, as a 256-byte code file.
ReadOutPlan PagedReadOut(std::uint8_t identityPage, std::string_view identityReadFail) {
  return {{{.device = kDeviceA0,
            .offset = kUpperHalfOffset,
            .length = 128,
            .into = 0,
            .page = identityPage,
            .readFailBox = identityReadFail,
            .readFailStatus = identityReadFail,
            .selectFailBox = "选择页失败!",
            .selectFailStatus = "选择页失败!"},
           {.device = kDeviceA0,
            .offset = kUpperHalfOffset,
            .length = 128,
            .into = 128,
            .page = kTable2Page,
            .readFailBox = "A0 Table2读出失败!",
            .readFailStatus = "A0 Table2读出失败!",
            .selectFailBox = "选择页失败!",
            .selectFailStatus = "选择页失败!"}},
          256};
}

// CMIS: the lower page and page 00h, the 256 bytes of a CMIS code image.
ReadOutPlan CmisReadOut() {
  return {{{.device = kDeviceA0,
            .offset = 0,
            .length = 256,
            .into = 0,
            .page = 0,
            .readFailBox = "A0读出失败!",
            .readFailStatus = "A0读出失败!",
            .selectFailBox = "选择页失败!",
            .selectFailStatus = "选择页失败!"}},
          256};
}

std::optional<ReadOutPlan> PlanReadOut(std::string_view moduleType) {
  if (IsCmisFamily(moduleType)) return CmisReadOut();
  // Only "SFP" itself: an "HP" module has no read-out.
  if (moduleType == "SFP") return SfpReadOut();
  if (moduleType == "XFP") return PagedReadOut(1, "A0 Table1读出失败!");
  if (moduleType == "QSFP") return PagedReadOut(0, "A0 Table0读出失败!");
  return std::nullopt;
}

enum class StepOutcome { Read, PasswordFailed, SelectFailed, ReadFailed };

StepOutcome RunReadOutStep(CTavrelDlg& dialog, const ReadOutStep& step, std::uint8_t* buffer) {
  const auto pause = [&dialog, &step] {
    if (step.stepPauseMs > 0) dialog.clock.SleepMs(step.stepPauseMs);
  };
  bool passwordFailed = false;
  const PageSelect select = [&](std::uint8_t device, std::uint8_t page) {
    if (step.sendsPassword) {
      pause();
      const std::array<std::uint8_t, 4>& password = dialog.config.readoutPassword;
      if (!dialog.BusWrite(password.data(), static_cast<int>(password.size()), kDeviceA2,
                           kPasswordOffset)) {
        passwordFailed = true;
        return false;
      }
    }
    pause();
    // A CMIS module's bank is confirmed with its A0h page.
    const bool selected = device == kDeviceA0 ? SelectPageForType(dialog, dialog.moduleType, page)
                                              : SelectPageConfirmed(dialog, device, page);
    if (!selected) return false;
    pause();
    return true;
  };
  const GuardedRange range{.device = step.device,
                           .firstOffset = step.offset,
                           .length = step.length,
                           .page = step.page,
                           .pageDevice = step.device};
  switch (ReadRangeGuarded(dialog, range, buffer + step.into, select)) {
    case RangeRead::Read:
      return StepOutcome::Read;
    case RangeRead::PageSelectFailed:
      return passwordFailed ? StepOutcome::PasswordFailed : StepOutcome::SelectFailed;
    case RangeRead::ReadFailed:
      return StepOutcome::ReadFailed;
  }
  return StepOutcome::ReadFailed;
}

// The cause, box and status line of a step that failed.
void ShowStepFailure(CTavrelDlg& dialog, const ReadOutStep& step, StepOutcome outcome) {
  std::string_view box = step.readFailBox;
  std::string_view status = step.readFailStatus;
  dialog.lastFailure = FailureCause::ReadFailed;
  if (outcome == StepOutcome::PasswordFailed) {
    dialog.lastFailure = FailureCause::WriteFailed;
    box = {};
    status = "输入密码时失败!";
  } else if (outcome == StepOutcome::SelectFailed) {
    dialog.lastFailure = FailureCause::PageSelectFailed;
    box = step.selectFailBox;
    status = step.selectFailStatus;
  }
  if (!box.empty()) dialog.MessageBox(std::string(box));
  dialog.ShowStatus(std::string(status));
}

}  // namespace

void CTavrelDlg::OnSaveCode() {
  lastFailure = FailureCause::None;
  if (!link.boardConnected && !ConnectBoard()) {
    lastFailure = FailureCause::NoBoard;
    MessageBox("Cannot find USB device!");
    return;
  }
  UpdateValuesFromControls();
  std::array<std::uint8_t, kCodeImageSize> buffer{};
  const std::optional<ReadOutPlan> plan = PlanReadOut(moduleType);
  if (!plan) {
    // Nothing can be read for this type; a file of zeros would pass for the
    // module's code.
    lastFailure = FailureCause::NotWritable;
    ShowStatus("模块类型 \"" + moduleType + "\" 不能读出码文件");
    return;
  }
  // The steps read between the two reads of the module's identity: a file
  // never holds two modules. Another module at the end fails the save as
  // its first read would.
  ModuleIdentityCheck identity(moduleType);
  if (const RangeRead begun = identity.Begin(*this); begun != RangeRead::Read) {
    ShowStepFailure(
        *this, plan->steps.front(),
        begun == RangeRead::PageSelectFailed ? StepOutcome::SelectFailed : StepOutcome::ReadFailed);
    return;
  }
  for (const ReadOutStep& step : plan->steps) {
    const StepOutcome outcome = RunReadOutStep(*this, step, buffer.data());
    if (outcome == StepOutcome::Read) continue;
    ShowStepFailure(*this, step, outcome);
    return;
  }
  // The last step's page stays selected, as the read-out leaves it.
  const ReadOutStep& last = plan->steps.back();
  const std::optional<ModuleIdentityCheck::LeftPage> leave =
      last.device == kDeviceA0 && last.page
          ? std::optional(ModuleIdentityCheck::LeftPage{
                *last.page, last.offset,
                std::span(buffer.data() + last.into, static_cast<std::size_t>(last.length))})
          : std::nullopt;
  if (identity.End(*this, leave) != ModuleIdentityCheck::Outcome::Same) {
    ShowStepFailure(*this, plan->steps.front(), StepOutcome::ReadFailed);
    return;
  }

  // A checksum error is reported but still lets the operator save, and the
  // command's last word keeps it.
  const std::string checksumNote = DecodeIdentity(buffer.data())
                                       ? std::string()
                                       : "  (" + window.GetText(ids::kStatusLine) + ")";
  const auto choice = window.SaveFileDialog({"Save file:",
                                             "Save Bin Files (*.bin)|*.bin|Save Hex Files "
                                             "(*.dat)|*.dat",
                                             window.GetText(ids::kSnList)});
  // Every end says how the command ended: the line must not keep an earlier
  // command's words.
  if (!choice) {
    ShowStatus("码文件未保存" + checksumNote);
    return;
  }
  // The extension of the chosen filter is appended whatever the name ends in.
  const std::string path = choice->path + (choice->filterIndex == 1 ? ".dat" : ".bin");
  // The dialog asked about the name as chosen, not about the one written: a
  // module saved under its serial number again must not replace the earlier
  // file unasked.
  std::error_code error;
  if (std::filesystem::exists(path, error) &&
      !window.AskYesNo(path + " 已存在。\n要替换它吗?", "Save file:")) {
    ShowStatus("码文件未保存: " + path + " 已存在" + checksumNote);
    return;
  }
  const std::span<const std::uint8_t> bytes(buffer.data(),
                                            static_cast<std::size_t>(plan->fileLength));
  if (!WriteCodeFileAtomically(path, bytes)) {
    MessageBox("码文件保存失败!");
    ShowStatus("无法写入 " + path);
    return;
  }
  ShowStatus("码文件已保存: " + path + checksumNote);
}

}  // namespace tavrel
