/*
 * Implements the parts of the fake main window that need more than one line: user actions, the hex
 * grid and the modal boxes. A user action changes the control or looks up the timer first and then
 * calls the event sink, if one is set. A file dialog or question notes its request, runs
 * duringModal and only then takes the next scripted answer. Grid text lives in gridRows_, which
 * grows as rows are inserted.
 */
#include "support/FakeWindow.h"

namespace tavrel::testing {
namespace {

// A modal box answers with the next scripted choice; none left means the
// operator cancelled.
std::optional<FileChoice> NextAnswer(std::deque<std::optional<FileChoice>>& answers) {
  if (answers.empty()) return std::nullopt;
  // The entry may itself be empty: that is a scripted cancel, and it is used up like a choice.
  auto answer = answers.front();
  answers.pop_front();
  return answer;
}

}  // namespace

FakeWindow::FakeWindow(const DialogTemplate& dialogTemplate) : FakeControls(dialogTemplate) {}

void FakeWindow::UserSelect(int id, int index) {
  ComboSelect(id, index);
  if (Sink() != nullptr) Sink()->OnSelectionChange(id);
}

bool FakeWindow::FireTimer(int timerId) {
  if (!TimerRunning(timerId)) return false;
  if (Sink() != nullptr) Sink()->OnTimer(timerId);
  // True also without a sink: it tells that the timer was running, not that a handler ran.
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

void FakeWindow::ListScaleFont(int, double heightFactor, double widthFactor) {
  fontScale = std::make_pair(heightFactor, widthFactor);
}

void FakeWindow::ListInsertColumn(int, int, const std::string& header, int widthPixels) {
  columns.emplace_back(widthPixels, header);
}

void FakeWindow::ListInsertRow(int, int index, const std::string& firstCell) {
  if (index < 0) return;
  // Row 5 of an empty grid makes six rows, the first five blank. A row already there is not moved
  // down: its first cell is overwritten.
  if (static_cast<std::size_t>(index) >= gridRows_.size()) gridRows_.resize(index + 1);
  gridRows_[index][0] = firstCell;
}

void FakeWindow::ListSetCell(int, int row, int column, const std::string& text) {
  // Cell 0 is the row's first cell and 1 to 16 are its bytes, hence 17 per row; a cell outside is
  // ignored.
  if (row < 0 || static_cast<std::size_t>(row) >= gridRows_.size() || column < 0 || column > 16) {
    return;
  }
  gridRows_[row][column] = text;
}

std::string FakeWindow::ListCellText(int, int row, int column) const {
  if (row < 0 || static_cast<std::size_t>(row) >= gridRows_.size() || column < 0 || column > 16) {
    return {};
  }
  return gridRows_[row][column];
}

void FakeWindow::MessageBox(const std::string& text, const std::string& caption, MessageIcon icon) {
  messages.push_back({text, caption, icon});
  if (duringModal) duringModal();
}

std::optional<FileChoice> FakeWindow::OpenFileDialog(const FileDialogRequest& request) {
  openRequests.push_back(request);
  if (duringModal) duringModal();
  return NextAnswer(openAnswers);
}

std::optional<FileChoice> FakeWindow::SaveFileDialog(const FileDialogRequest& request) {
  saveRequests.push_back(request);
  if (duringModal) duringModal();
  return NextAnswer(saveAnswers);
}

bool FakeWindow::AskYesNo(const std::string& text, const std::string&) {
  questions.push_back(text);
  if (duringModal) duringModal();
  if (yesNoAnswers.empty()) return false;
  const bool answer = yesNoAnswers.front();
  yesNoAnswers.pop_front();
  return answer;
}

void FakeWindow::RunSettingsDialog(CSetDlg& dialog) {
  ++settingsRuns;
  if (settingsScript) settingsScript(dialog);
}

}  // namespace tavrel::testing
