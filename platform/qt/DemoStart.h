#pragma once

#include <string>

#include "app/WindowInterface.h"

namespace tavrel {

// Puts the sample module's type into the module-type box, as the program
// selects an entry: the commands then read the sample with its own layout.
void ShowDemoModuleType(MainWindow& window, const std::string& moduleType);

}  // namespace tavrel
