#pragma once

#include <string_view>

#include "app/DialogTemplates.h"
#include "app/WindowInterface.h"
#include "support/FakeControls.h"

namespace tavrel::testing {

// A plain dialog without a toolkit, built from a template, with a test as
// its operator at the keyboard.
class FakeDialogWindow : public FakeControls<DialogWindow> {
 public:
  explicit FakeDialogWindow(const DialogTemplate& dialogTemplate) : FakeControls(dialogTemplate) {}

  // Tab moves the focus into a box and selects its text.
  void Tab(int id);
  // Keys typed into the focused box, '\b' for backspace: a key replaces a
  // selected text, otherwise it edits the end of the text.
  void Type(std::string_view keys);
};

}  // namespace tavrel::testing
