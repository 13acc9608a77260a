#pragma once

#include "app/AppConfig.h"

namespace tavrel {

// Where the installation keeps its configuration: one path, compiled in.
const char* InstalledConfigPath();

// The values of the installed configuration file; the neutral defaults when
// it is missing, unreadable or too large.
AppConfig LoadInstalledConfig();

}  // namespace tavrel
