#pragma once

#include <string>
#include <vector>

#include "app/AppConfig.h"

namespace tavrel {

// The configuration of the first file in `candidates` that exists; the
// neutral defaults when none does.
AppConfig LoadFirstConfig(const std::vector<std::string>& candidates);

// The installed configuration file, else the one in the source tree (a
// program run from its build directory), else the neutral defaults.
AppConfig LoadInstalledConfig();

}  // namespace tavrel
