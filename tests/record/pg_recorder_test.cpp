#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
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
  EXPECT_EQ(record.TimesWritten(SerialKeyOfText("SN1")), std::nullopt);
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
  EXPECT_EQ(bench->Add({"SFP", "/sn/SN1.bin", "SN1", "PN-1"}, true, "").outcome,
            RowOutcome::Spooled);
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

// Statements run as the test server's superuser; empty when all went,
// else the server's message.
std::string Sql(const std::string& connection, const std::string& statements) {
  PGconn* conn = PQconnectdb(connection.c_str());
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  PGresult* result = PQexec(conn, statements.c_str());
  const ExecStatusType status = PQresultStatus(result);
  std::string error = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK
                          ? ""
                          : std::string(PQerrorMessage(conn));
  PQclear(result);
  PQfinish(conn);
  return error;
}

// A module as the window hands it over, written under this program's claim.
WrittenModule Claimed(const std::string& serial) {
  const SerialId id = Sn(serial);
  return {"SFP", "/sn/" + serial + ".bin", serial, "PN-1", id.key, id.key};
}

// Runs `step` in a program of its own that ends when the step is done, as
// a bench that was killed or closed: its claims are those of an ended
// program on this machine.
void InAnEndedProgram(const std::function<void()>& step) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    step();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

TEST_F(PostgresRecordTest, APassIsStoredOnlyUnderTheClaimItWasWrittenUnder) {
  const auto a = record.Open("bench-a");
  const auto b = record.Open("bench-b");
  const auto hasty = record.opener()(ClaimPolicy{.bench = "bench-c", .takeOverAfter = 50ms});
  const auto rowOf = [&](const std::string& serial, bool passed) {
    std::vector<RecordRow> found;
    const auto rows = record.Open()->Rows();
    for (const RecordRow& row : rows.value_or(std::vector<RecordRow>())) {
      if (row.module.serialNumber == serial && row.passed == passed) found.push_back(row);
    }
    return found;
  };

  // Its own claim: the pass is stored and the claim is gone with it.
  ASSERT_EQ(a->Claim(Sn("SN1")).outcome, ClaimOutcome::Claimed);
  ASSERT_EQ(a->BeginWriting(Sn("SN1").key).outcome, ClaimOutcome::Claimed);
  EXPECT_EQ(a->Add(Claimed("SN1"), true, "").outcome, RowOutcome::Stored);
  EXPECT_EQ(a->Claims()->size(), 0u);
  EXPECT_EQ(rowOf("SN1", true).at(0).module.serialKey, Sn("SN1").key);

  // Taken over while the bench stalled before writing began: its pass is
  // a failure that names the taker, and the taker's claim stands.
  ASSERT_EQ(a->Claim(Sn("SN2")).outcome, ClaimOutcome::Claimed);
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(hasty->Claim(Sn("SN2")).bench, "bench-a");
  EXPECT_EQ(a->BeginWriting(Sn("SN2").key).bench, "bench-c");
  const RowResult lost = a->Add(Claimed("SN2"), true, "");
  EXPECT_EQ(lost.outcome, RowOutcome::ClaimLost);
  EXPECT_EQ(lost.takenBy, "bench-c");
  EXPECT_TRUE(rowOf("SN2", true).empty());
  ASSERT_EQ(rowOf("SN2", false).size(), 1u);
  EXPECT_EQ(rowOf("SN2", false)[0].failure, ClaimLostText("bench-c"));
  EXPECT_EQ(b->Claim(Sn("SN2")).outcome, ClaimOutcome::HeldByAnotherBench);

  // Freed on an operator's word, then written by hand elsewhere: the
  // database keeps the first pass, and the claimed one is lost to it.
  ASSERT_EQ(a->Claim(Sn("SN3")).outcome, ClaimOutcome::Claimed);
  ASSERT_EQ(a->BeginWriting(Sn("SN3").key).outcome, ClaimOutcome::Claimed);
  EXPECT_EQ(Freed(ReleaseForced(*b, "SN3")), 1);
  EXPECT_EQ(b->Add({"SFP", "", "SN3", ""}, true, "").outcome, RowOutcome::Stored);
  const RowResult second = a->Add(Claimed("SN3"), true, "");
  EXPECT_EQ(second.outcome, RowOutcome::ClaimLost);
  EXPECT_EQ(second.takenBy, "bench-b");
  EXPECT_EQ(a->TimesWritten(Sn("SN3").key), 1);

  // Freed and taken by nobody: lost all the same, to no one.
  ASSERT_EQ(a->Claim(Sn("SN4")).outcome, ClaimOutcome::Claimed);
  EXPECT_EQ(Freed(ReleaseForced(*b, Sn("SN4").key)), 1);
  EXPECT_EQ(a->BeginWriting(Sn("SN4").key).outcome, ClaimOutcome::HeldByAnotherBench);
  EXPECT_EQ(a->Add(Claimed("SN4"), true, "").outcome, RowOutcome::ClaimLost);

  // A rework by hand of a module passed before is kept as a repeat; the
  // serial number still answers with the bench of its first pass.
  EXPECT_EQ(b->Add({"SFP", "", "SN1", ""}, true, "").outcome, RowOutcome::Stored);
  EXPECT_EQ(a->TimesWritten(Sn("SN1").key), 2);
  EXPECT_EQ(b->Claim(Sn("SN1")).bench, "bench-a");
}

TEST_F(PostgresRecordTest, AClaimWhoseWritingBeganIsFreedOnlyByItsRowOrAnOperator) {
  const SerialId sn1 = Sn("SN1");
  const SerialId sn2 = Sn("SN2");
  // One program ends before its writing began, one after.
  InAnEndedProgram([&] { record.Open("bench-a")->Claim(sn1); });
  InAnEndedProgram([&] {
    const auto gone = record.Open("bench-a");
    gone->Claim(sn2);
    gone->BeginWriting(sn2.key);
  });
  const auto a = record.Open("bench-a");
  EXPECT_EQ(a->ReleaseOwnStaleClaims(), 1);
  const auto claims = a->Claims();
  ASSERT_TRUE(claims.has_value());
  ASSERT_EQ(claims->size(), 1u);
  EXPECT_EQ((*claims)[0].serial, sn2);
  EXPECT_TRUE((*claims)[0].writing);
  EXPECT_TRUE((*claims)[0].inDoubt);

  // Neither time nor a restart nor its own bench takes it.
  const auto hasty = record.opener()(ClaimPolicy{.bench = "bench-c", .takeOverAfter = 1ms});
  for (ProductionRecorder* bench : {a.get(), hasty.get()}) {
    EXPECT_EQ(bench->Claim(sn2).outcome, ClaimOutcome::InDoubt);
    EXPECT_EQ(bench->Claim(sn2).bench, "bench-a");
    const auto refused = bench->WrittenOrHeld({sn1, sn2});
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->size(), 1u);
    EXPECT_EQ(refused->at(sn2.key).outcome, ClaimOutcome::InDoubt);
  }
  EXPECT_EQ(a->ReleaseOwnStaleClaims(), 0);
  EXPECT_EQ(Freed(a->ReleaseOnOperatorsWord("SN9", "")), 0);
  EXPECT_EQ(Freed(a->ReleaseOnOperatorsWord("", "")), 0);
  EXPECT_EQ(Freed(a->ReleaseOnOperatorsWord("SN2", "")), 1);
  EXPECT_EQ(a->Claim(sn2).outcome, ClaimOutcome::Claimed);

  // The program that began it frees it with its row only, not with Release.
  ASSERT_EQ(a->BeginWriting(sn2.key).outcome, ClaimOutcome::Claimed);
  EXPECT_TRUE(a->Release(sn2.key));
  EXPECT_EQ(record.Open("bench-b")->Claim(sn2).outcome, ClaimOutcome::HeldByAnotherBench);
  EXPECT_EQ(a->Add({"SFP", "", "SN2", "", sn2.key, sn2.key}, false, "A0 码写失败!").outcome,
            RowOutcome::Stored);
  EXPECT_EQ(hasty->Claim(sn2).outcome, ClaimOutcome::Claimed);
}

// The claims' ages are set in the record itself, an hour back, in place of
// waiting: no machine, however loaded, outruns a take-over time of minutes.
TEST_F(PostgresRecordTest, ARunningProgramKeepsItsClaimsFromBeingTakenOver) {
  const auto a = record.Open("bench-a");
  ASSERT_EQ(a->Claim(Sn("SN1")).outcome, ClaimOutcome::Claimed);
  ASSERT_EQ(a->Claim(Sn("SN2")).outcome, ClaimOutcome::Claimed);
  ASSERT_EQ(a->BeginWriting(Sn("SN2").key).outcome, ClaimOutcome::Claimed);
  const auto silence = [&] {
    ASSERT_EQ(
        Sql(record.connection(), "UPDATE claims SET claimed_at = claimed_at - interval '1 hour'"),
        "");
  };
  silence();
  ASSERT_TRUE(a->KeepClaims());
  // Another PC, which cannot look at this one's processes: only the age
  // speaks for them.
  const auto other = record.opener()(
      ClaimPolicy{.bench = "bench-c", .machine = MachineIdentity{"pc-c", "boot-c"}});
  EXPECT_EQ(other->Claim(Sn("SN1")).outcome, ClaimOutcome::HeldByAnotherBench);
  EXPECT_EQ(other->Claim(Sn("SN2")).outcome, ClaimOutcome::HeldByAnotherBench);
  silence();
  EXPECT_EQ(other->Claim(Sn("SN1")).outcome, ClaimOutcome::Claimed);
  EXPECT_EQ(other->Claim(Sn("SN2")).outcome, ClaimOutcome::InDoubt);
  // A program of this machine sees that the writer still runs: not in doubt.
  EXPECT_EQ(record.Open("bench-a")->Claim(Sn("SN2")).outcome, ClaimOutcome::HeldByAnotherBench);
}

TEST_F(PostgresRecordTest, ARowSpooledWhileTheServerWasAwayIsStoredByTheNextProgram) {
  const std::filesystem::path spool = record.folder() / "pg.spool";
  const SerialId sn1 = Sn("SN1");
  {
    const auto gone = record.Open("bench-a");
    ASSERT_EQ(gone->Claim(sn1).outcome, ClaimOutcome::Claimed);
    ASSERT_EQ(gone->BeginWriting(sn1.key).outcome, ClaimOutcome::Claimed);
    server->Stop();
    EXPECT_EQ(gone->Add(Claimed("SN1"), true, "").outcome, RowOutcome::Spooled);
    EXPECT_NE(gone->Problem().find("cannot connect"), std::string::npos) << gone->Problem();
  }
  ASSERT_GT(std::filesystem::file_size(spool), 0u);
  ASSERT_TRUE(server->Start()) << server->Problem();

  const auto next = record.Open("bench-a");
  EXPECT_EQ(next->ReleaseOwnStaleClaims(), 0);
  EXPECT_EQ(std::filesystem::file_size(spool), 0u);
  // Stored as a pass under the claim of the program that wrote it.
  const auto rows = next->Rows();
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_TRUE((*rows)[0].passed);
  EXPECT_EQ((*rows)[0].host, "bench-a");
  EXPECT_EQ(next->Claims()->size(), 0u);
  EXPECT_EQ(next->Claim(sn1).outcome, ClaimOutcome::AlreadyWritten);

  // Without a spool a row that cannot be stored is lost, and says so.
  PgRecorder bare(record.connection(), {.bench = "bench-b"});
  server->Stop();
  EXPECT_EQ(bare.Add(Claimed("SN2"), true, "").outcome, RowOutcome::Lost);
  EXPECT_NE(bare.Problem().find("no spool"), std::string::npos) << bare.Problem();
}

// Another operator's program of the bench looks in the bench's spool before
// it calls a claim broken: a claim whose pass row waits there is the bench's
// pass, neither in doubt nor taken over.
TEST_F(PostgresRecordTest, AClaimWhosePassRowWaitsInTheBenchsSpoolIsNotInDoubt) {
  const SerialId sn1 = Sn("SN1");
  // The writer stands for a program that is gone: another boot, so only the
  // claim's age speaks for it.
  const ClaimPolicy writer{.bench = "bench-a", .machine = MachineIdentity{"pc-a", "boot-old"}};
  {
    const auto gone = record.opener()(writer);
    ASSERT_EQ(gone->Claim(sn1).outcome, ClaimOutcome::Claimed);
    ASSERT_EQ(gone->BeginWriting(sn1.key).outcome, ClaimOutcome::Claimed);
    server->Stop();
    ASSERT_EQ(gone->Add(Claimed("SN1"), true, "").outcome, RowOutcome::Spooled);
  }
  ASSERT_TRUE(server->Start()) << server->Problem();
  ASSERT_EQ(
      Sql(record.connection(), "UPDATE claims SET claimed_at = claimed_at - interval '1 hour'"),
      "");

  const auto second = record.Open("bench-a");
  const auto claims = second->Claims();
  ASSERT_TRUE(claims.has_value()) << second->Problem();
  EXPECT_TRUE(claims->empty());
  const auto rows = second->Rows();
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_TRUE((*rows)[0].passed);
  EXPECT_EQ((*rows)[0].host, "bench-a");
  EXPECT_EQ((*rows)[0].failure, "");
  EXPECT_EQ(second->Claim(sn1).outcome, ClaimOutcome::AlreadyWritten);
}

TEST_F(PostgresRecordTest, ARoleThatMayOnlyReadAndWriteTheTablesUsesTheRecord) {
  // The tables are made by their owner; the benches' role gets the grants
  // the installation text lists, and nothing else.
  const std::string admin = server->ConnectionString("postgres");
  // The server serves the whole test run, which may repeat this test.
  ASSERT_EQ(Sql(admin, "DROP DATABASE IF EXISTS record_grants"), "");
  ASSERT_EQ(Sql(admin,
                "DROP ROLE IF EXISTS record_owner; DROP ROLE IF EXISTS record_bench;"
                "CREATE ROLE record_owner LOGIN; CREATE ROLE record_bench LOGIN;"),
            "");
  ASSERT_EQ(Sql(admin, "CREATE DATABASE record_grants OWNER record_owner"), "");
  const std::string database = server->ConnectionString("record_grants");
  const std::string bench = database + " user=record_bench";
  {
    // Before the owner made them, the bench cannot.
    PgRecorder early(bench, {.bench = "bench-a"});
    EXPECT_NE(early.Problem().find("cannot create the record's tables"), std::string::npos)
        << early.Problem();
  }
  {
    PgRecorder owner(database + " user=record_owner");
    ASSERT_EQ(owner.Problem(), "");
  }
  ASSERT_EQ(Sql(database + " user=record_owner",
                "GRANT SELECT ON tavrel_record_version TO record_bench;"
                "GRANT SELECT, INSERT ON modules TO record_bench;"
                "GRANT SELECT, INSERT, UPDATE, DELETE ON claims TO record_bench;"),
            "");

  PgRecorder a(bench, {.bench = "bench-a"});
  PgRecorder b(bench, {.bench = "bench-b"});
  ASSERT_EQ(a.Problem(), "");
  EXPECT_EQ(a.ReleaseOwnStaleClaims(), 0);
  EXPECT_EQ(a.Claim(Sn("SN1")).outcome, ClaimOutcome::Claimed);
  EXPECT_EQ(a.Claim(Sn("SN2")).outcome, ClaimOutcome::Claimed);
  EXPECT_EQ(b.Claim(Sn("SN1")).outcome, ClaimOutcome::HeldByAnotherBench);
  EXPECT_EQ(a.BeginWriting(Sn("SN1").key).outcome, ClaimOutcome::Claimed);
  EXPECT_TRUE(a.KeepClaims());
  EXPECT_EQ(a.Add(Claimed("SN1"), true, "").outcome, RowOutcome::Stored);
  EXPECT_EQ(a.Add({"SFP", "", "SN1", ""}, true, "").outcome, RowOutcome::Stored);  // a repeat
  EXPECT_TRUE(a.Release(Sn("SN2").key));
  EXPECT_EQ(b.Claim(Sn("SN2")).outcome, ClaimOutcome::Claimed);
  EXPECT_EQ(Freed(ReleaseForced(a, "SN2")), 1);
  EXPECT_EQ(b.WrittenOrHeld(Sns({"SN1", "SN2"}))->size(), 1u);
  EXPECT_EQ(b.Claims()->size(), 0u);
  EXPECT_EQ(b.Rows()->size(), 2u);
  EXPECT_EQ(b.TimesWritten(Sn("SN1").key), 2);
  EXPECT_EQ(b.Problem(), "");
}

TEST_F(PostgresRecordTest, ARecordOfTheEarlierLayoutIsBroughtUpWithItsRowsAndClaims) {
  // The tables as the first version made them, keyed by text.
  ASSERT_EQ(Sql(record.connection(),
                "CREATE TABLE tavrel_record_version (version integer NOT NULL);"
                "INSERT INTO tavrel_record_version VALUES (1);"
                "CREATE TABLE modules (id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
                " time timestamptz NOT NULL, host text NOT NULL, module_type text NOT NULL,"
                " code_file text NOT NULL, serial_number text NOT NULL, vendor_pn text NOT NULL,"
                " result text NOT NULL CHECK (result IN ('pass', 'fail')), failure text NOT NULL,"
                " entry text NOT NULL UNIQUE);"
                "CREATE INDEX modules_serial ON modules (serial_number);"
                "CREATE TABLE claims (serial_number text PRIMARY KEY, bench text NOT NULL,"
                " program text NOT NULL, claimed_at timestamptz NOT NULL);"
                "CREATE INDEX claims_bench ON claims (bench);"
                "INSERT INTO modules (time, host, module_type, code_file, serial_number, vendor_pn,"
                " result, failure, entry) VALUES"
                " ('2026-01-02T03:04:05Z', 'bench-a', 'SFP', '', 'SN1', '', 'pass', '', 'e1'),"
                " ('2026-01-02T03:04:06Z', 'bench-b', 'SFP', '', 'SN1', '', 'pass', '', 'e2'),"
                " ('2026-01-02T03:04:07Z', 'bench-b', 'SFP', '', '', '', 'fail', 'x', 'e3'),"
                " ('2026-01-02T03:04:08Z', 'bench-b', 'SFP', '', '序列号', '', 'pass', '', 'e4');"
                "INSERT INTO claims VALUES ('SN2', 'bench-c', 'host boot 1 2 tag', now())"),
            "");
  const auto a = record.Open("bench-a");
  ASSERT_EQ(a->Problem(), "");
  const auto rows = a->Rows();
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[0].module.serialKey, Sn("SN1").key);
  EXPECT_EQ((*rows)[2].module.serialKey, "");
  // A module that shows 序列号 holds it in code page 936, two bytes a
  // character.
  const SerialId shown{"d0f2c1d0bac520202020202020202020", "序列号"};
  EXPECT_EQ((*rows)[3].module.serialKey, shown.key);
  EXPECT_EQ(a->TimesWritten(Sn("SN1").key), 2);
  EXPECT_EQ(a->Claim(Sn("SN1")).bench, "bench-a");
  EXPECT_EQ(a->Claim(shown).outcome, ClaimOutcome::AlreadyWritten);
  const auto claims = a->Claims();
  ASSERT_TRUE(claims.has_value());
  ASSERT_EQ(claims->size(), 1u);
  EXPECT_EQ((*claims)[0].serial, Sn("SN2"));
  EXPECT_EQ((*claims)[0].bench, "bench-c");
  EXPECT_EQ(a->Claim(Sn("SN2")).outcome, ClaimOutcome::HeldByAnotherBench);
  // The first pass stands; a claimed second one is refused by the database.
  const auto b = record.Open("bench-b");
  EXPECT_EQ(b->Add(Claimed("SN1"), true, "").outcome, RowOutcome::ClaimLost);
  // And a second bench opening it finds nothing left to do.
  EXPECT_EQ(b->Problem(), "");
  EXPECT_EQ(record.Open()->Rows()->size(), 5u);
}

}  // namespace
}  // namespace tavrel::testing
