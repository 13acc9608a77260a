#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AutoJob.h"
#include "app/AppConfig.h"
#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "platform/sim/SimulatedBoard.h"
#include "platform/sim/SimulatedModule.h"
#include "support/CodeFiles.h"
#include "support/DialogFixture.h"
#include "support/FakeClock.h"
#include "support/FakeLauncher.h"
#include "support/FakeWindow.h"

// What the polled write mode saves: the automatic job at the default
// settings (InitTime 300 ms, SaveTime 100 ms, 8-byte chunks) on a memory that
// refuses every transaction while its write cycle runs, each USB transfer
// taking 1 ms, once with the fixed pause after each write and once polling
// the module instead. Both run in virtual time, on the board's clock.
//
// Counters: "fixed_ms" and "polled_ms", their ratio "fixed/polled", and
// "polled/limit": the polled job over the least it can cost, which is
// InitTime, both transfers of every transaction the job needs (those of the
// fixed-pause job, which sends no polls) and one write cycle per memory write
// (every write but the password and the page selects, which are registers).
//
// Goals: the 512-byte SFP job on a 5 ms write cycle takes no more than 1 s
// polled, at least 5 times less than with the fixed pause; every polled job
// stays within 1.3 times its limit.

namespace tavrel::testing {
namespace {

constexpr int kTransferLatencyMs = 1;
constexpr int kInitTimeMs = 300;

constexpr JobCase kJobs[] = {
    {"Sfp512", 512, "SFP", sim::ModuleFamily::Sfp},
    {"Xfp256", 256, "XFP", sim::ModuleFamily::Xfp},
    {"Qsfp256", 256, "QSFP", sim::ModuleFamily::Qsfp},
};

constexpr int kWriteCyclesMs[] = {5, 10};

// The main dialog at its default settings with a folder of code files
// loaded and a module whose memory has the given write cycle in the socket.
class JobRig {
 public:
  JobRig(const JobCase& job, int writeCycleMs, bool polled) {
    window.SetEventSink(&dialog);
    dialog.OnInitDialog();
    sim::SimulatedModule module(job.family);
    module.SetWriteTiming({.writeCycleMs = writeCycleMs,
                           .whileBusy = sim::WriteTiming::WhileBusy::Nack,
                           .pageWriteBytes = 8});
    board.InsertModule(std::move(module));
    loaded = LoadJobFolder(window, dialog, snFolder, job);
    dialog.writeCyclePolling = polled;
    board.SetTransferLatencyMs(kTransferLatencyMs);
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

bool WritesMemory(const Report& request) {
  const bool write = request[1] == 0xE5;
  const bool password = request[2] == 4 && request[4] == 123;
  const bool pageSelect = request[2] == 1 && request[4] == 127;
  return write && !password && !pageSelect;
}

// The least the job can cost, from the transactions of its fixed-pause run.
double LimitMs(const std::vector<Report>& fixedRequests, int writeCycleMs) {
  double limit = kInitTimeMs;
  for (const Report& request : fixedRequests) {
    limit += 2 * kTransferLatencyMs;
    if (WritesMemory(request)) limit += writeCycleMs;
  }
  return limit;
}

void BM_PolledWrite(benchmark::State& state, const JobCase& job, int writeCycleMs) {
  double fixedMs = 0;
  double polledMs = 0;
  double limitMs = 0;
  for (auto _ : state) {
    JobRig fixed(job, writeCycleMs, false);
    fixedMs = fixed.RunMs();
    limitMs = LimitMs(fixed.board.requests(), writeCycleMs);
    JobRig polled(job, writeCycleMs, true);
    polledMs = polled.RunMs();
    if (fixedMs < 0 || polledMs < 0) {
      state.SkipWithError("the job does not run");
      return;
    }
  }
  state.counters["fixed_ms"] = fixedMs;
  state.counters["polled_ms"] = polledMs;
  state.counters["fixed/polled"] = fixedMs / polledMs;
  state.counters["limit_ms"] = limitMs;
  state.counters["polled/limit"] = polledMs / limitMs;
}

[[maybe_unused]] const bool kRegistered = [] {
  for (const JobCase& job : kJobs) {
    for (const int cycleMs : kWriteCyclesMs) {
      const std::string name =
          std::string("BM_PolledWrite/") + job.name + "/write_cycle_ms:" + std::to_string(cycleMs);
      benchmark::RegisterBenchmark(name.c_str(), BM_PolledWrite, job, cycleMs)->Iterations(1);
    }
  }
  return true;
}();

}  // namespace
}  // namespace tavrel::testing
