#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/sim/SimulatedModule.h"

namespace tavrel::sim {

// How a memory of a real module takes writes: busy for 5 ms after each,
// answering nothing meanwhile (the board reports 1/0), and wrapping writes
// within 8-byte pages. With it too short a SaveTime or too large a WriteByte
// fails the step, as it would on a module.
WriteTiming RealModuleWriteTiming();

// What each USB transfer of the demo's board takes, as on the real board:
// about one millisecond, so a transaction costs two.
inline constexpr int kDemoTransferLatencyMs = 1;

// A sample module as the demo plugs it in: the demo module of the type, with
// a real memory's write timing, locked until `password` reaches its
// password entry.
SimulatedModule MakeDemoBenchModule(std::string_view moduleType,
                                    const std::array<std::uint8_t, 4>& password);

}  // namespace tavrel::sim
