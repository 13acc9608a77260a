#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "record/RecordBackends.h"
#include "support/Serials.h"

namespace tavrel::testing {
namespace {

using namespace std::chrono_literals;

// The claim rules, the same on every backend: one record, several benches.
class ClaimTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (record.skip()) GTEST_SKIP() << record.problem();
    ASSERT_EQ(record.problem(), "");
  }

  // Four benches going through one list at once; all must finish.
  std::vector<BenchReport> RunBenches(const std::vector<BenchPlan>& plans,
                                      const std::vector<std::string>& serials) {
    std::vector<std::unique_ptr<BenchProcess>> benches;
    for (std::size_t i = 0; i < plans.size(); ++i) {
      benches.push_back(std::make_unique<BenchProcess>(
          record.opener(), plans[i], serials, record.folder() / ("bench" + std::to_string(i))));
    }
    std::vector<BenchReport> reports;
    for (const auto& bench : benches) {
      EXPECT_EQ(bench->Wait(), 0);
      reports.push_back(bench->Report());
    }
    return reports;
  }

  // 0 serial numbers written twice and 0 lost, in the modules and the record.
  void ExpectEachWrittenOnce(const std::vector<std::string>& serials,
                             const std::vector<BenchReport>& reports) {
    const std::vector<int> once(serials.size(), 1);
    EXPECT_EQ(TimesEachWritten(serials, reports), once);
    const auto rows = record.Open()->Rows();
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(PassRowsOfEach(serials, *rows), once);
  }

  FreshRecord record{GetParam()};
};

TEST_P(ClaimTest, ASerialNumberIsWrittenByTheBenchThatClaimedItAndByNoOther) {
  const auto a = record.Open("bench-a");
  const auto b = record.Open("bench-b");
  const WrittenModule sn1{"SFP", "/sn/SN1.bin", "SN1", "PN-1"};

  struct Step {
    ProductionRecorder* bench;
    std::string serial;
    ClaimOutcome outcome;
    std::string named;  // the bench the answer names
  };
  const auto expect = [](const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      const ClaimResult result = step.bench->Claim(Sn(step.serial));
      EXPECT_EQ(result.outcome, step.outcome) << step.serial << ": " << step.bench->Problem();
      EXPECT_EQ(result.bench, step.named) << step.serial;
    }
  };
  expect({{a.get(), "SN1", ClaimOutcome::Claimed, ""},
          {b.get(), "SN1", ClaimOutcome::HeldByAnotherBench, "bench-a"},
          {a.get(), "SN1", ClaimOutcome::Claimed, ""},  // its own claim, renewed
          // Nothing to keep unique.
          {a.get(), "", ClaimOutcome::Claimed, ""},
          {b.get(), "", ClaimOutcome::Claimed, ""}});

  // Releasing is the holder's: another bench's release changes nothing.
  EXPECT_TRUE(b->Release("SN1"));
  expect({{b.get(), "SN1", ClaimOutcome::HeldByAnotherBench, "bench-a"}});

  // The pass row ends the claim: the serial number is written for good.
  ASSERT_TRUE(a->Add(sn1, true, "").outcome == RowOutcome::Stored);
  expect({{b.get(), "SN1", ClaimOutcome::AlreadyWritten, "bench-a"},
          {a.get(), "SN1", ClaimOutcome::AlreadyWritten, "bench-a"}});

  // A failed write and a release give the serial number back.
  expect({{a.get(), "SN2", ClaimOutcome::Claimed, ""}});
  ASSERT_TRUE(a->Add({"SFP", "/sn/SN2.bin", "SN2", "PN-1"}, false, "A0 码写失败!").outcome ==
              RowOutcome::Stored);
  expect(
      {{b.get(), "SN2", ClaimOutcome::Claimed, ""}, {a.get(), "SN3", ClaimOutcome::Claimed, ""}});
  ASSERT_TRUE(a->Release("SN3"));
  expect({{b.get(), "SN3", ClaimOutcome::Claimed, ""}});

  // A rework without a claim still leaves its pass row.
  ASSERT_TRUE(b->Add({"SFP", "", "SN9", ""}, true, "").outcome == RowOutcome::Stored);
  expect({{a.get(), "SN9", ClaimOutcome::AlreadyWritten, "bench-b"}});
  EXPECT_EQ(a->TimesWritten("SN9"), 1);
}

// What one look at the record says of a list, as "serial outcome bench".
std::vector<std::string> Refusals(ProductionRecorder& bench,
                                  const std::vector<std::string>& asked) {
  const auto taken = bench.WrittenOrHeld(Sns(asked));
  EXPECT_TRUE(taken.has_value()) << bench.Problem();
  std::vector<std::string> said;
  for (const auto& [serial, claim] : taken.value_or(std::map<std::string, ClaimResult>())) {
    const bool written = claim.outcome == ClaimOutcome::AlreadyWritten;
    said.push_back(serial + (written ? " written " : " held ") + claim.bench);
  }
  return said;
}

TEST_P(ClaimTest, OneLookAtAListAnswersAsTheClaimsOfItsSerialNumbersWould) {
  const auto a = record.Open("bench-a");
  const auto b = record.Open("bench-b");
  for (const char* serial : {"SN1", "SN2", "SN\"5\\", "序列号6"}) {
    ASSERT_EQ(a->Claim(Sn(serial)).outcome, ClaimOutcome::Claimed) << serial;
  }
  ASSERT_TRUE(a->Add({"SFP", "/sn/SN1.bin", "SN1", "PN-1"}, true, "").outcome ==
              RowOutcome::Stored);
  ASSERT_EQ(b->Claim(Sn("SN3")).outcome, ClaimOutcome::Claimed);
  // A failed write's row names no serial number and keeps none.
  ASSERT_TRUE(b->Add({"SFP", "", "", ""}, false, "A0 码写失败!").outcome == RowOutcome::Stored);

  const std::vector<std::string> list = {"SN1", "SN2", "SN3", "SN4", "SN\"5\\", "序列号6", ""};
  EXPECT_EQ(Refusals(*b, list),
            (std::vector<std::string>{"SN\"5\\ held bench-a", "SN1 written bench-a",
                                      "SN2 held bench-a", "序列号6 held bench-a"}));
  // Its own claims are no refusal to the bench that holds them.
  EXPECT_EQ(Refusals(*a, list),
            (std::vector<std::string>{"SN1 written bench-a", "SN3 held bench-b"}));
  EXPECT_TRUE(Refusals(*b, {}).empty());

  // Claims old enough to take over are free to a bench that may take them.
  const auto hasty = record.opener()(ClaimPolicy{.bench = "bench-c", .takeOverAfter = 50ms});
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Refusals(*hasty, list), std::vector<std::string>{"SN1 written bench-a"});
}

TEST_P(ClaimTest, AClaimOlderThanTheTakeOverTimeGoesToTheNextBenchThatAsks) {
  const auto a = record.Open("bench-a");
  ASSERT_EQ(a->Claim(Sn("SN1")).outcome, ClaimOutcome::Claimed);
  const auto patient = record.opener()(ClaimPolicy{.bench = "bench-b", .takeOverAfter = 1h});
  EXPECT_EQ(patient->Claim(Sn("SN1")).outcome, ClaimOutcome::HeldByAnotherBench);
  const auto hasty = record.opener()(ClaimPolicy{.bench = "bench-c", .takeOverAfter = 50ms});
  std::this_thread::sleep_for(100ms);
  const ClaimResult taken = hasty->Claim(Sn("SN1"));
  EXPECT_EQ(taken.outcome, ClaimOutcome::Claimed);
  EXPECT_EQ(taken.bench, "bench-a");
  EXPECT_EQ(patient->Claim(Sn("SN1")).bench, "bench-c");
  // The bench that lost it no longer frees it.
  ASSERT_TRUE(a->Release("SN1"));
  EXPECT_EQ(patient->Claim(Sn("SN1")).outcome, ClaimOutcome::HeldByAnotherBench);
}

TEST_P(ClaimTest, RowsKeepWhatWasWrittenByWhichBench) {
  const auto a = record.Open("bench-a");
  ASSERT_TRUE(a->Add({"QSFP", "/sn/SN7.bin", "SN7", "PN-7"}, false, "A0 码写失败!").outcome ==
              RowOutcome::Stored);
  ASSERT_TRUE(a->Add({"QSFP", "/sn/SN7.bin", "SN7", "PN-7"}, true, "").outcome ==
              RowOutcome::Stored);
  const auto rows = record.Open()->Rows();
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 2u);
  const RecordRow& failed = (*rows)[0];
  EXPECT_EQ(failed.host, "bench-a");
  EXPECT_EQ(failed.module.moduleType, "QSFP");
  EXPECT_EQ(failed.module.codeFile, "/sn/SN7.bin");
  EXPECT_EQ(failed.module.serialNumber, "SN7");
  EXPECT_EQ(failed.module.vendorPn, "PN-7");
  EXPECT_FALSE(failed.passed);
  EXPECT_EQ(failed.failure, "A0 码写失败!");
  EXPECT_EQ(failed.time.size(), 20u);  // 2026-01-02T03:04:05Z
  EXPECT_EQ(failed.time.back(), 'Z');
  EXPECT_TRUE((*rows)[1].passed);
  EXPECT_LT(failed.id, (*rows)[1].id);
  EXPECT_EQ(a->TimesWritten("SN7"), 1);
}

TEST_P(ClaimTest, FourBenchesGoingThroughOneListAtOnceWriteEachSerialNumberOnce) {
  const std::vector<std::string> serials = SerialList(400);
  std::vector<BenchPlan> plans;
  for (int i = 1; i <= 4; ++i) {
    plans.push_back({.policy = {.bench = "bench-" + std::to_string(i)}, .failEvery = 7 + i});
  }
  ExpectEachWrittenOnce(serials, RunBenches(plans, serials));
}

TEST_P(ClaimTest, ProgramsOfOneBenchDoNotShareTheirClaims) {
  // The window and tavrel-cli runs on one machine, all under its host name.
  const std::vector<std::string> serials = SerialList(200);
  ExpectEachWrittenOnce(serials, RunBenches(std::vector<BenchPlan>(4), serials));
}

TEST_P(ClaimTest, ABenchKilledMidWriteReleasesItsClaimWhenItStartsAgain) {
  const std::vector<std::string> serials = SerialList(400);
  std::vector<std::unique_ptr<BenchProcess>> benches;
  const auto start = [&](const std::string& name, int holdAtClaim) {
    const BenchPlan plan{.policy = {.bench = name}, .holdAtClaim = holdAtClaim};
    benches.push_back(std::make_unique<BenchProcess>(
        record.opener(), plan, serials,
        record.folder() / ("bench" + std::to_string(benches.size()))));
    return benches.back().get();
  };
  // Held before the others start, lest they write its part of the list.
  BenchProcess* doomed = start("bench-1", 20);
  ASSERT_TRUE(doomed->WaitUntilHolding());
  for (const char* name : {"bench-2", "bench-3", "bench-4"}) start(name, 0);
  doomed->Kill();
  start("bench-1", 0);  // the same bench, started again

  std::vector<BenchReport> reports;
  for (const auto& bench : benches) {
    if (bench.get() != doomed) {
      EXPECT_EQ(bench->Wait(), 0);
    }
    reports.push_back(bench->Report());
  }
  EXPECT_EQ(reports.back().released, 1);
  ExpectEachWrittenOnce(serials, reports);
}

TEST_P(ClaimTest, AClaimLeftByAKilledBenchIsTakenOverAfterTheTakeOverTime) {
  const std::vector<std::string> serials = SerialList(100);
  const ClaimPolicy quick{.bench = "bench-1", .takeOverAfter = 1s};
  BenchProcess doomed(record.opener(), {.policy = quick, .holdAtClaim = 30}, serials,
                      record.folder() / "doomed");
  ASSERT_TRUE(doomed.WaitUntilHolding());
  doomed.Kill();
  const std::vector<std::string> left = {serials[29]};

  // The others go through the list, leaving the held serial number; once
  // the take-over time has passed, the list run again takes it.
  std::vector<BenchReport> reports =
      RunBenches({{.policy = {.bench = "bench-2"}}, {.policy = {.bench = "bench-3"}}}, serials);
  reports.push_back(doomed.Report());
  std::this_thread::sleep_for(1100ms);
  BenchProcess sweep(record.opener(), {.policy = {.bench = "bench-2", .takeOverAfter = 1s}},
                     serials, record.folder() / "sweep");
  EXPECT_EQ(sweep.Wait(), 0);
  reports.push_back(sweep.Report());
  EXPECT_EQ(reports.back().written, left);
  EXPECT_EQ(reports.back().takenOver, std::vector<std::string>{"bench-1"});
  ExpectEachWrittenOnce(serials, reports);
}

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "SQLite" : "PostgreSQL";
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ClaimTest, ::testing::Values(Backend::Sqlite), BackendName);
INSTANTIATE_TEST_SUITE_P(Postgres, ClaimTest, ::testing::Values(Backend::Postgres), BackendName);

}  // namespace
}  // namespace tavrel::testing
