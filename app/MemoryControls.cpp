#include "app/MemoryControls.h"

#include <string_view>
#include <utility>

#include "app/EntryOrder.h"

namespace tavrel {

template <class Interface>
MemoryControls<Interface>::MemoryControls(const DialogTemplate& dialogTemplate) {
  for (const ControlTemplate& source : dialogTemplate.controls) {
    // Without an identifier of its own a control cannot be addressed, and several would share one
    // map slot.
    if (source.id == kNoId) continue;
    Control& control = controls_[source.id];
    control.kind = source.kind;
    control.styles = source.styles;
    control.text = std::string(source.text);
    control.visible = (source.styles & style::kHidden) == 0;
    control.entries = source.EntryList();
  }
}

template <class Interface>
typename MemoryControls<Interface>::Control& MemoryControls<Interface>::At(int id) {
  // Casting const away is allowed because this overload runs only on a non-const object.
  return const_cast<Control&>(std::as_const(*this).At(id));
}

template <class Interface>
const typename MemoryControls<Interface>::Control& MemoryControls<Interface>::At(int id) const {
  auto found = controls_.find(id);
  if (found != controls_.end()) return found->second;
  OnMissingControl(id);
  // Blank it on every miss, so that nothing written to one unknown control shows up in a later
  // lookup.
  missing_ = Control{};
  return missing_;
}

template <class Interface>
void MemoryControls<Interface>::ChangeText(int id, std::string text, bool byOperator) {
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

template <class Interface>
void MemoryControls<Interface>::Click(int id) {
  Control& control = At(id);
  if (!control.enabled || !control.visible) return;
  // Toggle before OnCommand, so that a handler calling GetCheck reads the new state.
  if (control.kind == ControlKind::CheckBox) control.checked = !control.checked;
  if (sink_ != nullptr) sink_->OnCommand(id);
}

template <class Interface>
void MemoryControls<Interface>::ComboResetContent(int id) {
  Control& box = At(id);
  // Emptying a drop-down empties its edit field as well.
  box.entries.clear();
  box.selected = -1;
  box.text.clear();
  box.allSelected = false;
}

template <class Interface>
void MemoryControls<Interface>::ComboAddStrings(int id, const std::vector<std::string>& entries) {
  Control& box = At(id);
  if ((box.styles & style::kSorted) != 0) {
    InsertSorted(box.entries, entries);
  } else {
    box.entries.insert(box.entries.end(), entries.begin(), entries.end());
  }
}

template <class Interface>
void MemoryControls<Interface>::ComboSelect(int id, int index) {
  Control& box = At(id);
  const bool inList = index >= 0 && index < static_cast<int>(box.entries.size());
  // The edit field shows the selected entry, or nothing when no entry is
  // selected.
  box.selected = inList ? index : -1;
  box.text = inList ? box.entries[static_cast<std::size_t>(index)] : std::string();
  box.allSelected = false;
}

template <class Interface>
std::string MemoryControls<Interface>::ComboEntryText(int id, int index) const {
  const Control& box = At(id);
  if (index < 0 || index >= static_cast<int>(box.entries.size())) return {};
  return box.entries[static_cast<std::size_t>(index)];
}

// The bodies live in this file, so an Interface without a line here fails to link.
template class MemoryControls<DialogWindow>;
template class MemoryControls<MainWindow>;

}  // namespace tavrel
