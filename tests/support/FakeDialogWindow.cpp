#include "support/FakeDialogWindow.h"

#include <string>
#include <utility>

namespace tavrel::testing {

void FakeDialogWindow::Tab(int id) {
  SetFocus(id);
  SelectAllText(id);
}

void FakeDialogWindow::Type(std::string_view keys) {
  for (char key : keys) {
    // The handler may move the focus, so each key goes where the focus is now.
    const int id = FocusedControl();
    const Control& control = At(id);
    std::string text = control.allSelected ? std::string() : control.text;
    if (key == '\b') {
      if (!control.allSelected) {
        if (text.empty()) continue;  // nothing to delete, no change reported
        text.pop_back();
      }
    } else {
      text.push_back(key);
    }
    ChangeText(id, std::move(text), true);
  }
}

}  // namespace tavrel::testing
