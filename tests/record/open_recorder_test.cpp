#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/AppConfig.h"
#include "platform/record/OpenRecorder.h"
#include "support/CodeFiles.h"
#include "support/Serials.h"

namespace tavrel::testing {
namespace {

TEST(RecordConfigTest, TheBenchAndClaimKeysAreReadAndBadValuesIgnored) {
  const AppConfig defaults = ParseAppConfig("");
  EXPECT_EQ(defaults.recordDatabase, "");
  EXPECT_EQ(defaults.benchName, "");
  EXPECT_EQ(defaults.claimTakeOverMinutes, 10);
  EXPECT_FALSE(defaults.writeWithoutRecord);

  const AppConfig set = ParseAppConfig(
      "record_database = postgresql://db.example/record\nbench_name = line-2 bench 3\n"
      "claim_takeover_minutes = 25\nwrite_without_record = yes\n");
  EXPECT_EQ(set.recordDatabase, "postgresql://db.example/record");
  EXPECT_EQ(set.benchName, "line-2 bench 3");
  EXPECT_EQ(set.claimTakeOverMinutes, 25);
  EXPECT_TRUE(set.writeWithoutRecord);

  EXPECT_EQ(set.recordSettingsProblem, "");
  EXPECT_EQ(ParseAppConfig("claim_takeover_minutes = 10080\n").claimTakeOverMinutes, 10080);
  for (const char* minutes : {"0", "-5", "5m", "ten", "", "10081", "99999999999"}) {
    SCOPED_TRACE(minutes);
    const AppConfig bad = ParseAppConfig(std::string("claim_takeover_minutes = ") + minutes);
    EXPECT_EQ(bad.recordSettingsProblem,
              std::string("claim_takeover_minutes = ") + minutes +
                  " in the configuration file: not a whole number of minutes from 1 to 10080 "
                  "(a week)");
  }
  // A later line that mends it wins, as every key's last line does.
  EXPECT_EQ(ParseAppConfig("claim_takeover_minutes = 0\nclaim_takeover_minutes = 30\n")
                .recordSettingsProblem,
            "");
  for (const char* answer : {"maybe", "", "Y"}) {
    EXPECT_FALSE(ParseAppConfig(std::string("write_without_record = ") + answer).writeWithoutRecord)
        << answer;
  }
  EXPECT_FALSE(
      ParseAppConfig("write_without_record = yes\nwrite_without_record = no\n").writeWithoutRecord);
}

// The user's environment as the test sets it, put back afterwards.
class Environment {
 public:
  void Set(const char* name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old == nullptr ? std::nullopt : std::optional<std::string>(old));
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~Environment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(OpenRecorderTest, WithoutARecordNamedEachUserKeepsOneInTheirDataFolder) {
  TempFolder home;
  struct Case {
    std::optional<std::string> xdgDataHome;
    std::string expected;
  };
  for (const Case& c : {Case{home.File("data"), home.File("data/tavrel/record.db")},
                        Case{std::nullopt, home.File(".local/share/tavrel/record.db")},
                        // Relative: not a base folder, ignored.
                        Case{"relative/data", home.File(".local/share/tavrel/record.db")}}) {
    Environment environment;
    environment.Set("HOME", home.text());
    environment.Set("XDG_DATA_HOME", c.xdgDataHome);
    EXPECT_EQ(DefaultRecordPath(), c.expected);

    // Listing does not make a record that is not there.
    const OpenedRecord listed = OpenRecorder(AppConfig{}, RecordUse::Read);
    EXPECT_EQ(listed.where, c.expected);
    EXPECT_FALSE(std::filesystem::exists(c.expected));

    const OpenedRecord opened = OpenRecorder(AppConfig{});
    ASSERT_NE(opened.recorder, nullptr);
    EXPECT_EQ(opened.recorder->Problem(), "");
    EXPECT_EQ(opened.where, c.expected);
    EXPECT_EQ(opened.recorder->Claim(Sn("SN1")).outcome, ClaimOutcome::Claimed);
    EXPECT_TRUE(std::filesystem::exists(c.expected));
    std::filesystem::remove_all(home.path() / "data");
    std::filesystem::remove_all(home.path() / ".local");
  }
}

TEST(OpenRecorderTest, TheConfigurationNamesTheRecordOrTurnsItOff) {
  TempFolder folder;
  AppConfig config;
  config.recordDatabase = "none";
  config.writeWithoutRecord = true;
  const OpenedRecord off = OpenRecorder(config);
  EXPECT_EQ(off.recorder, nullptr);
  EXPECT_EQ(off.where, "");

  config.recordDatabase = folder.File("line.sqlite");
  config.benchName = "bench-7";
  const OpenedRecord file = OpenRecorder(config);
  ASSERT_NE(file.recorder, nullptr);
  EXPECT_EQ(file.where, config.recordDatabase);
  EXPECT_TRUE(file.mayWriteWithoutRecord);
  ASSERT_TRUE(file.recorder->Add({"SFP", "", "SN1", ""}, true, "").outcome == RowOutcome::Stored);
  EXPECT_EQ(file.recorder->Rows()->front().host, "bench-7");

  // A take-over time out of range refuses the record as a whole: nothing is
  // claimed or stored on a time nobody chose, and every answer says why.
  AppConfig badTime = ParseAppConfig("claim_takeover_minutes = 0\n");
  badTime.recordDatabase = folder.File("refused.sqlite");
  const OpenedRecord refused = OpenRecorder(badTime);
  ASSERT_NE(refused.recorder, nullptr);
  EXPECT_EQ(refused.where, badTime.recordDatabase);
  EXPECT_EQ(refused.recorder->Claim(Sn("SN1")).outcome, ClaimOutcome::Unavailable);
  EXPECT_FALSE(refused.recorder->Add({"SFP", "", "SN1", ""}, true, "").outcome ==
               RowOutcome::Stored);
  EXPECT_EQ(refused.recorder->Problem(), badTime.recordSettingsProblem);
  EXPECT_FALSE(std::filesystem::exists(badTime.recordDatabase));

  // A database is reached through libpq; the description shows no secret.
  for (const char* connection :
       {"postgresql://line@/record?host=/nonexistent", "host=/nonexistent dbname=record"}) {
    config.recordDatabase = connection;
    const OpenedRecord shared = OpenRecorder(config);
    ASSERT_NE(shared.recorder, nullptr);
    EXPECT_TRUE(shared.where.starts_with("postgresql: database record on /nonexistent"))
        << shared.where;
    EXPECT_EQ(shared.recorder->Claim(Sn("SN1")).outcome, ClaimOutcome::Unavailable);
  }
}

TEST(OpenRecorderTest, LocationsAreShownWithoutTheirPasswords) {
  struct Case {
    const char* value;
    const char* shown;
  };
  for (const Case& c : {
           Case{"postgresql://line:s3cr3t@db.example/record",
                "postgresql://line:***@db.example/record"},
           Case{"mysql://root:s3cr3t@db.example:3306/x", "mysql://root:***@db.example:3306/x"},
           // A password with characters a URI should have escaped is hidden whole.
           Case{"postgresql://line:s3/cr@3t@db.example/record",
                "postgresql://line:***@db.example/record"},
           Case{"host=db password=s3cr3t dbname=record", "host=db password=*** dbname=record"},
           Case{"host=db password = 's3 cr\\'3t' dbname=record",
                "host=db password = *** dbname=record"},
           Case{"postgresql:///record?password=s3cr3t&sslmode=require",
                "postgresql:///record?password=***&sslmode=require"},
           Case{"Server=db;PASSWORD=s3cr3t;Database=x", "Server=db;PASSWORD=***;Database=x"},
           Case{"password=password s3cr3t", "password=*** s3cr3t"},
           Case{"Postgresql://u@127.0.0.1/db?pass%77ord=s3cr3t",
                "Postgresql://u@127.0.0.1/db?password=***"},
           Case{"pass%77ord=s3cr3t host=127.0.0.1", "password=*** host=127.0.0.1"},
           // Nothing secret: shown as it is.
           Case{"postgresql://line@db.example/record", "postgresql://line@db.example/record"},
           Case{"postgresql://db.example:5432/record", "postgresql://db.example:5432/record"},
           Case{"/var/lib/tavrel/record.db", "/var/lib/tavrel/record.db"},
           Case{"/home/op/password.db", "/home/op/password.db"},
       }) {
    EXPECT_EQ(RedactedRecordLocation(c.value), c.shown) << c.value;
  }
}

TEST(OpenRecorderTest, AValueThatIsNeitherAFileNorAPostgresConnectionIsRefused) {
  TempFolder folder;
  Environment environment;
  environment.Set("HOME", folder.text());
  environment.Set("XDG_DATA_HOME", std::nullopt);
  struct Case {
    std::string value;
    std::string why;  // a part of the problem
  };
  for (const Case& c : {
           Case{"mysql://root:s3cr3t@db.example/x", "only postgresql://"},
           Case{"sqlite://" + folder.File("record.db"), "only postgresql://"},
           Case{"odbc:Driver=pg;Server=db;Password=s3cr3t", "~/.pgpass"},
           Case{folder.File("password.db"), "~/.pgpass"},
           // Escapes are read before looking for a secret.
           Case{"Postgresql://u@127.0.0.1/db?pass%77ord=s3cr3t", "libpq can read"},
           Case{"pass%77ord=s3cr3t host=127.0.0.1", "libpq can read"},
           // Two programs started in two folders would keep two records.
           Case{"line.sqlite", "relative path"},
           Case{"records/line.sqlite", "relative path"},
       }) {
    SCOPED_TRACE(c.value);
    for (const RecordUse use : {RecordUse::Write, RecordUse::Read}) {
      AppConfig config;
      config.recordDatabase = c.value;
      const OpenedRecord opened = OpenRecorder(config, use);
      ASSERT_NE(opened.recorder, nullptr);
      EXPECT_EQ(opened.where, RedactedRecordLocation(c.value));
      EXPECT_NE(opened.recorder->Problem().find(c.why), std::string::npos)
          << opened.recorder->Problem();
      EXPECT_EQ(opened.recorder->Problem().find("s3cr3t"), std::string::npos);
      EXPECT_EQ(opened.where.find("s3cr3t"), std::string::npos) << opened.where;
      EXPECT_EQ(opened.recorder->Claim(Sn("SN1")).outcome, ClaimOutcome::Unavailable);
      EXPECT_FALSE(opened.recorder->Add({"SFP", "", "SN1", ""}, true, "").kept());
    }
  }
  // Nothing was made of any of them.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

  // A PostgreSQL connection that carries one is refused by the record
  // itself; where it is shows no secret either, nor does a refusal of the
  // settings.
  for (const std::string connection : {"postgresql://line:s3cr3t@/record?host=/nonexistent",
                                       "host=/nonexistent dbname=record password=s3cr3t"}) {
    AppConfig config;
    config.recordDatabase = connection;
    const OpenedRecord opened = OpenRecorder(config);
    EXPECT_EQ(opened.where.find("s3cr3t"), std::string::npos) << opened.where;
    EXPECT_EQ(opened.recorder->Problem().find("s3cr3t"), std::string::npos);
    config.recordSettingsProblem = "claim_takeover_minutes = 0 in the configuration file";
    EXPECT_EQ(OpenRecorder(config).where.find("s3cr3t"), std::string::npos);
  }
  AppConfig refusedSettings;
  refusedSettings.recordDatabase = "mysql://root:s3cr3t@db.example/x";
  refusedSettings.recordSettingsProblem = "claim_takeover_minutes = 0 in the configuration file";
  EXPECT_EQ(OpenRecorder(refusedSettings).where, "mysql://root:***@db.example/x");
}

TEST(OpenRecorderTest, APostgresRecordKeepsItsWaitingRowsInTheUsersDataFolder) {
  TempFolder home;
  Environment environment;
  environment.Set("HOME", home.text());
  environment.Set("XDG_DATA_HOME", home.File("data"));
  // FNV-1a of "a": the same name in every build, so that a row spooled by
  // one version is found by the next.
  EXPECT_EQ(PostgresSpoolPath("a"), home.File("data/tavrel/pg-af63dc4c8601ec8c.spool"));
  EXPECT_NE(PostgresSpoolPath("host=/nonexistent dbname=record"),
            PostgresSpoolPath("host=/nonexistent dbname=record2"));
  environment.Set("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(PostgresSpoolPath("a"), home.File(".local/share/tavrel/pg-af63dc4c8601ec8c.spool"));

  // The bench's folder, as the configuration names it, for every user.
  EXPECT_EQ(PostgresSpoolPath("a", home.File("bench")),
            home.File("bench/pg-af63dc4c8601ec8c.spool"));
  EXPECT_EQ(ParseAppConfig("spool_folder = /srv/bench/spool\n").spoolFolder, "/srv/bench/spool");
  {
    AppConfig config;
    config.recordDatabase = "host=/nonexistent dbname=record";
    config.spoolFolder = home.File("bench");
    std::filesystem::create_directories(config.spoolFolder);
    const OpenedRecord opened = OpenRecorder(config);
    ASSERT_NE(opened.recorder, nullptr);
    EXPECT_EQ(opened.recorder->Add({"SFP", "", "SN1", ""}, true, "").outcome, RowOutcome::Spooled);
    EXPECT_GT(
        std::filesystem::file_size(PostgresSpoolPath(config.recordDatabase, config.spoolFolder)),
        0u);
  }

  // A server that cannot be reached: the row waits in that file.
  AppConfig config;
  config.recordDatabase = "host=/nonexistent dbname=record";
  const OpenedRecord opened = OpenRecorder(config);
  ASSERT_NE(opened.recorder, nullptr);
  EXPECT_EQ(opened.recorder->Add({"SFP", "", "SN1", ""}, true, "").outcome, RowOutcome::Spooled);
  EXPECT_GT(std::filesystem::file_size(PostgresSpoolPath(config.recordDatabase)), 0u);
}

}  // namespace
}  // namespace tavrel::testing
