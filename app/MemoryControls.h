#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/DialogTemplates.h"
#include "app/WindowInterface.h"

namespace tavrel {

// The controls of a dialog kept in memory, built from a template: each
// control's text, states and entries, with the change handlers the toolkit
// runs. Program-set text of an edit box runs its change handler; text the
// program puts into a drop-down's edit field and program selections run
// nothing. Addressing a control that the template lacks is ignored, as the
// toolkit ignores it, after telling OnMissingControl.
//
// Interface is DialogWindow or MainWindow; the windows derived from this
// (the command line's, the tests') add what their own window has on top.
template <class Interface>
class MemoryControls : public Interface {
 public:
  struct Control {
    ControlKind kind = ControlKind::Label;
    unsigned styles = 0;
    std::string text;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    bool allSelected = false;  // the whole text is selected (the next key replaces it)
    std::vector<std::string> entries;
    int selected = -1;
  };

  explicit MemoryControls(const DialogTemplate& dialogTemplate);

  // ---- What a user does.
  // A click on a button; a check box toggles first. A disabled or hidden
  // control cannot be clicked.
  void Click(int id);

  // ---- Inspection.
  const Control& control(int id) const { return At(id); }
  std::vector<std::string> ComboEntries(int id) const { return At(id).entries; }
  bool IsAllSelected(int id) const { return At(id).allSelected; }

  std::optional<int> endResult;  // set by EndDialog

  // ---- DialogWindow
  void SetEventSink(WindowEvents* sink) override { sink_ = sink; }
  std::string GetText(int id) const override { return At(id).text; }
  void SetText(int id, const std::string& text) override { ChangeText(id, text, false); }
  void Show(int id, bool visible) override { At(id).visible = visible; }
  bool IsVisible(int id) const override { return At(id).visible; }
  void Enable(int id, bool enabled) override { At(id).enabled = enabled; }
  bool IsEnabled(int id) const override { return At(id).enabled; }
  void SetCheck(int id, bool checked) override { At(id).checked = checked; }
  bool GetCheck(int id) const override { return At(id).checked; }
  void SetFocus(int id) override { focus_ = id; }
  int FocusedControl() const override { return focus_; }
  void SelectAllText(int id) override { At(id).allSelected = true; }
  void ComboResetContent(int id) override;
  void ComboAddStrings(int id, const std::vector<std::string>& entries) override;
  int ComboCount(int id) const override { return static_cast<int>(At(id).entries.size()); }
  int ComboSelectedIndex(int id) const override { return At(id).selected; }
  void ComboSelect(int id, int index) override;
  std::string ComboEntryText(int id, int index) const override;
  void EndDialog(int result) override { endResult = result; }

 protected:
  // A control the template lacks was addressed.
  virtual void OnMissingControl(int /*id*/) const {}
  Control& At(int id);
  const Control& At(int id) const;
  // A text change as the toolkit reports it: edit boxes tell the handler of
  // every change, drop-down boxes only of what the operator types.
  void ChangeText(int id, std::string text, bool byOperator);
  WindowEvents* Sink() const { return sink_; }

 private:
  std::map<int, Control> controls_;
  // Stands in for a control the template lacks.
  mutable Control missing_;
  WindowEvents* sink_ = nullptr;
  int focus_ = kNoId;
};

extern template class MemoryControls<DialogWindow>;
extern template class MemoryControls<MainWindow>;

}  // namespace tavrel
