#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "app/ControlIds.h"
#include "platform/sim/DemoBench.h"
#include "support/CodeFiles.h"
#include "support/DialogFixture.h"

// The production loop as a bench runs it: the automatic mode writes one
// module after another while the board now and then misbehaves. Whatever
// happens, a module carries the OK mark exactly when it holds its code file,
// and the SN list moves on once per OK mark.
//
// TAVREL_SOAK_SEED=<number> reruns the soak with other faults, and
// TAVREL_SOAK_MODULES=<number> with another number of modules.

namespace tavrel::testing {
namespace {

using sim::FaultKind;

constexpr std::uint8_t kA0 = 0xA0;
constexpr std::uint8_t kA2 = 0xA2;
constexpr std::uint64_t kDefaultSeed = 20240613;
constexpr int kDefaultModules = 1000;
// How the bench writes: with the fixed pause after each write on modules
// that take writes at once, or with fast writing on modules whose memory is
// busy for 5 ms after each write, in each way a memory answers meanwhile. The
// polled job sends about three times the transactions (the writes sent again
// while the memory refuses them), so a third of the faults per transaction
// gives it as many faults per job.
struct SoakMode {
  bool polled;
  // Per mille of the transactions that get a fault.
  unsigned faultsPerMille;
  // Transactions planned ahead of each tick: more than a job and its probes.
  int plannedTransactions;
  sim::WriteTiming::WhileBusy whileBusy = sim::WriteTiming::WhileBusy::Nack;
  // Modules of the soak unless TAVREL_SOAK_MODULES says otherwise.
  int modules = kDefaultModules;
};
constexpr SoakMode kFixedPause{false, 20, 120};
constexpr SoakMode kPolled{true, 7, 400};
// Memories that answer reads while busy: the fast job meets them as polled
// as the one above, so fewer modules show what differs.
constexpr SoakMode kPolledDropsWrites{true, 7, 400, sim::WriteTiming::WhileBusy::DropWrites, 300};
constexpr SoakMode kPolledRefusesWrites{true, 7, 400, sim::WriteTiming::WhileBusy::NackWrites, 300};
// Ticks an operator waits for a mark before looking at the bench.
constexpr int kMaxTicksPerModule = 8;

std::uint64_t FromEnvironment(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

std::string SnName(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "SN%05d", index);
  return name;
}

struct SoakCounts {
  int okMarks = 0;
  int failMarks = 0;
  // Fail marks on modules that hold their file all the same: a fault hit the
  // read-back, so the write could not be proven.
  int unprovenButRight = 0;
  int faultsHit = 0;
  int operatorRestarts = 0;
};

class ProductionSoak : public DialogFixture {
 protected:
  ProductionSoak() : seed_(FromEnvironment("TAVREL_SOAK_SEED", kDefaultSeed)), random_(seed_) {}

  // One code file per module and one more, so that the list never reaches
  // its end; one high part for every module's A2h.
  void PrepareBench(const SoakMode& mode) {
    mode_ = mode;
    modules_ = static_cast<int>(FromEnvironment("TAVREL_SOAK_MODULES", mode.modules));
    dialog.writeCyclePolling = mode.polled;
    if (mode.polled) board.SetTransferLatencyMs(sim::kDemoTransferLatencyMs);
    for (int i = 0; i <= modules_; ++i) {
      CodeFileIdentity identity;
      identity.serialNumber = SnName(i);
      files_.push_back(MakeCodeFile(256, identity));
      snFolder_.Write(SnName(i) + ".bin", files_.back());
    }
    highPart_.assign(128, 0x5A);
    highFolder_.Write("high.bin", highPart_);

    board.InsertModule(sim::SimulatedModule());
    window.openAnswers.push_back(FileChoice{snFolder_.File(SnName(0) + ".bin"), 0});
    window.Click(ids::kLoadA0File);
    ASSERT_EQ(window.ComboCount(ids::kSnList), modules_ + 1);
    window.Click(ids::kWriteOther);
    window.openAnswers.push_back(FileChoice{highFolder_.File("high.bin"), 0});
    window.Click(ids::kImportFile);
    ASSERT_EQ(window.GetText(ids::kWriteAddress), "A2High");
    board.PullModule();
    window.Click(ids::kAutoWrite);
    ASSERT_TRUE(window.TimerRunning(ids::kAutoWriteTimer));
  }

  sim::FaultRule RandomFault(int atRequest) {
    static constexpr FaultKind kKinds[] = {
        FaultKind::NoReply,           FaultKind::BadStatus,     FaultKind::ShortReply,
        FaultKind::WriteNotTaken,     FaultKind::ModulePulled,  FaultKind::UnplugBeforeRequest,
        FaultKind::UnplugBeforeReply, FaultKind::WriteTimesOut, FaultKind::RepliesOneBehind,
        FaultKind::ModuleSwapped};
    static constexpr std::uint8_t kBadStatus[][2] = {{1, 0}, {0, 1}, {0, 0}, {2, 1}};
    sim::FaultRule rule{.kind = kKinds[random_() % std::size(kKinds)], .atRequest = atRequest};
    const auto& status = kBadStatus[random_() % std::size(kBadStatus)];
    rule.badStatus2 = status[0];
    rule.badStatus3 = status[1];
    // Another module in the socket: a blank one, or one locked with a
    // password the settings do not send.
    const bool locked = random_() % 2 == 0;
    rule.replacement = [locked] {
      sim::SimulatedModule module;
      if (locked) module.SetWritePassword({0x5A, 0xA5, 0x5A, 0xA5});
      return module;
    };
    return rule;
  }

  // Faults for the transactions of the next tick; the number of them that
  // the tick reached comes back from FaultsHit.
  void PlanFaults() {
    board.ClearFaults();
    planned_.clear();
    const int next = board.requestCount() + 1;
    for (int request = next; request < next + mode_.plannedTransactions; ++request) {
      if (random_() % 1000 >= mode_.faultsPerMille) continue;
      planned_.push_back(request);
      board.InjectFault(RandomFault(request));
    }
  }

  int FaultsHit() const {
    return static_cast<int>(std::count_if(planned_.begin(), planned_.end(), [this](int request) {
      return request <= board.requestCount();
    }));
  }

  // A module as it comes to the bench.
  sim::SimulatedModule NewModule() const {
    sim::SimulatedModule module;
    if (!mode_.polled) return module;
    sim::WriteTiming timing = sim::RealModuleWriteTiming();
    timing.whileBusy = mode_.whileBusy;
    module.SetWriteTiming(timing);
    return module;
  }

  bool Marked() const { return window.IsVisible(ids::kOkMark) || window.IsVisible(ids::kFailMark); }

  // What the operator does when no mark comes: plug the board back in and
  // restart the mode, or put back a module that fell out.
  void LookAtTheBench(SoakCounts& counts) {
    if (board.Enumerate()->empty()) {
      board.PlugIn();
      window.Click(ids::kAutoWrite);
      window.Click(ids::kAutoWrite);
      ++counts.operatorRestarts;
    }
    if (!board.moduleInserted()) board.InsertModule(*board.pulledModule());
  }

  bool HoldsItsFiles(const sim::SimulatedModule& module, const std::vector<std::uint8_t>& file) {
    const auto a0 = module.Snapshot(kA0);
    const sim::HalfPage a2High = module.UpperCopy(kA2, 0);
    return std::equal(a0.begin(), a0.end(), file.begin()) &&
           std::equal(a2High.begin(), a2High.end(), highPart_.begin());
  }

  // The soak: every module written, faults and all, and what was shown
  // checked against what the module holds.
  void Soak();

  SoakMode mode_ = kFixedPause;
  const std::uint64_t seed_;
  int modules_ = kDefaultModules;
  std::mt19937_64 random_;
  TempFolder snFolder_;
  TempFolder highFolder_;
  std::vector<std::vector<std::uint8_t>> files_;
  std::vector<std::uint8_t> highPart_;
  std::vector<int> planned_;
};

void ProductionSoak::Soak() {
  SoakCounts counts;
  for (int module = 0; module < modules_; ++module) {
    SCOPED_TRACE("module " + std::to_string(module) + ", seed " + std::to_string(seed_));
    const int entry = window.ComboSelectedIndex(ids::kSnList);
    ASSERT_EQ(entry, counts.okMarks) << "the SN list moves on once per OK mark";
    board.InsertModule(NewModule());

    int faultsInJobTick = 0;
    for (int tick = 0; tick < kMaxTicksPerModule && !Marked(); ++tick) {
      if (tick > 0) LookAtTheBench(counts);
      PlanFaults();
      window.FireTimer(ids::kAutoWriteTimer);
      faultsInJobTick = FaultsHit();
      counts.faultsHit += faultsInJobTick;
    }
    ASSERT_TRUE(Marked()) << "no mark after " << kMaxTicksPerModule << " ticks";

    const sim::SimulatedModule& written =
        board.moduleInserted() ? board.module() : *board.pulledModule();
    const bool right = HoldsItsFiles(written, files_[static_cast<std::size_t>(entry)]);
    if (window.IsVisible(ids::kOkMark)) {
      ++counts.okMarks;
      ASSERT_TRUE(right) << "OK mark on a module that does not hold its file";
    } else {
      ++counts.failMarks;
      if (right) ++counts.unprovenButRight;
      ASSERT_GT(faultsInJobTick, 0) << "fail mark without a fault";
    }

    // Out it comes, and the program sees it gone before the next one.
    board.ClearFaults();
    if (board.moduleInserted()) board.PullModule();
    window.FireTimer(ids::kAutoWriteTimer);
    ASSERT_FALSE(Marked());
  }
  EXPECT_EQ(window.ComboSelectedIndex(ids::kSnList), counts.okMarks);

  std::cout << (mode_.polled ? "Soak, polled, while busy " : "Soak: seed ")
            << (mode_.polled ? std::to_string(static_cast<int>(mode_.whileBusy)) + ": seed " : "")
            << seed_ << ", " << modules_ << " modules, " << counts.faultsHit
            << " faults hit: " << counts.okMarks << " OK, " << counts.failMarks << " fail ("
            << counts.unprovenButRight << " of them hold their file but could not be read back), "
            << counts.operatorRestarts << " restarts after the board was gone\n";
}

TEST_F(ProductionSoak, OkMarkExactlyWhenTheModuleHoldsItsFile) {
  PrepareBench(kFixedPause);
  Soak();
}

TEST_F(ProductionSoak, OkMarkExactlyWhenTheModuleHoldsItsFileWithPolledWrites) {
  PrepareBench(kPolled);
  Soak();
}

TEST_F(ProductionSoak, OkMarkExactlyWhenTheModuleHoldsItsFileWithPolledWritesDropped) {
  PrepareBench(kPolledDropsWrites);
  Soak();
}

TEST_F(ProductionSoak, OkMarkExactlyWhenTheModuleHoldsItsFileWithPolledWritesRefused) {
  PrepareBench(kPolledRefusesWrites);
  Soak();
}

}  // namespace
}  // namespace tavrel::testing
