#pragma once

#include <string>

#include "app/WindowInterface.h"

namespace tavrel {

// The file behind `name` as the list's selected entry shows it: a folder
// holding X.bin and X.BIN lists "X" twice, and each entry loads its own file.
std::string SelectedEntryPath(const MainWindow& window, int listId, const std::string& folder,
                              const std::string& name);

}  // namespace tavrel
