#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "operations/ProductionRecord.h"

namespace tavrel {

// The machine a program runs on, in the one boot it runs in: the only one
// that can tell whether a program of its own has ended. Host names repeat
// and machine ids are copied with the disk of a cloned PC; the boot id is
// drawn anew at every boot.
struct MachineIdentity {
  std::string machineId;  // /etc/machine-id
  std::string bootId;     // /proc/sys/kernel/random/boot_id
  // The PID namespace (/proc/self/ns/pid): containers that share the
  // machine id and the boot id still see other processes under their pids.
  std::string pidNamespace = {};

  friend bool operator==(const MachineIdentity&, const MachineIdentity&) = default;
};

// This machine as the kernel and the installation name it.
MachineIdentity ThisMachine();

// Who claims serial numbers, and when a claim left behind may be taken.
struct ClaimPolicy {
  // The bench's name in the record; empty: the host name.
  std::string bench;
  // A claim this old, whose writing had not begun, is taken to be left
  // behind by a bench that went away.
  std::chrono::milliseconds takeOverAfter = std::chrono::minutes(10);
  // The machine this program runs on; unset: ThisMachine(). Set by tests
  // that stand in for another PC or another boot.
  std::optional<MachineIdentity> machine = std::nullopt;
};

// The machine of the policy.
MachineIdentity MachineOf(const ClaimPolicy& policy);

// The name a bench claims and records under.
std::string BenchName(const ClaimPolicy& policy);

// A claimant of this running program, as a claim names it: the machine id,
// the boot id, the process id and the process's start time, so that a later
// program that happens to get the same process id is not taken for it, and a
// tag of its own, so that two records opened by one program do not share
// claims.
std::string ThisProgram(const MachineIdentity& machine);

// Whether a program named by ThisProgram() has surely ended: one of this
// machine, in this boot, that is no longer running. A program of another
// machine or of an earlier boot has not, as far as this one can tell: a
// cloned PC shares the machine id and the host name, and only the take-over
// time speaks for it.
bool ProgramHasEnded(const std::string& program, const MachineIdentity& machine);

// A serial number as an operator names it for a release: a raw key
// ("key:" and 32 hex digits, or the hex alone) or a shown text.
struct OperatorsWord {
  std::string key;   // lower-case hex; empty when the word is a text
  std::string text;  // the word itself
};
OperatorsWord ReadOperatorsWord(const std::string& word);

// What an operator types to confirm that a live holder of a claim is to be
// freed all the same: its bench and process id as the claim names them.
std::string HolderConfirmation(const ClaimEntry& claim);

// Whether a claimant ran on this machine, in this boot and PID namespace.
bool OfThisBoot(const std::string& program, const MachineIdentity& machine);

// Whether a claimant is alive: it runs on this machine (in this boot and
// PID namespace), or, elsewhere, it spoke within the take-over time.
bool ProgramIsAlive(const std::string& program, double ageSeconds, const MachineIdentity& machine,
                    std::chrono::milliseconds takeOverAfter);

// Whether the program holding a claim is alive: it runs on this machine (in
// this boot and PID namespace), or, elsewhere, it renewed the claim within
// the take-over time.
bool HolderIsAlive(const ClaimEntry& claim, const MachineIdentity& machine,
                   std::chrono::milliseconds takeOverAfter);

// What freeing `matches` (the claims the word names) on the operator's word
// comes to; Released names the claim to delete.
ReleaseResult ReleaseVerdict(std::vector<ClaimEntry> matches, const std::string& confirmed,
                             const MachineIdentity& machine,
                             std::chrono::milliseconds takeOverAfter);

// A claim the record already holds on a serial number.
struct HeldClaim {
  std::string bench;
  std::string program;
  double ageSeconds = 0;
  bool writing = false;  // its image writing had begun
};

enum class ClaimStep {
  Renew,  // this program's own claim
  Take,   // left behind before writing: its program ended on this machine, or too old
  Leave,  // another program's live claim
  Doubt,  // writing began and no row came: its program ended or fell silent
};

ClaimStep NextClaimStep(const HeldClaim& held, const std::string& program,
                        const ClaimPolicy& policy);

// What a claim held on a serial number leaves this program: the refusal
// when another program's live claim stands, else nullopt, with `takenFrom`
// the bench whose left-behind claim it takes (untouched when it renews its
// own).
std::optional<ClaimResult> RefusalByClaim(const HeldClaim& held, const std::string& program,
                                          const ClaimPolicy& policy, std::string& takenFrom);

}  // namespace tavrel
