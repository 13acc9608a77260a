#include "platform/record/ClaimRules.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <filesystem>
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

std::string PidNamespace() {
  std::error_code error;
  const std::filesystem::path link = std::filesystem::read_symlink("/proc/self/ns/pid", error);
  return error ? std::string() : link.string();
}

// The boot as a claimant names it: a PID namespace of its own tells
// containers of one boot apart.
std::string BootField(const MachineIdentity& machine) {
  if (machine.bootId.empty()) return "-";
  return machine.pidNamespace.empty() ? machine.bootId
                                      : machine.bootId + "/" + machine.pidNamespace;
}

}  // namespace

MachineIdentity ThisMachine() {
  return {FirstLine("/etc/machine-id"), FirstLine("/proc/sys/kernel/random/boot_id"),
          PidNamespace()};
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
  return field(machine.machineId) + " " + BootField(machine) + " " + pid + " " + StartTime(pid) +
         " " + tag.data();
}

bool ProgramHasEnded(const std::string& program, const MachineIdentity& machine) {
  std::istringstream fields(program);
  std::string machineId, boot, pid, started;
  if (!(fields >> machineId >> boot >> pid >> started)) return false;
  // Only this machine in this boot can look at its own processes; an empty
  // boot id cannot tell boots apart.
  if (machine.bootId.empty() || boot != BootField(machine)) return false;
  if (machineId != (machine.machineId.empty() ? "-" : machine.machineId)) return false;
  return pid.find_first_not_of("0123456789") != std::string::npos || StartTime(pid) != started;
}

ClaimStep NextClaimStep(const HeldClaim& held, const std::string& program,
                        const ClaimPolicy& policy) {
  if (held.program == program) return ClaimStep::Renew;
  const bool ended = ProgramHasEnded(held.program, MachineOf(policy));
  const double takeOver = std::chrono::duration<double>(policy.takeOverAfter).count();
  const bool silent = held.ageSeconds >= takeOver;
  // A module may hold the image: neither time nor a restart can tell. In
  // doubt only once its writer is gone: a program of this machine that
  // still runs (stopped, say) is not, however long it has been silent.
  if (held.writing) {
    return ProgramIsAlive(held.program, held.ageSeconds, MachineOf(policy), policy.takeOverAfter)
               ? ClaimStep::Leave
               : ClaimStep::Doubt;
  }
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

OperatorsWord ReadOperatorsWord(const std::string& word) {
  const auto isKey = [](const std::string& hex) {
    return hex.size() == 32 && hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
  };
  const std::string hex = word.starts_with("key:") ? word.substr(4) : word;
  if (!isKey(hex)) return {"", word};
  std::string key = hex;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return {key, word};
}

std::string HolderConfirmation(const ClaimEntry& claim) {
  std::istringstream fields(claim.program);
  std::string machineId, boot, pid;
  fields >> machineId >> boot >> pid;
  return claim.bench + ":" + (pid.empty() ? "-" : pid);
}

bool OfThisBoot(const std::string& program, const MachineIdentity& machine) {
  std::istringstream fields(program);
  std::string machineId, boot;
  fields >> machineId >> boot;
  return !machine.bootId.empty() && boot == BootField(machine) &&
         machineId == (machine.machineId.empty() ? "-" : machine.machineId);
}

bool ProgramIsAlive(const std::string& program, double ageSeconds, const MachineIdentity& machine,
                    std::chrono::milliseconds takeOverAfter) {
  if (program.empty() || ProgramHasEnded(program, machine)) return false;
  // A program of this machine, boot and PID namespace that has not ended
  // runs, however long it has been stopped.
  return OfThisBoot(program, machine) ||
         ageSeconds < std::chrono::duration<double>(takeOverAfter).count();
}

bool HolderIsAlive(const ClaimEntry& claim, const MachineIdentity& machine,
                   std::chrono::milliseconds takeOverAfter) {
  return ProgramIsAlive(claim.program, claim.ageSeconds, machine, takeOverAfter);
}

ReleaseResult ReleaseVerdict(std::vector<ClaimEntry> matches, const std::string& confirmed,
                             const MachineIdentity& machine,
                             std::chrono::milliseconds takeOverAfter) {
  if (matches.empty()) return {};
  if (matches.size() > 1) return {ReleaseOutcome::Ambiguous, {}, std::move(matches)};
  ClaimEntry& claim = matches.front();
  if (HolderIsAlive(claim, machine, takeOverAfter) && confirmed != HolderConfirmation(claim)) {
    return {ReleaseOutcome::HolderAlive, std::move(claim)};
  }
  return {ReleaseOutcome::Released, std::move(claim)};
}

}  // namespace tavrel
