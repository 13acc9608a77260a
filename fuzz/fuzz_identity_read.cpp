// "Read A0" and "Read A2" on the simulated board: a module of any memory
// and family, any module type in the box, and now and then one fault at one
// transaction (no reply, bad status, a short reply, the module pulled, the
// board unplugged before the request or the reply, a write not taken).
//
// Rules: success is never shown after a transaction failed; when it is
// shown, the image holds exactly the module's bytes (its text fields filled
// out with spaces, as every decode leaves them; unless the module ignored the
// page select, which no read checks) and its checksums hold.

#include <algorithm>
#include <optional>
#include <span>

#include "fuzz/FuzzSupport.h"
#include "memory/IdentityBlock.h"
#include "memory/ModuleType.h"
#include "platform/sim/SimulatedBoard.h"

namespace tavrel::fuzz {
namespace {

using sim::FaultKind;

constexpr std::uint8_t kA0 = 0xA0;
constexpr std::uint8_t kA2 = 0xA2;

struct TypeChoice {
  const char* text;
  sim::ModuleFamily family;
};

constexpr TypeChoice kTypes[] = {{"SFP", sim::ModuleFamily::Sfp},
                                 {"HP", sim::ModuleFamily::Sfp},
                                 {"XFP", sim::ModuleFamily::Xfp},
                                 {"QSFP", sim::ModuleFamily::Qsfp},
                                 {"xfp", sim::ModuleFamily::Xfp}};

constexpr FaultKind kFaults[] = {FaultKind::NoReply,           FaultKind::BadStatus,
                                 FaultKind::ShortReply,        FaultKind::ModulePulled,
                                 FaultKind::WriteNotTaken,     FaultKind::UnplugBeforeRequest,
                                 FaultKind::UnplugBeforeReply, FaultKind::WriteTimesOut};

}  // namespace
}  // namespace tavrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrel;
  using namespace tavrel::fuzz;
  FuzzedDataProvider input(data, size);
  const TypeChoice& type = kTypes[input.ConsumeIntegralInRange<std::size_t>(0, 4)];
  const bool readA0 = input.ConsumeBool();
  std::optional<sim::FaultRule> fault;
  if (input.ConsumeBool()) {
    fault = sim::FaultRule{.kind = kFaults[input.ConsumeIntegralInRange<std::size_t>(0, 7)],
                           .atRequest = input.ConsumeIntegralInRange(1, 10)};
    fault->badStatus2 = input.ConsumeIntegral<std::uint8_t>();
    fault->badStatus3 = input.ConsumeIntegral<std::uint8_t>();
    if (fault->badStatus2 == 1 && fault->badStatus3 == 1) fault->badStatus3 = 0;
  }
  std::vector<std::uint8_t> memory = input.ConsumeRemainingBytes<std::uint8_t>();
  memory.resize(512);
  const std::span<const std::uint8_t> bytes(memory);
  sim::SimulatedModule module =
      type.family == sim::ModuleFamily::Sfp
          ? sim::SimulatedModule::FromSfpImage(bytes.first(256), bytes.subspan(256))
          : sim::SimulatedModule::FromPagedImage(type.family, bytes);

  VirtualClock boardClock;
  sim::SimulatedBoard board(boardClock);
  board.InsertModule(module);
  // What the module shows once inserted: page selects are back at 0.
  const sim::SimulatedModule shown = board.module();
  Dialog d(board);
  d.SetModuleType(type.text);
  if (!readA0) Require(d.dialog.ConnectBoard(), "the simulated board is found");
  if (fault) {
    fault->atRequest = board.requestCount() + *fault->atRequest;
    board.InjectFault(*fault);
  }

  if (readA0) {
    d.dialog.OnReadA0();
  } else {
    d.dialog.OnReadA2();
  }

  const bool faultHit = fault && *fault->atRequest <= board.requestCount();
  const bool transactionFailed = faultHit && fault->kind != FaultKind::WriteNotTaken;
  const std::string status = d.Status();
  const bool success =
      readA0 ? status == "A0读出成功" : status == "A2读出成功!" || status == "A0 Table2读出成功!";
  if (transactionFailed) {
    Require(!success, "success shown after a failed transaction");
    Require(!d.messages.empty(), "a failed read without its message box");
  }
  if (!success) return 0;

  const std::string moduleType = type.text;
  const bool pageIgnored = faultHit && IsPagedFamily(moduleType);
  if (readA0) {
    const std::uint8_t* image = d.dialog.codeImage.data();
    Require(CcBase(image) == image[kCcBaseOffset] && CcExt(image) == image[kCcExtOffset],
            "success over a wrong checksum");
    if (IsSfpFamily(moduleType)) {
      const auto a0 = shown.Snapshot(kA0);
      Require(std::equal(a0.begin() + kIdentityBlockSize, a0.end(), image + kIdentityBlockSize) &&
                  AsDecoded(a0.data(), moduleType) ==
                      std::vector<std::uint8_t>(image, image + kIdentityBlockSize),
              "success over bytes the module lacks");
    } else if (!pageIgnored) {
      const sim::HalfPage page = shown.UpperCopy(kA0, *IdentityPage(moduleType));
      Require(AsDecoded(page.data(), moduleType) ==
                  std::vector<std::uint8_t>(image, image + kIdentityBlockSize),
              "success over bytes the module lacks");
    }
    return 0;
  }
  const std::uint8_t* a2 = d.dialog.a2Image.data();
  if (IsSfpFamily(moduleType)) {
    const auto memoryA2 = shown.Snapshot(kA2);
    Require(std::equal(memoryA2.begin(), memoryA2.end(), a2),
            "success over bytes the module lacks");
  } else if (!pageIgnored) {
    const sim::HalfPage table2 = shown.UpperCopy(kA0, kTable2Page);
    Require(std::equal(table2.begin(), table2.end(), a2), "success over bytes the module lacks");
  }
  return 0;
}
