/*
 * Answers the window's calls from memory. Grid cells, running timers and queued dialog answers are
 * kept as plain state, and the handlers behind the sink run when the caller makes a pick or a
 * tick. No clock drives the timers: a period is stored, but a tick comes only from FireTimer.
 */
#include "platform/cli/HeadlessWindow.h"

#include <algorithm>

#include "app/ControlIds.h"
#include "app/EntryOrder.h"

namespace tavrel {

HeadlessWindow::HeadlessWindow() : MemoryControls(MainDialogTemplate()) {}

void HeadlessWindow::UserSelect(int id, int index) {
  // Selected before the handler is told, so that a handler reading the list sees the new entry.
  ComboSelect(id, index);
  if (Sink() != nullptr) Sink()->OnSelectionChange(id);
}

int HeadlessWindow::FindEntry(int id, const std::string& text) const {
  const std::vector<std::string>& entries = At(id).entries;
  const auto found = std::find(entries.begin(), entries.end(), text);
  return found == entries.end() ? -1 : static_cast<int>(found - entries.begin());
}

bool HeadlessWindow::FireTimer(int timerId) {
  // Tested before the tick, so a handler that stops its own timer still yields true.
  if (!TimerRunning(timerId)) return false;
  if (Sink() != nullptr) Sink()->OnTimer(timerId);
  return true;
}

int HeadlessWindow::ShownHexRows() const {
  // The text pane holds an empty first line, then one line per row shown.
  const std::string& pane = At(ids::kTextPane).text;
  // Three line breaks mean two rows; an empty pane gives 0, not -1.
  const auto lines = std::count(pane.begin(), pane.end(), '\n');
  return lines > 0 ? static_cast<int>(lines) - 1 : 0;
}

void HeadlessWindow::ListSetCell(int id, int row, int column, const std::string& text) {
  // Cells are overwritten but not erased, so rows of an earlier, longer view remain; ShownHexRows
  // tells which are current.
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
  // An empty queue cancels the dialog; a queued nullopt does too, but uses up its turn.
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
    // The text reaches the observer as a message, yet messagesShown does not count it.
    ++questionsDeclined;
    if (observer_.message) observer_.message(text);
  }
  return answerYes;
}

}  // namespace tavrel
