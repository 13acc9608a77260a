#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/DialogTemplates.h"
#include "app/WindowInterface.h"

namespace tavrel::testing {

// A dialog without a toolkit, built from a template: it keeps each control's
// text, states and entries, fires the change handlers the toolkit fires, and
// lets a test act as the operator. Addressing a control that the template
// lacks fails the test.
class FakeDialogWindow : public DialogWindow {
 public:
  explicit FakeDialogWindow(const DialogTemplate& dialogTemplate);

  // DialogWindow
  void SetEventSink(WindowEvents* sink) override { sink_ = sink; }
  std::string GetText(int id) const override;
  void SetText(int id, const std::string& text) override;
  void Show(int id, bool visible) override;
  bool IsVisible(int id) const override;
  void Enable(int id, bool enabled) override;
  bool IsEnabled(int id) const override;
  void SetCheck(int id, bool checked) override;
  bool GetCheck(int id) const override;
  void SetFocus(int id) override { focus_ = id; }
  int FocusedControl() const override { return focus_; }
  void SelectAllText(int id) override;
  void ComboResetContent(int id) override;
  void ComboAddStrings(int id, const std::vector<std::string>& entries) override;
  int ComboCount(int id) const override;
  int ComboSelectedIndex(int id) const override;
  void ComboSelect(int id, int index) override;
  std::string ComboEntryText(int id, int index) const override;
  void EndDialog(int result) override { endResult = result; }

  // The operator. Tab moves the focus into a box and selects its text.
  void Tab(int id);
  // Keys typed into the focused box, '\b' for backspace: a key replaces a
  // selected text, otherwise it edits the end of the text.
  void Type(std::string_view keys);
  // A click on a button; a check box toggles first.
  void Click(int id);

  bool IsAllSelected(int id) const;

  std::optional<int> endResult;  // set by EndDialog

 private:
  struct Control {
    ControlKind kind = ControlKind::Label;
    unsigned styles = 0;
    std::string text;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    bool allSelected = false;
    std::vector<std::string> entries;
    int selected = -1;
  };

  Control& At(int id);
  const Control& At(int id) const;
  // A text change as the toolkit reports it: edit boxes tell the handler of
  // every change, drop-down boxes only of what the operator types.
  void ChangeText(int id, std::string text, bool byOperator);

  std::map<int, Control> controls_;
  mutable Control missing_;
  WindowEvents* sink_ = nullptr;
  int focus_ = kNoId;
};

}  // namespace tavrel::testing
