#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/CTavrelDlg.h"
#include "memory/ModuleType.h"
#include "operations/ChunkedRead.h"
#include "operations/ModuleIdentityCheck.h"

namespace tavrel {
namespace {

// How one read command reaches its bytes and what it tells the operator.
struct ReadPlan {
  std::optional<std::uint8_t> page{};  // written to A0h byte 127 before reading
  std::uint8_t device = kDeviceA0;
  std::uint8_t firstOffset = 0;
  int length = 0;  // bytes read, also what the hex view shows
  std::string_view pageSelectFailBox{};
  std::string_view pageSelectFailStatus{};
  std::string_view readFailBox{};
  std::string_view readFailStatus{};
  std::string_view successStatus{};
};

std::optional<ReadPlan> PlanReadA0(std::string_view moduleType) {
  if (IsSfpFamily(moduleType)) {
    return ReadPlan{.device = kDeviceA0,
                    .firstOffset = 0,
                    .length = 256,
                    .readFailBox = "A0读出失败s!",
                    .readFailStatus = "A0读出失败",
                    .successStatus = "A0读出成功"};
  }
  if (IsCmisFamily(moduleType)) {
    // The lower page and upper page 00h: the code image of a CMIS module.
    return ReadPlan{.page = 0,
                    .device = kDeviceA0,
                    .firstOffset = 0,
                    .length = 256,
                    .pageSelectFailBox = "选择页失败!",
                    .pageSelectFailStatus = "选择页失败",
                    .readFailBox = "A0读出失败!",
                    .readFailStatus = "A0读出失败",
                    .successStatus = "A0读出成功"};
  }
  if (IsPagedFamily(moduleType)) {
    // The two paged types tell their failures apart by a trailing letter.
    const bool qsfp = moduleType == "QSFP";
    return ReadPlan{.page = IdentityPage(moduleType),
                    .device = kDeviceA0,
                    .firstOffset = kUpperHalfOffset,
                    .length = 128,
                    .pageSelectFailBox = qsfp ? "选择页失败q!" : "选择页失败!",
                    .pageSelectFailStatus = "选择页失败",
                    .readFailBox = qsfp ? "A0读出失败q!" : "A0读出失败!",
                    .readFailStatus = "A0读出失败",
                    .successStatus = "A0读出成功"};
  }
  return std::nullopt;
}

std::optional<ReadPlan> PlanReadA2(std::string_view moduleType) {
  if (IsSfpFamily(moduleType)) {
    return ReadPlan{.device = kDeviceA2,
                    .firstOffset = 0,
                    .length = 256,
                    .readFailBox = "A2读出失败!",
                    .readFailStatus = "A2读出失败!",
                    .successStatus = "A2读出成功!"};
  }
  if (IsPagedFamily(moduleType)) {
    return ReadPlan{.page = kTable2Page,
                    .device = kDeviceA0,
                    .firstOffset = kUpperHalfOffset,
                    .length = 128,
                    .pageSelectFailBox = "选择页失败!",
                    .pageSelectFailStatus = "选择页失败!",
                    .readFailBox = "A0 Table2读出失败!",
                    .readFailStatus = "A0 Table2读出失败!",
                    .successStatus = "A0 Table2读出成功!"};
  }
  return std::nullopt;
}

// Reads the plan's bytes into `destination`, its page (if any) selected
// first, between the two reads of the module's identity. A failure ends it
// with the plan's box and status text; so does another module at the end.
bool RunReadPlan(CTavrelDlg& dialog, const ReadPlan& plan, std::uint8_t* destination) {
  ModuleIdentityCheck identity(dialog.moduleType);
  RangeRead outcome = identity.Begin(dialog);
  if (outcome == RangeRead::Read) {
    outcome = ReadRangeGuarded(dialog,
                               {.device = plan.device,
                                .firstOffset = plan.firstOffset,
                                .length = plan.length,
                                .page = plan.page},
                               destination, [&dialog](std::uint8_t, std::uint8_t page) {
                                 return SelectPageForType(dialog, dialog.moduleType, page);
                               });
  }
  // The plan's page stays selected for the operator.
  const std::optional<ModuleIdentityCheck::LeftPage> leave =
      plan.page ? std::optional(ModuleIdentityCheck::LeftPage{
                      *plan.page, plan.firstOffset,
                      std::span(destination, static_cast<std::size_t>(plan.length))})
                : std::nullopt;
  if (outcome == RangeRead::Read &&
      identity.End(dialog, leave) != ModuleIdentityCheck::Outcome::Same) {
    outcome = RangeRead::ReadFailed;
  }
  if (outcome == RangeRead::Read) {
    dialog.bytesRead.assign(destination, destination + plan.length);
    return true;
  }
  const bool selectFailed = outcome == RangeRead::PageSelectFailed;
  dialog.lastFailure = selectFailed ? FailureCause::PageSelectFailed : FailureCause::ReadFailed;
  dialog.MessageBox(std::string(selectFailed ? plan.pageSelectFailBox : plan.readFailBox));
  dialog.ShowStatus(std::string(selectFailed ? plan.pageSelectFailStatus : plan.readFailStatus));
  return false;
}

}  // namespace

std::string UnreadableTypeText(std::string_view moduleType) {
  return "模块类型 \"" + std::string(moduleType) + "\" 不能读";
}

void CTavrelDlg::OnReadA0() {
  lastFailure = FailureCause::None;
  bytesRead.clear();
  if (!ConnectBoard()) {
    lastFailure = FailureCause::NoBoard;
    // No message box, but the line must not keep the last module's success.
    ShowStatus("Cannot find USB device!");
    return;
  }
  UpdateValuesFromControls();
  codeImage.fill(0);
  const std::optional<ReadPlan> plan = PlanReadA0(moduleType);
  if (!plan) {
    // Nothing is read for this type, and the line must not keep a success
    // that the emptied boxes no longer show.
    ShowClearedCodeImage(256);
    lastFailure = FailureCause::UnsupportedType;
    ShowStatus(UnreadableTypeText(moduleType));
    return;
  }
  if (!RunReadPlan(*this, *plan, codeImage.data())) {
    // Half a module is no code image: the screen shows the cleared image
    // that a write would now send, and the line keeps the read failure.
    ShowClearedCodeImage(plan->length);
    return;
  }
  if (DecodeIdentity(codeImage.data())) {
    ShowHexView(codeImage.data(), plan->length);
    ShowStatus(std::string(plan->successStatus));
    return;
  }
  // A block with a wrong checksum is not kept; the status line keeps the
  // checksum message.
  ShowClearedCodeImage(plan->length);
}

void CTavrelDlg::OnReadA2() {
  lastFailure = FailureCause::None;
  bytesRead.clear();
  if (!link.boardConnected && !ConnectBoard()) {
    lastFailure = FailureCause::NoBoard;
    MessageBox("Cannot find USB device!");
    return;
  }
  UpdateValuesFromControls();
  a2Image.fill(0);
  const std::optional<ReadPlan> plan = PlanReadA2(moduleType);
  if (!plan) {
    // A CMIS module keeps no A2h and no Table 2, an "HP" or a typed type
    // names no memory: the operator is told, not left with the last words.
    lastFailure = FailureCause::UnsupportedType;
    ShowStatus(UnreadableTypeText(moduleType));
    return;
  }
  if (!RunReadPlan(*this, *plan, a2Image.data())) return;

  ShowHexView(a2Image.data(), plan->length);
  ShowStatus(std::string(plan->successStatus));
}

}  // namespace tavrel
