#include "support/FakeWindow.h"

#include <stdexcept>

#include "app/EntryOrder.h"

namespace tavrel::testing {

FakeWindow::FakeWindow(const DialogTemplate& dialogTemplate) {
  for (const ControlTemplate& source : dialogTemplate.controls) {
    if (source.id == kNoId) continue;
    Control control;
    control.kind = source.kind;
    control.styles = source.styles;
    control.text = std::string(source.text);
    control.visible = (source.styles & style::kHidden) == 0;
    std::string_view entries = source.entries;
    while (!entries.empty()) {
      const auto bar = entries.find('|');
      control.entries.emplace_back(entries.substr(0, bar));
      entries = bar == std::string_view::npos ? std::string_view{} : entries.substr(bar + 1);
    }
    controls_[source.id] = std::move(control);
  }
}

FakeWindow::Control& FakeWindow::At(int id) {
  auto found = controls_.find(id);
  if (found == controls_.end()) throw std::out_of_range("no control " + std::to_string(id));
  return found->second;
}

const FakeWindow::Control& FakeWindow::control(int id) const {
  auto found = controls_.find(id);
  if (found == controls_.end()) throw std::out_of_range("no control " + std::to_string(id));
  return found->second;
}

bool FakeWindow::IsComboBox(int id) const { return control(id).kind == ControlKind::ComboBox; }

void FakeWindow::Type(int id, const std::string& text) {
  At(id).text = text;
  if (!sink_) return;
  if (IsComboBox(id)) {
    sink_->OnEditByUser(id);
  } else {
    sink_->OnTextChange(id);
  }
}

void FakeWindow::UserSelect(int id, int index) {
  ComboSelect(id, index);
  if (sink_) sink_->OnSelectionChange(id);
}

void FakeWindow::Click(int id) {
  Control& target = At(id);
  if (!target.enabled || !target.visible) return;
  if (target.kind == ControlKind::CheckBox) target.checked = !target.checked;
  if (sink_) sink_->OnCommand(id);
}

bool FakeWindow::FireTimer(int timerId) {
  if (!TimerRunning(timerId)) return false;
  if (sink_) sink_->OnTimer(timerId);
  return true;
}

int FakeWindow::TimerPeriod(int timerId) const {
  auto found = timers_.find(timerId);
  return found == timers_.end() ? 0 : found->second;
}

std::vector<std::string> FakeWindow::GridRow(int row) const {
  std::vector<std::string> cells;
  for (int column = 1; column <= 16; ++column) cells.push_back(ListCellText(0, row, column));
  return cells;
}

std::string FakeWindow::GetText(int id) const { return control(id).text; }

void FakeWindow::SetText(int id, const std::string& text) {
  At(id).text = text;
  // The toolkit reports program-set text of an edit box like typed text; a
  // drop-down's edit field reports only what the user types.
  if (sink_ && control(id).kind == ControlKind::Edit) sink_->OnTextChange(id);
}

void FakeWindow::Show(int id, bool visible) { At(id).visible = visible; }
bool FakeWindow::IsVisible(int id) const { return control(id).visible; }
void FakeWindow::Enable(int id, bool enabled) { At(id).enabled = enabled; }
bool FakeWindow::IsEnabled(int id) const { return control(id).enabled; }
void FakeWindow::SetCheck(int id, bool checked) { At(id).checked = checked; }
bool FakeWindow::GetCheck(int id) const { return control(id).checked; }

void FakeWindow::ComboResetContent(int id) {
  Control& box = At(id);
  box.entries.clear();
  box.selected = -1;
  box.text.clear();
}

void FakeWindow::ComboAddStrings(int id, const std::vector<std::string>& entries) {
  Control& box = At(id);
  if (box.styles & style::kSorted) {
    InsertSorted(box.entries, entries);
  } else {
    box.entries.insert(box.entries.end(), entries.begin(), entries.end());
  }
}

int FakeWindow::ComboCount(int id) const { return static_cast<int>(control(id).entries.size()); }
int FakeWindow::ComboSelectedIndex(int id) const { return control(id).selected; }

void FakeWindow::ComboSelect(int id, int index) {
  Control& box = At(id);
  if (index < 0 || index >= static_cast<int>(box.entries.size())) {
    box.selected = -1;
    box.text.clear();
    return;
  }
  box.selected = index;
  box.text = box.entries[static_cast<std::size_t>(index)];
}

std::string FakeWindow::ComboEntryText(int id, int index) const {
  const Control& box = control(id);
  if (index < 0 || index >= static_cast<int>(box.entries.size())) return {};
  return box.entries[static_cast<std::size_t>(index)];
}

void FakeWindow::ListScaleFont(int, double heightFactor, double widthFactor) {
  fontScale = std::make_pair(heightFactor, widthFactor);
}

void FakeWindow::ListInsertColumn(int, int, const std::string& header, int widthPixels) {
  columns.emplace_back(widthPixels, header);
}

void FakeWindow::ListInsertRow(int, int index, const std::string& firstCell) {
  cells_[{index, 0}] = firstCell;
  if (index + 1 > gridRows_) gridRows_ = index + 1;
}

void FakeWindow::ListSetCell(int, int row, int column, const std::string& text) {
  if (row < 0 || row >= gridRows_ || column < 0 || column > 16) return;
  cells_[{row, column}] = text;
}

std::string FakeWindow::ListCellText(int, int row, int column) const {
  auto found = cells_.find({row, column});
  return found == cells_.end() ? std::string{} : found->second;
}

void FakeWindow::RepaintNow(int id) { repaints.emplace_back(id, control(id).text); }

void FakeWindow::MessageBox(const std::string& text, const std::string& caption,
                            MessageIcon icon) {
  messages.push_back({text, caption, icon});
  if (duringModal) duringModal();
}

std::optional<FileChoice> FakeWindow::OpenFileDialog(const FileDialogRequest& request) {
  openRequests.push_back(request);
  if (duringModal) duringModal();
  if (openAnswers.empty()) return std::nullopt;
  auto answer = openAnswers.front();
  openAnswers.pop_front();
  return answer;
}

std::optional<FileChoice> FakeWindow::SaveFileDialog(const FileDialogRequest& request) {
  saveRequests.push_back(request);
  if (duringModal) duringModal();
  if (saveAnswers.empty()) return std::nullopt;
  auto answer = saveAnswers.front();
  saveAnswers.pop_front();
  return answer;
}

void FakeWindow::RunSettingsDialog(CSetDlg& dialog) {
  ++settingsRuns;
  if (settingsScript) settingsScript(dialog);
}

void FakeWindow::RunAboutBox(const std::string& notice) { aboutNotices.push_back(notice); }

}  // namespace tavrel::testing
