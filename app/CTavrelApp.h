#pragma once

#include "app/CTavrelDlg.h"

namespace tavrel {

// Name of the single-instance lock that every copy of the program asks for.
inline constexpr const char* kInstanceLockName = "Nolo Tools is running!";

// The application object: builds the main dialog, runs it until the operator
// closes it and destroys it.
class CTavrelApp {
 public:
  // Runs the whole program and returns the process exit code: 1 when another
  // copy already runs (its window is never shown), 0 otherwise.
  int InitInstance(const DialogServices& services);
};

}  // namespace tavrel
