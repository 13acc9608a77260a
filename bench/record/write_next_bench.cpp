// What one `tavrel-cli write --next FOLDER` costs as the folder fills up: a
// folder of 100 and one of 2000 code files, all but the last few of them
// written before, so that each call passes over nearly the whole folder
// before it writes. A script on a bench runs the command once per module,
// so a call must not grow with the folder, nor its JSON, which such scripts
// append to their logs.
//
//   tavrel_write_next_bench [CALLS]
//
// Each call writes on a simulated board (whose write takes no real time)
// into the board's own SQLite record, both on /dev/shm, the record put back
// before every call to "all but 5 written". A call is measured twice: as a
// script makes it, a tavrel-cli process; and inside this process, which
// leaves the command's own cost of listing the folder, finding its next free
// serial number, writing, claiming and recording. Prints the median per
// call, the JSON per call and the ratio of the large folder to the small
// one for both.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/cli/CliApp.h"
#include "platform/record/SqliteRecorder.h"
#include "support/CodeFiles.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kFreeFiles = 5;
constexpr int kSmallFolder = 100;
constexpr int kLargeFolder = 2000;
constexpr double kGoalRatio = 1.5;
constexpr std::size_t kGoalJsonBytes = 20 * 1024;

struct Figures {
  double medianMs = 0;
  std::size_t jsonBytes = 0;
  bool allWritten = true;
};

enum class Call { Process, InProcess };

// Where the folder and the record live: memory, when the machine has it, so
// that the disk's flushes do not drown the command's own cost.
fs::path WorkFolder(int files) {
  const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  return base /
         ("tavrel-write-next-bench-" + std::to_string(::getpid()) + "-" + std::to_string(files));
}

// tavrel-cli's record of a simulated board when nothing is configured:
// beside the module file.
fs::path RecordOf(const fs::path& work) {
  return work / "module.sim.record.db";
}

std::string SerialOf(int index) {
  char serial[16];
  std::snprintf(serial, sizeof serial, "SN%05d", index);
  return serial;
}

// The folder of `files` code files and a record holding a "pass" row for
// each but the last kFreeFiles, claimed and recorded as a bench records them.
bool MakeLot(const fs::path& work, int files) {
  fs::create_directories(work / "sn");
  for (int i = 1; i <= files; ++i) {
    tavrel::testing::WriteBytes(work / "sn" / (SerialOf(i) + ".bin"),
                                tavrel::testing::MakeCodeFile(256, {.serialNumber = SerialOf(i)}));
  }
  tavrel::SqliteRecorder record((work / "lot.db").string(),
                                tavrel::SqliteRecorder::Access::ReadWrite, {.bench = "bench-2"});
  for (int i = 1; i <= files - kFreeFiles; ++i) {
    const std::string serial = SerialOf(i);
    const std::string file = (work / "sn" / (serial + ".bin")).string();
    if (record.Claim(tavrel::SerialId{tavrel::SerialKeyOfText(serial), serial}).outcome !=
            tavrel::ClaimOutcome::Claimed ||
        record.Add({"SFP", file, serial, "SFP-10G-LR"}, true, "").outcome !=
            tavrel::RowOutcome::Stored) {
      std::fprintf(stderr, "cannot fill the record: %s\n", record.Problem().c_str());
      return false;
    }
  }
  return true;
}

// A tavrel-cli process, its standard output read through a pipe.
int RunProcess(const std::vector<std::string>& args, std::string& out) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(TAVREL_CLI_PATH, argv.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  std::array<char, 4096> buffer{};
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer.data(), buffer.size())) > 0;) {
    out.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One call, with nothing configured, as on a bench without a configuration
// file: its time and its standard output.
double CallOnce(const fs::path& work, Call call, std::string& out, int& code) {
  const std::vector<std::string> args = {
      "tavrel-cli",           "--board", "sim:" + (work / "module.sim").string(), "write", "--next",
      (work / "sn").string(), "--json"};
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream stdoutText;
  std::ostringstream stderrText;
  tavrel::cli::CliPlatform platform{
      .config = {}, .out = stdoutText, .err = stderrText, .openDevice = {}, .listBoards = {}};

  const auto start = Clock::now();
  if (call == Call::Process) {
    code = RunProcess(args, out);
  } else {
    code = tavrel::cli::RunCli(static_cast<int>(argv.size()), argv.data(), platform);
    out = stdoutText.str();
  }
  const std::chrono::duration<double, std::milli> spent = Clock::now() - start;
  return spent.count();
}

Figures Measure(int files, int calls, Call call) {
  const fs::path work = WorkFolder(files);
  Figures figures;
  if (!MakeLot(work, files)) {
    figures.allWritten = false;
    fs::remove_all(work);
    return figures;
  }
  std::vector<double> times;
  for (int i = 0; i < calls; ++i) {
    // Back to "all but kFreeFiles written", whatever the last call wrote.
    fs::copy_file(work / "lot.db", RecordOf(work), fs::copy_options::overwrite_existing);
    std::string out;
    int code = 0;
    times.push_back(CallOnce(work, call, out, code));
    figures.jsonBytes = std::max(figures.jsonBytes, out.size());
    if (code != 0) {
      std::fprintf(stderr, "%d files: exit %d: %s\n", files, code, out.c_str());
      figures.allWritten = false;
    }
  }
  std::sort(times.begin(), times.end());
  figures.medianMs = times[times.size() / 2];
  fs::remove_all(work);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  std::printf("write --next, all but %d files written, median of %d calls\n", kFreeFiles, calls);
  std::printf("%-20s %6s %10s %11s %7s\n", "call", "files", "ms/call", "JSON bytes", "ratio");
  bool met = true;
  for (const auto& [call, name] : {std::pair{Call::Process, "tavrel-cli process"},
                                   std::pair{Call::InProcess, "in this process"}}) {
    const Figures small = Measure(kSmallFolder, calls, call);
    const Figures large = Measure(kLargeFolder, calls, call);
    if (!small.allWritten || !large.allWritten) return 1;
    const double ratio = large.medianMs / small.medianMs;
    std::printf("%-20s %6d %10.2f %11zu\n", name, kSmallFolder, small.medianMs, small.jsonBytes);
    std::printf("%-20s %6d %10.2f %11zu %6.2fx\n", name, kLargeFolder, large.medianMs,
                large.jsonBytes, ratio);
    met =
        met && ratio <= kGoalRatio && std::max(small.jsonBytes, large.jsonBytes) <= kGoalJsonBytes;
  }
  std::printf("goal: %d files per call <= %.1f x %d files, JSON <= %zu bytes per call: %s\n",
              kLargeFolder, kGoalRatio, kSmallFolder, kGoalJsonBytes, met ? "met" : "NOT met");
  return met ? 0 : 1;
}
