#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cli/CliApp.h"
#include "platform/sim/SimulatedBoard.h"
#include "support/CodeFiles.h"
#include "support/FakeClock.h"

namespace tavrel::cli {

using nlohmann::json;
using testing::TempFolder;

struct CliRun {
  int code;
  std::string out;
  std::string err;

  // The JSON documents on standard output, one per line.
  std::vector<json> Documents() const {
    std::vector<json> documents;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) documents.push_back(json::parse(line));
    return documents;
  }
  json Document() const {
    const std::vector<json> documents = Documents();
    EXPECT_EQ(documents.size(), 1u) << out;
    return documents.empty() ? json() : documents.front();
  }
};

// The command line in this process: the configuration is the test's, and
// the "real" board is a simulated bus with no board on it.
class CliTest : public ::testing::Test {
 protected:
  CliRun Run(std::vector<std::string> args) {
    args.insert(args.begin(), "tavrel-cli");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out;
    std::ostringstream err;
    CliPlatform platform{
        .config = config, .out = out, .err = err, .openDevice = {}, .listBoards = {}};
    platform.openDevice = [this]() -> std::unique_ptr<HidReportDevice> {
      auto bus = std::make_unique<sim::SimulatedBoard>(clock);
      bus->Unplug();
      return bus;
    };
    platform.listBoards = [this] { return realBoards; };
    const int code = RunCli(static_cast<int>(argv.size()), argv.data(), platform);
    return {code, out.str(), err.str()};
  }

  // A simulated board with the module memory kept in `file`.
  std::string Sim() const { return "sim:" + simFile; }

  // A code file in the SN folder, as the automatic mode writes it.
  std::string CodeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(folder.path() / "sn");
    return folder.Write("sn/" + name, bytes);
  }

  static std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  TempFolder folder;
  std::string simFile = folder.File("module.sim");
  AppConfig config;
  testing::FakeClock clock;
  std::vector<BoardInfo> realBoards;
};

inline std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  char pair[3];
  for (const std::uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

// The installed program, as a script runs it: its exit code, with standard
// output in `out`.
inline int RunProgram(const std::string& arguments, std::string& out) {
  const std::string command = std::string(TAVREL_CLI_BINARY) + " " + arguments + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `tavrel-cli --board sim:FILE ...` in this process: its exit code, with
// what it printed kept for the test's messages.
class SimCliTest : public CliTest {
 protected:
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--board", Sim()});
    const CliRun run = CliTest::Run(std::move(args));
    lastOutput = run.out + run.err;
    return run.code;
  }

  std::string lastOutput;
};

}  // namespace tavrel::cli
