#include "record/ClaimBench.h"
#include "support/Serials.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

namespace tavrel::testing {
namespace {

// A bench that cannot reach its record for this long gives up (exit 3)
// rather than hold the test run.
constexpr auto kPatience = std::chrono::seconds(60);
constexpr auto kRetryPause = std::chrono::milliseconds(5);

void Append(const std::filesystem::path& file, const std::string& line) {
  std::ofstream out(file, std::ios::app);
  out << line << '\n';
}

int RunBench(const RecordOpener& open, const BenchPlan& plan,
             const std::vector<std::string>& serials, const std::filesystem::path& folder,
             int holding) {
  const std::unique_ptr<ProductionRecorder> record = open(plan.policy);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  const auto waitAWhile = [&] {
    std::this_thread::sleep_for(kRetryPause);
    return std::chrono::steady_clock::now() < deadline;
  };
  std::optional<int> released;
  int unavailable = 0;
  while (!(released = record->ReleaseOwnStaleClaims())) {
    if (!waitAWhile()) return 3;
  }
  Append(folder / "released", std::to_string(*released));

  int claims = 0;
  int writes = 0;
  for (std::size_t next = 0; next < serials.size();) {
    const std::string& serial = serials[next];
    const ClaimResult claim = record->Claim(Sn(serial));
    if (claim.outcome == ClaimOutcome::Unavailable) {
      Append(folder / "unavailable", serial);
      ++unavailable;
      if (!waitAWhile()) return 3;
      continue;
    }
    if (claim.outcome != ClaimOutcome::Claimed) {
      ++next;
      continue;
    }
    if (!claim.bench.empty()) Append(folder / "taken", claim.bench);
    if (++claims == plan.holdAtClaim) {
      const char held = 'h';
      if (write(holding, &held, 1) != 1) return 4;
      waitAWhile();
      for (;;) ::pause();
    }
    std::this_thread::sleep_for(plan.writeTime);
    const WrittenModule module{"SFP", "/sn/" + serial + ".bin", serial, "PN-1"};
    if (plan.failEvery > 0 && ++writes % plan.failEvery == 0) {
      // The serial number stays at the head of the list: tried again.
      record->Add(module, false, "A0 码写失败!");
      continue;
    }
    Append(folder / "written", serial);
    // A row that cannot be stored now is stored before the next claim.
    record->Add(module, true, "");
    ++next;
  }
  Append(folder / "finished", "yes");
  return 0;
}

std::vector<std::string> Lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

BenchProcess::BenchProcess(const RecordOpener& open, const BenchPlan& plan,
                           const std::vector<std::string>& serials, std::filesystem::path folder)
    : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
  int pipe_ends[2] = {-1, -1};
  if (pipe(pipe_ends) != 0) return;
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    close(pipe_ends[0]);
    // _exit: the test program's own state (a server it started, gtest's
    // files) is not this bench's to tear down.
    _exit(RunBench(open, plan, serials, folder_, pipe_ends[1]));
  }
  close(pipe_ends[1]);
  holding_ = pipe_ends[0];
}

BenchProcess::~BenchProcess() {
  if (pid_ > 0) Kill();
  if (holding_ >= 0) close(holding_);
}

bool BenchProcess::WaitUntilHolding() {
  char held = 0;
  return read(holding_, &held, 1) == 1;
}

void BenchProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

int BenchProcess::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

BenchReport BenchProcess::Report() const {
  BenchReport report;
  report.written = Lines(folder_ / "written");
  report.unavailable = static_cast<int>(Lines(folder_ / "unavailable").size());
  const std::vector<std::string> released = Lines(folder_ / "released");
  if (!released.empty()) report.released = std::stoi(released.back());
  report.takenOver = Lines(folder_ / "taken");
  report.finished = !Lines(folder_ / "finished").empty();
  return report;
}

std::vector<std::string> SerialList(int count) {
  std::vector<std::string> serials;
  for (int i = 1; i <= count; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "SN%04d", i);
    serials.emplace_back(text);
  }
  return serials;
}

std::vector<int> TimesEachWritten(const std::vector<std::string>& serials,
                                  const std::vector<BenchReport>& reports) {
  std::map<std::string, int> times;
  for (const BenchReport& report : reports) {
    for (const std::string& serial : report.written) ++times[serial];
  }
  std::vector<int> each;
  for (const std::string& serial : serials) each.push_back(times[serial]);
  return each;
}

std::vector<int> PassRowsOfEach(const std::vector<std::string>& serials,
                                const std::vector<RecordRow>& rows) {
  std::map<std::string, int> passes;
  for (const RecordRow& row : rows) {
    if (row.passed) ++passes[row.module.serialNumber];
  }
  std::vector<int> each;
  for (const std::string& serial : serials) each.push_back(passes[serial]);
  return each;
}

}  // namespace tavrel::testing
