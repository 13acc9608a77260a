/*
 * Checks the production record of written modules at two levels: SqliteRecorder on its own against
 * files in a temporary folder, and whole command lines run in-process through RunCli on a
 * simulated board. The runs of one CliRecordTest share its folder, configuration and module file,
 * so a later command sees the rows and the module that earlier ones left. Tests that need a
 * certain answer from the record, such as a lost claim or a spooled row, point `line` at a
 * LineRecord before calling Cli, which then opens that object instead of the configured database.
 * Results are judged by exit code, by the JSON or text output, and by the files that exist
 * afterwards.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cli/CliApp.h"
#include "platform/cli/ExitCodes.h"
#include "platform/cli/RecordWatch.h"
#include "platform/record/OpenRecorder.h"
#include "platform/record/SqliteRecorder.h"
#include "platform/sim/ModuleStateFile.h"
#include "support/CodeFiles.h"
#include "support/Serials.h"

namespace tavrel {
namespace {

using nlohmann::json;
using tavrel::testing::Sn;
using testing::CodeFileIdentity;
using testing::MakeCodeFile;
using testing::TempFolder;

// Three rows go in: SN1 passed, SN1 failed, SN2 passed. TimesWritten for SN1 must then be 1, since
// neither the failed row nor the row of another serial number counts towards it.
TEST(SqliteRecorderTest, KeepsRowsAndCountsOnlyPassedWritesOfASerialNumber) {
  TempFolder folder;
  const std::string database = folder.File("record.sqlite");
  {
    // The block closes this recorder before the reader opens the file, so the rows read below can
    // only come from disk.
    SqliteRecorder record(database);
    ASSERT_EQ(record.Problem(), "");
    EXPECT_EQ(record.TimesWritten(SerialKeyOfText("SN1")), 0);
    EXPECT_TRUE(record.Add({"SFP", "/sn/SN1.bin", "SN1", "PN-1"}, true, "").outcome ==
                RowOutcome::Stored);
    EXPECT_TRUE(record.Add({"SFP", "/sn/SN1.bin", "SN1", "PN-1"}, false, "A0 write err!").outcome ==
                RowOutcome::Stored);
    EXPECT_TRUE(record.Add({"QSFP", "", "SN2", "PN-2"}, true, "").outcome == RowOutcome::Stored);
    EXPECT_EQ(record.TimesWritten(SerialKeyOfText("SN1")), 1);
  }
  // Another program opens the same file later and sees every row.
  SqliteRecorder reader(database, SqliteRecorder::Access::ReadOnly);
  const auto rows = reader.Rows();
  // Rows() gives an empty optional on failure. The ASSERTs stop the test here, because
  // dereferencing it or indexing a shorter list would be undefined behaviour.
  ASSERT_TRUE(rows.has_value()) << reader.Problem();
  ASSERT_EQ(rows->size(), 3u);
  const RecordRow& failed = (*rows)[1];
  EXPECT_EQ(failed.module.serialNumber, "SN1");
  EXPECT_EQ(failed.module.codeFile, "/sn/SN1.bin");
  EXPECT_FALSE(failed.passed);
  EXPECT_EQ(failed.failure, "A0 write err!");
  EXPECT_FALSE(failed.host.empty());
  EXPECT_EQ(failed.time.size(), 20u);  // 2026-01-02T03:04:05Z
  EXPECT_EQ((*rows)[2].module.moduleType, "QSFP");
}

TEST(SqliteRecorderTest, ADatabaseThatCannotBeOpenedSaysWhyAndRecordsNothing) {
  TempFolder folder;
  // SQLite creates a missing database file but not a missing folder, so a path inside a folder
  // that does not exist is a dependable way to make the opening fail.
  const std::string database = folder.File("missing-folder/record.sqlite");
  SqliteRecorder record(database);
  EXPECT_NE(record.Problem().find(database), std::string::npos);
  // An unreadable record must answer nullopt and not 0: 0 would claim that SN1 was never written,
  // when in truth nobody knows.
  EXPECT_EQ(record.TimesWritten(SerialKeyOfText("SN1")), std::nullopt);
  EXPECT_FALSE(record.Add({"SFP", "", "SN1", ""}, true, "").outcome == RowOutcome::Stored);

  // A file that is no database is not taken for one either.
  const std::string text = folder.Write("notes.txt", {'h', 'e', 'l', 'l', 'o'});
  // SQLite looks at a file's header only when it first reads from it, so the rows are asked for
  // before the problem text is checked.
  SqliteRecorder notes(text, SqliteRecorder::Access::ReadOnly);
  EXPECT_FALSE(notes.Rows().has_value());
  EXPECT_FALSE(notes.Problem().empty());
}

// A line's record whose answers the test sets: claims are granted and rows
// stored unless it says otherwise.
class LineRecord final : public ProductionRecorder {
 public:
  // With 0 for every serial number, no warning of a repeated one can arise from this record.
  std::optional<int> TimesWritten(const std::string&) override { return 0; }
  // `rows` logs every call, also one answered with Spooled, Lost or ClaimLost, so it holds what
  // was handed over, not what was stored. `passRow` governs passed writes only: a failed write is
  // answered Stored whatever the test has set. A bench is named only with ClaimLost, the one
  // outcome here in which another bench plays a part.
  RowResult Add(const WrittenModule& module, bool passed, const std::string&) override {
    rows.push_back(module);
    if (!passed) return {RowOutcome::Stored, ""};
    return {passRow, passRow == RowOutcome::ClaimLost ? "bench-2" : ""};
  }
  // Grants every serial number without looking at `claims` or adding to it, so a claim the test
  // has placed there shows only in the answers of WrittenOrHeld and Claims.
  ClaimResult Claim(const SerialId&) override { return {ClaimOutcome::Claimed, ""}; }
  // The second point at which a claim can be lost: a test can let Claim succeed and still have
  // another bench hold the serial number when the image is about to be written.
  ClaimResult BeginWriting(const std::string&) override { return begin; }
  bool KeepClaims() override { return true; }
  std::optional<std::map<std::string, ClaimResult>> WrittenOrHeld(
      const std::vector<SerialId>& serials) override {
    // Only claims in doubt are reported, matched by key and not by the text shown. An empty map
    // means that none of the serial numbers is taken, which differs from nullopt, the answer of a
    // record that cannot tell.
    std::map<std::string, ClaimResult> taken;
    for (const SerialId& serial : serials) {
      for (const ClaimEntry& claim : claims) {
        if (claim.serial.key == serial.key && claim.inDoubt) {
          taken[serial.key] = {ClaimOutcome::InDoubt, claim.bench};
        }
      }
    }
    return taken;
  }
  bool Release(const std::string&) override { return true; }
  std::optional<int> ReleaseOwnStaleClaims() override { return 0; }
  std::optional<std::vector<ClaimEntry>> Claims() override { return claims; }
  std::optional<ReleaseResult> ReleaseOnOperatorsWord(const std::string& serial,
                                                      const std::string&) override {
    // A claim can be named by its text or by "key:" and its raw key. Exactly one must match: with
    // none the answer is NoClaim, with two Ambiguous and both are handed back, so that the caller
    // can show their keys. In neither case is anything freed.
    std::vector<ClaimEntry> matches;
    for (const ClaimEntry& claim : claims) {
      if (claim.serial.text == serial || "key:" + claim.serial.key == serial) {
        matches.push_back(claim);
      }
    }
    if (matches.size() != 1) {
      return ReleaseResult{
          matches.empty() ? ReleaseOutcome::NoClaim : ReleaseOutcome::Ambiguous, {}, matches};
    }
    // `matches` holds copies, so its front stays valid while erase_if shifts the elements of
    // `claims`.
    std::erase_if(claims,
                  [&](const ClaimEntry& claim) { return claim.serial == matches.front().serial; });
    return ReleaseResult{ReleaseOutcome::Released, matches.front()};
  }
  // Does not return the modules logged by Add; a test that wants those reads the `rows` member
  // itself.
  std::optional<std::vector<RecordRow>> Rows() override { return std::vector<RecordRow>(); }
  std::string Problem() const override { return problem; }

  // The answers a test may change between two runs. They start out as those of a healthy record
  // with no claims, so a test sets only what it is about.
  RowOutcome passRow = RowOutcome::Stored;
  ClaimResult begin{ClaimOutcome::Claimed, ""};
  std::vector<ClaimEntry> claims;
  std::vector<WrittenModule> rows;
  std::string problem;
};

// A claim whose write had begun and whose outcome is unknown. The third word of the owner text is
// what the commands show as the pid, here 4242, and 720 is shown as the age in seconds. The two
// flags at the end are `writing` and `inDoubt`, both set.
ClaimEntry InDoubtClaim(const std::string& text, const std::string& bench) {
  return {{SerialKeyOfText(text), text}, bench, "m b 4242 1 t", 720, true, true};
}

// The record as tavrel-cli write keeps it, on a simulated board.
class CliRecordTest : public ::testing::Test {
 protected:
  struct Run {
    int code;
    std::string out;
    std::string err;
  };

  // Runs one command line in this process and returns its exit code and both output streams. The
  // configuration is taken at each call, so a test can change `config` between two runs.
  Run Cli(std::vector<std::string> args) {
    // The program name goes in before any pointer is taken: argv points into the strings of
    // `args`, and a later insert could move them.
    args.insert(args.begin(), "tavrel-cli");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out;
    std::ostringstream err;
    cli::CliPlatform platform{
        .config = config, .out = out, .err = err, .openDevice = {}, .listBoards = {}};
    // The opener ignores the configuration it is given, so `recordDatabase` does not choose the
    // record here. Each run gets its own RecordWatch around the same LineRecord, which the test
    // keeps: changes made by one run, such as a freed claim, are still there for the next, and the
    // object must outlive every Cli call.
    if (line) {
      platform.openRecord = [this](const AppConfig&, RecordUse) {
        return OpenedRecord{std::make_unique<cli::RecordWatch>(*line), "host=line dbname=tavrel",
                            false};
      };
    }
    const int code = cli::RunCli(static_cast<int>(argv.size()), argv.data(), platform);
    return {code, out.str(), err.str()};
  }

  // The serial number is both the file's name and part of its content. All files go into the one
  // folder "sn", so calling this and dropping the result is how tests fill the folder that `write
  // --next` works through.
  std::string CodeFile(const std::string& serial) {
    std::filesystem::create_directories(folder.path() / "sn");
    return folder.Write(
        "sn/" + serial + ".bin",
        MakeCodeFile(256, CodeFileIdentity{.partNumber = "PN-9", .serialNumber = serial}));
  }

  // Must stay declared before `sim`: members are initialised in this order, and the board's name
  // is built from the folder's path.
  TempFolder folder;
  // Only names the module file; nothing creates it here, so the first run on this board starts
  // without one.
  std::string sim = "sim:" + folder.File("module.sim");
  AppConfig config;
  // A line's record in place of the configured one, when set.
  LineRecord* line = nullptr;
};

TEST_F(CliRecordTest, EveryWriteAddsARowAndARepeatedSerialIsWarnedOf) {
  config.recordDatabase = folder.File("record.sqlite");
  const std::string file = CodeFile("SN42");

  const Run first = Cli({"--board", sim, "write", file});
  ASSERT_EQ(first.code, cli::kExitOk) << first.err;
  EXPECT_EQ(first.err.find("SN重复"), std::string::npos);

  // The same serial number again: the write still goes ahead, with a warning.
  const Run second = Cli({"--board", sim, "write", file, "--json"});
  EXPECT_EQ(second.code, cli::kExitOk);
  const json lines = json::parse(second.out)["status_lines"];
  // The count is 1 because it is taken before this write adds its own row: only the first write of
  // SN42 has passed so far. Counted afterwards it would be 2.
  EXPECT_NE(std::find(lines.begin(), lines.end(), RepeatedSerialText("SN42", 1)), lines.end())
      << second.out;
  EXPECT_TRUE(
      json::parse(second.out)["status"].get<std::string>().starts_with("写 码 成 功! 用时 "));

  // A module that refuses the write: a failed row with the failing step.
  const sim::ModuleState locked = sim::DemoModuleState("SFP", {1, 2, 3, 4});
  // TempFolder::Write takes bytes, so the lambda, called on the spot, turns the state's text into
  // a byte vector. The module has a password that the command line below does not give.
  const std::string lockedSim = folder.Write("locked.sim", [&] {
    const std::string text = sim::ModuleStateText(locked);
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }());
  EXPECT_EQ(Cli({"--board", "sim:" + lockedSim, "write", file}).code, cli::kExitFailed);

  const Run listed = Cli({"record", "--json"});
  ASSERT_EQ(listed.code, cli::kExitOk) << listed.err;
  const json rows = json::parse(listed.out)["rows"];
  // One row for each of the three writes, in the order they were made: two passes on the open
  // module, then the failure on the locked one.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["serial_number"], "SN42");
  EXPECT_EQ(rows[0]["vendor_pn"], "PN-9");
  EXPECT_EQ(rows[0]["code_file"], file);
  EXPECT_EQ(rows[0]["result"], "pass");
  EXPECT_EQ(rows[2]["result"], "fail");
  EXPECT_FALSE(rows[2]["failure"].get<std::string>().empty());

  const Run csv = Cli({"record", "--csv"});
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')),
            "id,time,host,module_type,code_file,serial_number,vendor_pn,result,failure");
  // Four line ends are the line of column names and three rows, so no field has broken a row in
  // two.
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 4);
}

TEST_F(CliRecordTest, ARecordThatCannotBeOpenedIsReportedAndTheModuleIsStillWritten) {
  config.recordDatabase = folder.File("no-such-folder/record.sqlite");
  const std::string file = CodeFile("SN5");
  const Run write = Cli({"--board", sim, "write", file, "--json"});
  // Written and read back, but without its row: not the exit of a recorded write.
  EXPECT_EQ(write.code, cli::kExitNotRecorded);
  const json document = json::parse(write.out);
  EXPECT_EQ(document["ok"], false);
  EXPECT_EQ(document["error_code"], "not_recorded");
  EXPECT_EQ(document["written"], true);
  EXPECT_EQ(document["recorded"], false);
  const std::string lines = document["status_lines"].dump();
  EXPECT_NE(lines.find("生产记录不可用"), std::string::npos) << lines;
  EXPECT_NE(lines.find("no-such-folder"), std::string::npos);
  // Reading the module back shows that "written" was true: the missing record cost the row, not
  // the image.
  EXPECT_EQ(Cli({"--board", sim, "verify", file}).code, cli::kExitOk);  // the module holds it
  // A record the installation names is no new one: its missing file is a
  // fault, said once with its path.
  const Run listed = Cli({"record"});
  EXPECT_EQ(listed.code, cli::kExitFailed);
  std::size_t named = 0;
  // Counts how often the path occurs. Each search starts behind the last hit, so one occurrence is
  // counted once, and the step is never zero because the path is not empty.
  for (std::size_t at = 0; (at = listed.err.find(config.recordDatabase, at)) != std::string::npos;
       at += config.recordDatabase.size()) {
    ++named;
  }
  EXPECT_EQ(named, 1u) << listed.err;

  // A write with its row stored says so.
  config.recordDatabase = folder.File("record.sqlite");
  const Run recorded = Cli({"--board", sim, "write", file, "--json"});
  EXPECT_EQ(recorded.code, cli::kExitOk);
  EXPECT_EQ(json::parse(recorded.out)["recorded"], true);
}

// Modules of a simulated board are no production: without a record named
// by the installation, their serial numbers go into a record beside the
// board's module file, never into the user's own.
TEST_F(CliRecordTest, ASimulatedBoardKeepsItsOwnRecordUnlessOneIsConfigured) {
  // The paths are not needed: the files only have to lie in the folder that `--next` searches.
  for (const char* serial : {"SN1", "SN2"}) CodeFile(serial);
  const std::string sn = folder.File("sn");
  const std::filesystem::path userRecord = DefaultRecordPath();
  // The account running the tests may well have a record of its own. The test therefore compares
  // whether the file exists before and after, and does not demand that it is absent.
  const bool userRecordBefore = std::filesystem::exists(userRecord);

  const Run first = Cli({"--board", sim, "write", "--next", sn, "--json"});
  ASSERT_EQ(first.code, cli::kExitOk) << first.out << first.err;
  EXPECT_EQ(json::parse(first.out)["serial_number"], "SN1");
  // The same board goes on with the next serial number: its record holds SN1.
  const Run second = Cli({"--board", sim, "write", "--next", sn, "--json"});
  ASSERT_EQ(second.code, cli::kExitOk) << second.out;
  EXPECT_EQ(json::parse(second.out)["serial_number"], "SN2");

  // The simulated board's record takes the module file's name with ".record.db" added, which keeps
  // the records of two boards in one folder apart.
  EXPECT_TRUE(std::filesystem::exists(folder.File("module.sim.record.db")));
  EXPECT_EQ(std::filesystem::exists(userRecord), userRecordBefore) << userRecord;

  // `record` on the same board reads that record; on a board that has
  // written nothing yet it lists no row.
  const Run listed = Cli({"--board", sim, "record", "--json"});
  ASSERT_EQ(listed.code, cli::kExitOk) << listed.out << listed.err;
  const json rows = json::parse(listed.out)["rows"];
  ASSERT_EQ(rows.size(), 2u) << rows;
  EXPECT_EQ(rows[0]["serial_number"], "SN1");
  EXPECT_EQ(rows[1]["serial_number"], "SN2");
  const Run unused = Cli({"--board", "sim:" + folder.File("other.sim"), "record", "--json"});
  ASSERT_EQ(unused.code, cli::kExitOk) << unused.out;
  EXPECT_EQ(json::parse(unused.out)["rows"], json::array());
  // Listing must not create the database, or merely looking at a board would leave a file beside
  // it.
  EXPECT_FALSE(std::filesystem::exists(folder.File("other.sim.record.db")));
}

// A user who has written nothing yet has no record file: listing it shows
// no row, and makes no file either.
TEST_F(CliRecordTest, TheRecordOfAUserWhoWroteNothingYetListsNoRow) {
  const char* old = std::getenv("XDG_DATA_HOME");
  // The value is copied because setenv may invalidate the pointer that getenv returned. The
  // optional keeps a variable that was not set apart from one set to an empty text, so that either
  // state can be restored exactly.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("XDG_DATA_HOME", folder.File("data").c_str(), 1);
  const Run text = Cli({"record"});
  const Run document = Cli({"record", "--json"});
  // Both runs and this check are done while the variable points into the test's folder, but they
  // are judged only after it is restored: a failing ASSERT leaves the function at once and would
  // pass the changed environment on to later tests.
  const bool made = std::filesystem::exists(folder.File("data/tavrel/record.db"));
  if (saved) {
    setenv("XDG_DATA_HOME", saved->c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
  EXPECT_EQ(text.code, cli::kExitOk) << text.err;
  // The column names are printed even when there is no row, so an empty record still shows where
  // it lies and what it would list.
  EXPECT_EQ(text.out, "production record: " + folder.File("data/tavrel/record.db") +
                          "\nid  time  host  module_type  code_file  serial_number  vendor_pn  "
                          "result  failure\n");
  ASSERT_EQ(document.code, cli::kExitOk) << document.err;
  EXPECT_EQ(json::parse(document.out)["rows"], json::array());
  EXPECT_FALSE(made);
}

// "recorded" says that the module was written and its row stored: never for
// a call that wrote nothing or whose write failed.
TEST_F(CliRecordTest, RecordedIsTrueOnlyForAWrittenModuleWhoseRowIsStored) {
  const std::string file = CodeFile("SN1");
  CodeFile("SN2");
  const std::string sn = folder.File("sn");
  const std::string lockedSim = folder.Write("locked.sim", [] {
    const std::string text = sim::ModuleStateText(sim::DemoModuleState("SFP", {1, 2, 3, 4}));
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }());
  {
    // Uses up the folder in advance: another bench has claimed and written both SN1 and SN2, so
    // `--next` finds nothing left in this database. The block closes the recorder before the
    // command line opens the file.
    SqliteRecorder other(folder.File("used.sqlite"), SqliteRecorder::Access::ReadWrite,
                         ClaimPolicy{.bench = "bench-2"});
    for (const char* serial : {"SN1", "SN2"}) {
      ASSERT_EQ(other.Claim(Sn(serial)).outcome, ClaimOutcome::Claimed);
      ASSERT_TRUE(other.Add({"SFP", "", serial, ""}, true, "").outcome == RowOutcome::Stored);
    }
  }
  // The cases that use `--next` have databases of their own, so rows from one case do not use up
  // SN1 for another. The same missing folder gives two exits: a named file is written and ends as
  // not recorded, while `--next` fails, because without the record it cannot tell which serial
  // number is free.
  const struct {
    const char* what;
    std::string database;
    std::vector<std::string> args;
    int code;
    bool recorded;
  } cases[] = {
      {"written",
       folder.File("record.sqlite"),
       {"--board", sim, "write", file},
       cli::kExitOk,
       true},
      {"write failed",
       folder.File("record.sqlite"),
       {"--board", "sim:" + lockedSim, "write", file},
       cli::kExitFailed,
       false},
      {"record away",
       folder.File("no-such/record.db"),
       {"--board", sim, "write", file},
       cli::kExitNotRecorded,
       false},
      {"next written",
       folder.File("next.sqlite"),
       {"--board", sim, "write", "--next", sn},
       cli::kExitOk,
       true},
      {"next failed",
       folder.File("next-locked.sqlite"),
       {"--board", "sim:" + lockedSim, "write", "--next", sn},
       cli::kExitFailed,
       false},
      {"folder used up",
       folder.File("used.sqlite"),
       {"--board", sim, "write", "--next", sn},
       cli::kExitFolderUsedUp,
       false},
      {"next record away",
       folder.File("no-such/record.db"),
       {"--board", sim, "write", "--next", sn},
       cli::kExitFailed,
       false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    config.recordDatabase = test.database;
    std::vector<std::string> args = test.args;
    args.push_back("--json");
    const Run run = Cli(args);
    EXPECT_EQ(run.code, test.code) << run.out;
    // The key has to be in the document in every case, failures included: a missing one reads as
    // null, which is not equal to false.
    EXPECT_EQ(json::parse(run.out)["recorded"], test.recorded) << run.out;
  }
}

// File names may hold line breaks: text output shows them escaped, one line
// per result and per row, under the line of column names.
TEST_F(CliRecordTest, LineBreaksOfFileNamesAreShownEscapedInText) {
  config.recordDatabase = folder.File("record.sqlite");
  std::filesystem::create_directories(folder.path() / "sn");
  const std::string file =
      folder.Write("sn/SN\r\n7.bin", MakeCodeFile(256, CodeFileIdentity{.serialNumber = "SN7"}));
  const Run write = Cli({"--board", sim, "write", file});
  ASSERT_EQ(write.code, cli::kExitOk) << write.err;
  // The expected text holds the four characters \r\n written out, with a single real line end
  // after "written".
  EXPECT_EQ(write.out, folder.File("sn/SN\\r\\n7.bin") + "  SN7  written\n");

  const Run listed = Cli({"record"});
  ASSERT_EQ(listed.code, cli::kExitOk) << listed.err;
  // Three line ends: the line naming the record, the column names and the one row. A raw line
  // break from the file name would raise the count.
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 3) << listed.out;
  EXPECT_EQ(listed.out.find('\r'), std::string::npos);
  EXPECT_NE(listed.out.find("sn/SN\\r\\n7.bin"), std::string::npos) << listed.out;
}

TEST_F(CliRecordTest, WriteNextClaimsTheFoldersNextFreeSerialNumberUntilItIsUsedUp) {
  config.recordDatabase = folder.File("record.sqlite");
  config.benchName = "bench-1";
  for (const char* serial : {"SN1", "SN2", "SN3"}) CodeFile(serial);
  const std::string sn = folder.File("sn");
  // Another bench is writing SN2 just now.
  SqliteRecorder other(config.recordDatabase, SqliteRecorder::Access::ReadWrite,
                       ClaimPolicy{.bench = "bench-2"});
  // `other` stays open to the end of the test, so its claim on SN2 stands through the next three
  // runs and is given up only by the Release below.
  ASSERT_EQ(other.Claim(Sn("SN2")).outcome, ClaimOutcome::Claimed);

  const Run first = Cli({"--board", sim, "write", "--next", sn, "--json"});
  ASSERT_EQ(first.code, cli::kExitOk) << first.out << first.err;
  json document = json::parse(first.out);
  EXPECT_EQ(document["serial_number"], "SN1");
  EXPECT_EQ(document["file"], folder.File("sn/SN1.bin"));
  EXPECT_EQ(document["recorded"], true);
  // SN2 is already held, yet nothing counts as skipped: the search ends at SN1, the first free
  // serial number, and does not look at those behind it.
  EXPECT_EQ(document["skipped_count"], 0);
  EXPECT_EQ(document["skipped"], json::array());

  const Run second = Cli({"--board", sim, "write", "--next", sn, "--json"});
  ASSERT_EQ(second.code, cli::kExitOk) << second.out;
  document = json::parse(second.out);
  EXPECT_EQ(document["serial_number"], "SN3");
  // SN1 now has a passed row and SN2 is held, so both are passed over on the way to SN3, each with
  // its own reason and the bench concerned.
  EXPECT_EQ(document["skipped_count"], 2);
  EXPECT_EQ(document["skipped"],
            json::parse(R"([{"serial_number":"SN1","reason":"already_written","bench":"bench-1"},
                            {"serial_number":"SN2","reason":"held_by_another_bench",
                             "bench":"bench-2"}])"));

  const Run used = Cli({"--board", sim, "write", "--next", sn, "--json"});
  // The folder counts as used up although SN2 is only held and not written: what matters is that
  // no serial number can be claimed at the moment.
  EXPECT_EQ(used.code, cli::kExitFolderUsedUp) << used.out;
  document = json::parse(used.out);
  EXPECT_EQ(document["error_code"], "folder_used_up");
  EXPECT_EQ(document["written"], false);
  EXPECT_EQ(document["serial_number"], nullptr);

  // Given back, SN2 is the next one free.
  ASSERT_TRUE(other.Release(SerialKeyOfText("SN2")));
  const Run last = Cli({"--board", sim, "write", "--next", sn});
  EXPECT_EQ(last.code, cli::kExitOk);
  EXPECT_NE(last.out.find("SN2"), std::string::npos) << last.out;
}

// A folder written but for its last files: the document counts what was
// passed over and names only the first, so that a script's log does not grow
// with the folder on every call.
TEST_F(CliRecordTest, WriteNextCountsThePassedOverSerialNumbersAndListsTheFirst) {
  config.recordDatabase = folder.File("record.sqlite");
  std::vector<std::string> serials;
  // The two-digit form keeps the order of the names equal to that of the numbers; unpadded, SN10
  // would sort before SN2. "SN14" and its terminator take 5 of the 8 bytes.
  for (int i = 1; i <= 14; ++i) {
    char serial[8];
    std::snprintf(serial, sizeof serial, "SN%02d", i);
    serials.push_back(serial);
    CodeFile(serial);
  }
  {
    SqliteRecorder other(config.recordDatabase, SqliteRecorder::Access::ReadWrite,
                         ClaimPolicy{.bench = "bench-2"});
    // Twelve of the fourteen are taken, two more than the list holds, so the count and the list
    // must differ: 12 are counted, SN01 to SN10 are listed, and SN13 is written.
    for (int i = 0; i < 12; ++i) {
      ASSERT_EQ(other.Claim(Sn(serials[i])).outcome, ClaimOutcome::Claimed);
      ASSERT_TRUE(other.Add({"SFP", "", serials[i], ""}, true, "").outcome == RowOutcome::Stored);
    }
  }
  const Run run = Cli({"--board", sim, "write", "--next", folder.File("sn"), "--json"});
  ASSERT_EQ(run.code, cli::kExitOk) << run.out;
  const json document = json::parse(run.out);
  EXPECT_EQ(document["serial_number"], "SN13");
  EXPECT_EQ(document["skipped_count"], 12);
  const json skipped = document["skipped"];
  ASSERT_EQ(skipped.size(), 10u);
  EXPECT_EQ(skipped[0], json::parse(R"({"serial_number":"SN01","reason":"already_written",
                                         "bench":"bench-2"})"));
  EXPECT_EQ(skipped[9]["serial_number"], "SN10");
}

TEST_F(CliRecordTest, WriteNextWritesNothingWithoutTheRecord) {
  CodeFile("SN1");
  CodeFile("SN2");
  const std::string sn = folder.File("sn");
  // Two ways to be without a record: it is switched off, or its database cannot be opened. Both
  // must stop `--next` before it writes.
  for (const std::string& database : {std::string("none"), folder.File("no-such/record.db")}) {
    SCOPED_TRACE(database);
    config.recordDatabase = database;
    // Not even when the bench may write without the record: each run would
    // start at SN1 again.
    config.writeWithoutRecord = true;
    const Run run = Cli({"--board", sim, "write", "--next", sn, "--json"});
    EXPECT_EQ(run.code, cli::kExitFailed);
    const json document = json::parse(run.out);
    EXPECT_EQ(document["error_code"], "record_unavailable");
    // The default of false also accepts a document that leaves the key out, since nothing was
    // written.
    EXPECT_FALSE(document.value("written", false));
    EXPECT_FALSE(document.value("recorded", false));
  }
  // A working record is configured first, so the two refusals below can only be about the
  // arguments: a file together with `--next`, and neither of them.
  config.recordDatabase = folder.File("record.sqlite");
  EXPECT_EQ(Cli({"--board", sim, "write", folder.File("sn/SN1.bin"), "--next", sn}).code,
            cli::kExitUsage);
  EXPECT_EQ(Cli({"--board", sim, "write"}).code, cli::kExitUsage);
}

TEST_F(CliRecordTest, TheSummaryCountsPassesAndFailuresPerBenchAndHour) {
  config.recordDatabase = folder.File("record.sqlite");
  {
    // The bench name in the claim policy is what the summary groups by, so two recorders on one
    // file stand for two benches.
    SqliteRecorder record(config.recordDatabase, SqliteRecorder::Access::ReadWrite,
                          ClaimPolicy{.bench = "bench-1"});
    ASSERT_TRUE(record.Add({"SFP", "", "SN1", ""}, true, "").outcome == RowOutcome::Stored);
    // A failed row without a serial number still counts as a failure of its bench.
    ASSERT_TRUE(record.Add({"SFP", "", "", ""}, false, "A0 write err!").outcome ==
                RowOutcome::Stored);
    ASSERT_TRUE(record.Add({"SFP", "", "SN2", ""}, true, "").outcome == RowOutcome::Stored);
    ASSERT_TRUE(record.Add({"SFP", "", "SN3", ""}, true, "").outcome == RowOutcome::Stored);
    SqliteRecorder other(config.recordDatabase, SqliteRecorder::Access::ReadWrite,
                         ClaimPolicy{.bench = "bench-2"});
    ASSERT_TRUE(other.Add({"SFP", "", "SN4", ""}, true, "").outcome == RowOutcome::Stored);
  }
  const Run run = Cli({"record", "--summary", "--json"});
  ASSERT_EQ(run.code, cli::kExitOk) << run.err;
  const json document = json::parse(run.out);
  EXPECT_EQ(document["where"], config.recordDatabase);
  const json summary = document["summary"];
  ASSERT_EQ(summary.size(), 2u) << summary;
  EXPECT_EQ(summary[0]["bench"], "bench-1");
  EXPECT_EQ(summary[0]["passes"], 3);
  EXPECT_EQ(summary[0]["failures"], 1);
  // The yield is the passes over all rows: 3 / (3 + 1) = 0.75, shown as 75.0% in the text form.
  EXPECT_DOUBLE_EQ(summary[0]["yield"].get<double>(), 0.75);
  EXPECT_EQ(summary[1]["bench"], "bench-2");
  const std::string hour = summary[0]["hour"];
  EXPECT_EQ(hour.size(), 17u);  // 2026-01-02T03:00Z
  EXPECT_TRUE(hour.ends_with(":00Z")) << hour;

  const Run text = Cli({"record", "--summary"});
  EXPECT_NE(text.out.find(config.recordDatabase), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("bench    hour               passes  failures  yield\n"
                          "bench-1  " +
                          hour + "  3       1         75.0%"),
            std::string::npos)
      << text.out;
}

// A write's exit says what became of its row: only a stored row is
// "recorded"; one waiting in the spool or lost is not_recorded (exit 4), and
// a serial number another bench took is claim_lost (exit 1), whether before
// the image was written or before its row.
TEST_F(CliRecordTest, AWritesExitSaysWhatBecameOfItsRow) {
  LineRecord record;
  line = &record;
  config.recordDatabase = "host=line dbname=tavrel";
  const std::string file = CodeFile("SN1");
  CodeFile("SN2");
  // Every case but the last gets as far as the image, so "written" is true even where the claim
  // was lost before the row. In the last one BeginWriting already reports the other bench, and the
  // module must stay untouched.
  const struct {
    const char* what;
    RowOutcome passRow;
    ClaimResult begin;
    bool next;  // write --next, else the one file
    int code;
    const char* errorCode;
    bool written;
    const char* error;  // part of the error text
  } cases[] = {
      {"stored", RowOutcome::Stored, {ClaimOutcome::Claimed, ""}, true, cli::kExitOk, "", true, ""},
      {"spooled",
       RowOutcome::Spooled,
       {ClaimOutcome::Claimed, ""},
       true,
       cli::kExitNotRecorded,
       "not_recorded",
       true,
       "waits in the spool"},
      {"one file spooled",
       RowOutcome::Spooled,
       {ClaimOutcome::Claimed, ""},
       false,
       cli::kExitNotRecorded,
       "not_recorded",
       true,
       "waits in the spool"},
      {"lost",
       RowOutcome::Lost,
       {ClaimOutcome::Claimed, ""},
       true,
       cli::kExitNotRecorded,
       "not_recorded",
       true,
       "lost its row"},
      {"taken before the row",
       RowOutcome::ClaimLost,
       {ClaimOutcome::Claimed, ""},
       true,
       cli::kExitFailed,
       "claim_lost",
       true,
       "bench-2 took the serial number"},
      {"taken before the write",
       RowOutcome::Stored,
       {ClaimOutcome::HeldByAnotherBench, "bench-2"},
       true,
       cli::kExitFailed,
       "claim_lost",
       false,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    record.passRow = c.passRow;
    record.begin = c.begin;
    record.problem = c.passRow == RowOutcome::Stored ? "" : "server closed the connection";
    // Each case starts with a new module, so an image from the case before cannot pass for this
    // one's. The LineRecord reports nothing as taken, so SN1 is free again each time.
    std::filesystem::remove(folder.File("module.sim"));
    const Run run = c.next ? Cli({"--board", sim, "write", "--next", folder.File("sn"), "--json"})
                           : Cli({"--board", sim, "write", file, "--json"});
    EXPECT_EQ(run.code, c.code) << run.out;
    const json document = json::parse(run.out);
    // A successful run has no "error_code"; the default turns that into the empty text the first
    // case expects.
    EXPECT_EQ(document.value("error_code", ""), c.errorCode);
    EXPECT_EQ(document["written"], c.written);
    EXPECT_EQ(document["recorded"], c.code == cli::kExitOk);
    // An empty expected text is found in any string, so cases with "" leave the wording of the
    // error unchecked.
    EXPECT_NE(document.value("error", "").find(c.error), std::string::npos) << run.out;
  }
}

// A write that broke off on this bench is named at every start until the
// operator frees it; another bench's in-doubt serial number is passed over
// with its own reason.
TEST_F(CliRecordTest, WritesThatBrokeOffAreNamedAndPassedOver) {
  LineRecord record;
  line = &record;
  config.recordDatabase = "host=line dbname=tavrel";
  config.benchName = "bench-1";
  for (const char* serial : {"SN1", "SN2", "SN3"}) CodeFile(serial);
  // One broken-off write belongs to this bench and one to another. Both serial numbers are passed
  // over, and the status line checked below is the one for this bench's own SN1.
  record.claims = {InDoubtClaim("SN1", "bench-1"), InDoubtClaim("SN2", "bench-7")};

  const Run run = Cli({"--board", sim, "write", "--next", folder.File("sn"), "--json"});
  ASSERT_EQ(run.code, cli::kExitOk) << run.out;
  const json document = json::parse(run.out);
  EXPECT_EQ(document["serial_number"], "SN3");
  EXPECT_EQ(document["skipped"],
            json::parse(R"([{"serial_number":"SN1","reason":"in_doubt","bench":"bench-1"},
                            {"serial_number":"SN2","reason":"in_doubt","bench":"bench-7"}])"));
  const json lines = document["status_lines"];
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "SN待确认: SN1 (写码中断, bench-1 pid 4242, 非本机本次开机的程序); "
                      "确认后释放: tavrel-cli record --release SN1"),
            lines.end())
      << lines;
}

TEST_F(CliRecordTest, TheClaimsAreListedAndFreedOnTheOperatorsWord) {
  LineRecord record;
  line = &record;
  config.recordDatabase = "host=line dbname=tavrel";
  record.claims = {InDoubtClaim("SN1", "bench-1"), InDoubtClaim("SN2", "bench-7")};
  // With both flags cleared the second claim is an ordinary one, which the text form must show as
  // "claimed" instead of "in doubt".
  record.claims[1].inDoubt = false;
  record.claims[1].writing = false;

  const Run listed = Cli({"record", "--claims", "--json"});
  ASSERT_EQ(listed.code, cli::kExitOk) << listed.out;
  EXPECT_EQ(json::parse(listed.out)["claims"][0],
            json::parse(R"({"serial_number":"SN1","name":"SN1","pid":"4242","serial_key":")" +
                        SerialKeyOfText("SN1") +
                        R"(","bench":"bench-1","age_seconds":720,"writing":true,
                            "in_doubt":true})"));
  const Run text = Cli({"record", "--claims"});
  EXPECT_EQ(text.out,
            "claims of production record: host=line dbname=tavrel\n"
            "serial_number  serial_key" +
                std::string(SerialKeyOfText("SN1").size() - 8, ' ') +
                "bench    pid   age_s  state\n"
                "SN1            " +
                SerialKeyOfText("SN1") +
                "  bench-1  4242  720    in doubt\n"
                "SN2            " +
                SerialKeyOfText("SN2") + "  bench-7  4242  720    claimed\n");

  const Run released = Cli({"record", "--release", "SN1"});
  EXPECT_EQ(released.code, cli::kExitOk) << released.err;
  EXPECT_EQ(released.out,
            "released the claim on SN1 (held by bench-1, pid 4242 on another machine or boot, "
            "renewed 720 s ago, writing began)\n");
  // By its raw key, as the start's notice names a serial number it cannot
  // show as one word.
  EXPECT_EQ(Cli({"record", "--release", "key:" + SerialKeyOfText("SN2"), "--json"}).code,
            cli::kExitOk);
  // The commands worked on the test's own object, so both releases, one by text and one by key,
  // show here directly.
  EXPECT_TRUE(record.claims.empty());

  // Freeing what is no longer claimed is a failure with a count of 0, not a silent success: a
  // mistyped serial number has to be noticed.
  const Run none = Cli({"record", "--release", "SN1", "--json"});
  EXPECT_EQ(none.code, cli::kExitFailed);
  const json document = json::parse(none.out);
  EXPECT_EQ(document["released"], 0);
  EXPECT_NE(document["error"].get<std::string>().find("no claim on SN1"), std::string::npos);
  EXPECT_EQ(Cli({"record", "--claims", "--release", "SN1"}).code, cli::kExitUsage);
  // An empty word names nothing: it neither lists the record nor frees.
  const Run empty = Cli({"record", "--release", ""});
  EXPECT_EQ(empty.code, cli::kExitUsage) << empty.out;
  EXPECT_EQ(empty.out, "");
  // No claim is left by now, so an accepted command would end with kExitFailed as above; the usage
  // exit shows that the arguments themselves were refused.
  EXPECT_EQ(Cli({"record", "--release", "SN1", "--confirm", "bench-1:4242"}).code, cli::kExitUsage);
}

// Two serial numbers that show alike (16 x FFh and 15 x FFh + 81h) are two
// claims: the text names neither, each key names one, and one command frees
// one.
TEST_F(CliRecordTest, ATextThatTwoClaimsShowFreesNeither) {
  LineRecord record;
  line = &record;
  config.recordDatabase = "host=line dbname=tavrel";
  // The UTF-8 form of U+FFFD, the replacement character. Neither FFh nor a lone 81h is valid
  // UTF-8, so each of the 16 bytes is shown as this character and the difference in the last byte
  // disappears.
  const std::string shown = "\xEF\xBF\xBD";
  std::string text;
  for (int i = 0; i < 16; ++i) text += shown;
  // Keys hold two hex digits per byte: 32 digits for 16 bytes, or 30 digits and "81" for the other
  // serial number.
  const std::string ff(32, 'f');
  const std::string ff81 = std::string(30, 'f') + "81";
  record.claims = {{{ff, text}, "bench-1", "m b 1 1 t", 720, true, true},
                   {{ff81, text}, "bench-1", "m b 2 1 t", 720, true, true}};

  const Run ambiguous = Cli({"record", "--release", text, "--json"});
  EXPECT_EQ(ambiguous.code, cli::kExitFailed);
  const json document = json::parse(ambiguous.out);
  EXPECT_EQ(document["released"], 0);
  // The refusal has to give the raw keys, since they are the only names by which the operator can
  // tell the two claims apart in the next command.
  EXPECT_NE(document["error"].get<std::string>().find("key:" + ff81), std::string::npos);
  EXPECT_EQ(record.claims.size(), 2u);
  const Run one = Cli({"record", "--release", "key:" + ff81});
  EXPECT_EQ(one.code, cli::kExitOk) << one.err;
  EXPECT_NE(one.out.find("key:" + ff81), std::string::npos) << one.out;
  // Checked with ASSERT because front() on an empty vector would be undefined. What remains must
  // be the other key: freeing by the shared text would have taken both or the wrong one.
  ASSERT_EQ(record.claims.size(), 1u);
  EXPECT_EQ(record.claims.front().serial.key, ff);
  // Listed by the key, the name that can be typed.
  EXPECT_NE(Cli({"record", "--claims"}).out.find("key:" + ff + "  " + ff), std::string::npos);
}

}  // namespace
}  // namespace tavrel
