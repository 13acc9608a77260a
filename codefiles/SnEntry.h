#pragma once

#include <string>

#include "app/WindowInterface.h"

namespace tavrel {

class CTavrelDlg;

// The file behind `name` as the list's selected entry shows it: a folder
// holding X.bin and X.BIN lists "X" twice, and each entry loads its own file.
std::string SelectedEntryPath(const MainWindow& window, int listId, const std::string& folder,
                              const std::string& name);

// The file the SN list's selected entry loads: the one file given on its
// own (tavrel-cli write FILE), named as given, else the entry's file in the
// SN folder.
std::string SelectedSnFilePath(const CTavrelDlg& dialog);

// The file behind the list's entry at `index`, selected or not.
std::string EntryPath(const MainWindow& window, int listId, const std::string& folder, int index);

}  // namespace tavrel
