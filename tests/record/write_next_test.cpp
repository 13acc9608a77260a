#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/cli/CliApp.h"
#include "platform/record/RowSpool.h"
#include "platform/sim/ModuleStateFile.h"
#include "record/RecordBackends.h"
#include "support/CodeFiles.h"
#include "support/Serials.h"

namespace tavrel::testing {
namespace {

using namespace std::chrono_literals;

std::string TextOr(const nlohmann::json& document, const char* key, const std::string& otherwise) {
  if (!document.is_object() || !document.contains(key) || !document[key].is_string()) {
    return otherwise;
  }
  const std::string text = document[key].get<std::string>();
  return text.empty() ? otherwise : text;
}

// One `tavrel-cli --board sim:F write --next FOLDER --json` in a process of
// its own, as a script on a bench runs it: its exit code, and a note of how
// it ended and the serial number it was about ("0 ok SN0001",
// "4 not_recorded SN0002", "1 record_unavailable -", ...).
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
  const std::string how = code == cli::kExitOk ? "ok" : TextOr(document, "error_code", "?");
  std::ofstream(notes, std::ios::app)
      << code << ' ' << how << ' ' << TextOr(document, "serial_number", "-") << '\n';
  return code;
}

// A bench: runs write --next over and over until the folder is used up. Every
// `killEvery`-th run is killed with SIGKILL at a random moment of it, and the
// script simply runs the next one.
struct BenchScript {
  AppConfig config;
  // Each run's module: this with the run's number added, a module of its
  // own as each insertion on a line is.
  std::string simFile;
  std::string folder;
  std::filesystem::path notes;
  // The user's data folder of the bench's programs, where a PostgreSQL
  // record's spool is.
  std::filesystem::path dataFolder;
  int killEvery = 0;
  int maxRuns = 0;
  unsigned seed = 0;
};

int RunBenchScript(const BenchScript& script) {
  ::setenv("XDG_DATA_HOME", script.dataFolder.c_str(), 1);
  // The simulated write takes little real time, and how long a run takes
  // depends on the machine and its load: a kill lands anywhere in a run only
  // when its moment is drawn from the runs' own measured length. The first
  // kill may come before any run was measured.
  std::chrono::microseconds runTime = 5ms;
  std::mt19937 random(script.seed);
  for (int run = 1; run <= script.maxRuns; ++run) {
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
      ::_exit(WriteNextOnce(script.config, script.simFile + "-" + std::to_string(run),
                            script.folder, script.notes));
    }
    const bool kill = script.killEvery > 0 && run % script.killEvery == 0;
    if (kill) {
      std::uniform_int_distribution<std::int64_t> moment(0, runTime.count());
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
      ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status)) continue;  // killed: the next run starts over
    if (WEXITSTATUS(status) == cli::kExitFolderUsedUp) return 0;
    if (WEXITSTATUS(status) == cli::kExitOk && !kill) {
      // A moving average of the runs that wrote a module.
      const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - started);
      runTime = (3 * runTime + took) / 4;
    }
    // The record is away: the script tries again in a moment.
    if (WEXITSTATUS(status) != cli::kExitOk) std::this_thread::sleep_for(20ms);
  }
  return 1;
}

// What the benches' notes say, over all of them.
struct Notes {
  std::map<std::string, int> written;   // serial number -> runs that wrote it
  std::map<std::string, int> failures;  // error code -> runs
  std::set<std::string> notRecorded;    // serial numbers of runs that said not_recorded
};

Notes ReadNotes(const std::vector<std::filesystem::path>& files) {
  Notes notes;
  for (const auto& file : files) {
    std::ifstream in(file);
    int code = 0;
    std::string how;
    std::string serial;
    while (in >> code >> how >> serial) {
      if (code == cli::kExitOk) {
        ++notes.written[serial];
        continue;
      }
      ++notes.failures[how];
      if (how == "not_recorded") notes.notRecorded.insert(serial);
    }
  }
  return notes;
}

// The serial-number field of a simulated module as its file keeps it (an
// SFP's A0h byte 68 on); empty when the file holds no A0h lower half.
std::string ModuleSerialField(const std::string& stateText) {
  std::istringstream lines(stateText);
  std::string line;
  constexpr std::string_view kLower = "A0 lower = ";
  while (std::getline(lines, line)) {
    if (!line.starts_with(kLower)) continue;
    const std::string hex = line.substr(kLower.size());
    if (hex.size() < 2 * 84) return {};
    std::string field = hex.substr(2 * 68, 2 * 16);
    for (char& c : field) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return field;
  }
  return {};
}

// The serial number a module holds, whole or partly written: the one of
// `serials` whose bytes the field holds, else the one whose bytes are in
// every place of the field where it differs from a module fresh from the
// box, when there is exactly one such; empty when the module holds none of
// them (or too little to tell which).
std::string HeldSerial(const std::string& field, const std::string& fresh,
                       const std::vector<std::string>& serials) {
  if (field.empty() || field == fresh) return {};
  // Whole: its bytes and no other's.
  for (const std::string& serial : serials) {
    if (Sn(serial).key == field) return serial;
  }
  std::string held;
  for (const std::string& serial : serials) {
    const std::string key = Sn(serial).key;
    bool consistent = true;
    for (std::size_t at = 0; at + 1 < field.size() && consistent; at += 2) {
      const std::string byte = field.substr(at, 2);
      consistent = byte == key.substr(at, 2) || byte == fresh.substr(at, 2);
    }
    if (!consistent) continue;
    if (!held.empty()) return {};
    held = serial;
  }
  return held;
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
      script.dataFolder = dataFolders.emplace_back(std::make_unique<TempFolder>())->path();
      script.killEvery = killEvery;
      script.maxRuns = files * 4;
      script.seed = static_cast<unsigned>(i);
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

  // Every serial number passed once, in the benches' notes and in the
  // record's "pass" rows, and every row stored at once.
  void ExpectEachWrittenOnce(const Notes& seen) {
    for (const auto& [serial, times] : seen.written) EXPECT_EQ(times, 1) << serial;
    const auto rows = record.Open()->Rows();
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(PassRowsOfEach(serials, *rows), std::vector<int>(serials.size(), 1));
    EXPECT_EQ(seen.failures.count("not_recorded"), 0u);
    ExpectModulesKeepThePromise(PassRowsOfEach(serials, *rows), {});
  }

  // What runs killed anywhere may leave, and no more: no serial number
  // passed twice or said written by two runs; each one either passed once
  // or still claimed (a run killed after its writing began leaves its
  // serial number in doubt, for the operator), never both and never
  // neither. The in-doubt serial numbers, by how their claims are listed.
  std::set<std::string> ExpectPassedOnceOrInDoubt(const Notes& seen) {
    for (const auto& [serial, times] : seen.written) EXPECT_EQ(times, 1) << serial;
    const std::unique_ptr<ProductionRecorder> open = record.Open();
    const auto rows = open->Rows();
    const auto claims = open->Claims();
    EXPECT_TRUE(rows.has_value() && claims.has_value()) << open->Problem();
    if (!rows || !claims) return {};
    std::set<std::string> inDoubt;
    std::map<std::string, int> claimed;
    for (const ClaimEntry& claim : *claims) {
      ++claimed[claim.serial.text];
      EXPECT_TRUE(claim.inDoubt) << claim.serial.text << " claimed by " << claim.bench
                                 << " and not in doubt";
      if (claim.inDoubt) inDoubt.insert(claim.serial.text);
    }
    const std::vector<int> passes = PassRowsOfEach(serials, *rows);
    ExpectModulesKeepThePromise(passes, inDoubt);
    for (std::size_t i = 0; i < serials.size(); ++i) {
      const std::string& serial = serials[i];
      EXPECT_LE(passes[i], 1) << serial << " passed twice";
      EXPECT_EQ(passes[i] + claimed[serial], 1)
          << serial << ": " << passes[i] << " pass rows and " << claimed[serial] << " claims";
      if (seen.written.count(serial) > 0) {
        EXPECT_EQ(passes[i], 1) << serial << " said written";
      }
    }
    return inDoubt;
  }

  // Every module of every bench, read at the end: no serial number in two
  // modules (a module written in part counts), every pass row's serial
  // number in a module, and every serial number a module holds passed once
  // or in doubt.
  void ExpectModulesKeepThePromise(const std::vector<int>& passes,
                                   const std::set<std::string>& inDoubt) {
    const std::string fresh = ModuleSerialField(
        sim::ModuleStateText(sim::DemoModuleState("SFP", std::array<std::uint8_t, 4>{})));
    ASSERT_FALSE(fresh.empty());
    std::map<std::string, std::vector<std::string>> modulesOf;
    int modules = 0;
    for (const auto& file : std::filesystem::directory_iterator(record.folder())) {
      if (!file.path().filename().string().starts_with("module")) continue;
      ++modules;
      std::ifstream in(file.path());
      std::ostringstream text;
      text << in.rdbuf();
      const std::string held = HeldSerial(ModuleSerialField(text.str()), fresh, serials);
      if (!held.empty()) modulesOf[held].push_back(file.path().filename().string());
    }
    RecordProperty("modules", modules);
    for (std::size_t i = 0; i < serials.size(); ++i) {
      const std::string& serial = serials[i];
      const auto found = modulesOf.find(serial);
      const std::size_t holding = found == modulesOf.end() ? 0 : found->second.size();
      EXPECT_LE(holding, 1u) << serial << " is in " << holding << " modules";
      if (passes[i] > 0) {
        EXPECT_EQ(holding, 1u) << serial << " passed, and no module holds it";
      }
      if (holding > 0) {
        EXPECT_TRUE(passes[i] == 1 || inDoubt.count(serial) > 0)
            << serial << " is in " << found->second.front() << " and neither passed nor in doubt";
      }
    }
  }

  // The benches' spools that hold rows: a PostgreSQL record's spool is in the
  // user's data folder, each bench's its own here.
  int SpoolsHoldingRows() const {
    int holding = 0;
    for (const auto& folder : dataFolders) {
      std::error_code error;
      for (const auto& file :
           std::filesystem::recursive_directory_iterator(folder->path(), error)) {
        if (file.path().extension() == ".spool" && RowSpool(file.path()).HasRows()) ++holding;
      }
    }
    return holding;
  }

  FreshRecord record{GetParam()};
  TempFolder codeFiles;
  int files = 0;
  std::vector<std::string> serials;
  std::vector<pid_t> benches;
  std::vector<std::filesystem::path> notes;
  std::vector<std::unique_ptr<TempFolder>> dataFolders;
};

TEST_P(WriteNextLineTest, FourBenchesWriteEachSerialNumberOfOneFolderOnce) {
  MakeFolder(400);
  StartBenches(0);
  ExpectEveryBenchFinished();
  const Notes seen = ReadNotes(notes);
  EXPECT_EQ(seen.written.size(), serials.size());
  ExpectEachWrittenOnce(seen);
}

TEST_P(WriteNextLineTest, RunsKilledAnywhereLeaveNoDuplicateAndNoSerialNumberLostUnclaimed) {
  MakeFolder(200);
  StartBenches(3);
  ExpectEveryBenchFinished();
  const Notes seen = ReadNotes(notes);
  // How many kills landed after a writing began, for whoever reads the
  // results: a test run whose kills all came before the claims proves little.
  RecordProperty("in_doubt", static_cast<int>(ExpectPassedOnceOrInDoubt(seen).size()));
  EXPECT_EQ(seen.failures.count("not_recorded"), 0u);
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
  // A writing mark whose commit met the stopping server may have been stored
  // though its run never heard so: that serial number stays in doubt.
  ExpectPassedOnceOrInDoubt(seen);
  EXPECT_EQ(SpoolsHoldingRows(), 0);
}

// Waits until the benches' notes say `count` serial numbers were written, or
// the benches have gone as far as they will.
void WaitUntilWritten(const std::vector<std::filesystem::path>& notes, std::size_t count) {
  for (int wait = 0; wait < 3000 && ReadNotes(notes).written.size() < count; ++wait) {
    std::this_thread::sleep_for(10ms);
  }
}

// A transaction of the test's own that keeps the record's rows table from
// taking rows, while claims go on: each bench's run writes its module and
// then waits at its row, until the server stops under it.
class RowsHeldBack {
 public:
  explicit RowsHeldBack(const std::string& connection) : conn_(PQconnectdb(connection.c_str())) {
    PGresult* result = PQexec(conn_, "BEGIN; LOCK TABLE modules IN SHARE MODE");
    held_ = PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!held_) problem_ = PQerrorMessage(conn_);
    PQclear(result);
  }
  ~RowsHeldBack() { PQfinish(conn_); }
  RowsHeldBack(const RowsHeldBack&) = delete;
  RowsHeldBack& operator=(const RowsHeldBack&) = delete;

  bool held() const { return held_; }
  const std::string& problem() const { return problem_; }

  // Waits until `count` of the benches' statements wait for a lock (a
  // killed run's statement waits on until the server stops; a bench has at
  // most one more), or a while has passed.
  void WaitForWaiting(int count) {
    for (int wait = 0; wait < 1000 && Waiting() < count; ++wait) {
      std::this_thread::sleep_for(10ms);
    }
  }

 private:
  int Waiting() {
    // pg_locks, not pg_stat_activity: that one is read once per
    // transaction, and this connection's transaction lasts.
    PGresult* result = PQexec(conn_, "SELECT count(DISTINCT pid) FROM pg_locks WHERE NOT granted");
    const int waiting = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1
                            ? std::atoi(PQgetvalue(result, 0, 0))
                            : 0;
    PQclear(result);
    return waiting;
  }

  PGconn* conn_;
  bool held_ = false;
  std::string problem_;
};

// The line's promise through both at once: runs killed anywhere, and the
// server stopped twice, first while every bench's row waits (each of those
// rows goes to its bench's spool and the run says not_recorded), then at
// whatever moment the benches have reached, and started again each time.
TEST_P(WriteNextLineTest, RunsKilledAnywhereWhileTheServerStopsAndStartsAgainKeepThePromise) {
  if (GetParam() != Backend::Postgres) GTEST_SKIP() << "a file has no server to stop";
  std::string problem;
  ASSERT_NE(SharedPgServer(problem), nullptr) << problem;
  MakeFolder(200);
  StartBenches(5);
  WaitUntilWritten(notes, serials.size() / 4);
  {
    RowsHeldBack rows(record.connection());
    ASSERT_TRUE(rows.held()) << rows.problem();
    rows.WaitForWaiting(4);
    // The runs killed while they waited have been followed by runs that
    // wait in their place.
    std::this_thread::sleep_for(300ms);
    SharedPgServer(problem)->Stop();
  }
  // The waiting rows go to their benches' spools, and wait there.
  for (int wait = 0; wait < 500 && SpoolsHoldingRows() == 0; ++wait) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GT(SpoolsHoldingRows(), 0);
  std::this_thread::sleep_for(300ms);
  ASSERT_NE(SharedPgServer(problem), nullptr) << problem;  // started again
  WaitUntilWritten(notes, serials.size() / 2);
  SharedPgServer(problem)->Stop();
  std::this_thread::sleep_for(500ms);
  ASSERT_NE(SharedPgServer(problem), nullptr) << problem;
  ExpectEveryBenchFinished();

  const Notes seen = ReadNotes(notes);
  const std::set<std::string> inDoubt = ExpectPassedOnceOrInDoubt(seen);
  RecordProperty("in_doubt", static_cast<int>(inDoubt.size()));
  EXPECT_EQ(SpoolsHoldingRows(), 0);
  EXPECT_FALSE(seen.notRecorded.empty()) << "no row met the stopped server";
  const auto rows = record.Open()->Rows();
  ASSERT_TRUE(rows.has_value());
  const std::vector<int> passes = PassRowsOfEach(serials, *rows);
  for (std::size_t i = 0; i < serials.size(); ++i) {
    if (seen.notRecorded.count(serials[i]) == 0) continue;
    EXPECT_TRUE(passes[i] == 1 || inDoubt.count(serials[i]) > 0)
        << serials[i] << " not recorded, then neither stored from the spool nor in doubt";
  }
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
