#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sim/DemoBench.h"
#include "platform/sim/SimulatedModule.h"

namespace tavrel::sim {

// A simulated module's memory kept in a text file between runs, so that a
// script can read, write and read again the same module without hardware.
//
//   # comment
//   family = SFP | XFP | QSFP | QSFP-DD | OSFP
//   password = 8 hex digits, the write password (or "none": never locked)
//   write cycle = 5           ms the memory is busy after each write (0: none)
//   page size = 8             bytes of one page write (0: no page limit)
//   while busy = nack         nack | drop writes | nack writes
//   transfer latency = 1      ms each USB transfer of the board takes
//   password reads zero = yes the password entry reads back as zeros (default no)
//   ready after = 120         ms after insertion (or after the board is opened
//                             with the module in) before the module is ready:
//                             silent the first half, then reporting not ready
//   monitor period = 5        ms of board time between two steps of the
//                             measured values (0: they stay still)
//   latched flags = 09:01, 0a:80   latched flags raised until read: lower-page
//                             offsets of A0h and their bits, hex
//   A0 lower = 256 hex digits, bytes 0..127
//   A0 page NN = 256 hex digits, the upper half of page NN (two hex digits)
//   A2 lower = ...
//   A2 page NN = ...
//
// A CMIS module (QSFP-DD, OSFP) keeps its pages as "A0 page NN" lines of
// bank 0; it has no A2h. Pages that are not listed read as zero; timing keys that are not listed
// take the demo's values (RealModuleWriteTiming, kDemoTransferLatencyMs).
// The module is kept as it is at rest: page selections start at 0 and the
// lock is closed again at every insertion, as when a real module is plugged
// in.
struct ModuleState {
  SimulatedModule module;  // with its write timing
  std::optional<std::array<std::uint8_t, 4>> password;
  int transferLatencyMs = kDemoTransferLatencyMs;
};

// The text of the module as the next insertion finds it, so that a module
// that was only read gives the same text as before.
std::string ModuleStateText(const ModuleState& state);

// The state a text describes; nullopt with `error` saying what is wrong.
std::optional<ModuleState> ParseModuleState(std::string_view text, std::string& error);

// The sample module of a module type, as the demo plugs it in, with its
// password.
ModuleState DemoModuleState(std::string_view moduleType,
                            const std::array<std::uint8_t, 4>& password);

}  // namespace tavrel::sim
