#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AutoJob.h"
#include "app/AppConfig.h"
#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "link/ProgrammerLink.h"
#include "memory/ModuleType.h"
#include "operations/AutoWriteTable.h"
#include "platform/sim/SimulatedBoard.h"
#include "platform/sim/SimulatedModule.h"
#include "support/CodeFiles.h"
#include "support/DialogFixture.h"
#include "support/FakeClock.h"
#include "support/FakeLauncher.h"
#include "support/FakeWindow.h"

// The automatic job at the default settings (InitTime 300 ms, SaveTime
// 100 ms, 8-byte chunks), each USB transfer taking 1 ms, against the least
// the simulated module's memory lets it cost.
//
// BM_FastWrite, a memory that refuses every transaction while its write cycle
// runs (as EEPROMs do), for 5 and 10 ms cycles. Counters: "floor_ms", the
// least any program could take on this module; "fixed_ms", the job with the
// fixed SaveTime pause after each write; "fast_ms", the job with fast writing
// (the installed configuration); "fast/floor" and "fixed/fast". The cases:
// SFP 512, XFP 256, QSFP 256 and CMIS page 00h on a module ready at once; a
// CMIS module whose password entry reads back as zeros; an SFP module that
// is ready 120 ms after insertion ("ready_after_ms").
//
// The floor comes from the module's timing model, not from our steps: the
// time until the module is ready (none, or its ready-after time: InitTime is
// only the bound of a wait the module may not need); the password, one
// transaction; per page of the memory written max(write cycle, the two
// transfers of its write); one read of every written byte in reads of 59
// bytes, the most a transaction carries; a page select with its confirming
// read for each upper page written that the module does not map from
// power-up (each page written and read while it is mapped).
//
// Goals: fast/floor <= 1.1 on 5 and 10 ms cycles.
//
// BM_BusyBehaviour: the same jobs on a 5 ms cycle for each way a memory
// answers while busy. Counters "fixed_ms", "fast_ms", "fast/fixed" and
// whether each passed. Goal: fast passes wherever fixed passes, with
// fast/fixed <= 1.

namespace tavrel::testing {
namespace {

using WhileBusy = sim::WriteTiming::WhileBusy;

constexpr int kTransferLatencyMs = 1;
constexpr int kPageWriteBytes = 8;
// The page a paged module maps into its upper half when it powers up.
constexpr std::uint8_t kPowerUpPage = 0;

constexpr JobCase kJobs[] = {
    {"Sfp512", 512, "SFP", sim::ModuleFamily::Sfp},
    {"Xfp256", 256, "XFP", sim::ModuleFamily::Xfp},
    {"Qsfp256", 256, "QSFP", sim::ModuleFamily::Qsfp},
    {"Cmis256", 256, "QSFP-DD", sim::ModuleFamily::QsfpDd},
};
constexpr const JobCase& kSfp512 = kJobs[0];
constexpr const JobCase& kCmis256 = kJobs[3];

// How the module in the socket behaves besides its write cycle.
struct ModuleSetup {
  // A locked module whose password entry reads back as zeros.
  bool passwordReadsZero = false;
  int readyAfterMs = 0;
};
constexpr std::array<std::uint8_t, 4> kPassword = {0x12, 0x34, 0x56, 0x78};
const std::map<sim::ModuleFamily, std::uint8_t> kIdentifiers = {{sim::ModuleFamily::Sfp, 0x03},
                                                                {sim::ModuleFamily::Xfp, 0x06},
                                                                {sim::ModuleFamily::Qsfp, 0x0D},
                                                                {sim::ModuleFamily::QsfpDd, 0x18}};

constexpr int kWriteCyclesMs[] = {5, 10};

struct BusyBehaviour {
  const char* name;
  WhileBusy whileBusy;
};
constexpr BusyBehaviour kBusyBehaviours[] = {
    {"RefusesAll", WhileBusy::Nack},
    {"DropsWrites", WhileBusy::DropWrites},
    {"RefusesWrites", WhileBusy::NackWrites},
};

// The main dialog at its default settings with a folder of code files
// loaded and a module whose memory has the given write cycle in the socket.
class JobRig {
 public:
  JobRig(const JobCase& job, int writeCycleMs, WhileBusy whileBusy, bool fast,
         ModuleSetup setup = {}) {
    window.SetEventSink(&dialog);
    dialog.OnInitDialog();
    loaded = LoadJobFolder(window, dialog, snFolder, job);
    dialog.writeCyclePolling = fast;
    dialog.settings.passwordBytes = {"12", "34", "56", "78"};
    board.SetTransferLatencyMs(kTransferLatencyMs);
    sim::SimulatedModule module(job.family);
    module.SetWriteTiming(
        {.writeCycleMs = writeCycleMs, .whileBusy = whileBusy, .pageWriteBytes = kPageWriteBytes});
    if (setup.passwordReadsZero) {
      module.SetWritePassword(kPassword);
      module.SetPasswordReadsZero(true);
    }
    module.SetReadyAfterMs(setup.readyAfterMs);
    // The module holds its identifier (as a module written before does): an
    // SFP or XFP module says it is ready by it.
    module.Poke(kDeviceA0, 0, kIdentifiers.at(job.family));
    // Inserted last: the job starts as the module powers up.
    board.InsertModule(std::move(module));
    board.ClearRecords();
  }
  ~JobRig() { window.SetEventSink(nullptr); }
  JobRig(const JobRig&) = delete;
  JobRig& operator=(const JobRig&) = delete;

  // The job's time on the board's clock; negative when it fails.
  double RunMs() {
    const std::int64_t start = clock.NowMs();
    if (!loaded || !dialog.RunAutoWriteJob()) return -1;
    return static_cast<double>(clock.NowMs() - start);
  }

  FakeClock clock;
  sim::SimulatedBoard board{clock};
  FakeInstanceLock lock;
  AppConfig config;
  FakeLauncher launcher;
  FakeWindow window;
  CTavrelDlg dialog{DialogServices{window, board, clock, lock, config, &launcher}};
  TempFolder snFolder;
  bool loaded = false;
};

int CeilDiv(int a, int b) {
  return (a + b - 1) / b;
}

// The least the job can cost on the module, from what the job must leave in
// its memory and the module's timing.
double FloorMs(const JobCase& job, int writeCycleMs, int readyAfterMs = 0) {
  const int transaction = 2 * kTransferLatencyMs;
  const int perPage = std::max(writeCycleMs, transaction);
  double floor = readyAfterMs + transaction;  // the password
  std::set<std::uint8_t> selectedPages;
  const ImageSteps steps = LookUpImageSteps(job.imageBytes, job.moduleType, false);
  for (const WriteStep& step : steps.plan) {
    if (step.kind == WriteStep::Kind::WriteTable && step.target != kPowerUpPage) {
      selectedPages.insert(step.target);
    }
    if (step.kind != WriteStep::Kind::WriteBlock && step.kind != WriteStep::Kind::WriteTable) {
      continue;
    }
    // A0h blocks from offset 0, the A2h block and tables from 128: all of
    // them start on a page boundary.
    const int bytes = std::min(step.length, step.target == kDeviceA2 ? 128 : 256);
    floor += CeilDiv(bytes, kPageWriteBytes) * perPage;
    floor += CeilDiv(bytes, kMaxTransactionBytes) * transaction;
  }
  floor += static_cast<double>(selectedPages.size()) * 2 * transaction;
  return floor;
}

void BM_FastWrite(benchmark::State& state, const JobCase& job, int writeCycleMs,
                  ModuleSetup setup) {
  double fixedMs = 0;
  double fastMs = 0;
  for (auto _ : state) {
    JobRig fixed(job, writeCycleMs, WhileBusy::Nack, false, setup);
    fixedMs = fixed.RunMs();
    JobRig fast(job, writeCycleMs, WhileBusy::Nack, true, setup);
    fastMs = fast.RunMs();
    if (fixedMs < 0 || fastMs < 0) {
      state.SkipWithError((fixedMs < 0 ? fixed : fast).window.GetText(ids::kStatusLine).c_str());
      return;
    }
  }
  const double floorMs = FloorMs(job, writeCycleMs, setup.readyAfterMs);
  if (setup.readyAfterMs > 0) state.counters["ready_after_ms"] = setup.readyAfterMs;
  state.counters["floor_ms"] = floorMs;
  state.counters["fixed_ms"] = fixedMs;
  state.counters["fast_ms"] = fastMs;
  state.counters["fast/floor"] = fastMs / floorMs;
  state.counters["fixed/fast"] = fixedMs / fastMs;
}

void BM_BusyBehaviour(benchmark::State& state, const JobCase& job, WhileBusy whileBusy) {
  constexpr int kWriteCycleMs = 5;
  double fixedMs = 0;
  double fastMs = 0;
  for (auto _ : state) {
    JobRig fixed(job, kWriteCycleMs, whileBusy, false);
    fixedMs = fixed.RunMs();
    JobRig fast(job, kWriteCycleMs, whileBusy, true);
    fastMs = fast.RunMs();
  }
  state.counters["fixed_passes"] = fixedMs >= 0;
  state.counters["fast_passes"] = fastMs >= 0;
  if (fixedMs >= 0 && fastMs < 0) {
    state.SkipWithError("fails in fast mode, passes with the fixed pause");
    return;
  }
  state.counters["fixed_ms"] = fixedMs;
  state.counters["fast_ms"] = fastMs;
  if (fixedMs > 0 && fastMs > 0) state.counters["fast/fixed"] = fastMs / fixedMs;
}

[[maybe_unused]] const bool kRegistered = [] {
  for (const JobCase& job : kJobs) {
    for (const int cycleMs : kWriteCyclesMs) {
      const std::string name =
          std::string("BM_FastWrite/") + job.name + "/write_cycle_ms:" + std::to_string(cycleMs);
      benchmark::RegisterBenchmark(name.c_str(), BM_FastWrite, job, cycleMs, ModuleSetup{})
          ->Iterations(1);
    }
  }
  for (const int cycleMs : kWriteCyclesMs) {
    const std::string cycle = "/write_cycle_ms:" + std::to_string(cycleMs);
    benchmark::RegisterBenchmark(("BM_FastWrite/Cmis256PasswordReadsZero" + cycle).c_str(),
                                 BM_FastWrite, kCmis256, cycleMs,
                                 ModuleSetup{.passwordReadsZero = true})
        ->Iterations(1);
    benchmark::RegisterBenchmark(("BM_FastWrite/Sfp512ReadyAfter120" + cycle).c_str(), BM_FastWrite,
                                 kSfp512, cycleMs, ModuleSetup{.readyAfterMs = 120})
        ->Iterations(1);
  }
  for (const JobCase& job : kJobs) {
    for (const BusyBehaviour& busy : kBusyBehaviours) {
      const std::string name = std::string("BM_BusyBehaviour/") + job.name + "/" + busy.name;
      benchmark::RegisterBenchmark(name.c_str(), BM_BusyBehaviour, job, busy.whileBusy)
          ->Iterations(1);
    }
  }
  return true;
}();

}  // namespace
}  // namespace tavrel::testing
