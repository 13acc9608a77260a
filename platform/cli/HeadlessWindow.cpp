#include "platform/cli/HeadlessWindow.h"

#include <algorithm>

#include "app/ControlIds.h"
#include "app/EntryOrder.h"

namespace tavrel {

HeadlessWindow::HeadlessWindow() {
  for (const ControlTemplate& source : MainDialogTemplate().controls) {
    if (source.id == kNoId) continue;
    Control& control = controls_[source.id];
    control.kind = source.kind;
    control.styles = source.styles;
    control.text = std::string(source.text);
    control.visible = (source.styles & style::kHidden) == 0;
    control.entries = source.EntryList();
  }
}

HeadlessWindow::Control& HeadlessWindow::At(int id) {
  auto found = controls_.find(id);
  if (found != controls_.end()) return found->second;
  missing_ = Control{};
  return missing_;
}

const HeadlessWindow::Control& HeadlessWindow::At(int id) const {
  auto found = controls_.find(id);
  if (found != controls_.end()) return found->second;
  missing_ = Control{};
  return missing_;
}

void HeadlessWindow::SetText(int id, const std::string& text) {
  Control& control = At(id);
  control.text = text;
  if (sink_ != nullptr && control.kind == ControlKind::Edit) sink_->OnTextChange(id);
}

void HeadlessWindow::UserSelect(int id, int index) {
  ComboSelect(id, index);
  if (sink_ != nullptr) sink_->OnSelectionChange(id);
}

int HeadlessWindow::FindEntry(int id, const std::string& text) const {
  const std::vector<std::string>& entries = At(id).entries;
  const auto found = std::find(entries.begin(), entries.end(), text);
  return found == entries.end() ? -1 : static_cast<int>(found - entries.begin());
}

bool HeadlessWindow::FireTimer(int timerId) {
  if (!TimerRunning(timerId)) return false;
  if (sink_ != nullptr) sink_->OnTimer(timerId);
  return true;
}

int HeadlessWindow::ShownHexRows() const {
  // The text pane holds an empty first line, then one line per row shown.
  const std::string& pane = At(ids::kTextPane).text;
  const auto lines = std::count(pane.begin(), pane.end(), '\n');
  return lines > 0 ? static_cast<int>(lines) - 1 : 0;
}

void HeadlessWindow::ComboResetContent(int id) {
  Control& box = At(id);
  box.entries.clear();
  box.selected = -1;
  box.text.clear();
}

void HeadlessWindow::ComboAddStrings(int id, const std::vector<std::string>& entries) {
  Control& box = At(id);
  if ((box.styles & style::kSorted) != 0) {
    InsertSorted(box.entries, entries);
  } else {
    box.entries.insert(box.entries.end(), entries.begin(), entries.end());
  }
}

void HeadlessWindow::ComboSelect(int id, int index) {
  Control& box = At(id);
  const bool inList = index >= 0 && index < static_cast<int>(box.entries.size());
  box.selected = inList ? index : -1;
  box.text = inList ? box.entries[static_cast<std::size_t>(index)] : std::string();
}

std::string HeadlessWindow::ComboEntryText(int id, int index) const {
  const Control& box = At(id);
  if (index < 0 || index >= static_cast<int>(box.entries.size())) return {};
  return box.entries[static_cast<std::size_t>(index)];
}

void HeadlessWindow::ListSetCell(int id, int row, int column, const std::string& text) {
  if (id == ids::kHexGrid) cells_[{row, column}] = text;
}

std::string HeadlessWindow::ListCellText(int id, int row, int column) const {
  if (id != ids::kHexGrid) return {};
  const auto found = cells_.find({row, column});
  return found == cells_.end() ? std::string() : found->second;
}

void HeadlessWindow::RepaintNow(int id) {
  if (id == ids::kStatusLine && observer_.status) observer_.status(GetText(id));
}

void HeadlessWindow::MessageBox(const std::string& text, const std::string&, MessageIcon) {
  ++messagesShown;
  if (observer_.message) observer_.message(text);
}

std::optional<FileChoice> HeadlessWindow::OpenFileDialog(const FileDialogRequest&) {
  if (openAnswers.empty()) return std::nullopt;
  std::optional<FileChoice> answer = openAnswers.front();
  openAnswers.pop_front();
  return answer;
}

std::optional<FileChoice> HeadlessWindow::SaveFileDialog(const FileDialogRequest&) {
  ++saveDialogsShown;
  messagesBeforeSaveDialog = messagesShown;
  if (saveAnswers.empty()) return std::nullopt;
  std::optional<FileChoice> answer = saveAnswers.front();
  saveAnswers.pop_front();
  return answer;
}

bool HeadlessWindow::AskYesNo(const std::string& text, const std::string&) {
  if (!answerYes) {
    ++questionsDeclined;
    if (observer_.message) observer_.message(text);
  }
  return answerYes;
}

}  // namespace tavrel
