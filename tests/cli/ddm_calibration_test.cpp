// What a module's diagnostics mean, in the window and in `tavrel-cli ddm`:
// an externally calibrated SFP keeps raw converter counts that its A2h
// constants turn into values, and a module without diagnostics has none.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <vector>

#include "app/ControlIds.h"
#include "cli/CliFixture.h"
#include "platform/sim/ModuleStateFile.h"
#include "support/DialogFixture.h"
#include "support/ModuleImages.h"

namespace tavrel {
namespace {

// A real LR module: its registers read 34.54 C, 3.29 V, 35.99 mA, a
// transmitter at -2.86 dBm and no received light, taken as they are.
constexpr const char* kLrSfp = "sfp-oem-lr-a0a2.hex";

constexpr std::uint8_t kInternal = 0x68;  // diagnostics, internally calibrated, average power
constexpr std::uint8_t kExternal = 0x58;  // diagnostics, externally calibrated, average power
constexpr std::uint8_t kNone = 0x00;

struct Linear {
  double slope;
  std::int16_t offset;
};

// The constants of A2h 56..91.
struct Constants {
  std::array<float, 5> rxPower{0, 0, 0, 1, 0};  // Rx_PWR(4) .. Rx_PWR(0)
  Linear bias{1, 0};
  Linear txPower{1, 0};
  Linear temperature{1, 0};
  Linear vcc{1, 0};

  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> bytes;
    const auto word = [&bytes](std::uint16_t value) {
      bytes.push_back(static_cast<std::uint8_t>(value >> 8));
      bytes.push_back(static_cast<std::uint8_t>(value));
    };
    for (const float coefficient : rxPower) {
      const auto bits = std::bit_cast<std::uint32_t>(coefficient);
      word(static_cast<std::uint16_t>(bits >> 16));
      word(static_cast<std::uint16_t>(bits));
    }
    for (const Linear& linear : {bias, txPower, temperature, vcc}) {
      word(static_cast<std::uint16_t>(linear.slope * 256));
      word(static_cast<std::uint16_t>(linear.offset));
    }
    return bytes;
  }
};

struct CalibrationCase {
  const char* name;
  std::uint8_t diagnosticType;
  Constants constants;
  // What the window's boxes show; empty: every box keeps its text.
  std::vector<std::pair<int, const char*>> shown;
  // What `ddm --json` reports; nullopt: the module has no diagnostics.
  std::optional<std::array<double, 5>> values;  // C, V, mA, tx mW, rx mW (0: below range)
};

using namespace ids;

const CalibrationCase kCases[] = {
    {"InternalCalibrationReadsTheRegisters",
     kInternal,
     {},
     {{kDdmTemp, "34.54"},
      {kDdmVcc, "3.29"},
      {kDdmBias1, "35.99"},
      {kDdmTx1, "-2.86"},
      {kDdmRx1, "LOW"}},
     std::array<double, 5>{34.5390625, 3.2893, 35.994, 0.5171, 0}},
    // Constants that an internally calibrated module leaves as they are do
    // not count: byte 92 says whether they apply.
    {"InternalCalibrationIgnoresConstants",
     kInternal,
     {.bias = {2, 100}, .temperature = {1, 512}},
     {{kDdmTemp, "34.54"},
      {kDdmVcc, "3.29"},
      {kDdmBias1, "35.99"},
      {kDdmTx1, "-2.86"},
      {kDdmRx1, "LOW"}},
     std::array<double, 5>{34.5390625, 3.2893, 35.994, 0.5171, 0}},
    // Two degrees of offset, twice the bias count and 0.2 mA.
    {"ExternalSlopesAndOffsets",
     kExternal,
     {.bias = {2, 100}, .temperature = {1, 512}},
     {{kDdmTemp, "36.54"},
      {kDdmVcc, "3.29"},
      {kDdmBias1, "72.19"},
      {kDdmTx1, "-2.86"},
      {kDdmRx1, "LOW"}},
     std::array<double, 5>{36.5390625, 3.2893, 72.188, 0.5171, 0}},
    // Received power is a polynomial of the count: here 10 + count, so a dark
    // receiver reads 1 uW; the transmitter's slope halves its count, and a
    // negative voltage offset takes 0.1 V.
    {"ExternalPolynomialAndNegativeOffset",
     kExternal,
     {.rxPower = {0, 0, 0, 1, 10}, .txPower = {0.5, 0}, .vcc = {1, -1000}},
     {{kDdmTemp, "34.54"},
      {kDdmVcc, "3.19"},
      {kDdmBias1, "35.99"},
      {kDdmTx1, "-5.87"},
      {kDdmRx1, "-30.00"}},
     std::array<double, 5>{34.5390625, 3.1893, 35.994, 0.25855, 0.001}},
    {"NoDiagnosticsShowsNothing", kNone, {}, {}, std::nullopt},
};

std::vector<std::uint8_t> ModuleBytes(const CalibrationCase& c) {
  return testing::WithDiagnosticType(testing::ModuleImage(kLrSfp), c.diagnosticType,
                                     c.constants.Bytes());
}

sim::SimulatedModule ModuleOf(const CalibrationCase& c) {
  const std::vector<std::uint8_t> bytes = ModuleBytes(c);
  return sim::SimulatedModule::FromSfpImage(testing::Slice(bytes, 0, 256),
                                            testing::Slice(bytes, 256, 256));
}

std::string CaseName(const ::testing::TestParamInfo<CalibrationCase>& info) {
  return info.param.name;
}

// ---- The window's diagnostics ---------------------------------------------

class WindowCalibration : public testing::DialogFixture,
                          public ::testing::WithParamInterface<CalibrationCase> {};

TEST_P(WindowCalibration, ShowsWhatTheModuleMeans) {
  const CalibrationCase& c = GetParam();
  for (const int box : kDdmBoxes) window.SetText(box, "old");
  Insert(ModuleOf(c));
  SetModuleType("SFP");

  window.Click(kRefresh);

  for (std::size_t i = 0; i < kDdmBoxes.size(); ++i) {
    const int box = kDdmBoxes[i];
    // An SFP has one channel: a refresh that shows its values empties the
    // boxes of channels 2 to 4; one that shows nothing changes nothing.
    std::string expected = i < 5 || c.shown.empty() ? "old" : "";
    for (const auto& [shownBox, text] : c.shown) {
      if (shownBox == box) expected = text;
    }
    EXPECT_EQ(window.GetText(box), expected) << "box " << box;
  }
  EXPECT_EQ(window.GetText(kStatusLine), "");
}

INSTANTIATE_TEST_SUITE_P(Modules, WindowCalibration, ::testing::ValuesIn(kCases), CaseName);

// ---- tavrel-cli ddm ---------------------------------------------------------

class CliDdmCalibration : public ::testing::TestWithParam<CalibrationCase> {
 protected:
  struct Cli : cli::CliTest {
    void TestBody() override {}
    using cli::CliTest::Run;
    using cli::CliTest::Sim;
    using cli::CliTest::simFile;
  };
  Cli cli;
};

TEST_P(CliDdmCalibration, ReportsTheUnroundedValues) {
  const CalibrationCase& c = GetParam();
  std::ofstream(cli.simFile) << sim::ModuleStateText({.module = ModuleOf(c), .password = {}});

  const cli::CliRun run = cli.Run({"--board", cli.Sim(), "--type", "SFP", "ddm", "--json"});

  const nlohmann::json document = run.Document();
  if (!c.values) {
    EXPECT_EQ(run.code, cli::kExitFailed);
    EXPECT_EQ(document["error_code"], "unsupported");
    EXPECT_FALSE(document.contains("temperature_c"));
    return;
  }
  ASSERT_EQ(run.code, cli::kExitOk) << run.out;
  const auto& values = *c.values;
  EXPECT_EQ(document["externally_calibrated"], c.diagnosticType == kExternal);
  EXPECT_DOUBLE_EQ(document["temperature_c"].get<double>(), values[0]);
  EXPECT_DOUBLE_EQ(document["vcc_v"].get<double>(), values[1]);
  const nlohmann::json& channel = document["channels"][0];
  EXPECT_DOUBLE_EQ(channel["bias_ma"].get<double>(), values[2]);
  EXPECT_DOUBLE_EQ(channel["tx_power_mw"].get<double>(), values[3]);
  // Milliwatts from the register, dBm from them, neither rounded.
  EXPECT_DOUBLE_EQ(channel["tx_power_dbm"].get<double>(), 10 * std::log10(values[3]));
  if (values[4] == 0) {
    EXPECT_TRUE(channel["rx_power_mw"].is_null());
    EXPECT_EQ(channel["rx_power_below_range"], true);
  } else {
    EXPECT_DOUBLE_EQ(channel["rx_power_mw"].get<double>(), values[4]);
    EXPECT_DOUBLE_EQ(channel["rx_power_dbm"].get<double>(), 10 * std::log10(values[4]));
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, CliDdmCalibration, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace tavrel
