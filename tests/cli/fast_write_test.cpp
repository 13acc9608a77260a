#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "CliFixture.h"
#include "platform/cli/ExitCodes.h"

// --fast on the simulated bench: a memory busy for 5 ms after each write,
// 1 ms per USB transfer, the default settings. The write polls the module
// instead of pausing SaveTime after each write, and still proves every byte.

namespace tavrel::cli {
namespace {

constexpr const char* kBench =
    "family = SFP\npassword = none\nwrite cycle = 5\npage size = 8\nwhile busy = nack\n"
    "transfer latency = 1\n";

class FastWriteTest : public CliTest {
 protected:
  // A fresh module for each write: the state file says only how it behaves.
  json Write(const std::vector<std::string>& extra, const std::string& moreKeys = "") {
    std::ofstream(simFile) << kBench << moreKeys;
    std::vector<std::string> args = {"--board", Sim()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"write", file, "--json"});
    const CliRun run = Run(args);
    EXPECT_EQ(run.code, kExitOk) << run.out << run.err;
    const json document = run.Document();
    EXPECT_EQ(document["written"], true);
    return document;
  }

  const std::string file = CodeFile("SN0001.bin", testing::MakeCodeFile(512));
};

TEST_F(FastWriteTest, FastTakesUnderAFifthOfTheFixedPause) {
  const json fixed = Write({});
  const json fast = Write({"--fast"});
  const auto fixedMs = fixed["elapsed_ms"].get<std::int64_t>();
  const auto fastMs = fast["elapsed_ms"].get<std::int64_t>();
  EXPECT_LT(fastMs * 5, fixedMs) << fastMs << " ms against " << fixedMs << " ms";
  EXPECT_TRUE(fast["status"].get<std::string>().starts_with("写 码 成 功! 用时 ")) << fast;
}

TEST_F(FastWriteTest, TheInstallationCanChooseTheModeForEveryCall) {
  const auto fastMs = Write({"--fast"})["elapsed_ms"].get<std::int64_t>();
  config.writeCyclePolling = true;
  EXPECT_EQ(Write({})["elapsed_ms"].get<std::int64_t>(), fastMs);
}

// A module that starts up when the board is opened acknowledges nothing for
// 60 ms: fast writing gives it InitTime to answer and to say it is ready,
// and writes it then.
TEST_F(FastWriteTest, AModuleStillStartingUpIsWrittenOnceReady) {
  const json document = Write({"--fast"}, "ready after = 120\n");
  EXPECT_GE(document["elapsed_ms"].get<std::int64_t>(), 60) << document;
}

// One file given on its own is no folder whose end the operator must hear
// of: no "SN Write complete" and no pause over it.
TEST_F(FastWriteTest, OneFileEndsWithoutTheFolderEnding) {
  const json document = Write({"--fast"});
  for (const json& line : document["status_lines"]) {
    EXPECT_FALSE(line.get<std::string>().starts_with("SN Write complete")) << document;
  }
}

}  // namespace
}  // namespace tavrel::cli
