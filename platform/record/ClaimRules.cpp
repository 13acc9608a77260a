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

std::string FirstLine(const char* path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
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

MachineIdentity ThisMachine() {
  return {FirstLine("/etc/machine-id"), FirstLine("/proc/sys/kernel/random/boot_id")};
}

MachineIdentity MachineOf(const ClaimPolicy& policy) {
  return policy.machine ? *policy.machine : ThisMachine();
}

std::string BenchName(const ClaimPolicy& policy) {
  return policy.bench.empty() ? HostName() : policy.bench;
}

// An empty id (no /etc/machine-id in a bare container) stands as "-", so
// that the fields still count.
std::string ThisProgram(const MachineIdentity& machine) {
  const auto field = [](const std::string& id) { return id.empty() ? std::string("-") : id; };
  const std::string pid = std::to_string(getpid());
  std::random_device random;
  std::array<char, 17> tag{};
  std::snprintf(tag.data(), tag.size(), "%08x%08x", random(), random());
  return field(machine.machineId) + " " + field(machine.bootId) + " " + pid + " " + StartTime(pid) +
         " " + tag.data();
}

bool ProgramHasEnded(const std::string& program, const MachineIdentity& machine) {
  std::istringstream fields(program);
  std::string machineId, boot, pid, started;
  if (!(fields >> machineId >> boot >> pid >> started)) return false;
  // Only this machine in this boot can look at its own processes; an empty
  // boot id cannot tell boots apart.
  if (machine.bootId.empty() || boot != machine.bootId) return false;
  if (machineId != (machine.machineId.empty() ? "-" : machine.machineId)) return false;
  return pid.find_first_not_of("0123456789") != std::string::npos || StartTime(pid) != started;
}

ClaimStep NextClaimStep(const HeldClaim& held, const std::string& program,
                        const ClaimPolicy& policy) {
  if (held.program == program) return ClaimStep::Renew;
  const bool ended = ProgramHasEnded(held.program, MachineOf(policy));
  const double takeOver = std::chrono::duration<double>(policy.takeOverAfter).count();
  const bool silent = held.ageSeconds >= takeOver;
  // A module may hold the image: neither time nor a restart can tell.
  if (held.writing) return ended || silent ? ClaimStep::Doubt : ClaimStep::Leave;
  return ended || silent ? ClaimStep::Take : ClaimStep::Leave;
}

std::optional<ClaimResult> RefusalByClaim(const HeldClaim& held, const std::string& program,
                                          const ClaimPolicy& policy, std::string& takenFrom) {
  switch (NextClaimStep(held, program, policy)) {
    case ClaimStep::Leave:
      return ClaimResult{ClaimOutcome::HeldByAnotherBench, held.bench};
    case ClaimStep::Doubt:
      return ClaimResult{ClaimOutcome::InDoubt, held.bench};
    case ClaimStep::Take:
      takenFrom = held.bench;
      return std::nullopt;
    case ClaimStep::Renew:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tavrel
