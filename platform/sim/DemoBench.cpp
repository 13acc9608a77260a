/*
 * Turns a plain demo module into a bench one by adding write timing and a write password before
 * returning it.
 */
#include "platform/sim/DemoBench.h"

namespace tavrel::sim {

WriteTiming RealModuleWriteTiming() {
  return {.writeCycleMs = 5, .whileBusy = WriteTiming::WhileBusy::Nack, .pageWriteBytes = 8};
}

SimulatedModule MakeDemoBenchModule(std::string_view moduleType,
                                    const std::array<std::uint8_t, 4>& password) {
  // Type names must match exactly: "qsfp", like any unknown name, gives the SFP module.
  SimulatedModule module = MakeDemoModule(moduleType);
  module.SetWriteTiming(RealModuleWriteTiming());
  module.SetWritePassword(password);
  return module;
}

}  // namespace tavrel::sim
