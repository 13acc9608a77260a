// What the line's record costs each module: claiming the next free serial
// number of a shared list (with the serial numbers skipped on the way,
// written or held by other benches) and storing its "pass" row, on a
// PostgreSQL server of its own with the server's default durability, with 1
// and with 8 benches at once. The benches do nothing else between modules,
// the worst case for the server: a real module takes seconds to write.
//
//   tavrel_record_bench [--in-memory] [MODULES_PER_BENCH]
//
// --in-memory keeps the server's files on /dev/shm: what is left is the
// record's own cost, without the disk's flushes.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/record/PgRecorder.h"
#include "record/PgServer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Module {
  double milliseconds;
  int claims;  // claims made until one succeeded
};

// One bench: walks the list from its start as the automatic mode does and
// writes its figures, one module a line.
int RunBench(const std::string& connection, const std::string& bench, const std::string& prefix,
             int listLength, int modules, const std::filesystem::path& out) {
  tavrel::PgRecorder record(connection, {.bench = bench});
  if (!record.ReleaseOwnStaleClaims()) return 2;
  std::ofstream figures(out);
  int next = 0;
  for (int done = 0; done < modules && next < listLength; ++done) {
    const auto start = Clock::now();
    int claims = 0;
    std::string serial;
    for (; next < listLength; ++next) {
      serial = prefix + std::to_string(next);
      ++claims;
      const tavrel::ClaimResult claim =
          record.Claim(tavrel::SerialId{tavrel::SerialKeyOfText(serial), serial});
      if (claim.outcome == tavrel::ClaimOutcome::Unavailable) return 3;
      if (claim.outcome == tavrel::ClaimOutcome::Claimed) break;
    }
    if (next == listLength) break;
    if (record.Add({"SFP", "/sn/" + serial + ".bin", serial, "PN-1"}, true, "").outcome !=
        tavrel::RowOutcome::Stored)
      return 3;
    ++next;
    const std::chrono::duration<double, std::milli> spent = Clock::now() - start;
    figures << spent.count() << ' ' << claims << '\n';
  }
  return 0;
}

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[index];
}

bool Run(const std::string& connection, int benches, int modulesPerBench,
         const std::filesystem::path& folder) {
  const std::string prefix = "B" + std::to_string(benches) + "-SN";
  std::vector<pid_t> children;
  for (int i = 0; i < benches; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      _exit(RunBench(connection, "bench-" + std::to_string(i), prefix, benches * modulesPerBench,
                     modulesPerBench, folder / (prefix + std::to_string(i))));
    }
    children.push_back(child);
  }
  bool ok = true;
  for (const pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  if (!ok) {
    std::printf("%d benches: a bench could not reach the record\n", benches);
    return false;
  }
  std::vector<double> times;
  double claims = 0;
  for (int i = 0; i < benches; ++i) {
    std::ifstream figures(folder / (prefix + std::to_string(i)));
    Module module{};
    while (figures >> module.milliseconds >> module.claims) {
      times.push_back(module.milliseconds);
      claims += module.claims;
    }
  }
  std::printf("%7d %9zu %12.2f %9.2f %17.2f\n", benches, times.size(), Percentile(times, 0.5),
              Percentile(times, 0.99), claims / static_cast<double>(times.size()));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool inMemory = false;
  int modulesPerBench = 250;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--in-memory") {
      inMemory = true;
    } else {
      modulesPerBench = std::max(1, std::atoi(argv[i]));
    }
  }
  tavrel::testing::PgServer server(inMemory ? std::filesystem::path("/dev/shm")
                                            : std::filesystem::temp_directory_path());
  if (!server.Start({"max_connections=40"})) {
    std::fprintf(stderr, "%s\n", server.Problem().c_str());
    return 1;
  }
  const std::optional<std::string> connection = server.CreateDatabase("bench");
  if (!connection) {
    std::fprintf(stderr, "%s\n", server.Problem().c_str());
    return 1;
  }
  // The tables are made once, before the clocks run.
  { tavrel::PgRecorder(*connection).Rows(); }

  char folderName[] = "/tmp/tavrel-record-bench-XXXXXX";
  if (mkdtemp(folderName) == nullptr) return 1;
  const std::filesystem::path folder = folderName;
  std::printf(
      "claim + pass row per module, local PostgreSQL (default durability), "
      "data on %s, %d modules per bench\n",
      inMemory ? "/dev/shm" : "disk", modulesPerBench);
  std::printf("benches   modules  median (ms)  p99 (ms)  claims per module\n");
  bool ok = true;
  for (const int benches : {1, 8}) ok = Run(*connection, benches, modulesPerBench, folder) && ok;
  std::filesystem::remove_all(folder);
  return ok ? 0 : 1;
}
