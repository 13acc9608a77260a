#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dashboard/LineFixture.h"
#include "platform/dashboard/LineMetrics.h"
#include "platform/dashboard/LineQueries.h"
#include "platform/record/SqliteRecorder.h"

namespace tavrel::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

json Get(const ServedDashboard& served, const std::string& path, int expected = 200) {
  httplib::Client client("127.0.0.1", served.port());
  const auto answer = client.Get(path);
  EXPECT_TRUE(answer) << path;
  if (!answer) return {};
  EXPECT_EQ(answer->status, expected) << path << ": " << answer->body;
  return json::parse(answer->body, nullptr, false);
}

// A line of three benches: one writes well, one with every write failing
// after two good ones, one idle.
class DashboardApiTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (line.skip()) GTEST_SKIP() << line.problem();
    ASSERT_EQ(line.problem(), "");
    for (int i = 0; i < 4; ++i) ASSERT_EQ(line.WriteNext("bench-a"), 0);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(line.WriteNext("bench-b"), 0);
    line.LockModule("bench-b");
    for (int i = 0; i < 3; ++i) EXPECT_NE(line.WriteNext("bench-b"), 0);
  }

  LineRecord line{GetParam()};
};

TEST_P(DashboardApiTest, SummaryCountsWhatTheRecordHolds) {
  ServedDashboard served(line.Config());
  const json summary = Get(served, "/api/summary?hours=8");
  for (const char* key : {"from", "to", "passed", "failed", "first_pass_yield", "modules_per_hour",
                          "in_doubt", "record_up", "benches", "hours", "failures"}) {
    EXPECT_TRUE(summary.contains(key)) << key;
  }
  const auto counts = line.CountsByBench();
  EXPECT_EQ(summary["passed"], counts.at("bench-a").passed + counts.at("bench-b").passed);
  EXPECT_EQ(summary["failed"], counts.at("bench-b").failed);
  EXPECT_EQ(summary["failed"], 3);
  EXPECT_EQ(summary["record_up"], true);
  EXPECT_EQ(summary["in_doubt"], 0);
  ASSERT_EQ(summary["benches"].size(), 2u);
  for (const json& bench : summary["benches"]) {
    for (const char* key : {"bench", "passed", "failed", "first_pass_yield", "modules_per_hour",
                            "last_row", "job_ms_median", "job_ms_p90"}) {
      EXPECT_TRUE(bench.contains(key)) << key;
    }
    const auto& expected = counts.at(bench["bench"].get<std::string>());
    EXPECT_EQ(bench["passed"], expected.passed) << bench;
    EXPECT_EQ(bench["failed"], expected.failed) << bench;
    EXPECT_TRUE(bench["job_ms_median"].is_number()) << bench;
  }
  // bench-a: four serial numbers, each passed at its first try. bench-b:
  // two passed, then one serial number failed three times (the folder's
  // next file each run is the same until it passes).
  EXPECT_DOUBLE_EQ(summary["benches"][0]["first_pass_yield"].get<double>(), 1.0);
  EXPECT_NEAR(summary["first_pass_yield"].get<double>(), 6.0 / 7.0, 1e-9);
  int hourPasses = 0;
  for (const json& hour : summary["hours"]) hourPasses += hour["passed"].get<int>();
  EXPECT_EQ(hourPasses, 6);
  ASSERT_FALSE(summary["failures"].empty());
  EXPECT_EQ(summary["failures"][0]["count"], 3);
}

TEST_P(DashboardApiTest, RowsComeAfterTheIdAskedFor) {
  ServedDashboard served(line.Config());
  const json last = Get(served, "/api/rows?limit=3");
  ASSERT_EQ(last["rows"].size(), 3u);
  const std::int64_t first = last["rows"][0]["id"];
  EXPECT_LT(first, last["rows"][2]["id"].get<std::int64_t>());
  const json after = Get(served, "/api/rows?after=" + std::to_string(first));
  ASSERT_EQ(after["rows"].size(), 2u);
  EXPECT_EQ(after["rows"][1]["id"], last["rows"][2]["id"]);
  const json& row = after["rows"][1];
  EXPECT_EQ(row["bench"], "bench-b");
  EXPECT_EQ(row["result"], "fail");
  EXPECT_TRUE(row["job_ms"].is_number()) << row;
  EXPECT_NE(row["board"], "");
  EXPECT_EQ(row["program_version"], TAVREL_VERSION);
  EXPECT_NE(row["os_user"], "");
  ASSERT_EQ(line.WriteNext("bench-a"), 0);
  const json newer = Get(served, "/api/rows?after=" + last["rows"][2]["id"].dump());
  ASSERT_EQ(newer["rows"].size(), 1u);
  EXPECT_EQ(newer["rows"][0]["bench"], "bench-a");
}

TEST_P(DashboardApiTest, RecordAwayIsSaidWithItsTimeAndComesBack) {
  ServedDashboard served(line.Config());
  EXPECT_EQ(Get(served, "/api/summary")["record_up"], true);
  line.TakeAway();
  const json away = Get(served, "/api/summary");
  EXPECT_EQ(away["record_up"], false);
  EXPECT_TRUE(away["record_down_since"].is_string()) << away;
  EXPECT_NE(away["record_problem"], "");
  Get(served, "/api/rows", 503);
  httplib::Client client("127.0.0.1", served.port());
  const auto metrics = client.Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_NE(metrics->body.find("tavrel_record_up 0"), std::string::npos);
  line.BringBack();
  const json back = Get(served, "/api/summary");
  EXPECT_EQ(back["record_up"], true);
  EXPECT_TRUE(back["record_down_since"].is_null());
}

TEST_P(DashboardApiTest, MetricsCountEveryRowSinceTheRecordBegan) {
  ServedDashboard served(line.Config());
  httplib::Client client("127.0.0.1", served.port());
  const auto answer = client.Get("/metrics");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  const std::string& text = answer->body;
  for (const char* sample :
       {"tavrel_modules_total{bench=\"bench-a\",result=\"pass\"} 4\n",
        "tavrel_modules_total{bench=\"bench-b\",result=\"fail\"} 3\n", "tavrel_claims_in_doubt 0\n",
        "tavrel_record_up 1\n", "tavrel_job_seconds_count{bench=\"bench-a\"} 4\n",
        "tavrel_job_seconds_bucket{bench=\"bench-b\",le=\"+Inf\"} 5\n"}) {
    EXPECT_NE(text.find(sample), std::string::npos) << sample << "\n" << text;
  }
  EXPECT_NE(text.find("tavrel_failures_total{bench=\"bench-b\",cause="), std::string::npos);
  // The distribution's linter, where it is installed.
  if (std::filesystem::exists("/usr/bin/promtool")) {
    FILE* lint = ::popen("/usr/bin/promtool check metrics 2>&1", "w");
    ASSERT_NE(lint, nullptr);
    std::fwrite(text.data(), 1, text.size(), lint);
    EXPECT_EQ(::pclose(lint), 0) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, DashboardApiTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) {
                           return info.param == Backend::Sqlite ? "SQLite" : "PostgreSQL";
                         });

// What the server answers whatever the record: methods, token, headers.
class DashboardServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(line.WriteNext("bench-a"), 0); }
  LineRecord line{Backend::Sqlite};
};

TEST_F(DashboardServerTest, OnlyGetAndHeadAreAnswered) {
  ServedDashboard served(line.Config());
  httplib::Client client("127.0.0.1", served.port());
  EXPECT_EQ(client.Head("/api/summary")->status, 200);
  EXPECT_EQ(client.Post("/api/summary", "x", "text/plain")->status, 405);
  EXPECT_EQ(client.Put("/", "x", "text/plain")->status, 405);
  EXPECT_EQ(client.Delete("/api/rows")->status, 405);
  EXPECT_EQ(client.Patch("/metrics", "x", "text/plain")->status, 405);
  EXPECT_EQ(client.Options("/")->status, 405);
  EXPECT_EQ(client.Post("/api/summary", "x", "text/plain")->get_header_value("Allow"), "GET, HEAD");
}

TEST_F(DashboardServerTest, EveryAnswerForbidsInlineScript) {
  ServedDashboard served(line.Config());
  httplib::Client client("127.0.0.1", served.port());
  for (const char* path : {"/", "/dashboard.js", "/api/summary", "/metrics", "/nothing"}) {
    const auto answer = client.Get(path);
    ASSERT_TRUE(answer) << path;
    const std::string policy = answer->get_header_value("Content-Security-Policy");
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << path;
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << path;
    EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff") << path;
  }
  const auto page = client.Get("/");
  EXPECT_EQ(page->body.find("<script>"), std::string::npos);
  EXPECT_EQ(page->body.find(" on"), std::string::npos) << "an inline event handler";
}

TEST_F(DashboardServerTest, ATokenIsNeededOnEveryPathWhenOneIsSet) {
  const std::string token = "s3cret-token-of-the-line";
  ServedDashboard served(line.Config(), token);
  httplib::Client client("127.0.0.1", served.port());
  struct Case {
    std::string path;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases{
      {"/api/summary", {}, 401},
      {"/", {}, 401},
      {"/metrics", {{"Authorization", "Bearer wrong"}}, 401},
      {"/api/summary?token=s3cret-token-of-the-lin", {}, 401},
      {"/api/summary?token=s3cret-token-of-the-linee", {}, 401},
      {"/metrics", {{"Authorization", "Bearer " + token}}, 200},
      {"/api/summary?token=" + token, {}, 200},
      {"/?token=" + token, {}, 200},
  };
  for (const Case& c : cases) {
    const auto answer = client.Get(c.path, c.headers);
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->status, c.status) << c.path;
  }
  // The page's own script and style carry the token along.
  const auto page = client.Get("/?token=" + token);
  EXPECT_NE(page->body.find("/dashboard.js?token=" + token), std::string::npos);
}

TEST_F(DashboardServerTest, BadQueriesAreRefusedWithTheirReason) {
  ServedDashboard served(line.Config());
  for (const char* path :
       {"/api/summary?hours=0", "/api/summary?hours=x", "/api/summary?hours=99999",
        "/api/summary?from=yesterday", "/api/summary?from=2026-01-02T00:00Z&to=2026-01-01T00:00Z",
        "/api/rows?after=-1", "/api/rows?limit=100000"}) {
    EXPECT_TRUE(Get(served, path, 400).contains("error")) << path;
  }
  const json period = Get(served, "/api/summary?from=2026-01-01T08:00:00%2B08:00&to=2026-01-02");
  EXPECT_EQ(period["from"], "2026-01-01T00:00:00Z");
  EXPECT_EQ(period["to"], "2026-01-02T00:00:00Z");
}

TEST_F(DashboardServerTest, ThePasswordOfTheRecordIsNeverShown) {
  AppConfig config;
  config.recordDatabase = "postgresql://line:hunter2@127.0.0.1:1/record";
  std::string where;
  std::string problem;
  EXPECT_EQ(dashboard::OpenRecordReader(config, where, problem), nullptr);
  EXPECT_EQ(where.find("hunter2"), std::string::npos) << where;
  EXPECT_EQ(problem.find("hunter2"), std::string::npos) << problem;
}

// The failure texts of the line, grouped by what is left without their
// numbers.
TEST(FailureCauseTest, NumbersAndOffsetsAreTakenOut) {
  struct Case {
    const char* failure;
    const char* cause;
  };
  const Case cases[] = {
      {"A0 码写失败! 地址 0x7F", "A0 码写失败! 地址 #"},
      {"校验错误 at 12 (A2h 3E)", "校验错误 at # (A2h #)"},
      {"read back 128 bytes, 96 differ", "read back # bytes, # differ"},
      {"module timeout after 1.5 s", "module timeout after # s"},
      {"Bad CRC", "Bad CRC"},  // words of hex letters alone stay
      {"写码失败", "写码失败"},
      {"SN已被其他工位接管 (bench-2), 未记为通过", "SN已被其他工位接管 (bench-#), 未记为通过"},
  };
  for (const Case& c : cases) EXPECT_EQ(dashboard::FailureCause(c.failure), c.cause) << c.failure;
}

TEST(IsoTimeTest, TheFormsOfIso8601AreRead) {
  struct Case {
    const char* text;
    const char* utc;  // nullptr: refused
  };
  const Case cases[] = {
      {"2026-03-04", "2026-03-04T00:00:00Z"},
      {"2026-03-04T05:06", "2026-03-04T05:06:00Z"},
      {"2026-03-04T05:06:07Z", "2026-03-04T05:06:07Z"},
      {"2026-03-04T05:06:07.250Z", "2026-03-04T05:06:07Z"},
      {"2026-03-04T05:06:07+08:00", "2026-03-03T21:06:07Z"},
      {"2026-03-04 05:06:07-01:30", "2026-03-04T06:36:07Z"},
      {"2026-02-30", nullptr},
      {"2026-13-01", nullptr},
      {"2026-03-04T25:00", nullptr},
      {"2026-03-04T05:06Zjunk", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto time = dashboard::ParseIsoTime(c.text);
    if (c.utc == nullptr) {
      EXPECT_FALSE(time.has_value()) << c.text;
    } else {
      ASSERT_TRUE(time.has_value()) << c.text;
      EXPECT_EQ(dashboard::IsoUtc(*time), c.utc) << c.text;
    }
  }
}

TEST(ListenTest, OnlyLoopbackGoesWithoutAToken) {
  for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "localhost"}) {
    EXPECT_TRUE(dashboard::IsLoopbackHost(host)) << host;
  }
  for (const char* host : {"0.0.0.0", "::", "192.168.1.5", "10.0.0.1", "example.com"}) {
    EXPECT_FALSE(dashboard::IsLoopbackHost(host)) << host;
  }
  EXPECT_TRUE(dashboard::SameSecret("abc", "abc"));
  EXPECT_FALSE(dashboard::SameSecret("abd", "abc"));
  EXPECT_FALSE(dashboard::SameSecret("ab", "abc"));
  EXPECT_FALSE(dashboard::SameSecret("abcd", "abc"));
  EXPECT_FALSE(dashboard::SameSecret("", ""));
}

// A record of the layout before rows named their job: every row stays, the
// new columns are added empty, and the dashboard reads such a file as it is.
TEST(RowDetailsUpgradeTest, AnEarlierRecordKeepsEveryRow) {
  TempFolder folder;
  const std::string path = (folder.path() / "old.db").string();
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(
                  db,
                  "CREATE TABLE modules (id INTEGER PRIMARY KEY, time TEXT NOT NULL,"
                  " host TEXT NOT NULL, module_type TEXT NOT NULL, code_file TEXT NOT NULL,"
                  " serial_number TEXT NOT NULL, vendor_pn TEXT NOT NULL,"
                  " result TEXT NOT NULL, failure TEXT NOT NULL, serial_key TEXT,"
                  " repeat INTEGER NOT NULL DEFAULT 0);"
                  "CREATE TABLE claims (serial_key TEXT PRIMARY KEY, serial_text TEXT,"
                  " bench TEXT, program TEXT, claimed_at REAL, writing INTEGER);"
                  "INSERT INTO modules VALUES (1, '2026-01-01T00:00:00Z', 'old', 'SFP', '',"
                  " 'A1', 'PN', 'pass', '', '4131', 0),"
                  " (2, '2026-01-01T00:01:00Z', 'old', 'SFP', '', '', 'PN', 'fail', 'x', NULL, 0);"
                  "PRAGMA user_version = 2;",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  AppConfig config;
  config.recordDatabase = path;
  std::string where;
  std::string problem;
  {
    // Read as it is, before any program brought it up.
    auto reader = dashboard::OpenRecordReader(config, where, problem);
    const auto rows = dashboard::ReadRows(*reader, std::nullopt, 50);
    ASSERT_TRUE(rows.has_value()) << reader->Problem();
    ASSERT_EQ((*rows)["rows"].size(), 2u);
    EXPECT_TRUE((*rows)["rows"][0]["job_ms"].is_null());
  }
  {
    SqliteRecorder recorder(path);
    WrittenModule module{"SFP", "", "A2", "PN"};
    module.jobMs = 900;
    EXPECT_TRUE(recorder.Add(module, true, "").kept()) << recorder.Problem();
  }
  auto reader = dashboard::OpenRecordReader(config, where, problem);
  const auto rows = dashboard::ReadRows(*reader, std::nullopt, 50);
  ASSERT_TRUE(rows.has_value()) << reader->Problem();
  ASSERT_EQ((*rows)["rows"].size(), 3u);
  EXPECT_TRUE((*rows)["rows"][1]["job_ms"].is_null());
  EXPECT_EQ((*rows)["rows"][2]["job_ms"], 900);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  int indexes = 0;
  sqlite3_exec(
      db,
      "SELECT count(*) FROM sqlite_master WHERE name IN ('modules_time', 'modules_bench_time');",
      [](void* count, int, char** values, char**) {
        *static_cast<int*>(count) = std::atoi(values[0]);
        return 0;
      },
      &indexes, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(indexes, 2);
}

}  // namespace
}  // namespace tavrel::testing
