// What scripts and operators read on the command line: the same keys
// whatever the outcome, errors that say what is wrong, tables with their
// column names, and a configuration that is checked instead of guessed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliFixture.h"
#include "memory/IdentityBlock.h"
#include "platform/sim/ModuleStateFile.h"
#include "support/CodeFiles.h"

namespace tavrel::cli {
namespace {

using testing::CodeFileIdentity;
using testing::MakeCodeFile;

// The blank after the last argument does no harm, since the result only labels failures through
// SCOPED_TRACE and is never run.
std::string Line(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) line += arg + " ";
  return line;
}

// Commands without --board keep their record in the test's folder, never in
// the user's own.
class CliTextsTest : public CliTest {
 protected:
  // The two configuration tests at the end assign a whole new config and so drop this path again.
  // They run only `status` with a board and `config --check`.
  CliTextsTest() { config.recordDatabase = folder.File("record.db"); }
};

// `written`, `recorded` and `elapsed_ms` are in every document of `write`,
// whether it wrote, failed or never got to the module.
TEST_F(CliTextsTest, EveryWriteDocumentCarriesWrittenRecordedAndElapsed) {
  const std::string file = CodeFile("SN1.bin", MakeCodeFile(384));
  // The second case writes after the first has already used SN1, so it needs a code file with
  // another serial number.
  CodeFile("SN2.bin", MakeCodeFile(384, CodeFileIdentity{.serialNumber = "SN2"}));
  std::vector<std::uint8_t> broken = MakeCodeFile(384);
  // Flipping all eight bits changes the byte whatever it held, so the file keeps its right size
  // and fails on its checksum alone.
  broken[63] ^= 0xFF;
  const std::string brokenFile = folder.Write("broken.bin", broken);
  struct Case {
    std::vector<std::string> args;
    const char* errorCode;  // "" for a success
  };
  // The cases share one module and run in order. The two without a board name files that do exist,
  // so the absent board is the only thing wrong with them.
  const Case cases[] = {
      {{"--board", Sim(), "write", file}, ""},
      {{"--board", Sim(), "write", "--next", folder.File("sn")}, ""},
      {{"write", file}, "no_board"},
      {{"write", "--next", folder.File("sn")}, "no_board"},
      {{"--board", Sim(), "write", brokenFile}, "checksum"},
      {{"--board", Sim(), "write", folder.File("missing.bin")}, "file_unreadable"},
      {{"--board", Sim(), "write", folder.File("module.txt")}, "usage"},
      {{"--board", Sim(), "write", "--next", folder.File("none")}, "file_unreadable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Line(c.args));
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    const json document = Run(args).Document();
    // A success has no `error_code`, and value() then gives "", which is how the table marks a
    // success. One comparison serves both outcomes.
    EXPECT_EQ(document.value("error_code", ""), c.errorCode) << document.dump();
    EXPECT_TRUE(document["written"].is_boolean()) << document.dump();
    EXPECT_TRUE(document["recorded"].is_boolean() || document["recorded"].is_null());
    EXPECT_TRUE(document["elapsed_ms"].is_number()) << document.dump();
    // `written` must be true exactly when the case expects no error: an empty errorCode has the
    // terminator as its first character.
    EXPECT_EQ(document["written"], c.errorCode[0] == '\0');
  }
}

// Without a board every command that needs one ends the same way: exit 3,
// `error_code` no_board, before anything else is judged.
TEST_F(CliTextsTest, EveryCommandThatNeedsABoardReportsItsAbsenceTheSameWay) {
  const std::string file = CodeFile("SN1.bin", MakeCodeFile(384));
  // None of these has --board, and the code file named is a real one, so a different error here
  // would mean that something was judged before the board.
  const std::vector<std::vector<std::string>> cases = {
      {"boards"},       {"status"},
      {"read", "a0"},   {"read", "a2", "--all"},
      {"write", file},  {"write", "--next", folder.File("sn")},
      {"verify", file}, {"save", folder.File("x.bin")},
      {"ddm"},          {"ddm", "--watch", "--count", "2"},
  };
  for (const std::vector<std::string>& c : cases) {
    SCOPED_TRACE(Line(c));
    std::vector<std::string> args = c;
    args.push_back("--json");
    const CliRun run = Run(args);
    EXPECT_EQ(run.code, kExitNoBoard) << run.out;
    const std::vector<json> documents = run.Documents();
    // `ddm --watch --count 2` must also end in a single document, not one for each round. The
    // check is an ASSERT because front() on an empty list is undefined.
    ASSERT_EQ(documents.size(), 1u) << run.out;
    EXPECT_EQ(documents.front()["ok"], false);
    EXPECT_EQ(documents.front()["error_code"], "no_board");
    // This works because every case starts with the command itself. A case with a global option in
    // front would need its command named separately.
    EXPECT_EQ(documents.front()["command"], c.front());
  }
}

TEST_F(CliTextsTest, ErrorTextsSayWhatIsWrong) {
  // The folder's name ends in .bin like a code file's, so only a look at its type can tell the two
  // apart.
  std::filesystem::create_directories(folder.path() / "dir.bin");
  const std::string fifo = folder.File("fifo.bin");
  // Opening a FIFO for reading normally blocks until something opens it for writing, so a command
  // that opened it before checking its type could hang the test. Mode 0600 lets the owner read it,
  // which leaves the type as the reason for refusal.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* errorCode;
    const char* says;
  };
  // `says` is a piece of the message, not all of it. The bare `frobnicate` has no board either and
  // still expects a usage error, so an unknown command is reported ahead of a missing board.
  const Case cases[] = {
      {{"decode", folder.File("dir.bin")}, kExitFailed, "file_unreadable", "is a folder"},
      {{"decode", fifo}, kExitFailed, "file_unreadable", "not a regular file"},
      {{"--board", Sim(), "write", fifo}, kExitFailed, "file_unreadable", "not a regular file"},
      {{"--board", Sim(), "verify", folder.File("dir.bin")},
       kExitFailed,
       "file_unreadable",
       "is a folder"},
      {{"frobnicate"}, kExitUsage, "usage", "frobnicate: unknown command"},
      {{"--board", Sim(), "frobnicate", "--json"}, kExitUsage, "usage", "unknown command"},
      {{"--init-time", "-5", "--board", Sim(), "status"}, kExitUsage, "usage", "0 or more, not -5"},
      {{"--save-time", "x", "--board", Sim(), "status"}, kExitUsage, "usage", "0 or more, not x"},
      {{"--board", Sim(), "ddm", "--count", "3"}, kExitUsage, "usage", "--watch"},
      {{"--board", Sim(), "record", "--release", "NOPE"}, kExitFailed, "no_such_claim", "NOPE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Line(c.args));
    std::vector<std::string> args = c.args;
    // One case brings its own --json, to cover the option together with an unknown command; it is
    // not added a second time.
    if (args.back() != "--json") args.push_back("--json");
    const CliRun run = Run(args);
    EXPECT_EQ(run.code, c.exitCode) << run.out;
    const json document = run.Document();
    EXPECT_EQ(document["error_code"], c.errorCode);
    // With no `error` in the document this is "", and the search below then fails with a plain
    // message instead of an exception.
    const std::string error = document.value("error", "");
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    // No bound of the largest number there is (1.79769e+308 in 300 digits).
    EXPECT_LT(error.size(), 300u) << error;
  }
}

TEST_F(CliTextsTest, AWrongModulePasswordIsNamedAsTheLikelyCause) {
  // The module is given a password of its own while config keeps its defaults. The stream is a
  // temporary that closes at the end of the statement, so the state is on disk before the command
  // runs.
  std::ofstream(simFile) << sim::ModuleStateText(
      sim::DemoModuleState("SFP", {0x12, 0x34, 0x56, 0x78}));
  const std::string file = CodeFile("SN1.bin", MakeCodeFile(384));
  const CliRun run = Run({"--board", Sim(), "write", file, "--json"});
  EXPECT_EQ(run.code, kExitFailed);
  EXPECT_NE(run.Document().value("error", "").find("password"), std::string::npos) << run.out;
}

TEST_F(CliTextsTest, WatchedDiagnosticsLinesStartWithTheirUtcTime) {
  const CliRun run = Run({"--board", Sim(), "ddm", "--watch", "--count", "2"});
  ASSERT_EQ(run.code, kExitOk) << run.err;
  std::istringstream lines(run.out);
  int count = 0;
  // Every line is counted, so the 2 expected below also rules out a header or a closing line
  // around the two readings.
  for (std::string line; std::getline(lines, line); ++count) {
    // The time needs exactly three digits of milliseconds and a Z, then two blanks before the
    // first value.
    EXPECT_TRUE(std::regex_search(
        line, std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z  temperature )")))
        << line;
  }
  EXPECT_EQ(count, 2);
}

// The column a header names starts where its cells start, also when a
// bench's name has blanks in it.
TEST_F(CliTextsTest, RecordTablesHaveColumnNamesAndKeepBenchNamesWithBlanksInOneColumn) {
  // The name must be set before the write, because the write makes the record row that both tables
  // show.
  config.benchName = "line 1 bench 3";
  const std::string file = CodeFile("SN1.bin", MakeCodeFile(384));
  ASSERT_EQ(Run({"--board", Sim(), "write", file}).code, kExitOk);

  const CliRun rows = Run({"--board", Sim(), "record"});
  const CliRun summary = Run({"--board", Sim(), "record", "--summary"});
  for (const CliRun& run : {rows, summary}) {
    ASSERT_EQ(run.code, kExitOk) << run.err;
    std::istringstream lines(run.out);
    std::string where, header, row;
    // The first line is read only to get past it; the column names are on the second line and the
    // first row on the third.
    std::getline(lines, where);
    std::getline(lines, header);
    std::getline(lines, row);
    SCOPED_TRACE(header + "\n" + row);
    // The two tables name the bench column differently. The header tells which one this is, and
    // with it which column comes next.
    const std::string benchColumn = header.find("host") != std::string::npos ? "host" : "bench";
    const std::string next = benchColumn == "host" ? "module_type" : "hour";
    EXPECT_EQ(row.find("line 1 bench 3"), header.find(benchColumn));
    EXPECT_EQ(row.find_first_not_of(' ', row.find("line 1 bench 3") + 14), header.find(next));
  }
}

// A vendor name with ESC, a byte that starts no character (0xFF) and a
// control byte: every command shows each as its escape, never as U+FFFD or
// '?', which would hide which byte the module holds.
TEST_F(CliTextsTest, BytesThatAreNoTextAreShownAsTheirEscapes) {
  std::vector<std::uint8_t> image = MakeCodeFile(384);
  // The name is 11 bytes long. A hex escape in C++ takes in every hex digit that follows, so `[`
  // and `Z` matter here: they end \x1b and \xff.
  const std::string name = "AC\x1b[31mE\xffZ\x01";
  // The field is 16 bytes from offset 20. Filling it with blanks first leaves 5 of them behind the
  // name and nothing of the old vendor name.
  std::fill_n(image.begin() + 20, 16, ' ');
  std::copy(name.begin(), name.end(), image.begin() + 20);
  // This has to follow the change of name, or the write below would be refused for its checksum.
  RecomputeChecksums(image.data());
  const std::string file = CodeFile("odd.bin", image);
  // After this write the cases with --board read the odd bytes back from the module, while the
  // decode cases take them from the file.
  ASSERT_EQ(Run({"--board", Sim(), "write", file}).code, kExitOk);

  const std::vector<std::vector<std::string>> cases = {
      {"decode", file},
      {"decode", "--all", file},
      {"--board", Sim(), "status"},
      {"--board", Sim(), "read", "a0", "--format", "json"},
      {"--board", Sim(), "read", "a0", "--all"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(Line(args));
    const CliRun run = Run(args);
    ASSERT_EQ(run.code, kExitOk) << run.err;
    // In text the escapes themselves; in JSON their backslash is escaped.
    const bool json = args.back() == "json";
    EXPECT_NE(run.out.find(json ? R"(AC\u001b[31mE\\xffZ\u0001)" : R"(AC\x1b[31mE\xffZ\x01)"),
              std::string::npos)
        << run.out;
    // These three bytes are U+FFFD in UTF-8.
    EXPECT_EQ(run.out.find("\xEF\xBF\xBD"), std::string::npos) << "U+FFFD";
    EXPECT_EQ(run.out.find("E?Z"), std::string::npos);
  }
}

TEST_F(CliTextsTest, AnUnreadableConfigurationValueIsReportedAtStartNeverShown) {
  config = ParseAppConfig("password1 = zz\nreadout_password = 1234\nwrite_cycle_polling = maybe\n");
  // The text was parsed from a string, so the path is set by hand.
  config.sourcePath = "/etc/tavrel/tavrel.conf";
  const CliRun run = Run({"--board", Sim(), "status"});
  // Unreadable values are reported on the error stream but do not stop a command that can run
  // without them.
  EXPECT_EQ(run.code, kExitOk);
  // Lines are counted from 1. The polling value may be quoted back, while a password's line gives
  // only its key.
  for (const char* named : {"line 1: password1", "line 2: readout_password",
                            "line 3: write_cycle_polling = maybe: not yes or no"}) {
    EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
  }
  EXPECT_EQ(run.err.find("zz"), std::string::npos) << "a password's value is shown";
  EXPECT_EQ(run.err.find("1234"), std::string::npos) << "a password's value is shown";
}

TEST_F(CliTextsTest, ConfigCheckListsEveryKeyWithItsValueAndSourcePasswordsOnlyAsSet) {
  const std::string path = folder.File("tavrel.conf");
  std::ofstream(path) << "# comment\npassword2 = 5A\nbench_name = line 1\nmaker_url = x\n";
  config = LoadAppConfig(path);

  const CliRun run = Run({"config", "--check", "--json"});
  ASSERT_EQ(run.code, kExitOk) << run.out;
  const json document = run.Document();
  EXPECT_EQ(document["file"], path);
  std::vector<std::string> keys;
  for (const json& key : document["keys"]) keys.push_back(key["key"]);
  // The list includes keys the file never sets, and its order is fixed. The checks below rely on
  // that: index 0 is password1, 1 is password2 and 8 is bench_name. A new key placed before
  // bench_name shifts them.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "password1", "password2", "password3", "password4", "readout_password",
                      "maker_url", "about_notice", "record_database", "bench_name",
                      "claim_takeover_minutes", "write_without_record", "write_cycle_polling"}));
  EXPECT_EQ(document["keys"][1]["value"], "set");
  EXPECT_EQ(document["keys"][1]["source"], path + " line 2");
  EXPECT_EQ(document["keys"][0]["source"], "built-in");
  EXPECT_EQ(document["keys"][8]["value"], "line 1");
  EXPECT_EQ(document["keys"][8]["source"], path + " line 3");
  EXPECT_EQ(run.out.find("5A"), std::string::npos) << "a password's value is shown";

  const CliRun text = Run({"config", "--check"});
  EXPECT_EQ(text.code, kExitOk);
  EXPECT_NE(text.out.find("bench_name"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("5A"), std::string::npos);

  // Opening the file again empties it, so only these two lines remain. Each is one problem: a
  // password that cannot be read, and `bench`, which is not among the keys listed above.
  std::ofstream(path) << "password1 = zz\nbench = 3\n";
  config = LoadAppConfig(path);
  const CliRun bad = Run({"config", "--check", "--json"});
  // Here the problems themselves decide the exit code, unlike `status` in the test before, which
  // reports them and still succeeds.
  EXPECT_EQ(bad.code, kExitFailed);
  EXPECT_EQ(bad.Document()["error_code"], "bad_config");
  EXPECT_EQ(bad.Document()["problems"].size(), 2u);
  EXPECT_EQ(bad.out.find("zz"), std::string::npos);
}

}  // namespace
}  // namespace tavrel::cli
