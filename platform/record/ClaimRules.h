#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "operations/ProductionRecord.h"

namespace tavrel {

// Who claims serial numbers, and when a claim left behind may be taken.
struct ClaimPolicy {
  // The bench's name in the record; empty: the host name.
  std::string bench;
  // A claim this old is taken to be left behind by a bench that went away.
  std::chrono::milliseconds takeOverAfter = std::chrono::minutes(10);
};

// The name a bench claims and records under.
std::string BenchName(const ClaimPolicy& policy);

// A claimant of this running program, as a claim names it: the host, the
// boot, the process id and the process's start time, so that a later program
// that happens to get the same process id is not taken for it, and a tag of
// its own, so that two records opened by one program do not share claims.
std::string ThisProgram();

// Whether a program named by ThisProgram() has surely ended: one of this
// machine that is no longer running. A program of another machine has not,
// as far as this one can tell.
bool ProgramHasEnded(const std::string& program);

// A claim the record already holds on a serial number.
struct HeldClaim {
  std::string bench;
  std::string program;
  double ageSeconds = 0;
};

enum class ClaimStep {
  Renew,  // this program's own claim
  Take,   // left behind: its program ended on this bench, or older than the take-over time
  Leave,  // another program's live claim
};

ClaimStep NextClaimStep(const HeldClaim& held, const std::string& bench, const std::string& program,
                        const ClaimPolicy& policy);

// What a claim held on a serial number leaves this program: the refusal
// when another program's live claim stands, else nullopt, with `takenFrom`
// the bench whose left-behind claim it takes (untouched when it renews its
// own).
std::optional<ClaimResult> RefusalByClaim(const HeldClaim& held, const std::string& bench,
                                          const std::string& program, const ClaimPolicy& policy,
                                          std::string& takenFrom);

}  // namespace tavrel
