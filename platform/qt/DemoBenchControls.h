#pragma once

#include <functional>
#include <string>

#include "platform/sim/SimulatedBoard.h"

class QGroupBox;

namespace tavrel {

class QtDialog;

// Makes the module that goes into the socket next, for the text of the
// module-type box.
using DemoModuleFactory = std::function<sim::SimulatedModule(const std::string& moduleType)>;

// Demo mode only: the operator's hands at the simulated board. A small panel
// on an empty spot of the main window pulls the module out of the socket and
// puts the next one in, so that the automatic writer can be watched writing
// module after module. The panel belongs to the window; the board must
// outlive it.
QGroupBox* AddDemoBenchControls(QtDialog& window, sim::SimulatedBoard& board,
                                DemoModuleFactory makeModule);

}  // namespace tavrel
