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

}  // namespace
}  // namespace tavrel::testing
