#include "platform/record/ClaimRules.h"

#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace tavrel {
namespace {

std::string HostName() {
  std::array<char, HOST_NAME_MAX + 1> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) return "unknown";
  return name.data();
}

std::string BootId() {
  std::ifstream file("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(file, id);
  return id;
}

// Field 22 of /proc/PID/stat: when the process started, in clock ticks since
// boot; empty when no such process runs (a killed one not yet reaped by its
// parent is there, but runs no more: state Z or X). The command name before
// the fields may hold blanks and parentheses, so they are counted from the
// last ')'.
std::string StartTime(const std::string& pid) {
  std::ifstream file("/proc/" + pid + "/stat");
  std::string stat;
  std::getline(file, stat);
  const std::size_t end = stat.rfind(')');
  if (end == std::string::npos) return {};
  std::istringstream fields(stat.substr(end + 1));
  std::string field;
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index == 3 && (field == "Z" || field == "X")) return {};
    if (index == 22) return field;
  }
  return {};
}

}  // namespace

std::string BenchName(const ClaimPolicy& policy) {
  return policy.bench.empty() ? HostName() : policy.bench;
}

std::string ThisProgram() {
  const std::string pid = std::to_string(getpid());
  std::random_device random;
  std::array<char, 17> tag{};
  std::snprintf(tag.data(), tag.size(), "%08x%08x", random(), random());
  return HostName() + " " + BootId() + " " + pid + " " + StartTime(pid) + " " + tag.data();
}

bool ProgramHasEnded(const std::string& program) {
  std::istringstream fields(program);
  std::string host, boot, pid, started;
  if (!(fields >> host >> boot >> pid >> started)) return false;
  // Another machine's program may be running for all this one can tell
  // (two benches configured with one name): the take-over time decides.
  if (host != HostName()) return false;
  if (boot != BootId()) return true;
  return pid.find_first_not_of("0123456789") != std::string::npos || StartTime(pid) != started;
}

ClaimStep NextClaimStep(const HeldClaim& held, const std::string& bench, const std::string& program,
                        const ClaimPolicy& policy) {
  if (held.bench == bench && held.program == program) return ClaimStep::Renew;
  // Only the bench itself can see whether its own program is still running.
  if (held.bench == bench && ProgramHasEnded(held.program)) return ClaimStep::Take;
  const double takeOver = std::chrono::duration<double>(policy.takeOverAfter).count();
  return held.ageSeconds >= takeOver ? ClaimStep::Take : ClaimStep::Leave;
}

std::optional<ClaimResult> RefusalByClaim(const HeldClaim& held, const std::string& bench,
                                          const std::string& program, const ClaimPolicy& policy,
                                          std::string& takenFrom) {
  const ClaimStep step = NextClaimStep(held, bench, program, policy);
  if (step == ClaimStep::Leave) return ClaimResult{ClaimOutcome::HeldByAnotherBench, held.bench};
  if (step == ClaimStep::Take) takenFrom = held.bench;
  return std::nullopt;
}

}  // namespace tavrel
