/*
 * Drives a simulated CMIS module the way a host does, by reads and writes at A0h, and compares
 * what it then holds. Offsets below 128 reach the lower page, where byte 126 selects the bank and
 * 127 the page; offsets from 128 up reach the upper page selected at that moment. Lower and
 * UpperCopy look at the memory without touching the selects, so the tests can tell a dropped write
 * from one that landed elsewhere. Modules come from shared dumps or from MakeDemoModule, a new one
 * for each case.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "memory/CmisIdentity.h"
#include "platform/sim/ModuleStateFile.h"
#include "platform/sim/SimulatedModule.h"
#include "support/ModuleImages.h"

namespace tavrel::testing {
namespace {

using sim::HalfPage;
using sim::ModuleFamily;
using sim::SimulatedModule;

constexpr std::uint8_t kA0 = 0xA0;
constexpr std::uint8_t kA2 = 0xA2;
constexpr std::array<std::uint8_t, 4> kPassword = {0x11, 0x22, 0x33, 0x44};

// The result tells whether the module acknowledged the bytes, not whether it kept them: a write to
// a locked page returns true as well. Check the memory to see the effect.
bool Write(SimulatedModule& module, std::uint8_t offset, std::vector<std::uint8_t> bytes) {
  return module.Write(kA0, offset, bytes);
}

// Goes over the bus and so depends on the selected bank and page, unlike UpperCopy. A failed read
// is recorded as a test failure and gives 0.
std::uint8_t Read(SimulatedModule& module, std::uint8_t offset) {
  std::array<std::uint8_t, 1> byte{};
  EXPECT_TRUE(module.Read(kA0, offset, byte));
  return byte[0];
}

// The dump was taken with 0x11 in its page select, so a test that needs page 00h selects it first.
SimulatedModule CigModule() {
  return SimulatedModule::FromCmisImage(ModuleFamily::QsfpDd,
                                        ModuleImage("qsfpdd-cig-trd5h20enf-lf000.hex"));
}

TEST(CmisModuleTest, AnImageLandsOnThePagesItsLengthNames) {
  const std::vector<std::uint8_t> image = ModuleImage("qsfpdd-juniper-1w1-740-079871.hex");
  ASSERT_EQ(image.size(), 896u);
  const SimulatedModule module = SimulatedModule::FromCmisImage(ModuleFamily::QsfpDd, image);
  // Page numbers jump from 03h to 10h, so the place follows from the order in the image and not
  // from the number: 10h is the fifth upper page and starts at 640.
  const std::pair<std::uint8_t, std::size_t> pages[] = {{0x00, 128}, {0x01, 256}, {0x02, 384},
                                                        {0x03, 512}, {0x10, 640}, {0x11, 768}};
  for (const auto& [page, from] : pages) {
    const HalfPage upper = module.UpperCopy(kA0, page);
    EXPECT_TRUE(std::equal(upper.begin(), upper.end(), image.begin() + static_cast<long>(from)))
        << "page " << int{page};
  }
}

// The lower page is the module's: status and monitors do not take a host's
// bytes, the selects and the password entry do, and none of it is memory
// that would start a write cycle.
TEST(CmisModuleTest, TheLowerPageKeepsItsLiveRegisters) {
  SimulatedModule module = CigModule();
  // With a cycle time set, a write that counted as memory would leave the module busy and the next
  // one would show it.
  module.SetWriteTiming({.writeCycleMs = 10});
  const HalfPage before = module.Lower(kA0);
  ASSERT_TRUE(Write(module, 0, std::vector<std::uint8_t>(8, 0xEE)));
  ASSERT_TRUE(Write(module, 14, {0, 0, 0, 0}));
  // Both writes were acknowledged, yet no byte of the half page may differ.
  EXPECT_EQ(module.Lower(kA0), before);
  // No write cycle: the next write is taken at once.
  ASSERT_TRUE(Write(module, 126, {0x00, 0x02}));
  EXPECT_EQ(module.SelectedPage(kA0), 0x02);
  EXPECT_EQ(module.busyWrites(), 0);
  ASSERT_TRUE(Write(module, 26, {0x10}));
  EXPECT_EQ(module.Lower(kA0)[26], 0x10);
  // Nothing answers at A2h.
  std::array<std::uint8_t, 1> byte{};
  EXPECT_FALSE(module.Read(kA2, 0, byte));
}

TEST(CmisModuleTest, ThePasswordAt122OpensTheUpperPages) {
  SimulatedModule module = CigModule();
  module.SetWritePassword(kPassword);
  ASSERT_TRUE(Write(module, 127, {0x00}));
  // Index 1 is address 129, the first letter of the vendor name.
  const std::uint8_t vendorFirst = module.UpperCopy(kA0, 0)[1];
  ASSERT_TRUE(Write(module, 129, {'X'}));
  EXPECT_EQ(module.UpperCopy(kA0, 0)[1], vendorFirst) << "locked";
  // The page select before it was written while locked too and does not count as refused.
  EXPECT_EQ(module.refusedWrites(), 1);
  // The QSFP place of the password (123..126) is another register here.
  ASSERT_TRUE(Write(module, 123, {0x11, 0x22, 0x33, 0x44}));
  EXPECT_TRUE(module.writeLocked());
  // The attempt at 123 also ran over the bank select at 126. That does not disturb the next write,
  // since page 00h is shared by the banks.
  ASSERT_TRUE(Write(module, 122, {0x11, 0x22, 0x33, 0x44}));
  EXPECT_FALSE(module.writeLocked());
  ASSERT_TRUE(Write(module, 129, {'X'}));
  EXPECT_EQ(module.UpperCopy(kA0, 0)[1], 'X');
  // A new insertion locks it again and puts both selects back to 0.
  ASSERT_TRUE(Write(module, 126, {0x01, 0x11}));
  // Bank 1 and page 11h were selected just before, so zeros afterwards can come from nothing but
  // the power-up.
  module.PowerUp();
  EXPECT_TRUE(module.writeLocked());
  EXPECT_EQ(module.SelectedBank(), 0);
  EXPECT_EQ(module.SelectedPage(kA0), 0);
}

TEST(CmisModuleTest, BanksSeparateTheLanePagesOnly) {
  SimulatedModule module = CigModule();
  // Index 26 is address 154, the high byte of lane 1's Tx power. The dump's 2.1842 mW is stored as
  // 21842, or 0x5552, so this is 0x55 and cannot be mistaken for bank 1's zero.
  const std::uint8_t bank0Lane = module.UpperCopy(kA0, 0x11)[26];
  ASSERT_TRUE(Write(module, 126, {0x01, 0x11}));
  EXPECT_EQ(Read(module, 154), 0) << "bank 1 has lanes of its own";
  ASSERT_TRUE(Write(module, 154, {0x77}));
  ASSERT_TRUE(Write(module, 126, {0x00}));
  // The one-byte write before this changed the bank and left page 11h selected. Finding the old
  // value shows that 0x77 went to bank 1 alone.
  EXPECT_EQ(Read(module, 154), bank0Lane);
  // Page 00h is the same in every bank.
  ASSERT_TRUE(Write(module, 126, {0x02, 0x00}));
  EXPECT_EQ(Read(module, 129), 'C');
}

TEST(CmisModuleTest, AFlatMemoryStaysOnPage00) {
  SimulatedModule module = SimulatedModule::FromCmisImage(
      ModuleFamily::QsfpDd, ModuleImage("qsfpdd-amphenol-ndyyyf-0001.hex"));
  // The write is acknowledged, but both selects must still read 0 afterwards.
  ASSERT_TRUE(Write(module, 126, {0x01, 0x02}));
  EXPECT_EQ(module.SelectedBank(), 0);
  EXPECT_EQ(module.SelectedPage(kA0), 0);
}

TEST(CmisModuleTest, DiagnosticsLiveInTheLowerPageAndOnPage11h) {
  SimulatedModule module = sim::MakeDemoModule("QSFP-DD");
  sim::Diagnostics values;
  values.temperature = 40 * 256;
  values.vcc = 33000;
  // Each lane and each quantity gets its own number, so a swapped lane or a mixed-up register
  // shows in the value.
  for (int lane = 0; lane < sim::kMaxLanes; ++lane) {
    values.bias[static_cast<std::size_t>(lane)] = static_cast<std::uint16_t>(1000 + lane);
    values.txPower[static_cast<std::size_t>(lane)] = static_cast<std::uint16_t>(2000 + lane);
    values.rxPower[static_cast<std::size_t>(lane)] = static_cast<std::uint16_t>(3000 + lane);
  }
  module.SetDiagnostics(values);
  // Temperature is in 1/256 degree, so the high byte at 14 holds whole degrees: 40 * 256 gives 40.
  EXPECT_EQ(module.Lower(kA0)[14], 40);
  const HalfPage lanes = module.UpperCopy(kA0, 0x11);
  // Joins two bytes, high one first; offset - 127 is the index right after offset - 128.
  const auto word = [&lanes](int offset) { return lanes[offset - 128] << 8 | lanes[offset - 127]; };
  // Lane 8 lies 7 * 2 = 14 bytes after lane 1, hence 2000 + 7.
  EXPECT_EQ(word(154 + 14), 2007);
  EXPECT_EQ(word(170), 1000);
  EXPECT_EQ(word(186 + 2), 3001);
}

TEST(CmisModuleTest, TheStateFileKeepsTheFormFactorAndThePages) {
  for (const ModuleFamily family : {ModuleFamily::QsfpDd, ModuleFamily::Osfp}) {
    sim::ModuleState state{
        SimulatedModule::FromCmisImage(family, ModuleImage("qsfpdd-cig-trd5h20enf-lf000.hex")),
        kPassword};
    const std::string text = sim::ModuleStateText(state);
    EXPECT_NE(text.find(family == ModuleFamily::Osfp ? "family = OSFP\n" : "family = QSFP-DD\n"),
              std::string::npos);
    EXPECT_NE(text.find("A0 page 11 = "), std::string::npos);
    EXPECT_EQ(text.find("A2 "), std::string::npos) << "a CMIS module has no A2h";
    std::string error;
    const std::optional<sim::ModuleState> parsed = sim::ParseModuleState(text, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->module.family(), family);
    // Writing the parsed state again must give the same text, which covers the pages and the
    // password without comparing them one by one.
    EXPECT_EQ(sim::ModuleStateText(*parsed), text);
  }
}

TEST(CmisModuleTest, TheDemoModuleHoldsAValidIdentity) {
  for (const char* type : {"QSFP-DD", "OSFP", "CMIS"}) {
    SCOPED_TRACE(type);
    const SimulatedModule module = sim::MakeDemoModule(type);
    EXPECT_TRUE(module.cmis());
    // DecodeCmisIdentity wants the lower page and page 00h in one block, as in a dump, so the two
    // halves are joined here.
    std::array<std::uint8_t, 256> image{};
    std::copy(module.Lower(kA0).begin(), module.Lower(kA0).end(), image.begin());
    const HalfPage page00 = module.UpperCopy(kA0, 0);
    std::copy(page00.begin(), page00.end(), image.begin() + 128);
    const DecodedIdentity identity = DecodeCmisIdentity(image.data());
    ASSERT_EQ(identity.fault, ChecksumFault::None);
    EXPECT_EQ(identity.texts.vendorName, "TAVREL DEMO");
  }
}

}  // namespace
}  // namespace tavrel::testing
