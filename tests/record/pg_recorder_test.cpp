#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <thread>

#include "platform/record/PgRecorder.h"
#include "record/RecordBackends.h"
#include "support/Serials.h"

namespace tavrel::testing {
namespace {

using namespace std::chrono_literals;

TEST(PostgresConnectionTest, AStringThatCarriesAPasswordIsRefusedWithoutShowingIt) {
  for (const std::string connection :
       {"postgresql://line:s3cr3t@db.example/record", "postgres://line:s3cr3t@/record",
        "host=db.example dbname=record user=line password=s3cr3t",
        "postgresql:///record?password=s3cr3t"}) {
    PgRecorder record(connection);
    EXPECT_NE(record.Problem().find("~/.pgpass"), std::string::npos) << connection;
    EXPECT_EQ(record.Problem().find("s3cr3t"), std::string::npos) << record.Problem();
    EXPECT_EQ(record.where().find("s3cr3t"), std::string::npos) << record.where();
    EXPECT_EQ(record.Claim(Sn("SN1")).outcome, ClaimOutcome::Unavailable);
    EXPECT_FALSE(record.Add({"SFP", "", "SN1", ""}, true, "").outcome == RowOutcome::Stored);
  }
  // What libpq cannot read is not repeated either.
  PgRecorder unreadable("host='s3cr3t dbname=record");
  EXPECT_FALSE(unreadable.Problem().empty());
  EXPECT_EQ(unreadable.Problem().find("s3cr3t"), std::string::npos) << unreadable.Problem();
}

TEST(PostgresConnectionTest, AServerThatIsNotThereMakesEveryClaimUnavailable) {
  PgRecorder record("host=/nonexistent/tavrel dbname=record user=line");
  EXPECT_EQ(record.where(), "postgresql: database record on /nonexistent/tavrel as line");
  EXPECT_TRUE(record.Problem().starts_with(record.where() + ": cannot connect: "))
      << record.Problem();
  EXPECT_EQ(record.Claim(Sn("SN1")).outcome, ClaimOutcome::Unavailable);
  EXPECT_EQ(record.ReleaseOwnStaleClaims(), std::nullopt);
  EXPECT_EQ(record.TimesWritten("SN1"), std::nullopt);
  EXPECT_EQ(record.Rows(), std::nullopt);
}

TEST(PostgresConnectionTest, ValuesThatNameAServerAreToldFromFilePaths) {
  struct Case {
    const char* value;
    bool postgres;
  };
  for (const Case& c :
       {Case{"postgresql://db.example/record", true}, Case{"postgres://db.example/record", true},
        Case{"host=db.example dbname=record", true}, Case{"service = line", true},
        Case{"/var/lib/tavrel/record.sqlite", false}, Case{"record.db", false},
        Case{"./a=b.db", false}, Case{"", false}}) {
    EXPECT_EQ(IsPostgresConnection(c.value), c.postgres) << c.value;
  }
}

// The record on the test run's own server.
class PostgresRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (record.skip()) GTEST_SKIP() << record.problem();
    ASSERT_EQ(record.problem(), "");
    server = SharedPgServer(problem);
    ASSERT_NE(server, nullptr) << problem;
  }
  void TearDown() override {
    // Whatever a test did, the next one finds the server running.
    if (server != nullptr) {
      ASSERT_TRUE(server->Start()) << server->Problem();
    }
  }

  FreshRecord record{Backend::Postgres};
  PgServer* server = nullptr;
  std::string problem;
};

TEST_F(PostgresRecordTest, AStoppedServerMakesClaimsUnavailableUntilItIsBack) {
  const auto bench = record.Open("bench-a");
  ASSERT_EQ(bench->Claim(Sn("SN1")).outcome, ClaimOutcome::Claimed);
  server->Stop();
  // The module was written; its row waits for the server, and so does the
  // serial number: it is never claimed again meanwhile.
  EXPECT_FALSE(bench->Add({"SFP", "/sn/SN1.bin", "SN1", "PN-1"}, true, "").outcome ==
               RowOutcome::Stored);
  EXPECT_NE(bench->Problem().find("postgresql: database"), std::string::npos) << bench->Problem();
  EXPECT_EQ(bench->Problem().find(record.connection()), std::string::npos);
  EXPECT_EQ(bench->Claim(Sn("SN1")).outcome, ClaimOutcome::Unavailable);
  EXPECT_EQ(bench->Claim(Sn("SN2")).outcome, ClaimOutcome::Unavailable);

  ASSERT_TRUE(server->Start()) << server->Problem();
  const ClaimResult again = bench->Claim(Sn("SN1"));
  EXPECT_EQ(again.outcome, ClaimOutcome::AlreadyWritten) << bench->Problem();
  EXPECT_EQ(bench->Problem(), "");
  EXPECT_EQ(bench->Claim(Sn("SN2")).outcome, ClaimOutcome::Claimed);
  const auto rows = record.Open()->Rows();
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].module.serialNumber, "SN1");
}

TEST_F(PostgresRecordTest, BenchesWaitWhileTheServerIsStoppedAndGoOnWhenItIsBack) {
  const std::vector<std::string> serials = SerialList(400);
  std::vector<std::unique_ptr<BenchProcess>> benches;
  for (int i = 1; i <= 4; ++i) {
    const BenchPlan plan{.policy = {.bench = "bench-" + std::to_string(i)}, .writeTime = 2ms};
    benches.push_back(std::make_unique<BenchProcess>(
        record.opener(), plan, serials, record.folder() / ("bench" + std::to_string(i))));
  }
  const auto written = [&] {
    std::size_t count = 0;
    for (const auto& bench : benches) count += bench->Report().written.size();
    return count;
  };
  while (written() < 40) std::this_thread::sleep_for(5ms);
  server->Stop();
  const std::size_t beforeStop = written();
  std::this_thread::sleep_for(300ms);
  // Nothing is written while no claim can be made (one module may have been
  // between its claim and its write when the server went).
  EXPECT_LE(written(), beforeStop + benches.size());
  ASSERT_TRUE(server->Start()) << server->Problem();

  std::vector<BenchReport> reports;
  int unavailable = 0;
  for (const auto& bench : benches) {
    EXPECT_EQ(bench->Wait(), 0);
    reports.push_back(bench->Report());
    unavailable += reports.back().unavailable;
  }
  EXPECT_GT(unavailable, 0);
  const std::vector<int> once(serials.size(), 1);
  EXPECT_EQ(TimesEachWritten(serials, reports), once);
  const auto rows = record.Open()->Rows();
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(PassRowsOfEach(serials, *rows), once);
}

TEST_F(PostgresRecordTest, ARecordOfANewerVersionIsLeftAlone) {
  ASSERT_EQ(record.Open()->Problem(), "");  // makes the tables
  PGconn* conn = PQconnectdb(record.connection().c_str());
  PQclear(PQexec(conn, "UPDATE tavrel_record_version SET version = 9"));
  PQfinish(conn);
  const auto later = record.Open();
  EXPECT_NE(later->Problem().find("newer Tavrel (record version 9)"), std::string::npos)
      << later->Problem();
  EXPECT_EQ(later->Claim(Sn("SN1")).outcome, ClaimOutcome::Unavailable);
}

}  // namespace
}  // namespace tavrel::testing
