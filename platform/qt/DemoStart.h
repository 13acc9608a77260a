#pragma once

#include <string>

#include "platform/qt/QtMainWindow.h"

namespace tavrel {

// Picks the sample module's type in the module-type box as the operator
// would, so that the commands read the sample with its own layout and the
// write address follows the type ("Table2" for the paged types).
void ShowDemoModuleType(QtMainWindow& window, const std::string& moduleType);

}  // namespace tavrel
