#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "AutoJob.h"
#include "app/AppConfig.h"
#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "link/Clock.h"
#include "platform/sim/SimulatedBoard.h"
#include "platform/sim/SimulatedModule.h"
#include "support/CodeFiles.h"
#include "support/DialogFixture.h"
#include "support/FakeClock.h"
#include "support/FakeLauncher.h"
#include "support/FakeWindow.h"

// The automatic job's software overhead: how much longer the job takes on the
// real clock than the replay of its own steps in virtual time. The replay
// adds up InitTime, every pause of the write and verify steps and each
// transaction's round trip over the board; the same job is then timed on the
// real clock, where the board's transfers really take their latency. This is
// no floor of what the module needs (BM_FastWrite in write_cycle_bench.cpp
// takes that from the module's timing model): it shows only what our own
// code adds to the steps it chose. "software_overhead" is the median measured
// job over its replay, "best_overhead" the fastest one over it.
//
// BM_ReadBackShare shows what the read-back at the job's end adds to the
// replayed job at the default settings (InitTime 300 ms, SaveTime 100 ms,
// 8-byte chunks): "read_back_ms" of "replay_ms", as "read_back_%".

namespace tavrel::testing {
namespace {

// Short pauses, so that the job's own cost is not lost among long ones.
constexpr const char* kInitTimeMs = "2";
constexpr const char* kSaveTimeMs = "1";

constexpr JobCase kJobs[] = {
    {"Sfp256", 256, "SFP", sim::ModuleFamily::Sfp},
    {"Sfp384", 384, "SFP", sim::ModuleFamily::Sfp},
    {"Sfp512", 512, "SFP", sim::ModuleFamily::Sfp},
    {"Xfp256", 256, "XFP", sim::ModuleFamily::Xfp},
    {"Qsfp256", 256, "QSFP", sim::ModuleFamily::Qsfp},
};

constexpr int kLatenciesMs[] = {0, 2};

// Long enough for a median of several of the slowest jobs.
constexpr double kMinSecondsPerJob = 2.0;

// The main dialog on a fake window, its board and itself on the given clock,
// with a module in the socket and a folder of two code files loaded, as the
// operator leaves it before starting the automatic mode.
// A window that notes on the clock when the status line shows a text.
class StampingWindow final : public FakeWindow {
 public:
  void RepaintNow(int id) override {
    FakeWindow::RepaintNow(id);
    if (id == ids::kStatusLine && clock != nullptr) stamps[GetText(id)] = clock->NowMs();
  }
  Clock* clock = nullptr;
  std::map<std::string, std::int64_t> stamps;
};

enum class Pauses { Short, Default };

template <class JobClock, class Window = FakeWindow>
class JobRig {
 public:
  JobRig(const JobCase& job, int latencyMs, Pauses pauses = Pauses::Short) {
    window.SetEventSink(&dialog);
    dialog.OnInitDialog();
    if (pauses == Pauses::Short) {
      dialog.settings.initTime = kInitTimeMs;
      dialog.settings.saveTime = kSaveTimeMs;
    }
    board.InsertModule(sim::SimulatedModule(job.family));
    loaded = LoadJobFolder(window, dialog, snFolder, job);
    board.SetTransferLatencyMs(latencyMs);
  }
  ~JobRig() { window.SetEventSink(nullptr); }
  JobRig(const JobRig&) = delete;
  JobRig& operator=(const JobRig&) = delete;

  // Back to the first code file, so that no job meets the end of the list
  // (whose "complete" text adds a pause), and no record grows run after run.
  void PrepareNextJob() {
    window.ComboSelect(ids::kSnList, 0);
    dialog.SelectSnEntry();
    board.ClearRecords();
    window.repaints.clear();
  }

  JobClock clock;
  sim::SimulatedBoard board{clock};
  FakeInstanceLock lock;
  AppConfig config;
  FakeLauncher launcher;
  Window window;
  CTavrelDlg dialog{DialogServices{window, board, clock, lock, config, &launcher}};
  TempFolder snFolder;
  bool loaded = false;
};

// The job replayed in virtual time, in milliseconds, or a negative value when
// it fails.
double ReplayMs(const JobCase& job, int latencyMs) {
  JobRig<FakeClock> rig(job, latencyMs);
  rig.PrepareNextJob();
  const std::int64_t start = rig.clock.NowMs();
  if (!rig.loaded || !rig.dialog.RunAutoWriteJob()) return -1;
  return static_cast<double>(rig.clock.NowMs() - start);
}

void BM_AutoWriteJob(benchmark::State& state, const JobCase& job, int latencyMs) {
  const double replayMs = ReplayMs(job, latencyMs);
  JobRig<SteadyClock> rig(job, latencyMs);
  if (replayMs <= 0 || !rig.loaded) {
    state.SkipWithError("the job does not run");
    return;
  }
  std::vector<double> jobMs;
  for (auto _ : state) {
    rig.PrepareNextJob();
    const auto start = std::chrono::steady_clock::now();
    const bool written = rig.dialog.RunAutoWriteJob();
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    if (!written) {
      state.SkipWithError(rig.window.GetText(ids::kStatusLine).c_str());
      return;
    }
    state.SetIterationTime(elapsed.count() / 1000);
    jobMs.push_back(elapsed.count());
  }
  // The median job, because a job that another process kept off the CPU
  // for a few milliseconds says nothing of the job; the fastest job shows
  // what is left of the job's own cost on a busy machine.
  std::ranges::nth_element(jobMs, jobMs.begin() + jobMs.size() / 2);
  const double medianMs = jobMs[jobMs.size() / 2];
  const double bestMs = *std::ranges::min_element(jobMs);
  state.counters["replay_ms"] = replayMs;
  state.counters["software_overhead"] = medianMs / replayMs;
  state.counters["best_overhead"] = bestMs / replayMs;
}

// One job in virtual time at the default settings; the read-back is the
// time from its first status text to the job's success text.
void BM_ReadBackShare(benchmark::State& state, const JobCase& job, int latencyMs) {
  JobRig<FakeClock, StampingWindow> rig(job, latencyMs, Pauses::Default);
  rig.window.clock = &rig.clock;
  double replayMs = 0;
  double readBackMs = 0;
  for (auto _ : state) {
    rig.PrepareNextJob();
    rig.window.stamps.clear();
    const std::int64_t start = rig.clock.NowMs();
    if (!rig.loaded || !rig.dialog.RunAutoWriteJob()) {
      state.SkipWithError("the job does not run");
      return;
    }
    replayMs = static_cast<double>(rig.clock.NowMs() - start);
    // The success text ends in the job's time: the one stamp that starts so.
    const auto written = std::ranges::find_if(rig.window.stamps, [](const auto& stamp) {
      return stamp.first.starts_with("写 码 成 功!");
    });
    if (written == rig.window.stamps.end()) {
      state.SkipWithError("no success text");
      return;
    }
    readBackMs = static_cast<double>(written->second - rig.window.stamps.at("Reading back......"));
  }
  state.counters["replay_ms"] = replayMs;
  state.counters["read_back_ms"] = readBackMs;
  state.counters["read_back_%"] = 100 * readBackMs / replayMs;
}

[[maybe_unused]] const bool kRegistered = [] {
  for (const JobCase& job : kJobs) {
    for (const int latencyMs : kLatenciesMs) {
      const std::string name =
          std::string("BM_ReadBackShare/") + job.name + "/latency_ms:" + std::to_string(latencyMs);
      benchmark::RegisterBenchmark(name.c_str(), BM_ReadBackShare, job, latencyMs)->Iterations(1);
    }
  }
  for (const JobCase& job : kJobs) {
    for (const int latencyMs : kLatenciesMs) {
      const std::string name =
          std::string("BM_AutoWriteJob/") + job.name + "/latency_ms:" + std::to_string(latencyMs);
      benchmark::RegisterBenchmark(name.c_str(), BM_AutoWriteJob, job, latencyMs)
          ->UseManualTime()
          ->MinTime(kMinSecondsPerJob)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
}  // namespace tavrel::testing
