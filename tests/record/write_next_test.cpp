#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/cli/CliApp.h"
#include "record/RecordBackends.h"
#include "support/CodeFiles.h"

namespace tavrel::testing {
namespace {

using namespace std::chrono_literals;

// One `tavrel-cli --board sim:F write --next FOLDER --json` in a process of
// its own, as a script on a bench runs it: its exit code, and a note of what
// it wrote or why it did not ("0 SN0001", "1 record_unavailable", ...).
int WriteNextOnce(const AppConfig& config, const std::string& simFile, const std::string& folder,
                  const std::filesystem::path& notes) {
  std::ostringstream out;
  std::ostringstream err;
  cli::CliPlatform platform{
      .config = config, .out = out, .err = err, .openDevice = {}, .listBoards = {}};
  const std::string board = "sim:" + simFile;
  // On the simulated board's own clock the write takes no real time.
  const char* argv[] = {"tavrel-cli", "--board",      board.c_str(), "write",
                        "--next",     folder.c_str(), "--json"};
  const int code = cli::RunCli(static_cast<int>(std::size(argv)), argv, platform);
  const nlohmann::json document = nlohmann::json::parse(out.str(), nullptr, false);
  std::string what = "?";
  if (code == cli::kExitOk) {
    what = document.value("serial_number", "?");
  } else if (document.is_object()) {
    what = document.value("error_code", "?");
  }
  std::ofstream(notes, std::ios::app) << code << ' ' << what << '\n';
  return code;
}

// A bench: runs write --next over and over until the folder is used up. Every
// `killEvery`-th run is killed with SIGKILL a moment after it started, at a
// different moment each time, and the script simply runs the next one.
struct BenchScript {
  AppConfig config;
  std::string simFile;
  std::string folder;
  std::filesystem::path notes;
  int killEvery = 0;
  int maxRuns = 0;
};

int RunBenchScript(const BenchScript& script) {
  constexpr std::chrono::microseconds kKillAfter[] = {300us, 1ms, 2ms, 4ms, 7ms};
  int kills = 0;
  for (int run = 1; run <= script.maxRuns; ++run) {
    const pid_t child = ::fork();
    if (child == 0)
      ::_exit(WriteNextOnce(script.config, script.simFile, script.folder, script.notes));
    if (script.killEvery > 0 && run % script.killEvery == 0) {
      std::this_thread::sleep_for(kKillAfter[kills++ % std::size(kKillAfter)]);
      ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status)) continue;  // killed: the next run starts over
    if (WEXITSTATUS(status) == cli::kExitFolderUsedUp) return 0;
    // The record is away: the script tries again in a moment.
    if (WEXITSTATUS(status) != cli::kExitOk) std::this_thread::sleep_for(20ms);
  }
  return 1;
}

// What the benches' notes say, over all of them.
struct Notes {
  std::map<std::string, int> written;   // serial number -> runs that wrote it
  std::map<std::string, int> failures;  // error code -> runs
};

Notes ReadNotes(const std::vector<std::filesystem::path>& files) {
  Notes notes;
  for (const auto& file : files) {
    std::ifstream in(file);
    int code = 0;
    std::string what;
    while (in >> code >> what) ++(code == 0 ? notes.written[what] : notes.failures[what]);
  }
  return notes;
}

// Four benches, each with its own simulated board, working through one
// folder of code files with tavrel-cli write --next on one record.
class WriteNextLineTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (record.skip()) GTEST_SKIP() << record.problem();
    ASSERT_EQ(record.problem(), "");
  }

  // The folder SN0001.bin ... of `pgFiles` code files on PostgreSQL; the
  // SQLite record, of one machine's few benches, gets fewer, and so does a
  // sanitizer build, where every tavrel-cli run is many times slower.
  void MakeFolder(int pgFiles) {
#ifdef TAVREL_SANITIZED_BUILD
    pgFiles /= 5;
#endif
    files = GetParam() == Backend::Postgres ? pgFiles : 60;
    for (int i = 1; i <= files; ++i) {
      char serial[16];
      std::snprintf(serial, sizeof serial, "SN%04d", i);
      serials.push_back(serial);
      codeFiles.Write(std::string(serial) + ".bin",
                      MakeCodeFile(128, CodeFileIdentity{.serialNumber = serial}));
    }
  }
  void TearDown() override {
    for (const pid_t bench : benches) {
      if (bench <= 0) continue;
      ::kill(bench, SIGKILL);
      ::waitpid(bench, nullptr, 0);
    }
  }

  void StartBenches(int killEvery) {
    for (int i = 1; i <= 4; ++i) {
      BenchScript script;
      script.config.recordDatabase = GetParam() == Backend::Postgres
                                         ? record.connection()
                                         : (record.folder() / "record.db").string();
      script.config.benchName = "bench-" + std::to_string(i);
      script.simFile = (record.folder() / ("module" + std::to_string(i) + ".sim")).string();
      script.folder = codeFiles.path().string();
      script.notes = record.folder() / ("notes" + std::to_string(i));
      script.killEvery = killEvery;
      script.maxRuns = files * 4;
      notes.push_back(script.notes);
      const pid_t bench = ::fork();
      if (bench == 0) ::_exit(RunBenchScript(script));
      benches.push_back(bench);
    }
  }

  void ExpectEveryBenchFinished() {
    for (pid_t& bench : benches) {
      int status = 0;
      ASSERT_EQ(::waitpid(bench, &status, 0), bench);
      bench = -1;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
  }

  // 0 serial numbers written twice and 0 lost: in the benches' notes and in
  // the record's "pass" rows. A run whose row met a server going away cannot
  // know whether its row was stored: it says not_recorded, never pass, and
  // only a test that stops the server allows that.
  void ExpectEachWrittenOnce(const Notes& seen, bool serverStopped = false) {
    for (const auto& [serial, times] : seen.written) EXPECT_EQ(times, 1) << serial;
    const auto rows = record.Open()->Rows();
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(PassRowsOfEach(serials, *rows), std::vector<int>(serials.size(), 1));
    if (!serverStopped) {
      EXPECT_EQ(seen.failures.count("not_recorded"), 0u);
    }
  }

  FreshRecord record{GetParam()};
  TempFolder codeFiles;
  int files = 0;
  std::vector<std::string> serials;
  std::vector<pid_t> benches;
  std::vector<std::filesystem::path> notes;
};

TEST_P(WriteNextLineTest, FourBenchesWriteEachSerialNumberOfOneFolderOnce) {
  MakeFolder(400);
  StartBenches(0);
  ExpectEveryBenchFinished();
  const Notes seen = ReadNotes(notes);
  EXPECT_EQ(seen.written.size(), serials.size());
  ExpectEachWrittenOnce(seen);
}

TEST_P(WriteNextLineTest, RunsKilledMidWriteLeaveNoDuplicateAndNoLostSerialNumber) {
  MakeFolder(200);
  StartBenches(7);
  ExpectEveryBenchFinished();
  ExpectEachWrittenOnce(ReadNotes(notes));
}

TEST_P(WriteNextLineTest, ADatabaseStoppedMidRunStopsTheWritingAndTheBenchesGoOnWhenItIsBack) {
  if (GetParam() != Backend::Postgres) GTEST_SKIP() << "a file has no server to stop";
  std::string problem;
  PgServer* server = SharedPgServer(problem);
  ASSERT_NE(server, nullptr) << problem;
  MakeFolder(200);
  StartBenches(0);
  std::this_thread::sleep_for(400ms);
  server->Stop();
  // Runs that were under way when it stopped have ended by now.
  std::this_thread::sleep_for(100ms);
  const std::size_t writtenBefore = ReadNotes(notes).written.size();
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(ReadNotes(notes).written.size(), writtenBefore) << "written while the record was away";
  ASSERT_NE(SharedPgServer(problem), nullptr) << problem;  // started again
  ExpectEveryBenchFinished();
  const Notes seen = ReadNotes(notes);
  EXPECT_GT(seen.failures.count("record_unavailable"), 0u);
  ExpectEachWrittenOnce(seen, true);
}

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "SQLite" : "PostgreSQL";
}

INSTANTIATE_TEST_SUITE_P(Sqlite, WriteNextLineTest, ::testing::Values(Backend::Sqlite),
                         BackendName);
INSTANTIATE_TEST_SUITE_P(Postgres, WriteNextLineTest, ::testing::Values(Backend::Postgres),
                         BackendName);

}  // namespace
}  // namespace tavrel::testing
