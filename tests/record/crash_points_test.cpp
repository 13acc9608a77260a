#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "record/RecordBackends.h"
#include "support/Serials.h"

// No serial number goes into two modules, whatever happens to the benches
// of a line between their claims and their rows: killed, started again,
// stalled, or a PC cloned with its disk. Each bench is a process of its own
// that writes modules as the automatic mode does (a file per module stands
// in for its memory); the modules and the record are checked once all have
// ended.
namespace tavrel::testing {
namespace {

using namespace std::chrono_literals;

// The benches' take-over time: short, so that the cases that wait it out
// stay short.
constexpr std::chrono::milliseconds kTakeOver = 1s;
// A wait that begins after a claim was made: the claim is then older than
// the take-over time however loaded the machine, with a margin for records
// that keep its time in whole seconds.
constexpr std::chrono::milliseconds kPastTakeOver = 2s;
// A take-over time no bench of a case reaches, however loaded the machine,
// yet short enough that a record reading it in the wrong unit takes claims.
constexpr std::chrono::milliseconds kPatientTakeOver = 10s;

ClaimPolicy Quick(const std::string& bench) {
  return {.bench = bench, .takeOverAfter = kTakeOver};
}

// A bench that, once it goes on, takes no claim another bench made while it
// stalled, however long the machine makes it wait.
ClaimPolicy Patient(const std::string& bench) {
  return {.bench = bench, .takeOverAfter = kPatientTakeOver};
}

// A bench of another PC of the line: only time speaks for its claims there.
ClaimPolicy OnAnotherPc(const std::string& bench) {
  return {.bench = bench,
          .takeOverAfter = kTakeOver,
          .machine = MachineIdentity{"0badc0de0badc0de0badc0de0badc0de",
                                     "9c1e5a3e-another-pcs-boot-0000000000"}};
}

// The same bench on a clone of this PC: its host name, its bench name and
// its machine id, but a boot of its own.
ClaimPolicy OnAClone(std::chrono::milliseconds takeOverAfter) {
  return {.bench = "bench-1",
          .takeOverAfter = takeOverAfter,
          .machine = MachineIdentity{ThisMachine().machineId, "5e7c0de1-a-clones-boot-000000000"}};
}

BenchPlan Writes(const ClaimPolicy& policy) {
  return {.policy = policy, .writeModules = true};
}

BenchPlan HaltsAt(const ClaimPolicy& policy, BenchPoint point, BenchHalt halt, int claim = 1) {
  return {
      .policy = policy, .writeModules = true, .haltAt = point, .haltAtClaim = claim, .halt = halt};
}

// The answers a bench's claims of one serial number got, in order, as
// "outcome[ bench]".
std::vector<std::string> AnswersFor(const BenchReport& report, const std::string& serial) {
  std::vector<std::string> answers;
  for (const std::string& line : report.answers) {
    if (line.starts_with(serial + " ")) answers.push_back(line.substr(serial.size() + 1));
  }
  return answers;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : ", ") + part;
  return joined;
}

// One record and the benches of a line working on it, each process in a
// folder of its own.
class Line {
 public:
  explicit Line(Backend backend) : record_(backend) {}

  const FreshRecord& record() const { return record_; }

  BenchProcess& Start(const BenchPlan& plan, const std::vector<std::string>& serials) {
    const std::string name = std::to_string(benches_.size()) + "-" + plan.policy.bench;
    benches_.push_back(std::make_unique<BenchProcess>(record_.opener(), plan, serials,
                                                      record_.folder() / "benches" / name));
    return *benches_.back();
  }

  // The record as an inspector at this PC sees it, with this take-over time.
  std::unique_ptr<ProductionRecorder> Inspector(
      std::chrono::milliseconds takeOverAfter = std::chrono::minutes(10)) const {
    return record_.opener()({.bench = "inspector", .takeOverAfter = takeOverAfter});
  }

  // The promise, once every bench has ended: no serial number in two
  // modules (one written in part counts); every pass row's module holds its
  // serial number; every serial number written once, else held by a claim
  // the record lists as in doubt, so that none is lost for good unnoticed.
  void ExpectThePromise(const std::vector<std::string>& serials) const {
    std::map<std::string, std::vector<std::string>> modulesOf;
    for (const ModuleFile& module : ModulesUnder(record_.folder() / "benches")) {
      const std::string held = SerialHeld(module.bytes, serials);
      EXPECT_NE(held, "?") << module.path << " holds \"" << module.bytes << "\"";
      if (!held.empty()) modulesOf[held].push_back(module.path.string());
    }
    for (const auto& [serial, modules] : modulesOf) {
      EXPECT_EQ(modules.size(), 1u) << serial << " is in " << Joined(modules);
    }

    const std::unique_ptr<ProductionRecorder> inspector = Inspector();
    const auto rows = inspector->Rows();
    ASSERT_TRUE(rows.has_value()) << inspector->Problem();
    std::map<std::string, int> passes;
    for (const RecordRow& row : *rows) {
      if (!row.passed) continue;
      ++passes[row.module.serialNumber];
      EXPECT_EQ(ModuleBytes(row.module.codeFile), SerialBytes(row.module.serialNumber))
          << "the pass row of " << row.module.serialNumber << " by " << row.host
          << " names the module " << row.module.codeFile;
    }
    const auto claims = inspector->Claims();
    ASSERT_TRUE(claims.has_value()) << inspector->Problem();
    std::map<std::string, const ClaimEntry*> claimOf;
    for (const ClaimEntry& claim : *claims) claimOf[claim.serial.key] = &claim;

    for (const std::string& serial : serials) {
      const std::string modules = Joined(modulesOf[serial]);
      if (passes[serial] > 0) {
        EXPECT_EQ(passes[serial], 1) << serial << " passed more than once; modules: " << modules;
        continue;
      }
      const auto claim = claimOf.find(Sn(serial).key);
      if (claim == claimOf.end()) {
        ADD_FAILURE() << serial << " has no pass row and no claim; modules: " << modules;
        continue;
      }
      EXPECT_TRUE(claim->second->inDoubt)
          << serial << " has no pass row and its claim by " << claim->second->bench
          << " is not in doubt (writing: " << claim->second->writing
          << ", age: " << claim->second->ageSeconds << " s); modules: " << modules;
    }
  }

 private:
  FreshRecord record_;
  std::vector<std::unique_ptr<BenchProcess>> benches_;
};

template <typename Case>
class LineTest : public ::testing::TestWithParam<std::tuple<Backend, Case>> {
 protected:
  void SetUp() override {
    if (line.record().skip()) GTEST_SKIP() << line.record().problem();
    ASSERT_EQ(line.record().problem(), "");
  }

  const Case& which() const { return std::get<1>(this->GetParam()); }

  Line line{std::get<0>(this->GetParam())};
};

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<std::tuple<Backend, Case>>& info) {
  return std::get<1>(info.param).name;
}

// A bench killed at one step of a write, then started again on its PC or
// replaced by another bench once its claim is old enough.
enum class Then { Restart, TakeOver };

struct CrashCase {
  const char* name;
  BenchPoint killedAt;
  Then then;
  // How many of its own claims left behind the next bench frees at its start.
  int released;
  // What the next bench's claims of the killed bench's serial number answer.
  std::vector<std::string> nextSees;

  // Named in gtest's messages by its name alone.
  friend void PrintTo(const CrashCase& which, std::ostream* out) { *out << which.name; }
};

const CrashCase kCrashCases[] = {
    // Nothing written: the serial number is free again.
    {"AfterItsClaim_Restarted", BenchPoint::Claimed, Then::Restart, 1, {"claimed"}},
    {"AfterItsClaim_TakenOver", BenchPoint::Claimed, Then::TakeOver, 0, {"claimed bench-1"}},
    // The module may hold it: in doubt, whoever asks and however late.
    {"AfterBeginWriting_Restarted", BenchPoint::BeganWriting, Then::Restart, 0, {"doubt bench-1"}},
    {"AfterBeginWriting_TakenOver", BenchPoint::BeganWriting, Then::TakeOver, 0, {"doubt bench-1"}},
    {"MidWrite_Restarted", BenchPoint::MidWrite, Then::Restart, 0, {"doubt bench-1"}},
    {"MidWrite_TakenOver", BenchPoint::MidWrite, Then::TakeOver, 0, {"doubt bench-1"}},
    {"AfterReadBack_Restarted", BenchPoint::ReadBack, Then::Restart, 0, {"doubt bench-1"}},
    {"AfterReadBack_TakenOver", BenchPoint::ReadBack, Then::TakeOver, 0, {"doubt bench-1"}},
    // The row says it all.
    {"AfterItsRow_Restarted", BenchPoint::Recorded, Then::Restart, 0, {"written bench-1"}},
    {"AfterItsRow_TakenOver", BenchPoint::Recorded, Then::TakeOver, 0, {"written bench-1"}},
};

using CrashPointTest = LineTest<CrashCase>;

TEST_P(CrashPointTest, ABenchKilledAtAnyStepOfAWriteLeavesEachSerialNumberInOneModuleAtMost) {
  const std::vector<std::string> serials = SerialList(6);
  const std::string& killed = serials[2];
  BenchProcess& first =
      line.Start(HaltsAt(Quick("bench-1"), which().killedAt, BenchHalt::Kill, 3), serials);
  ASSERT_EQ(first.Wait(), 128 + SIGKILL);

  ClaimPolicy next = Quick("bench-1");
  if (which().then == Then::TakeOver) {
    std::this_thread::sleep_for(kPastTakeOver);
    next = OnAnotherPc("bench-2");
  }
  BenchProcess& successor = line.Start(Writes(next), serials);
  ASSERT_EQ(successor.Wait(), 0);
  const BenchReport report = successor.Report();
  EXPECT_EQ(report.released, which().released);
  EXPECT_EQ(AnswersFor(report, killed), which().nextSees);
  line.ExpectThePromise(serials);
}

// A bench of a cloned PC (same bench name, same machine id, another boot)
// cannot see whether the first one's program runs: however it ended, its
// claim is taken by time alone, and once its writing began by nobody.
struct CloneCase {
  const char* name;
  BenchPoint firstHaltsAt;
  bool firstKilled;  // else stalled, and let go on at the end
  std::vector<std::string> cloneSeesOnceOld;
  std::vector<std::string> firstGoesOnWith;  // what the first one's BeginWriting refused, then
                                             // what became of its pass row

  // Named in gtest's messages by its name alone.
  friend void PrintTo(const CloneCase& which, std::ostream* out) { *out << which.name; }
};

const CloneCase kCloneCases[] = {
    {"ClaimOfAKilledBench", BenchPoint::Claimed, true, {"claimed bench-1"}, {}},
    // The clone took it and passed it: the first is told who wrote it.
    {"ClaimOfAStalledBench",
     BenchPoint::Claimed,
     false,
     {"claimed bench-1"},
     {"SN0001 written bench-1"}},
    {"WriteOfAKilledBench", BenchPoint::MidWrite, true, {"doubt bench-1"}, {}},
    {"WriteOfAStalledBench", BenchPoint::MidWrite, false, {"doubt bench-1"}, {"SN0001 stored"}},
};

using ClonedPcTest = LineTest<CloneCase>;

TEST_P(ClonedPcTest, AClaimOfTheSameBenchOnAClonedPcIsTakenByTimeAloneAndNeverOnceWritingBegan) {
  const std::vector<std::string> serials = SerialList(3);
  BenchProcess& first =
      line.Start(HaltsAt(Quick("bench-1"), which().firstHaltsAt, BenchHalt::Stall), serials);
  ASSERT_TRUE(first.WaitUntilStalled());
  if (which().firstKilled) first.Kill();

  // Started at once, it frees none of the first one's claims as its own
  // and passes over the claimed serial number.
  BenchProcess& patient = line.Start(Writes(OnAClone(kPatientTakeOver)), serials);
  ASSERT_EQ(patient.Wait(), 0);
  EXPECT_EQ(patient.Report().released, 0);
  EXPECT_EQ(AnswersFor(patient.Report(), serials[0]), std::vector<std::string>{"held bench-1"});

  std::this_thread::sleep_for(kPastTakeOver);
  BenchProcess& late = line.Start(Writes(OnAClone(kTakeOver)), serials);
  ASSERT_EQ(late.Wait(), 0);
  EXPECT_EQ(late.Report().released, 0);
  EXPECT_EQ(AnswersFor(late.Report(), serials[0]), which().cloneSeesOnceOld);

  if (!which().firstKilled) {
    first.Resume();
    ASSERT_EQ(first.Wait(), 0);
    const BenchReport report = first.Report();
    std::vector<std::string> wentOn = report.refused;
    wentOn.insert(wentOn.end(), report.rows.begin(), report.rows.end());
    EXPECT_EQ(wentOn, which().firstGoesOnWith);
  }
  line.ExpectThePromise(serials);
}

// A bench stalled past the take-over time (a frozen PC, a debugger): the
// serial number it claimed goes to another bench while its writing has not
// begun, and then the stalled one writes nothing; once its writing began,
// nobody takes it, and the stalled one finishes it.
struct StallCase {
  const char* name;
  BenchPoint stalledAt;
  bool takerStallsHoldingIt;  // the taker stalls at the claim it took, while the first goes on
  std::vector<std::string> takerSees;
  std::vector<std::string> stalledRefused;  // what its BeginWriting answered
  std::vector<std::string> stalledRows;     // what became of its pass rows

  // Named in gtest's messages by its name alone.
  friend void PrintTo(const StallCase& which, std::ostream* out) { *out << which.name; }
};

const StallCase kStallCases[] = {
    // Taken and written meanwhile: the claim is gone when the stalled bench
    // begins writing.
    {"AfterItsClaim_TakenAndWritten",
     BenchPoint::Claimed,
     false,
     {"claimed bench-1"},
     {"SN0001 written bench-2"},
     {}},
    // Taken, the taker not yet writing: its claim stands.
    {"AfterItsClaim_TakenAndHeld",
     BenchPoint::Claimed,
     true,
     {"claimed bench-1"},
     {"SN0001 held bench-2"},
     {"SN0002 stored", "SN0003 stored"}},
    // Stopped with its writing begun, on this PC: its process is still
    // there, so its writer is not gone and the claim is not in doubt,
    // however long it is silent.
    {"AfterBeginWriting", BenchPoint::BeganWriting, false, {"held bench-1"}, {}, {"SN0001 stored"}},
    {"MidWrite", BenchPoint::MidWrite, false, {"held bench-1"}, {}, {"SN0001 stored"}},
};

using StalledBenchTest = LineTest<StallCase>;

TEST_P(StalledBenchTest, AStalledBenchWritesOnlyWhatNobodyTookFromIt) {
  const std::vector<std::string> serials = SerialList(3);
  BenchProcess& stalled =
      line.Start(HaltsAt(Patient("bench-1"), which().stalledAt, BenchHalt::Stall), serials);
  ASSERT_TRUE(stalled.WaitUntilStalled());
  std::this_thread::sleep_for(kPastTakeOver);

  const bool writing = which().stalledAt != BenchPoint::Claimed;
  if (writing) {
    // Silent past the take-over time with its writing begun, but its
    // process is there: being written, not in doubt, as the operator sees it.
    const auto claims = line.Inspector(kTakeOver)->Claims();
    ASSERT_TRUE(claims.has_value());
    ASSERT_EQ(claims->size(), 1u);
    EXPECT_EQ(claims->front().serial.key, Sn(serials[0]).key);
    EXPECT_EQ(claims->front().bench, "bench-1");
    EXPECT_TRUE(claims->front().writing);
    EXPECT_FALSE(claims->front().inDoubt);
  }

  BenchProcess& taker =
      which().takerStallsHoldingIt
          ? line.Start(HaltsAt(Quick("bench-2"), BenchPoint::Claimed, BenchHalt::Stall), serials)
          : line.Start(Writes(Quick("bench-2")), serials);
  if (which().takerStallsHoldingIt) {
    ASSERT_TRUE(taker.WaitUntilStalled());
  } else {
    ASSERT_EQ(taker.Wait(), 0);
  }

  stalled.Resume();
  ASSERT_EQ(stalled.Wait(), 0);
  if (which().takerStallsHoldingIt) {
    taker.Resume();
    ASSERT_EQ(taker.Wait(), 0);
  }
  EXPECT_EQ(AnswersFor(taker.Report(), serials[0]), which().takerSees);
  const BenchReport report = stalled.Report();
  EXPECT_EQ(report.refused, which().stalledRefused);
  EXPECT_EQ(report.rows, which().stalledRows);
  if (!writing) {
    // Not one byte of the serial number it lost went into a module of its.
    for (const ModuleFile& module : ModulesUnder(stalled.folder())) {
      EXPECT_NE(SerialHeld(module.bytes, serials), serials[0]) << module.path;
    }
  }
  line.ExpectThePromise(serials);
}

// The seed of a run of random kills: TAVREL_CRASH_SEED replays one.
unsigned RandomSeed() {
  if (const char* seed = std::getenv("TAVREL_CRASH_SEED")) {
    return static_cast<unsigned>(std::strtoul(seed, nullptr, 10));
  }
  return std::random_device()();
}

class RandomKillsTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (line.record().skip()) GTEST_SKIP() << line.record().problem();
    ASSERT_EQ(line.record().problem(), "");
  }

  Line line{GetParam()};
};

TEST_P(RandomKillsTest, FourBenchesKilledAtRandomAndStartedAgainWriteEachSerialNumberOnce) {
  const unsigned seed = RandomSeed();
  SCOPED_TRACE("TAVREL_CRASH_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  const std::vector<std::string> serials = SerialList(300);
  std::vector<BenchPlan> plans;
  std::vector<BenchProcess*> running;
  for (int i = 1; i <= 4; ++i) {
    plans.push_back(Writes({.bench = "bench-" + std::to_string(i)}));
    plans.back().writeTime = 10ms;
    running.push_back(&line.Start(plans.back(), serials));
  }
  std::uniform_int_distribution<int> pause(5, 60);
  int kills = 0;
  while (kills < 16) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    std::vector<std::size_t> going;
    for (std::size_t bench = 0; bench < running.size(); ++bench) {
      if (!running[bench]->Ended()) going.push_back(bench);
    }
    if (going.empty()) break;
    const std::size_t bench =
        going[std::uniform_int_distribution<std::size_t>(0, going.size() - 1)(random)];
    running[bench]->Kill();
    ++kills;
    running[bench] = &line.Start(plans[bench], serials);
  }
  SCOPED_TRACE(std::to_string(kills) + " benches killed");
  for (BenchProcess* bench : running) EXPECT_EQ(bench->Wait(), 0);
  line.ExpectThePromise(serials);
}

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "SQLite" : "PostgreSQL";
}

template <typename Case>
auto OnBoth(Backend backend, const Case& cases) {
  return ::testing::Combine(::testing::Values(backend), ::testing::ValuesIn(cases));
}

INSTANTIATE_TEST_SUITE_P(Sqlite, CrashPointTest, OnBoth(Backend::Sqlite, kCrashCases),
                         CaseName<CrashCase>);
INSTANTIATE_TEST_SUITE_P(Postgres, CrashPointTest, OnBoth(Backend::Postgres, kCrashCases),
                         CaseName<CrashCase>);
INSTANTIATE_TEST_SUITE_P(Sqlite, ClonedPcTest, OnBoth(Backend::Sqlite, kCloneCases),
                         CaseName<CloneCase>);
INSTANTIATE_TEST_SUITE_P(Postgres, ClonedPcTest, OnBoth(Backend::Postgres, kCloneCases),
                         CaseName<CloneCase>);
INSTANTIATE_TEST_SUITE_P(Sqlite, StalledBenchTest, OnBoth(Backend::Sqlite, kStallCases),
                         CaseName<StallCase>);
INSTANTIATE_TEST_SUITE_P(Postgres, StalledBenchTest, OnBoth(Backend::Postgres, kStallCases),
                         CaseName<StallCase>);
INSTANTIATE_TEST_SUITE_P(Sqlite, RandomKillsTest, ::testing::Values(Backend::Sqlite), BackendName);
INSTANTIATE_TEST_SUITE_P(Postgres, RandomKillsTest, ::testing::Values(Backend::Postgres),
                         BackendName);

}  // namespace
}  // namespace tavrel::testing
