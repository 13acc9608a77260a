#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sim/SimulatedModule.h"

namespace tavrel::sim {

// A simulated module's memory kept in a text file between runs, so that a
// script can read, write and read again the same module without hardware.
//
//   # comment
//   family = SFP | XFP | QSFP
//   password = 8 hex digits, the write password (or "none": never locked)
//   A0 lower = 256 hex digits, bytes 0..127
//   A0 page NN = 256 hex digits, the upper half of page NN (two hex digits)
//   A2 lower = ...
//   A2 page NN = ...
//
// Pages that are not listed read as zero. The module is kept as it is at
// rest: page selections start at 0 and the lock is closed again at every
// insertion, as when a real module is plugged in.
struct ModuleState {
  SimulatedModule module;
  std::optional<std::array<std::uint8_t, 4>> password;
};

std::string ModuleStateText(const ModuleState& state);

// The state a text describes; nullopt with `error` saying what is wrong.
std::optional<ModuleState> ParseModuleState(std::string_view text, std::string& error);

// The sample module of a module type, as the demo plugs it in, with its
// password.
ModuleState DemoModuleState(std::string_view moduleType,
                            const std::array<std::uint8_t, 4>& password);

}  // namespace tavrel::sim
