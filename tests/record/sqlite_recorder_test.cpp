#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/record/SqliteRecorder.h"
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

TEST(SqliteRecordVersionTest, ARecordOfANewerVersionIsLeftAlone) {
  TempFolder folder;
  const std::string path = folder.File("record.sqlite");
  { SqliteRecorder(path).Add({"SFP", "", "SN1", ""}, true, ""); }
  Execute(path, "PRAGMA user_version = 9;");
  SqliteRecorder record(path);
  EXPECT_NE(record.Problem().find("newer Tavrel (record version 9)"), std::string::npos)
      << record.Problem();
  EXPECT_EQ(record.Claim(Sn("SN2")).outcome, ClaimOutcome::Unavailable);
  EXPECT_FALSE(record.Add({"SFP", "", "SN2", ""}, true, "").outcome == RowOutcome::Stored);
}

}  // namespace
}  // namespace tavrel::testing
