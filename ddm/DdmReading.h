#pragma once

#include <array>
#include <optional>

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

struct DdmReading {
  DdmOutcome outcome = DdmOutcome::NotRead;
  bool externallyCalibrated = false;
  std::optional<double> temperatureC;
  std::optional<double> vccV;
  int channelCount = 0;
  std::array<DdmChannel, 4> channels{};
};

}  // namespace tavrel
