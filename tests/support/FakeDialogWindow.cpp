#include "support/FakeDialogWindow.h"

#include <gtest/gtest.h>

#include "app/EntryOrder.h"

namespace tavrel::testing {

FakeDialogWindow::FakeDialogWindow(const DialogTemplate& dialogTemplate) {
  for (const ControlTemplate& control : dialogTemplate.controls) {
    if (control.id == kNoId) continue;
    Control& state = controls_[control.id];
    state.kind = control.kind;
    state.styles = control.styles;
    state.text = std::string(control.text);
    state.visible = (control.styles & style::kHidden) == 0;
    std::string_view entries = control.entries;
    while (!entries.empty()) {
      std::size_t bar = entries.find('|');
      state.entries.emplace_back(entries.substr(0, bar));
      entries = bar == std::string_view::npos ? std::string_view{} : entries.substr(bar + 1);
    }
  }
}

FakeDialogWindow::Control& FakeDialogWindow::At(int id) {
  auto found = controls_.find(id);
  if (found != controls_.end()) return found->second;
  ADD_FAILURE() << "the dialog has no control " << id;
  missing_ = Control{};
  return missing_;
}

const FakeDialogWindow::Control& FakeDialogWindow::At(int id) const {
  auto found = controls_.find(id);
  if (found != controls_.end()) return found->second;
  ADD_FAILURE() << "the dialog has no control " << id;
  missing_ = Control{};
  return missing_;
}

void FakeDialogWindow::ChangeText(int id, std::string text, bool byOperator) {
  Control& control = At(id);
  control.text = std::move(text);
  control.allSelected = false;
  if (sink_ == nullptr) return;
  if (control.kind == ControlKind::Edit) {
    sink_->OnTextChange(id);
  } else if (control.kind == ControlKind::ComboBox && byOperator) {
    sink_->OnEditByUser(id);
  }
}

std::string FakeDialogWindow::GetText(int id) const {
  return At(id).text;
}

void FakeDialogWindow::SetText(int id, const std::string& text) {
  ChangeText(id, text, false);
}

void FakeDialogWindow::Show(int id, bool visible) {
  At(id).visible = visible;
}
bool FakeDialogWindow::IsVisible(int id) const {
  return At(id).visible;
}
void FakeDialogWindow::Enable(int id, bool enabled) {
  At(id).enabled = enabled;
}
bool FakeDialogWindow::IsEnabled(int id) const {
  return At(id).enabled;
}
void FakeDialogWindow::SetCheck(int id, bool checked) {
  At(id).checked = checked;
}
bool FakeDialogWindow::GetCheck(int id) const {
  return At(id).checked;
}

void FakeDialogWindow::SelectAllText(int id) {
  At(id).allSelected = true;
}
bool FakeDialogWindow::IsAllSelected(int id) const {
  return At(id).allSelected;
}

void FakeDialogWindow::ComboResetContent(int id) {
  Control& control = At(id);
  control.entries.clear();
  control.selected = -1;
}

void FakeDialogWindow::ComboAddStrings(int id, const std::vector<std::string>& entries) {
  Control& control = At(id);
  if ((control.styles & style::kSorted) != 0) {
    InsertSorted(control.entries, entries);
  } else {
    control.entries.insert(control.entries.end(), entries.begin(), entries.end());
  }
}

int FakeDialogWindow::ComboCount(int id) const {
  return static_cast<int>(At(id).entries.size());
}
int FakeDialogWindow::ComboSelectedIndex(int id) const {
  return At(id).selected;
}

void FakeDialogWindow::ComboSelect(int id, int index) {
  Control& control = At(id);
  const bool inList = index >= 0 && index < static_cast<int>(control.entries.size());
  control.selected = inList ? index : -1;
  // Selecting an entry shows it in the edit field, as the toolkit does.
  if (inList) control.text = control.entries[static_cast<std::size_t>(index)];
}

std::string FakeDialogWindow::ComboEntryText(int id, int index) const {
  const Control& control = At(id);
  if (index < 0 || index >= static_cast<int>(control.entries.size())) return {};
  return control.entries[static_cast<std::size_t>(index)];
}

void FakeDialogWindow::Tab(int id) {
  SetFocus(id);
  SelectAllText(id);
}

void FakeDialogWindow::Type(std::string_view keys) {
  for (char key : keys) {
    // The handler may move the focus, so each key goes where the focus is now.
    const int id = focus_;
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

void FakeDialogWindow::Click(int id) {
  Control& control = At(id);
  if (control.kind == ControlKind::CheckBox) control.checked = !control.checked;
  if (sink_ != nullptr) sink_->OnCommand(id);
}

}  // namespace tavrel::testing
