#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "app/ControlIds.h"
#include "ddm/DdmConversions.h"
#include "support/DialogFixture.h"
#include "support/ModuleImages.h"

namespace tavrel::testing {
namespace {

// ---- Conversions ------------------------------------------------------------

struct ConversionCase {
  const char* name;
  std::string (*convert)(std::uint16_t);
  std::uint16_t raw;
  const char* shown;
};

std::uint16_t TwosComplement(int value) {
  return static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
}

class DdmConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(DdmConversionTest, ShowsTwoDecimalsOrLow) {
  EXPECT_EQ(GetParam().convert(GetParam().raw), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Registers, DdmConversionTest,
    ::testing::Values(
        ConversionCase{"TemperaturePositive", TemperatureText,
                       static_cast<std::uint16_t>(25.5 * 256), "25.50"},
        ConversionCase{"TemperatureHalfBelowZero", TemperatureText, TwosComplement(-128), "-0.50"},
        ConversionCase{"TemperatureTenBelowZero", TemperatureText, TwosComplement(-10 * 256),
                       "-10.00"},
        ConversionCase{"TemperatureLowestRegister", TemperatureText, 0x8000, "-128.00"},
        ConversionCase{"SupplyVoltage", SupplyVoltageText, 33 * 1000, "3.30"},
        ConversionCase{"Bias", BiasText, 6 * 1000, "12.00"},
        ConversionCase{"BiasFullRegister", BiasText, 0xFFFF, "131.07"},
        ConversionCase{"PowerOneMilliwatt", PowerText, 10 * 1000, "0.00"},
        ConversionCase{"PowerTenthMilliwatt", PowerText, 1000, "-10.00"},
        ConversionCase{"PowerSmallestAboveZero", PowerText, 1, "-40.00"},
        ConversionCase{"PowerZeroIsLow", PowerText, 0, "LOW"},
        ConversionCase{"PowerFullRegister", PowerText, 0xFFFF, "8.16"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Refresh ----------------------------------------------------------------

struct Read {
  std::uint8_t device;
  std::uint8_t offset;
  std::uint8_t count;
  bool operator==(const Read&) const = default;
};

void PrintTo(const Read& r, std::ostream* os) {
  *os << "read " << int{r.count} << " at " << std::hex << int{r.device} << ":" << std::dec
      << int{r.offset};
}

// The reads of a refresh as the board sees them when nothing goes wrong:
// each followed by the request of another shape that confirms it, the first
// one's at the end.
std::vector<Read> Confirmed(const std::vector<Read>& reads, const std::vector<Read>& confirming) {
  std::vector<Read> frames = {reads.front()};
  for (std::size_t i = 1; i < reads.size(); ++i) {
    frames.push_back(reads[i]);
    frames.push_back(confirming[i]);
  }
  frames.push_back(confirming.front());
  return frames;
}

// The reads of the module's serial number and date code (24 bytes, confirmed
// by a request 8 bytes earlier) before and after a refresh. SFP: A0h 68.
// XFP and QSFP: 196 of the identity page, after the page byte (confirmed
// from 119) at the start; the read of the page byte after each select
// (XFP's page 1 at both ends, page 0 again after the start, and its
// still-selected read there).
std::vector<Read> IdentityAtStart(const std::string& type) {
  const Read pageByte{0xA0, 127, 1};
  const Read pageByteConfirmed{0xA0, 119, 9};
  if (type == "SFP") return {{0xA0, 68, 24}, {0xA0, 60, 32}};
  const Read bytes{0xA0, 196, 24};
  const Read bytesConfirmed{0xA0, 188, 32};
  if (type == "QSFP") return {pageByte, pageByteConfirmed, bytes, bytesConfirmed};
  return {pageByte, pageByteConfirmed, pageByte, bytes, bytesConfirmed, pageByte, pageByte};
}

std::vector<Read> IdentityAtEnd(const std::string& type) {
  if (type == "SFP") return {{0xA0, 68, 24}, {0xA0, 60, 32}};
  return {{0xA0, 127, 1}, {0xA0, 196, 24}, {0xA0, 188, 32}};
}

// Reads that stand alone before the others, each confirmed at once by a
// request that starts 8 bytes earlier: the SFP's diagnostic type, which
// decides what else is read.
std::vector<Read> Agreed(const std::vector<Read>& reads) {
  std::vector<Read> frames;
  for (const Read& read : reads) {
    frames.push_back(read);
    frames.push_back({read.device, static_cast<std::uint8_t>(read.offset - 8),
                      static_cast<std::uint8_t>(read.count + 8)});
  }
  return frames;
}

std::vector<Read> Reads(const sim::SimulatedBoard& board) {
  std::vector<Read> reads;
  for (const Report& r : board.requests()) {
    if (r[1] == 0xD5) reads.push_back({r[3], r[4], r[2]});
  }
  return reads;
}

// Texts that no conversion produces, so a box that kept its text shows.
std::array<std::string, kDdmBoxes.size()> EarlierTexts() {
  std::array<std::string, kDdmBoxes.size()> texts;
  for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = "old" + std::to_string(kDdmBoxes[i]);
  return texts;
}

class DdmRefreshTest : public DialogFixture {
 protected:
  DdmRefreshTest() {
    const auto earlier = EarlierTexts();
    for (std::size_t i = 0; i < kDdmBoxes.size(); ++i) window.SetText(kDdmBoxes[i], earlier[i]);
  }

  std::array<std::string, kDdmBoxes.size()> Boxes() const {
    std::array<std::string, kDdmBoxes.size()> texts;
    for (std::size_t i = 0; i < kDdmBoxes.size(); ++i) texts[i] = window.GetText(kDdmBoxes[i]);
    return texts;
  }

  // Nothing on screen tells of a failed or skipped refresh.
  void ExpectNothingShown() {
    EXPECT_EQ(Boxes(), EarlierTexts());
    EXPECT_EQ(window.GetText(ids::kStatusLine), "");
    EXPECT_TRUE(window.messages.empty());
  }
};

// A module whose diagnostic bytes come from a real module's memory.
sim::SimulatedModule RealSfp(const char* image) {
  const std::vector<std::uint8_t> bytes = ModuleImage(image);
  return sim::SimulatedModule::FromSfpImage(Slice(bytes, 0, 256), Slice(bytes, 256, 256));
}

// An XFP keeps the SFP's diagnostic layout in A0h: the real SFP's A2h values
// are copied there.
sim::SimulatedModule XfpWithDiagnosticsOf(const char* sfpImage) {
  const std::vector<std::uint8_t> bytes = ModuleImage(sfpImage);
  sim::SimulatedModule module(sim::ModuleFamily::Xfp);
  const auto values = Slice(bytes, 256 + 96, 22);
  std::copy(values.begin(), values.end(), module.Lower(0xA0).begin() + 96);
  return module;
}

sim::SimulatedModule RealQsfp() {
  return sim::SimulatedModule::FromPagedImage(sim::ModuleFamily::Qsfp, ModuleImage(kFsQsfp28));
}

struct RefreshCase {
  const char* name;
  const char* moduleType;
  std::function<sim::SimulatedModule()> module;
  std::vector<Read> reads;
  // The request that confirms each read: 8 bytes earlier where that stays
  // clear of the latched flags, else later (the first read, confirmed last,
  // into the second).
  std::vector<Read> confirming;
  std::map<int, std::string> shown;  // boxes not listed keep their text
  // Bytes read and confirmed on their own before the values: an SFP's
  // diagnostic type, which decides whether there are values to read.
  std::vector<Read> agreedFirst{};
  // The latched flags the refresh found set.
  std::string status{};
};

class DdmRefreshShows : public DdmRefreshTest, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(DdmRefreshShows, TheModulesValuesAfterItsReads) {
  const RefreshCase& c = GetParam();
  Insert(c.module());
  SetModuleType(c.moduleType);

  window.Click(ids::kRefresh);

  std::vector<Read> expectedReads = IdentityAtStart(c.moduleType);
  std::ranges::copy(Agreed(c.agreedFirst), std::back_inserter(expectedReads));
  std::ranges::copy(Confirmed(c.reads, c.confirming), std::back_inserter(expectedReads));
  std::ranges::copy(IdentityAtEnd(c.moduleType), std::back_inserter(expectedReads));
  EXPECT_EQ(Reads(board), expectedReads);
  auto expected = EarlierTexts();
  for (const auto& [box, text] : c.shown) {
    expected[std::find(kDdmBoxes.begin(), kDdmBoxes.end(), box) - kDdmBoxes.begin()] = text;
  }
  // The boxes of channels 2 to 4 of a one-channel module are emptied: an
  // earlier module's lanes would pass for this one's.
  if (std::string(c.moduleType) != "QSFP") {
    for (const int box : {ids::kDdmBias2, ids::kDdmTx2, ids::kDdmRx2, ids::kDdmBias3, ids::kDdmTx3,
                          ids::kDdmRx3, ids::kDdmBias4, ids::kDdmTx4, ids::kDdmRx4}) {
      expected[std::find(kDdmBoxes.begin(), kDdmBoxes.end(), box) - kDdmBoxes.begin()] = "";
    }
  }
  EXPECT_EQ(Boxes(), expected);
  EXPECT_EQ(window.GetText(ids::kStatusLine), c.status);
}

using namespace ids;

INSTANTIATE_TEST_SUITE_P(
    ModuleTypes, DdmRefreshShows,
    ::testing::Values(RefreshCase{"SfpFromA2h",
                                  "SFP",
                                  [] { return RealSfp(kFlexoptixSfp); },
                                  {{0xA2, 96, 22}},
                                  {{0xA2, 88, 30}},
                                  {{kDdmTemp, "25.54"},
                                   {kDdmVcc, "3.25"},
                                   {kDdmBias1, "27.87"},
                                   {kDdmTx1, "-1.96"},
                                   {kDdmRx1, "-2.58"}},
                                  {{0xA0, 92, 1}}},
                      // A real module whose receiver sees no light.
                      RefreshCase{"SfpWithoutReceivedLight",
                                  "SFP",
                                  [] { return RealSfp("sfp-oem-lr-a0a2.hex"); },
                                  {{0xA2, 96, 22}},
                                  {{0xA2, 88, 30}},
                                  {{kDdmTemp, "34.54"},
                                   {kDdmVcc, "3.29"},
                                   {kDdmBias1, "35.99"},
                                   {kDdmTx1, "-2.86"},
                                   {kDdmRx1, "LOW"}},
                                  {{0xA0, 92, 1}}},
                      // This module's receiver sees the weakest power a register can hold.
                      RefreshCase{"XfpFromA0h",
                                  "XFP",
                                  [] { return XfpWithDiagnosticsOf(kBadCcBaseSfp); },
                                  {{0xA0, 96, 22}},
                                  {{0xA0, 88, 30}},
                                  // INF-8077i keeps no supply voltage at 98..99.
                                  {{kDdmTemp, "44.35"},
                                   {kDdmVcc, ""},
                                   {kDdmBias1, "10.13"},
                                   {kDdmTx1, "-2.24"},
                                   {kDdmRx1, "-40.00"}}},
                      RefreshCase{"QsfpFourChannels",
                                  "QSFP",
                                  RealQsfp,
                                  {{0xA0, 22, 8}, {0xA0, 34, 16}, {0xA0, 50, 8}, {0xA0, 3, 19}},
                                  {{0xA0, 22, 16}, {0xA0, 26, 24}, {0xA0, 42, 16}, {0xA0, 1, 21}},
                                  {{kDdmTemp, "28.59"},
                                   {kDdmVcc, "3.32"},
                                   {kDdmBias1, "34.43"},
                                   {kDdmBias2, "33.41"},
                                   {kDdmBias3, "36.74"},
                                   {kDdmBias4, "35.46"},
                                   {kDdmRx1, "2.37"},
                                   {kDdmRx2, "1.05"},
                                   {kDdmRx3, "0.47"},
                                   {kDdmRx4, "0.79"},
                                   {kDdmTx1, "0.59"},
                                   {kDdmTx2, "0.67"},
                                   {kDdmTx3, "0.91"},
                                   {kDdmTx4, "0.86"}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailingReadCase {
  const char* name;
  const char* moduleType;
  std::uint8_t failingOffset;
  std::size_t readsTried;
};

class DdmRefreshFailure : public DdmRefreshTest,
                          public ::testing::WithParamInterface<FailingReadCase> {};

// Values read before the failure are not shown either: the boxes change all
// together or not at all.
TEST_P(DdmRefreshFailure, LeavesEveryBoxAsItWas) {
  const FailingReadCase& c = GetParam();
  Insert(c.moduleType == std::string("QSFP") ? RealQsfp() : RealSfp(kFlexoptixSfp));
  SetModuleType(c.moduleType);
  board.InjectFault({.kind = sim::FaultKind::NoReply, .command = 0xD5, .offset = c.failingOffset});

  window.Click(ids::kRefresh);

  EXPECT_EQ(Reads(board).size(), c.readsTried);
  ExpectNothingShown();
}

INSTANTIATE_TEST_SUITE_P(Reads, DdmRefreshFailure,
                         // After the identity's reads: two for SFP, four for QSFP.
                         ::testing::Values(FailingReadCase{"SfpDiagnosticType", "SFP", 92, 3},
                                           FailingReadCase{"SfpRead", "SFP", 96, 5},
                                           FailingReadCase{"QsfpFirstRead", "QSFP", 22, 5},
                                           FailingReadCase{"QsfpThirdRead", "QSFP", 50, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// "HP" belongs to the SFP family but has no diagnostics of its own; types are
// compared exactly, so "sfp" is no type at all.
TEST_F(DdmRefreshTest, TypesWithoutDiagnosticsChangeNothing) {
  Insert(RealSfp(kFlexoptixSfp));
  Connect();
  for (const char* type : {"HP", "sfp", "GBIC"}) {
    SCOPED_TRACE(type);
    SetModuleType(type);
    window.Click(ids::kRefresh);
    EXPECT_TRUE(board.requests().empty());
    EXPECT_EQ(window.GetText(ids::kModuleType), type);
    ExpectNothingShown();
  }
}

TEST_F(DdmRefreshTest, WithoutBoardShowsNothing) {
  Insert(RealSfp(kFlexoptixSfp));
  board.Unplug();
  window.Click(ids::kRefresh);
  EXPECT_FALSE(dialog.link.boardConnected);
  ExpectNothingShown();
}

// ---- Monitor ----------------------------------------------------------------

class DdmMonitorTest : public DdmRefreshTest {
 protected:
  sim::Diagnostics Values(double celsius) {
    sim::Diagnostics values;
    values.temperature = static_cast<std::int16_t>(celsius * 256);
    values.vcc = 33000;
    values.bias[0] = 3000;
    values.txPower[0] = 10000;
    values.rxPower[0] = 0;
    return values;
  }

  // A module whose identity memory says it keeps diagnostics (A0h byte 92
  // bit 6), internally calibrated.
  static sim::SimulatedModule SfpWithDiagnostics(const sim::Diagnostics& values) {
    sim::SimulatedModule module(sim::ModuleFamily::Sfp);
    module.Poke(0xA0, 92, 0x68);
    module.SetDiagnostics(values);
    return module;
  }
};

TEST_F(DdmMonitorTest, ToggleRunsTimerThreeAndSuspendsTheWritingModes) {
  window.StartTimer(ids::kAutoWriteTimer, 500);
  window.StartTimer(ids::kFixed384Timer, 500);

  window.Click(ids::kMonitor);
  EXPECT_EQ(window.GetText(ids::kMonitor), "停止");
  EXPECT_FALSE(dialog.monitorStopped);
  EXPECT_EQ(window.TimerPeriod(ids::kMonitorTimer), 1000);
  EXPECT_FALSE(window.TimerRunning(ids::kAutoWriteTimer));
  EXPECT_FALSE(window.TimerRunning(ids::kFixed384Timer));

  window.Click(ids::kMonitor);
  EXPECT_EQ(window.GetText(ids::kMonitor), "实时监控");
  EXPECT_TRUE(dialog.monitorStopped);
  EXPECT_FALSE(window.TimerRunning(ids::kMonitorTimer));
  // Stopping the monitor does not resume a suspended mode.
  EXPECT_FALSE(window.TimerRunning(ids::kAutoWriteTimer));
  EXPECT_FALSE(window.TimerRunning(ids::kFixed384Timer));
}

TEST_F(DdmMonitorTest, EveryTickShowsTheModulesValuesOfTheMoment) {
  Insert(SfpWithDiagnostics(Values(25.5)));
  window.Click(ids::kMonitor);

  ASSERT_TRUE(window.FireTimer(ids::kMonitorTimer));
  EXPECT_EQ(window.GetText(ids::kDdmTemp), "25.50");
  EXPECT_EQ(window.GetText(ids::kDdmTx1), "0.00");
  EXPECT_EQ(window.GetText(ids::kDdmRx1), "LOW");

  board.module().SetDiagnostics(Values(-10));
  ASSERT_TRUE(window.FireTimer(ids::kMonitorTimer));
  EXPECT_EQ(window.GetText(ids::kDdmTemp), "-10.00");
}

// A monitor started without a board looks for it at every tick, and stops
// looking once it has been found.
TEST_F(DdmMonitorTest, TicksWithoutBoardKeepLookingForIt) {
  Insert(SfpWithDiagnostics(Values(30)));
  board.Unplug();
  window.Click(ids::kMonitor);

  window.FireTimer(ids::kMonitorTimer);
  ExpectNothingShown();

  board.PlugIn();
  window.FireTimer(ids::kMonitorTimer);
  EXPECT_EQ(window.GetText(ids::kDdmTemp), "30.00");

  board.ClearRecords();
  window.FireTimer(ids::kMonitorTimer);
  // The module's identity at both ends, the diagnostic type and the values,
  // each read and confirmed, each transaction a request and its reply: no
  // search for the board.
  EXPECT_EQ(board.deviceCalls(), 16);
}

}  // namespace
}  // namespace tavrel::testing
