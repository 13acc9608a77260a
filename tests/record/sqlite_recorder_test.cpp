#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/record/RowSpool.h"
#include "platform/record/SqliteRecorder.h"
#include "record/RecordBackends.h"
#include "support/CodeFiles.h"
#include "support/Serials.h"

namespace tavrel::testing {
namespace {

void Execute(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// The first text column of a query's first row; empty when none.
std::string Query(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  std::string text;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr) {
      text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return text;
}

std::string FileText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The record as the first versions made it: the modules table alone.
constexpr const char* kFirstLayout =
    "CREATE TABLE modules (id INTEGER PRIMARY KEY, time TEXT NOT NULL, host TEXT NOT NULL,"
    " module_type TEXT NOT NULL, code_file TEXT NOT NULL, serial_number TEXT NOT NULL,"
    " vendor_pn TEXT NOT NULL, result TEXT NOT NULL CHECK (result IN ('pass', 'fail')),"
    " failure TEXT NOT NULL);"
    "CREATE INDEX modules_serial ON modules (serial_number);"
    "INSERT INTO modules VALUES (1, '2026-01-02T03:04:05Z', 'bench-old', 'SFP', '/sn/SN1.bin',"
    " 'SN1', 'PN-1', 'pass', '');";

TEST(SqliteRecordVersionTest, ARecordOfTheFirstLayoutKeepsItsRowsAndGainsClaims) {
  TempFolder folder;
  const std::string path = folder.File("record.sqlite");
  Execute(path, kFirstLayout);

  // Read as it is: listing changes nothing.
  SqliteRecorder reader(path, SqliteRecorder::Access::ReadOnly);
  ASSERT_TRUE(reader.Rows().has_value()) << reader.Problem();

  SqliteRecorder record(path, SqliteRecorder::Access::ReadWrite, {.bench = "bench-new"});
  ASSERT_EQ(record.Problem(), "");
  const ClaimResult written = record.Claim(Sn("SN1"));
  EXPECT_EQ(written.outcome, ClaimOutcome::AlreadyWritten);
  EXPECT_EQ(written.bench, "bench-old");
  EXPECT_EQ(record.Claim(Sn("SN2")).outcome, ClaimOutcome::Claimed);
  ASSERT_TRUE(record.Add({"SFP", "/sn/SN2.bin", "SN2", "PN-1"}, true, "").outcome ==
              RowOutcome::Stored);
  const auto rows = record.Rows();
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].time, "2026-01-02T03:04:05Z");
  EXPECT_EQ((*rows)[1].host, "bench-new");
}

// The record as version 1 made it: claims keyed by the shown text, and (as
// benches wrote before claims, or by hand) several pass rows of one serial
// number.
constexpr const char* kVersion1Layout =
    "CREATE TABLE modules (id INTEGER PRIMARY KEY, time TEXT NOT NULL, host TEXT NOT NULL,"
    " module_type TEXT NOT NULL, code_file TEXT NOT NULL, serial_number TEXT NOT NULL,"
    " vendor_pn TEXT NOT NULL, result TEXT NOT NULL CHECK (result IN ('pass', 'fail')),"
    " failure TEXT NOT NULL);"
    "CREATE INDEX modules_serial ON modules (serial_number);"
    "CREATE TABLE claims (serial_number TEXT PRIMARY KEY, bench TEXT NOT NULL,"
    " program TEXT NOT NULL, claimed_at REAL NOT NULL);"
    "CREATE INDEX claims_bench ON claims (bench);"
    "INSERT INTO modules VALUES"
    " (1, '2026-01-02T03:04:05Z', 'bench-a', 'SFP', '/sn/SN1.bin', 'SN1', 'PN-1', 'pass', ''),"
    " (2, '2026-01-02T03:05:05Z', 'bench-b', 'SFP', '/sn/SN1.bin', 'SN1', 'PN-1', 'fail', 'x'),"
    " (3, '2026-01-02T03:06:05Z', 'bench-b', 'SFP', '/sn/SN1.bin', 'SN1', 'PN-1', 'pass', ''),"
    " (4, '2026-01-02T03:07:05Z', 'bench-a', 'SFP', '/sn/SN2.bin', 'SN2', 'PN-1', 'pass', ''),"
    " (5, '2026-01-02T03:08:05Z', 'bench-c', 'SFP', '', 'SN1', 'PN-1', 'pass', ''),"
    " (6, '2026-01-02T03:09:05Z', 'bench-c', 'SFP', '', '', '', 'fail', 'A0 码写失败!');"
    "INSERT INTO claims VALUES ('SN3', 'bench-x', 'pc-x boot-x 1 1 tag', unixepoch('now')),"
    " ('a text no serial field holds', 'bench-x', 'pc-x boot-x 1 1 tag', unixepoch('now'));"
    "PRAGMA user_version = 1;";

TEST(SqliteRecordVersionTest, ARecordOfVersion1KeepsEveryRowAndClaimAndItsFirstPasses) {
  TempFolder folder;
  const std::string path = folder.File("record.sqlite");
  Execute(path, kVersion1Layout);

  // Read as it is, with the keys this version gives its rows and claims.
  {
    SqliteRecorder reader(path, SqliteRecorder::Access::ReadOnly);
    const auto rows = reader.Rows();
    ASSERT_TRUE(rows.has_value()) << reader.Problem();
    ASSERT_EQ(rows->size(), 6u);
    EXPECT_EQ(rows->front().module.serialKey, Sn("SN1").key);
    EXPECT_EQ(rows->back().module.serialKey, "");
    const auto claims = reader.Claims();
    ASSERT_TRUE(claims.has_value()) << reader.Problem();
    ASSERT_EQ(claims->size(), 1u);
    EXPECT_EQ(claims->front().serial, Sn("SN3"));
  }
  EXPECT_EQ(Query(path, "PRAGMA user_version;"), "1");

  SqliteRecorder record(path, SqliteRecorder::Access::ReadWrite, {.bench = "bench-new"});
  ASSERT_EQ(record.Problem(), "");
  EXPECT_EQ(Query(path, "PRAGMA user_version;"), "2");
  const auto rows = record.Rows();
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 6u);
  EXPECT_EQ((*rows)[2].module.serialKey, Sn("SN1").key);
  EXPECT_EQ((*rows)[4].host, "bench-c");
  // Every pass is still counted; the first one is the pass.
  EXPECT_EQ(record.TimesWritten(Sn("SN1").key), 3);
  EXPECT_EQ(Query(path, "SELECT group_concat(id) FROM modules WHERE repeat = 1;"), "3,5");
  const ClaimResult written = record.Claim(Sn("SN1"));
  EXPECT_EQ(written.outcome, ClaimOutcome::AlreadyWritten);
  EXPECT_EQ(written.bench, "bench-a");
  // The old claim holds, as one whose writing had not begun.
  const ClaimResult held = record.Claim(Sn("SN3"));
  EXPECT_EQ(held.outcome, ClaimOutcome::HeldByAnotherBench);
  EXPECT_EQ(held.bench, "bench-x");
  const auto claims = record.Claims();
  ASSERT_TRUE(claims.has_value());
  ASSERT_EQ(claims->size(), 1u);
  EXPECT_FALSE(claims->front().writing);
  // A hand rewrite of a serial number passed before is one more repeat.
  ASSERT_EQ(record.Add({"SFP", "", "SN2", "PN-1"}, true, "").outcome, RowOutcome::Stored);
  EXPECT_EQ(record.TimesWritten(Sn("SN2").key), 2);
}

TEST(SqliteRecordVersionTest, ARecordOfANewerVersionIsLeftAlone) {
  TempFolder folder;
  const std::string path = folder.File("record.sqlite");
  Execute(path, kFirstLayout);
  Execute(path, "PRAGMA user_version = 9;");
  SqliteRecorder record(path);
  EXPECT_NE(record.Problem().find("newer Tavrel (record version 9)"), std::string::npos)
      << record.Problem();
  EXPECT_EQ(record.Claim(Sn("SN2")).outcome, ClaimOutcome::Unavailable);
  EXPECT_FALSE(record.Add({"SFP", "", "SN2", ""}, true, "").outcome == RowOutcome::Stored);
  // Not even its journal is changed.
  EXPECT_EQ(Query(path, "PRAGMA journal_mode;"), "delete");
}

// The record kept in the write-ahead log is read by tavrel-cli record (read
// only) while a writer has it open, rows still in the log, and when nobody
// has.
TEST(SqliteRecordLogTest, AReaderSeesEveryRowWhetherOrNotAWriterHasTheRecordOpen) {
  TempFolder folder;
  const std::string path = folder.File("record.sqlite");
  {
    SqliteRecorder writer(path, SqliteRecorder::Access::ReadWrite, {.bench = "bench-1"});
    ASSERT_EQ(writer.Claim(Sn("SN1")).outcome, ClaimOutcome::Claimed);
    ASSERT_EQ(writer.Add({"SFP", "", "SN2", "PN-1"}, true, "").outcome, RowOutcome::Stored);
    EXPECT_EQ(Query(path, "PRAGMA journal_mode;"), "wal");
    ASSERT_TRUE(std::filesystem::exists(path + "-wal"));

    SqliteRecorder reader(path, SqliteRecorder::Access::ReadOnly);
    const auto rows = reader.Rows();
    ASSERT_TRUE(rows.has_value()) << reader.Problem();
    EXPECT_EQ(rows->size(), 1u);
    const auto claims = reader.Claims();
    ASSERT_TRUE(claims.has_value()) << reader.Problem();
    EXPECT_EQ(claims->size(), 1u);
    // The writer goes on while the reader is open.
    EXPECT_EQ(writer.Add({"SFP", "", "SN3", "PN-1"}, true, "").outcome, RowOutcome::Stored);
    EXPECT_EQ(reader.Rows().value_or(std::vector<RecordRow>()).size(), 2u);
  }
  SqliteRecorder reader(path, SqliteRecorder::Access::ReadOnly);
  const auto rows = reader.Rows();
  ASSERT_TRUE(rows.has_value()) << reader.Problem();
  EXPECT_EQ(rows->size(), 2u);
}

// The record's file away: moved aside, and replaced by a folder, which no
// permission of the user (root's neither) lets SQLite open, or by nothing.
// Put back when the object goes.
class RecordAway {
 public:
  explicit RecordAway(std::string path, bool folderInItsPlace = true) : path_(std::move(path)) {
    std::filesystem::rename(path_, path_ + ".away");
    if (folderInItsPlace) std::filesystem::create_directory(path_);
  }
  ~RecordAway() {
    std::filesystem::remove(path_);
    std::filesystem::rename(path_ + ".away", path_);
  }
  RecordAway(const RecordAway&) = delete;
  RecordAway& operator=(const RecordAway&) = delete;

 private:
  std::string path_;
};

TEST(SqliteSpoolTest, ARowTheRecordCannotTakeWaitsInTheSpoolForTheNextProgram) {
  struct Case {
    const char* name;
    bool folderInItsPlace;  // else nothing: the file is not made anew, empty
    bool takenMeanwhile;    // the serial number freed and claimed by another bench while it waits
    RowOutcome stored;
  };
  for (const Case& c : {Case{"untouched", true, false, RowOutcome::Stored},
                        Case{"file gone", false, false, RowOutcome::Stored},
                        Case{"taken meanwhile", true, true, RowOutcome::ClaimLost}}) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder.File("record.sqlite");
    const SerialId sn1 = Sn("SN1");
    const WrittenModule module{"SFP", "/sn/SN1.bin", "SN1", "PN-1", sn1.key, sn1.key};
    {
      SqliteRecorder writer(path, SqliteRecorder::Access::ReadWrite, {.bench = "bench-1"});
      ASSERT_EQ(writer.Claim(sn1).outcome, ClaimOutcome::Claimed);
      ASSERT_EQ(writer.BeginWriting(sn1.key).outcome, ClaimOutcome::Claimed);
      RecordAway away(path, c.folderInItsPlace);
      EXPECT_EQ(writer.Add(module, true, "").outcome, RowOutcome::Spooled);
      EXPECT_NE(writer.Problem().find(path), std::string::npos) << writer.Problem();
      EXPECT_NE(FileText(path + ".spool").find("\"SN1\""), std::string::npos);
      EXPECT_EQ(writer.Claim(Sn("SN2")).outcome, ClaimOutcome::Unavailable);
      EXPECT_EQ(std::filesystem::exists(path), c.folderInItsPlace);
    }
    if (c.takenMeanwhile) {
      // Read as it is, the claim stays while the row waits.
      SqliteRecorder reader(path, SqliteRecorder::Access::ReadOnly);
      const auto claims = reader.Claims();
      ASSERT_TRUE(claims.has_value() && claims->size() == 1u);
      EXPECT_TRUE(claims->front().writing);
      // Another bench, whose spool is its own: it frees the claim on the
      // operator's word and claims the serial number while the row waits.
      SqliteRecorder other(path, SqliteRecorder::Access::ReadWrite, {.bench = "bench-2"},
                           {.spoolPath = folder.File("other.spool")});
      ASSERT_EQ(Freed(ReleaseForced(other, "SN1")), 1);
      ASSERT_EQ(other.Claim(sn1).outcome, ClaimOutcome::Claimed);
    }

    // The next program on the bench stores it first, and the claim ends.
    SqliteRecorder next(path, SqliteRecorder::Access::ReadWrite, {.bench = "bench-1"});
    ASSERT_EQ(next.ReleaseOwnStaleClaims(), 0) << next.Problem();
    EXPECT_EQ(FileText(path + ".spool"), "");
    const auto rows = next.Rows();
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().host, "bench-1");
    EXPECT_EQ(rows->front().passed, c.stored == RowOutcome::Stored);
    const auto claims = next.Claims();
    ASSERT_TRUE(claims.has_value());
    if (c.takenMeanwhile) {
      EXPECT_EQ(rows->front().failure, ClaimLostText("bench-2"));
      ASSERT_EQ(claims->size(), 1u);
      EXPECT_EQ(claims->front().bench, "bench-2");
    } else {
      EXPECT_TRUE(claims->empty());
      EXPECT_EQ(next.Claim(sn1).outcome, ClaimOutcome::AlreadyWritten);
    }
  }
}

TEST(SqliteSpoolTest, ARowNeitherStoredNorSpooledIsLostAndSaysWhy) {
  TempFolder folder;
  const std::string path = folder.File("record.sqlite");
  const std::string spool = folder.File("spool");
  std::filesystem::create_directory(spool);  // no file can be made there
  SqliteRecorder writer(path, SqliteRecorder::Access::ReadWrite, {.bench = "bench-1"},
                        {.spoolPath = spool});
  ASSERT_EQ(writer.Claim(Sn("SN1")).outcome, ClaimOutcome::Claimed);
  RecordAway away(path);
  EXPECT_EQ(writer.Add({"SFP", "", "SN1", "PN-1", "", Sn("SN1").key}, true, "").outcome,
            RowOutcome::Lost);
  EXPECT_NE(writer.Problem().find(spool), std::string::npos) << writer.Problem();
}

// Rows that waited long: a drain of many, killed again and again wherever it
// is, and finished by the next program, stores each row once.
TEST(SqliteSpoolTest, ADrainKilledAgainAndAgainStoresEachRowOnce) {
  constexpr int kRows = 3000;
  constexpr int kKills = 6;
  TempFolder folder;
  const std::string path = folder.File("record.sqlite");
  const ClaimPolicy policy{.bench = "bench-1"};
  { SqliteRecorder made(path, SqliteRecorder::Access::ReadWrite, policy); }
  RowSpool spool(path + ".spool");
  std::string problem;
  for (int i = 0; i < kRows; ++i) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "SN%04d", i);
    const WrittenModule module{"SFP", "", serial, "PN-1", "", Sn(serial).key};
    ASSERT_TRUE(spool.Append({"2026-01-02T03:04:05Z", "bench-1", "gone-program", module, true, ""},
                             problem))
        << problem;
  }

  int killedMidDrain = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    const auto size = std::filesystem::file_size(spool.path());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SqliteRecorder drainer(path, SqliteRecorder::Access::ReadWrite, policy);
      drainer.Claims();
      ::_exit(0);
    }
    // Killed as soon as the drain took a batch off the spool: between its
    // rows, with the spool behind the record.
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
      std::error_code error;
      if (std::filesystem::file_size(spool.path(), error) < size && !error) {
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        killedMidDrain += WIFSIGNALED(status) ? 1 : 0;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  SqliteRecorder next(path, SqliteRecorder::Access::ReadWrite, policy);
  ASSERT_TRUE(next.Claims().has_value()) << next.Problem();
  EXPECT_FALSE(spool.HasRows());
  const auto rows = next.Rows();
  ASSERT_TRUE(rows.has_value()) << next.Problem();
  std::map<std::string, int> times;
  for (const RecordRow& row : *rows) ++times[row.module.serialNumber];
  EXPECT_EQ(rows->size(), std::size_t{kRows}) << killedMidDrain << " kills landed mid-drain";
  EXPECT_EQ(times.size(), std::size_t{kRows});
  for (const auto& [serial, count] : times) EXPECT_EQ(count, 1) << serial;
}

}  // namespace
}  // namespace tavrel::testing

namespace tavrel::testing {
namespace {

double SystemSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Benches whose clocks are ten minutes apart share one record file: claims
// are aged by the file's own time, so that neither takes the other's live
// claim early nor lists it as in doubt.
TEST(SqliteClockTest, BenchesWhoseClocksDifferAgeClaimsByTheRecordsTime) {
  TempFolder folder;
  const std::string path = folder.File("record.sqlite");
  SqliteRecorder behind(path, SqliteRecorder::Access::ReadWrite, {.bench = "bench-a"},
                        {.wallClock = [] { return SystemSeconds() - 600; }});
  ASSERT_EQ(behind.Claim(Sn("SN1")).outcome, ClaimOutcome::Claimed);
  ASSERT_EQ(behind.Claim(Sn("SN2")).outcome, ClaimOutcome::Claimed);
  ASSERT_EQ(behind.BeginWriting(Sn("SN2").key).outcome, ClaimOutcome::Claimed);
  // Another PC, whose processes this one cannot see: only the age speaks.
  SqliteRecorder ahead(
      path, SqliteRecorder::Access::ReadWrite,
      {.bench = "bench-b",
       .takeOverAfter = std::chrono::minutes(5),
       .machine = MachineIdentity{"pc-b", "boot-b"}},
      {.spoolPath = folder.File("b.spool"), .wallClock = [] { return SystemSeconds() + 600; }});
  EXPECT_EQ(ahead.Claim(Sn("SN1")).outcome, ClaimOutcome::HeldByAnotherBench);
  EXPECT_EQ(ahead.Claim(Sn("SN2")).outcome, ClaimOutcome::HeldByAnotherBench);
  const auto claims = ahead.Claims();
  ASSERT_TRUE(claims.has_value());
  ASSERT_EQ(claims->size(), 2u);
  for (const ClaimEntry& claim : *claims) {
    EXPECT_LT(claim.ageSeconds, 300) << claim.serial.text;
    EXPECT_FALSE(claim.inDoubt) << claim.serial.text;
  }
}

}  // namespace
}  // namespace tavrel::testing
