#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavrel {

// What the last diagnostics refresh read, as numbers in their units, for
// callers that report values rather than the boxes' two-decimal texts.
enum class DdmOutcome {
  NotRead,          // no refresh has run yet
  Read,             // the values below are the module's
  NoBoard,          // the board could not be found
  UnsupportedType,  // the module type has no diagnostics to read
  NoDiagnostics,    // the module says it keeps none
  ReadFailed,       // a read failed: nothing was shown
};

// A value the module does not measure is empty.
struct DdmChannel {
  std::optional<double> biasMa;
  std::optional<double> txPowerMw;
  std::optional<double> rxPowerMw;
};

// A latched alarm or warning byte of the lower page with a bit set: the
// module cleared it when the refresh read it.
struct LatchedFlag {
  int offset;
  std::uint8_t bits;
  bool operator==(const LatchedFlag&) const = default;
};

struct DdmReading {
  DdmOutcome outcome = DdmOutcome::NotRead;
  bool externallyCalibrated = false;
  std::optional<double> temperatureC;
  std::optional<double> vccV;
  int channelCount = 0;
  std::array<DdmChannel, 4> channels{};
  // QSFP bytes 3..21, CMIS 8..13: every set bit any reply carried.
  std::vector<LatchedFlag> latchedFlags;
};

}  // namespace tavrel
