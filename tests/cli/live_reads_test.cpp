#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "cli/CliFixture.h"
#include "memory/VolatileBytes.h"
#include "platform/sim/ModuleStateFile.h"

// Reads of modules as they are on a bench: their monitors move on their own
// several times a second, and their latched flags clear when read. Every
// read command must succeed through it and report what the module held.

namespace tavrel::cli {
namespace {

constexpr std::uint8_t kA0 = 0xA0;
constexpr std::uint8_t kA2 = 0xA2;
constexpr int kRuns = 12;

class LiveReadsTest : public SimCliTest {
 protected:
  // The demo module of `type` in the board's file, with `extra` keys.
  sim::ModuleState PlugDemo(const std::string& type, const std::string& extra) {
    sim::ModuleState state = sim::DemoModuleState(type, {0, 0, 0, 0});
    state.password.reset();
    std::ofstream(simFile) << sim::ModuleStateText(state) << extra;
    return state;
  }

  json RunJson(std::vector<std::string> args) {
    args.insert(args.begin(), "--json");
    const int code = Run(args);
    EXPECT_EQ(code, kExitOk) << lastOutput;
    if (code != kExitOk) return json();
    return json::parse(lastOutput.substr(0, lastOutput.find('\n')));
  }
};

std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Whether bytes read from `first` on are what the module held at rest: its
// fixed bytes equal, its measured values within their band.
::testing::AssertionResult WithinBandOfRest(const std::string& type, std::uint8_t device,
                                            std::optional<std::uint8_t> page, int first,
                                            const std::vector<std::uint8_t>& read,
                                            const std::vector<std::uint8_t>& rest) {
  const VolatileMap map = VolatileBytes(type, device, page);
  for (std::size_t i = 0; i < read.size(); ++i) {
    const int offset = first + static_cast<int>(i);
    if (map.At(offset) == ByteNature::MonitorHigh && i + 1 < read.size()) {
      const auto word = [&](const std::vector<std::uint8_t>& bytes) {
        return static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]);
      };
      if (!WithinBand(word(read), word(rest))) {
        return ::testing::AssertionFailure()
               << "value at " << offset << " is " << word(read) << ", at rest " << word(rest);
      }
      ++i;
    } else if (map.At(offset) == ByteNature::Fixed && read[i] != rest[i]) {
      return ::testing::AssertionFailure() << "byte " << offset << " is " << int{read[i]}
                                           << ", the module holds " << int{rest[i]};
    }
  }
  return ::testing::AssertionSuccess();
}

struct LiveCase {
  const char* type;
  std::uint8_t device;  // where the measured values lie
  std::optional<std::uint8_t> page;
  // The read commands of the family, each run kRuns times.
  std::vector<std::vector<std::string>> commands;
};

// With the monitors moving every 5 ms of board time (a transfer takes 1 ms),
// every read command succeeds every time, and the measured values it
// reports lie within their band of what the module held.
TEST_F(LiveReadsTest, EveryReadSucceedsWhileTheMonitorsMove) {
  const std::string saved = folder.File("saved.bin");
  const std::vector<LiveCase> cases = {
      {"SFP",
       kA2,
       std::nullopt,
       {{"read", "a0"},
        {"read", "a2"},
        {"read", "a0", "--all"},
        {"read", "a2", "--all"},
        {"ddm"},
        {"status"},
        {"save", saved, "--force"},
        {"verify", saved}}},
      {"XFP",
       kA0,
       std::nullopt,
       {{"read", "a0"},
        {"read", "a2"},
        {"read", "a0", "--all"},
        {"ddm"},
        {"status"},
        {"save", saved, "--force"},
        {"verify", saved}}},
      {"QSFP",
       kA0,
       std::nullopt,
       {{"read", "a0"},
        {"read", "a2"},
        {"read", "a0", "--all"},
        {"ddm"},
        {"status"},
        {"save", saved, "--force"},
        {"verify", saved}}},
      {"QSFP-DD",
       kA0,
       std::nullopt,
       {{"read", "a0"},
        {"read", "a0", "--all"},
        {"read", "a0", "--page", "17"},
        {"ddm"},
        {"status"},
        {"save", saved, "--force"}}},
  };
  for (const LiveCase& live : cases) {
    SCOPED_TRACE(live.type);
    const sim::ModuleState state = PlugDemo(live.type, "monitor period = 5\n");
    for (const std::vector<std::string>& command : live.commands) {
      std::vector<std::string> args = {"--type", live.type};
      args.insert(args.end(), command.begin(), command.end());
      int failed = 0;
      for (int run = 0; run < kRuns; ++run) failed += Run(args) != kExitOk ? 1 : 0;
      EXPECT_EQ(failed, 0) << command.front() << " " << (command.size() > 1 ? command[1] : "")
                           << " failed " << failed << " of " << kRuns << " times: " << lastOutput;
    }

    // The lower half where the monitors lie, and for CMIS the lanes' page.
    const auto rest = state.module.Snapshot(live.device);
    const std::string area = live.device == kA0 ? "a0" : "a2";
    for (int run = 0; run < kRuns; ++run) {
      const json read = RunJson({"--type", live.type, "read", area, "--offset", "0", "--length",
                                 "128", "--format", "json"});
      if (read.is_null()) break;
      EXPECT_TRUE(WithinBandOfRest(live.type, live.device, std::nullopt, 0,
                                   FromHex(read["hex"].get<std::string>()),
                                   {rest.begin(), rest.begin() + 128}));
    }
    if (std::string(live.type) == "QSFP-DD") {
      const sim::HalfPage lanes = state.module.UpperCopy(kA0, 0x11);
      const json read =
          RunJson({"--type", live.type, "read", "a0", "--page", "17", "--format", "json"});
      if (!read.is_null()) {
        EXPECT_TRUE(WithinBandOfRest(live.type, kA0, 0x11, 128,
                                     FromHex(read["hex"].get<std::string>()),
                                     {lanes.begin(), lanes.end()}));
      }
    }
  }
}

struct LatchCase {
  const char* name;
  const char* type;
  const char* flags;  // the key's value
  std::vector<std::string> command;
  int offset;
  int value;
  // The key of the decoded field that shows the byte (read --all), if any.
  const char* field = nullptr;
};

const json* FindLatched(const json& document, int offset) {
  for (const json& flag : document["latched_flags"]) {
    if (flag["offset"] == offset) return &flag;
  }
  return nullptr;
}

// A latched alarm clears when it is read: the read that met it reports it
// (its bits are OR'ed, however the second reply found the byte), and says it
// is latched; the next read finds it cleared.
TEST_F(LiveReadsTest, AnAlarmLatchedOnceIsShownByTheReadThatClearedIt) {
  const std::vector<LatchCase> cases = {
      {"CmisTemperatureHighAlarm",
       "QSFP-DD",
       "09:01",
       {"read", "a0", "--all"},
       9,
       0x01,
       "module_monitor_flags"},
      {"CmisStatus", "QSFP-DD", "09:01", {"status"}, 9, 0x01},
      {"CmisDdm", "QSFP-DD", "0a:80", {"ddm"}, 10, 0x80},
      {"QsfpTemperatureFlags",
       "QSFP",
       "06:10",
       {"read", "a0", "--all"},
       6,
       0x10,
       "temperature_flags"},
      {"QsfpStatus", "QSFP", "06:10, 09:03", {"status"}, 6, 0x10},
      {"QsfpDdm", "QSFP", "06:10", {"ddm"}, 6, 0x10},
  };
  for (const LatchCase& latch : cases) {
    SCOPED_TRACE(latch.name);
    PlugDemo(latch.type, std::string("latched flags = ") + latch.flags + "\nmonitor period = 5\n");
    std::vector<std::string> args = {"--type", latch.type};
    args.insert(args.end(), latch.command.begin(), latch.command.end());

    const json first = RunJson(args);
    if (first.is_null()) continue;
    const json* flag = FindLatched(first, latch.offset);
    ASSERT_NE(flag, nullptr) << first.dump();
    EXPECT_EQ((*flag)["value"], latch.value);
    EXPECT_EQ((*flag)["memory"], "lower");
    if (latch.field != nullptr) {
      bool shown = false;
      for (const json& field : first["fields"]) {
        if (field["key"] == latch.field && field["memory"] == "lower") {
          shown = true;
          EXPECT_NE(field["value"], 0) << field.dump();
        }
      }
      EXPECT_TRUE(shown) << latch.field;
    }

    const json again = RunJson(args);
    if (again.is_null()) continue;
    EXPECT_EQ(FindLatched(again, latch.offset), nullptr) << again.dump();
  }
}

}  // namespace
}  // namespace tavrel::cli
