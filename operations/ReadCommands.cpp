#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/CTavrelDlg.h"
#include "memory/ModuleType.h"

namespace tavrel {
namespace {

// Reads move 32 bytes per transaction, with a 1 ms pause after each so the
// module's memory keeps up.
constexpr int kReadChunk = 32;
constexpr int kPauseAfterReadMs = 1;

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

// Selects the page if the plan has one, then reads the plan's bytes into
// `destination`. The first failing transaction ends it with the plan's box
// and status text; what was read so far stays in `destination`.
bool RunReadPlan(CTavrelDlg& dialog, const ReadPlan& plan, std::uint8_t* destination) {
  if (plan.page) {
    const std::uint8_t page = *plan.page;
    if (!dialog.BusWrite(&page, 1, kDeviceA0, kPageSelectOffset)) {
      dialog.MessageBox(std::string(plan.pageSelectFailBox));
      dialog.ShowStatus(std::string(plan.pageSelectFailStatus));
      return false;
    }
  }
  for (int position = 0; position < plan.length; position += kReadChunk) {
    const auto offset = static_cast<std::uint8_t>(plan.firstOffset + position);
    if (!dialog.BusRead(kReadChunk, plan.device, offset, destination + position)) {
      dialog.MessageBox(std::string(plan.readFailBox));
      dialog.ShowStatus(std::string(plan.readFailStatus));
      return false;
    }
    dialog.clock.SleepMs(kPauseAfterReadMs);
  }
  return true;
}

}  // namespace

void CTavrelDlg::OnReadA0() {
  if (!ConnectBoard()) return;
  UpdateValuesFromControls();
  codeImage.fill(0);
  const std::optional<ReadPlan> plan = PlanReadA0(moduleType);
  if (!plan || !RunReadPlan(*this, *plan, codeImage.data())) return;

  if (DecodeIdentity(codeImage.data())) {
    ShowHexView(codeImage.data(), plan->length);
    ShowStatus(std::string(plan->successStatus));
    return;
  }
  // A block with a wrong checksum is not kept. Decoding the cleared image
  // empties the identity boxes; the status line keeps the checksum message.
  codeImage.fill(0);
  ShowHexView(codeImage.data(), plan->length);
  DecodeIdentity(codeImage.data());
}

void CTavrelDlg::OnReadA2() {
  if (!link.boardConnected && !ConnectBoard()) {
    MessageBox("Cannot find USB device!");
    return;
  }
  UpdateValuesFromControls();
  a2Image.fill(0);
  const std::optional<ReadPlan> plan = PlanReadA2(moduleType);
  if (!plan || !RunReadPlan(*this, *plan, a2Image.data())) return;

  ShowHexView(a2Image.data(), plan->length);
  ShowStatus(std::string(plan->successStatus));
}

}  // namespace tavrel
