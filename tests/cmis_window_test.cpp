#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/ControlIds.h"
#include "ddm/DdmReading.h"
#include "link/ProgrammerLink.h"
#include "memory/CmisIdentity.h"
#include "platform/sim/SimulatedModule.h"
#include "support/CodeFiles.h"
#include "support/DialogFixture.h"
#include "support/ModuleImages.h"

namespace tavrel::testing {
namespace {

constexpr std::array<std::uint8_t, 4> kModulePassword = {0x12, 0x34, 0x56, 0x78};

// The window with a CMIS module in the socket, chosen as the operator does:
// the fourth entry of the module-type box.
class CmisWindowTest : public DialogFixture {
 protected:
  void Plug(sim::SimulatedModule module) {
    dialog.settings.saveTime = "0";
    Insert(std::move(module));
    ASSERT_EQ(window.ComboCount(ids::kModuleType), 4);
    ASSERT_EQ(window.ComboEntryText(ids::kModuleType, 3), "QSFP-DD") << "after SFP, XFP and QSFP";
    window.UserSelect(ids::kModuleType, 3);
    Connect();
  }

  std::string Status() const { return window.GetText(ids::kStatusLine); }

  std::vector<std::uint8_t> Image() const {
    return {dialog.codeImage.begin(), dialog.codeImage.begin() + 256};
  }
};

// The lower page up to its registers (password, bank and page selects from
// 118 on, which every command writes).
std::vector<std::uint8_t> StatusAndMonitors(const sim::SimulatedModule& module) {
  return {module.Lower(kDeviceA0).begin(), module.Lower(kDeviceA0).begin() + 118};
}

std::vector<std::uint8_t> ModuleImageOf(const sim::SimulatedModule& module) {
  std::vector<std::uint8_t> image(module.Lower(kDeviceA0).begin(), module.Lower(kDeviceA0).end());
  const sim::HalfPage page00 = module.UpperCopy(kDeviceA0, 0);
  image.insert(image.end(), page00.begin(), page00.end());
  return image;
}

TEST_F(CmisWindowTest, ReadEditWriteAndReadAgain) {
  sim::SimulatedModule demo = sim::MakeDemoModule("QSFP-DD");
  demo.SetWritePassword(kModulePassword);
  Plug(demo);
  dialog.settings.passwordBytes = {"12", "34", "56", "78"};

  window.Click(ids::kReadA0);
  ASSERT_EQ(Status(), "A0读出成功");
  EXPECT_EQ(Image(), ModuleImageOf(board.module()));
  EXPECT_EQ(window.GetText(ids::kVendorName), "TAVREL DEMO");
  EXPECT_EQ(window.GetText(ids::kVendorPn), "TVD-QDD-DR4");
  EXPECT_EQ(window.GetText(ids::kSnList), "TVD26010001");

  // An edit goes to page 00h of the image with its checksum kept right.
  window.Type(ids::kVendorName, "ACME OPTICS");
  EXPECT_EQ(DisplayText(dialog.codeImage.data(), kCmisVendorNameField.offset, 16), "ACME OPTICS");
  EXPECT_EQ(dialog.codeImage[kCmisChecksumOffset], CmisChecksum(dialog.codeImage.data()));
  // The live lower page of the image differs from what the module shows
  // next; the write must leave the module's own.
  dialog.codeImage[14] ^= 0xFF;
  const std::vector<std::uint8_t> lowerBefore = StatusAndMonitors(board.module());

  window.Click(ids::kWriteA0);
  ASSERT_TRUE(Status().starts_with("A0码写入成功!")) << Status();
  const sim::HalfPage page00 = board.module().UpperCopy(kDeviceA0, 0);
  EXPECT_TRUE(std::equal(page00.begin(), page00.end(), dialog.codeImage.begin() + 128));
  EXPECT_EQ(StatusAndMonitors(board.module()), lowerBefore);
  EXPECT_EQ(board.module().passwordEntry(), kModulePassword) << "entered at 122..125";

  window.Click(ids::kReadA0);
  ASSERT_EQ(Status(), "A0读出成功");
  EXPECT_EQ(window.GetText(ids::kVendorName), "ACME OPTICS");
}

TEST_F(CmisWindowTest, AWrongPasswordLeavesTheModuleAsItWas) {
  sim::SimulatedModule demo = sim::MakeDemoModule("QSFP-DD");
  demo.SetWritePassword(kModulePassword);
  Plug(demo);
  window.Click(ids::kReadA0);
  window.Type(ids::kVendorName, "ACME OPTICS");
  const sim::HalfPage before = board.module().UpperCopy(kDeviceA0, 0);

  dialog.settings.passwordBytes = {"12", "34", "56", "00"};
  window.Click(ids::kWriteA0);
  EXPECT_FALSE(Status().starts_with("A0码写入成功!")) << Status();
  ASSERT_FALSE(window.messages.empty());
  EXPECT_EQ(window.messages.back().text, "A0 码写失败!");
  EXPECT_EQ(board.module().UpperCopy(kDeviceA0, 0), before);
}

TEST_F(CmisWindowTest, ACheckedSumThatDoesNotHoldClearsTheIdentity) {
  sim::SimulatedModule module = sim::MakeDemoModule("QSFP-DD");
  module.Upper(kDeviceA0, 0)[kCmisVendorPnField.offset - 128] ^= 0x01;
  Plug(module);
  window.Click(ids::kReadA0);
  EXPECT_EQ(Status(), "CC_PAGE00(0xDE) 错误");
  EXPECT_EQ(window.GetText(ids::kVendorName), "");
}

TEST_F(CmisWindowTest, SaveCodeWritesTheLowerPageAndPage00) {
  Plug(sim::MakeDemoModule("QSFP-DD"));
  TempFolder folder;
  window.saveAnswers.assign({FileChoice{folder.File("module"), 0}});
  window.Click(ids::kSaveCode);
  std::ifstream in(folder.File("module.bin"), std::ios::binary);
  const std::vector<std::uint8_t> saved{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  EXPECT_EQ(saved, ModuleImageOf(board.module()));
}

TEST_F(CmisWindowTest, TheMonitorShowsTheFirstFourLanesAndSaysSo) {
  sim::SimulatedModule module = sim::MakeDemoModule("QSFP-DD");
  module.Lower(kDeviceA0)[88] = 0x88;  // eight host and eight media lanes
  Plug(module);
  window.Click(ids::kRefresh);
  EXPECT_EQ(window.GetText(ids::kDdmTemp), "43.50");
  EXPECT_EQ(window.GetText(ids::kDdmVcc), "3.31");
  EXPECT_EQ(window.GetText(ids::kDdmBias1), "60.00");
  EXPECT_EQ(window.GetText(ids::kDdmBias4), "60.90");
  EXPECT_EQ(window.GetText(ids::kDdmTx1), "1.76");
  EXPECT_EQ(Status(), "监控只显示通道1-4, 模块有8个通道");
}

// Page 01h byte 160 bits 4..3 say what one step of a bias register is
// worth: the box and the reading both scale by it.
TEST_F(CmisWindowTest, TheBiasStepScalesByTheAdvertisedMultiplier) {
  sim::SimulatedModule module = sim::MakeDemoModule("QSFP-DD");
  std::uint8_t& support = module.Upper(kDeviceA0, 1)[160 - 128];
  support = static_cast<std::uint8_t>((support & ~0x18) | 0x08);  // times 2
  Plug(module);
  window.Click(ids::kRefresh);
  EXPECT_EQ(window.GetText(ids::kDdmBias1), "120.00");
  ASSERT_EQ(dialog.ddmReading.outcome, DdmOutcome::Read);
  EXPECT_DOUBLE_EQ(dialog.ddmReading.channels[0].biasMa.value_or(0), 120.0);
  EXPECT_FALSE(dialog.ddmReading.externallyCalibrated);
}

// The lanes' registers reach the boxes only as the module holds them: a
// late, flipped or misaddressed reply to the page 11h read is read again.
TEST_F(CmisWindowTest, TheMonitorShowsOnlyConfirmedLaneValues) {
  Plug(sim::MakeDemoModule("QSFP-DD"));
  const std::pair<const char*, sim::FaultRule> faults[] = {
      {"stale reply", {.kind = sim::FaultKind::StaleReply, .command = 0xD5, .offset = 154}},
      {"flipped bit", {.kind = sim::FaultKind::BitFlip, .command = 0xD5, .offset = 154}},
      {"other address", {.kind = sim::FaultKind::OtherAddress, .command = 0xD5, .offset = 154}},
  };
  for (const auto& [name, fault] : faults) {
    SCOPED_TRACE(name);
    board.ClearFaults();
    board.InjectFault(fault);
    window.SetText(ids::kDdmTx1, "");
    window.Click(ids::kRefresh);
    EXPECT_EQ(window.GetText(ids::kDdmTx1), "1.76");
    EXPECT_EQ(window.GetText(ids::kDdmBias1), "60.00");
  }
}

// A flat memory has no page 11h: the module values alone are refreshed,
// and the lanes' boxes emptied, since an earlier module's values in them
// would pass for this one's.
TEST_F(CmisWindowTest, AFlatModuleShowsItsModuleValuesOnly) {
  sim::SimulatedModule cable = sim::SimulatedModule::FromCmisImage(
      sim::ModuleFamily::QsfpDd, ModuleImage("qsfpdd-amphenol-ndyyyf-0001.hex"));
  cable.Lower(kDeviceA0)[14] = 30;
  Plug(cable);
  window.SetText(ids::kDdmBias1, "keep");
  window.Click(ids::kRefresh);
  EXPECT_EQ(window.GetText(ids::kDdmTemp), "30.00");
  EXPECT_EQ(window.GetText(ids::kDdmBias1), "");
}

}  // namespace
}  // namespace tavrel::testing
