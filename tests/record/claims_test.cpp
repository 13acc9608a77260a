#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
  EXPECT_TRUE(b->Release(Sn("SN1").key));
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
  ASSERT_TRUE(a->Release(Sn("SN3").key));
  expect({{b.get(), "SN3", ClaimOutcome::Claimed, ""}});

  // A rework without a claim still leaves its pass row.
  ASSERT_TRUE(b->Add({"SFP", "", "SN9", ""}, true, "").outcome == RowOutcome::Stored);
  expect({{a.get(), "SN9", ClaimOutcome::AlreadyWritten, "bench-b"}});
  EXPECT_EQ(a->TimesWritten(Sn("SN9").key), 1);
}

// What one look at the record says of a list, as "serial outcome bench",
// the serial numbers shown as text though the answer keys them by their
// bytes.
std::vector<std::string> Refusals(ProductionRecorder& bench,
                                  const std::vector<std::string>& asked) {
  const auto taken = bench.WrittenOrHeld(Sns(asked));
  EXPECT_TRUE(taken.has_value()) << bench.Problem();
  std::map<std::string, std::string> shown;
  for (const SerialId& serial : Sns(asked)) shown[serial.key] = serial.text;
  std::vector<std::string> said;
  for (const auto& [key, claim] : taken.value_or(std::map<std::string, ClaimResult>())) {
    const bool written = claim.outcome == ClaimOutcome::AlreadyWritten;
    const bool doubt = claim.outcome == ClaimOutcome::InDoubt;
    said.push_back(shown[key] +
                   (written ? " written "
                    : doubt ? " in-doubt "
                            : " held ") +
                   claim.bench);
  }
  std::sort(said.begin(), said.end());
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
  ASSERT_TRUE(a->Release(Sn("SN1").key));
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
  EXPECT_EQ(failed.module.serialKey, Sn("SN7").key);  // a row given only the text gains its key
  EXPECT_EQ(failed.module.vendorPn, "PN-7");
  EXPECT_FALSE(failed.passed);
  EXPECT_EQ(failed.failure, "A0 码写失败!");
  EXPECT_EQ(failed.time.size(), 20u);  // 2026-01-02T03:04:05Z
  EXPECT_EQ(failed.time.back(), 'Z');
  EXPECT_TRUE((*rows)[1].passed);
  EXPECT_LT(failed.id, (*rows)[1].id);
  EXPECT_EQ(a->TimesWritten(Sn("SN7").key), 1);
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
  // Its program has ended on this machine: the claim it left goes at once,
  // to whichever program of the machine comes first, releasing it at its
  // start (the bench started again, or another one starting meanwhile) or
  // claiming the serial number.
  int goneOnce = 0;
  for (const BenchReport& report : reports) {
    goneOnce += std::max(report.released, 0) +
                static_cast<int>(std::count(report.takenOver.begin(), report.takenOver.end(),
                                            std::string("bench-1")));
  }
  EXPECT_EQ(goneOnce, 1);
  ExpectEachWrittenOnce(serials, reports);
}

TEST_P(ClaimTest, AClaimLeftByABenchOfAnotherMachineIsTakenOverAfterTheTakeOverTime) {
  const std::vector<std::string> serials = SerialList(100);
  // Of another PC, this one cannot tell whether it ended: only time can.
  const ClaimPolicy quick{
      .bench = "bench-1", .takeOverAfter = 1s, .machine = MachineIdentity{"pc-1", "boot-1"}};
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

// A module as the window records it: the image's serial number with its
// key, under the claim this program holds on it.
WrittenModule Claimed(const SerialId& serial) {
  return {"SFP", "/sn/" + serial.text + ".bin", serial.text, "PN-1", serial.key, serial.key};
}

// The answers of one bench to claims of several serial numbers, as
// "serial outcome bench" in the order asked.
std::vector<std::string> Answers(ProductionRecorder& bench, const std::vector<SerialId>& asked) {
  std::vector<std::string> said;
  for (const SerialId& serial : asked) {
    const ClaimResult claim = bench.Claim(serial);
    const char* outcome[] = {"claimed", "written", "held", "in-doubt", "unavailable"};
    said.push_back(serial.text + " " + outcome[static_cast<int>(claim.outcome)] + " " +
                   claim.bench);
  }
  return said;
}

// A program of this machine that claims serial numbers, begins writing those
// marked so, and ends without a row, as one killed mid-write does.
void RunEndedProgram(const RecordOpener& open, const ClaimPolicy& policy,
                     const std::vector<std::pair<std::string, bool>>& claims) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const auto record = open(policy);
    int failed = 0;
    for (const auto& [serial, writing] : claims) {
      if (record->Claim(Sn(serial)).outcome != ClaimOutcome::Claimed) failed = 1;
      if (writing && record->BeginWriting(Sn(serial).key).outcome != ClaimOutcome::Claimed) {
        failed = 1;
      }
    }
    _exit(failed);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_P(ClaimTest, SerialNumbersAreTheirBytesNotTheirShownText) {
  // 16 x FFh and 15 x FFh + 81h both show as replacement characters.
  std::string shown;
  for (int i = 0; i < 16; ++i) shown += "\xEF\xBF\xBD";
  const SerialId allFf{std::string(32, 'f'), shown};
  const SerialId lastDiffers{std::string(30, 'f') + "81", shown};
  const auto a = record.Open("bench-a");
  const auto b = record.Open("bench-b");

  EXPECT_EQ(Answers(*a, {allFf, lastDiffers}),
            (std::vector<std::string>{shown + " claimed ", shown + " claimed "}));
  ASSERT_EQ(a->BeginWriting(allFf.key).outcome, ClaimOutcome::Claimed) << a->Problem();
  ASSERT_EQ(a->Add(Claimed(allFf), true, "").outcome, RowOutcome::Stored) << a->Problem();

  EXPECT_EQ(Answers(*b, {allFf, lastDiffers}),
            (std::vector<std::string>{shown + " written bench-a", shown + " held bench-a"}));
  EXPECT_EQ(a->TimesWritten(allFf.key), 1);
  EXPECT_EQ(a->TimesWritten(lastDiffers.key), 0);
  const auto taken = b->WrittenOrHeld({allFf, lastDiffers});
  ASSERT_TRUE(taken.has_value()) << b->Problem();
  ASSERT_EQ(taken->size(), 2u);
  EXPECT_EQ(taken->at(allFf.key).outcome, ClaimOutcome::AlreadyWritten);
  EXPECT_EQ(taken->at(lastDiffers.key).outcome, ClaimOutcome::HeldByAnotherBench);
  const auto rows = b->Rows();
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().module.serialKey, allFf.key);
}

TEST_P(ClaimTest, TheRecordKeepsOnePassRowPerSerialNumberAndHandRewritesAsRepeats) {
  const auto a = record.Open("bench-a");
  const auto hand = record.Open("bench-hand");
  const auto rework = record.Open("bench-rework");
  const SerialId sn1 = Sn("SN1");
  ASSERT_EQ(a->Claim(sn1).outcome, ClaimOutcome::Claimed);
  ASSERT_EQ(a->BeginWriting(sn1.key).outcome, ClaimOutcome::Claimed);
  // Meanwhile written by hand (写A0: no claim) on another bench.
  const WrittenModule byHand{"SFP", "", "SN1", "PN-1", sn1.key};
  ASSERT_EQ(hand->Add(byHand, true, "").outcome, RowOutcome::Stored) << hand->Problem();

  // The claimed pass meets the first one: a failure naming its bench.
  const RowResult late = a->Add(Claimed(sn1), true, "");
  EXPECT_EQ(late.outcome, RowOutcome::ClaimLost) << a->Problem();
  EXPECT_EQ(late.takenBy, "bench-hand");
  // Another hand rewrite of the module is kept, as a repeat.
  EXPECT_EQ(rework->Add(byHand, true, "").outcome, RowOutcome::Stored) << rework->Problem();

  const auto rows = a->Rows();
  ASSERT_TRUE(rows.has_value());
  std::vector<std::string> said;
  for (const RecordRow& row : *rows) {
    said.push_back(row.host + (row.passed ? " pass " : " fail ") + row.failure);
  }
  EXPECT_EQ(said, (std::vector<std::string>{"bench-hand pass ",
                                            "bench-a fail " + ClaimLostText("bench-hand"),
                                            "bench-rework pass "}));
  EXPECT_EQ(a->TimesWritten(sn1.key), 2);
  EXPECT_EQ(Answers(*rework, {sn1}), std::vector<std::string>{"SN1 written bench-hand"});
  // The failure ended the claim: nothing is left in doubt.
  const auto claims = a->Claims();
  ASSERT_TRUE(claims.has_value());
  EXPECT_TRUE(claims->empty());
}

TEST_P(ClaimTest, AClaimLostBeforeItsWritingBeganStopsTheWriteAndItsPass) {
  struct Case {
    const char* serial;
    bool takenOver;      // else freed on the operator's word
    std::string holder;  // whom BeginWriting and the row name
  };
  const std::vector<Case> cases = {{"SN1", true, "bench-b"}, {"SN2", false, ""}};
  const auto a = record.Open("bench-a");
  const auto operatorsWord = record.Open("bench-op");
  const auto hasty = record.opener()(ClaimPolicy{.bench = "bench-b", .takeOverAfter = 50ms});
  for (const Case& c : cases) ASSERT_EQ(a->Claim(Sn(c.serial)).outcome, ClaimOutcome::Claimed);
  std::this_thread::sleep_for(100ms);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    const SerialId serial = Sn(c.serial);
    if (c.takenOver) {
      ASSERT_EQ(hasty->Claim(serial).bench, "bench-a");
    } else {
      ASSERT_EQ(Freed(ReleaseForced(*operatorsWord, c.serial)), 1);
    }
    const ClaimResult begun = a->BeginWriting(serial.key);
    EXPECT_EQ(begun.outcome, ClaimOutcome::HeldByAnotherBench);
    EXPECT_EQ(begun.bench, c.holder);
    // Written anyway (it should not have been): the pass is not counted.
    const RowResult late = a->Add(Claimed(serial), true, "");
    EXPECT_EQ(late.outcome, RowOutcome::ClaimLost);
    EXPECT_EQ(late.takenBy, c.holder);
    const auto rows = a->Rows();
    ASSERT_TRUE(rows.has_value() && !rows->empty());
    EXPECT_FALSE(rows->back().passed);
    EXPECT_EQ(rows->back().failure, ClaimLostText(c.holder));
    EXPECT_EQ(a->TimesWritten(serial.key), 0);
  }
  // The taker still holds its claim and writes.
  EXPECT_EQ(hasty->BeginWriting(Sn("SN1").key).outcome, ClaimOutcome::Claimed);
}

TEST_P(ClaimTest, AClaimWhoseWritingBeganWaitsForItsRowOrTheOperatorsWord) {
  // bench-1 was killed writing SN1, having claimed SN2 before writing it.
  RunEndedProgram(record.opener(), {.bench = "bench-1"}, {{"SN1", true}, {"SN2", false}});
  const auto live = record.Open("bench-2");
  ASSERT_EQ(live->Claim(Sn("SN3")).outcome, ClaimOutcome::Claimed);
  ASSERT_EQ(live->BeginWriting(Sn("SN3").key).outcome, ClaimOutcome::Claimed);

  // bench-1 starts again: only the claim whose writing had not begun goes.
  const auto restarted = record.Open("bench-1");
  EXPECT_EQ(restarted->ReleaseOwnStaleClaims(), 1);
  EXPECT_EQ(restarted->ReleaseOwnStaleClaims(), 0);

  const auto patient = record.opener()(ClaimPolicy{.bench = "bench-p", .takeOverAfter = 1h});
  const auto hasty = record.opener()(ClaimPolicy{.bench = "bench-h", .takeOverAfter = 50ms});
  const auto elsewhere = record.opener()(ClaimPolicy{
      .bench = "bench-e", .takeOverAfter = 50ms, .machine = MachineIdentity{"pc-e", "boot-e"}});
  std::this_thread::sleep_for(100ms);
  const std::vector<SerialId> held = {Sn("SN1"), Sn("SN3")};
  // The live writer is refused to others. On this PC its process is there,
  // however long it is silent: not gone, so not in doubt. Another PC, which
  // cannot look, takes silence past the take-over time for gone: in doubt,
  // never taken.
  EXPECT_EQ(Answers(*patient, held),
            (std::vector<std::string>{"SN1 in-doubt bench-1", "SN3 held bench-2"}));
  EXPECT_EQ(Answers(*hasty, held),
            (std::vector<std::string>{"SN1 in-doubt bench-1", "SN3 held bench-2"}));
  EXPECT_EQ(Answers(*elsewhere, held),
            (std::vector<std::string>{"SN1 in-doubt bench-1", "SN3 in-doubt bench-2"}));
  EXPECT_EQ(Refusals(*patient, {"SN1", "SN3"}),
            (std::vector<std::string>{"SN1 in-doubt bench-1", "SN3 held bench-2"}));

  const auto claims = patient->Claims();
  ASSERT_TRUE(claims.has_value());
  std::vector<std::string> listed;
  for (const ClaimEntry& claim : *claims) {
    listed.push_back(claim.serial.text + " " + claim.bench + (claim.writing ? " writing" : "") +
                     (claim.inDoubt ? " in-doubt" : ""));
  }
  EXPECT_EQ(listed,
            (std::vector<std::string>{"SN1 bench-1 writing in-doubt", "SN3 bench-2 writing"}));
  // Nor does a release by its own program free it: only a row.
  EXPECT_TRUE(live->Release(Sn("SN3").key));
  EXPECT_EQ(Answers(*patient, {Sn("SN3")}), std::vector<std::string>{"SN3 held bench-2"});

  // The operator has looked at the module: by its text, or by its key.
  EXPECT_EQ(Freed(patient->ReleaseOnOperatorsWord("SN1", "")), 1);
  // A live holder is named, and freed only when the operator confirms it.
  const auto refused = patient->ReleaseOnOperatorsWord("key:" + Sn("SN3").key, "");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->outcome, ReleaseOutcome::HolderAlive);
  EXPECT_EQ(refused->claim.bench, "bench-2");
  EXPECT_EQ(Freed(patient->ReleaseOnOperatorsWord(Sn("SN3").key, "bench-2:1")), 0);
  EXPECT_EQ(
      Freed(patient->ReleaseOnOperatorsWord(Sn("SN3").key, HolderConfirmation(refused->claim))), 1);
  EXPECT_EQ(Freed(patient->ReleaseOnOperatorsWord("SN1", "")), 0);
  EXPECT_EQ(Answers(*patient, held), (std::vector<std::string>{"SN1 claimed ", "SN3 claimed "}));
}

TEST_P(ClaimTest, AClonedPcWaitsTheTakeOverTimeForTheLiveClaimsOfTheOriginal) {
  // Same disk image: the machine id and the bench's name are the same, the
  // boot differs. Neither can tell whether a program of the other ended.
  const ClaimPolicy original{.bench = "bench-1", .machine = MachineIdentity{"image", "boot-a"}};
  ClaimPolicy clone{.bench = "bench-1", .machine = MachineIdentity{"image", "boot-b"}};
  const auto first = record.opener()(original);
  ASSERT_EQ(first->Claim(Sn("SN1")).outcome, ClaimOutcome::Claimed);

  const auto second = record.opener()(clone);
  EXPECT_EQ(second->ReleaseOwnStaleClaims(), 0);
  EXPECT_EQ(Answers(*second, {Sn("SN1")}), std::vector<std::string>{"SN1 held bench-1"});
  clone.takeOverAfter = 50ms;
  const auto later = record.opener()(clone);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Answers(*later, {Sn("SN1")}), std::vector<std::string>{"SN1 claimed bench-1"});
}

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "SQLite" : "PostgreSQL";
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ClaimTest, ::testing::Values(Backend::Sqlite), BackendName);
INSTANTIATE_TEST_SUITE_P(Postgres, ClaimTest, ::testing::Values(Backend::Postgres), BackendName);

}  // namespace
}  // namespace tavrel::testing
