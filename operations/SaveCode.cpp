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

namespace tavrel {
namespace {

constexpr std::uint8_t kA2UserPage = 1;
// SFP modules get a moment between the steps of the A2h read-out.
constexpr int kSfpStepPauseMs = 10;

// One transaction group of the read-out: a read of whole 32-byte chunks into
// the save buffer, or a one-transaction write (a page select or the read-out
// password). A failure shows the box (when there is one) and then the status.
struct ReadOutStep {
  enum class Kind { Read, SelectPage, SendReadoutPassword };
  Kind kind;
  std::uint8_t device;
  std::uint8_t offset;
  std::uint8_t page = 0;  // for SelectPage
  int length = 0;         // for Read
  int into = 0;           // for Read: where in the save buffer
  int pauseBeforeMs = 0;
  std::string_view failBox{};
  std::string_view failStatus{};
};

struct ReadOutPlan {
  std::vector<ReadOutStep> steps;
  int fileLength;  // bytes of the code file
};

using K = ReadOutStep::Kind;

// SFP: all of A0h, then the A2h high half of page 1 behind the read-out
// password, as a 384-byte code file.
ReadOutPlan SfpReadOut() {
  return {{{K::Read, kDeviceA0, 0, 0, 256, 0, 0, "A0读出失败!", "A0读出失败!"},
           {K::SendReadoutPassword,
            kDeviceA2,
            kPasswordOffset,
            0,
            0,
            0,
            kSfpStepPauseMs,
            {},
            "输入密码时失败!"},
           {K::SelectPage,
            kDeviceA2,
            kPageSelectOffset,
            kA2UserPage,
            0,
            0,
            kSfpStepPauseMs,
            {},
            "切表失败!"},
           {K::Read, kDeviceA2, kUpperHalfOffset, 0, 128, 256, kSfpStepPauseMs, "A2 High读出失败!",
            "A2High读出失败!"}},
          384};
}

// Paged: the identity page, then Table 2, as a 256-byte code file.
ReadOutPlan PagedReadOut(std::uint8_t identityPage, std::string_view identityReadFail) {
  return {{{K::SelectPage, kDeviceA0, kPageSelectOffset, identityPage, 0, 0, 0, "选择页失败!",
            "选择页失败!"},
           {K::Read, kDeviceA0, kUpperHalfOffset, 0, 128, 0, 0, identityReadFail, identityReadFail},
           {K::SelectPage, kDeviceA0, kPageSelectOffset, kTable2Page, 0, 0, 0, "选择页失败!",
            "选择页失败!"},
           {K::Read, kDeviceA0, kUpperHalfOffset, 0, 128, 128, 0, "A0 Table2读出失败!",
            "A0 Table2读出失败!"}},
          256};
}

// CMIS: the lower page and page 00h, the 256 bytes of a CMIS code image.
ReadOutPlan CmisReadOut() {
  return {{{K::SelectPage, kDeviceA0, kPageSelectOffset, 0, 0, 0, 0, "选择页失败!", "选择页失败!"},
           {K::Read, kDeviceA0, 0, 0, 256, 0, 0, "A0读出失败!", "A0读出失败!"}},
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

FailureCause CauseOf(K kind) {
  switch (kind) {
    case K::Read:
      return FailureCause::ReadFailed;
    case K::SelectPage:
      return FailureCause::PageSelectFailed;
    case K::SendReadoutPassword:
      return FailureCause::WriteFailed;
  }
  return FailureCause::ReadFailed;
}

bool RunReadOutStep(CTavrelDlg& dialog, const ReadOutStep& step, std::uint8_t* buffer) {
  if (step.pauseBeforeMs > 0) dialog.clock.SleepMs(step.pauseBeforeMs);
  switch (step.kind) {
    case K::Read:
      return ReadInChunks(dialog, step.device, step.offset, step.length, buffer + step.into);
    case K::SelectPage:
      if (step.device == kDeviceA0) return SelectPageForType(dialog, dialog.moduleType, step.page);
      return SelectPageConfirmed(dialog, step.device, step.page);
    case K::SendReadoutPassword: {
      const std::array<std::uint8_t, 4>& password = dialog.config.readoutPassword;
      return dialog.BusWrite(password.data(), static_cast<int>(password.size()), step.device,
                             step.offset);
    }
  }
  return false;
}

}  // namespace

void CTavrelDlg::OnSaveCode() {
  lastFailure = FailureCause::None;
  ShowMarks(MarkState::Cleared);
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
  for (const ReadOutStep& step : plan->steps) {
    if (RunReadOutStep(*this, step, buffer.data())) continue;
    lastFailure = CauseOf(step.kind);
    if (!step.failBox.empty()) MessageBox(std::string(step.failBox));
    ShowStatus(std::string(step.failStatus));
    return;
  }

  // A checksum error is reported but still lets the operator save.
  DecodeIdentity(buffer.data());
  const auto choice = window.SaveFileDialog({"Save file:",
                                             "Save Bin Files (*.bin)|*.bin|Save Hex Files "
                                             "(*.dat)|*.dat",
                                             window.GetText(ids::kSnList)});
  if (!choice) return;
  // The extension of the chosen filter is appended whatever the name ends in.
  const std::string path = choice->path + (choice->filterIndex == 1 ? ".dat" : ".bin");
  // The dialog asked about the name as chosen, not about the one written: a
  // module saved under its serial number again must not replace the earlier
  // file unasked.
  std::error_code error;
  if (std::filesystem::exists(path, error) &&
      !window.AskYesNo(path + " 已存在。\n要替换它吗?", "Save file:")) {
    return;
  }
  const std::span<const std::uint8_t> bytes(buffer.data(),
                                            static_cast<std::size_t>(plan->fileLength));
  if (!WriteCodeFileAtomically(path, bytes)) {
    MessageBox("码文件保存失败!");
    ShowStatus("无法写入 " + path);
  }
}

}  // namespace tavrel
