#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/DialogTemplates.h"
#include "app/MemoryControls.h"
#include "app/WindowInterface.h"

namespace tavrel {

// The main window without a screen, for the command line: the controls of
// template 102 kept in memory with the handlers the toolkit runs (text set
// into an edit box runs its change handler; a selection by the program runs
// nothing). What the window would show goes to the observer: every repaint
// of the status line and every message box. File dialogs are answered from
// the answers given beforehand; a dialog without an answer is cancelled.
class HeadlessWindow final : public MemoryControls<MainWindow> {
 public:
  struct Observer {
    std::function<void(const std::string& text)> status;
    std::function<void(const std::string& text)> message;
  };

  HeadlessWindow();

  void SetObserver(Observer observer) { observer_ = std::move(observer); }

  // ---- What the command line does in the operator's place.
  // Picks an entry of a drop-down list, as the operator's click does.
  void UserSelect(int id, int index);
  // Index of the entry with exactly this text; -1 when there is none.
  int FindEntry(int id, const std::string& text) const;
  bool TimerRunning(int timerId) const { return timers_.count(timerId) != 0; }
  // A tick of a running timer; false when it is not running.
  bool FireTimer(int timerId);
  // How many rows the last hex view filled (from the text pane).
  int ShownHexRows() const;

  std::deque<std::optional<FileChoice>> openAnswers;
  std::deque<std::optional<FileChoice>> saveAnswers;
  // Whether a question about replacing a file is answered Yes.
  bool answerYes = false;
  int saveDialogsShown = 0;
  int questionsDeclined = 0;
  int messagesShown = 0;
  // Message boxes shown before the last save dialog.
  int messagesBeforeSaveDialog = 0;

  // ---- MainWindow
  void ListSetFullRowSelect(int) override {}
  void ListScaleFont(int, double, double) override {}
  void ListInsertColumn(int, int, const std::string&, int) override {}
  void ListInsertRow(int, int, const std::string&) override {}
  void ListSetCell(int id, int row, int column, const std::string& text) override;
  std::string ListCellText(int id, int row, int column) const override;
  void RepaintNow(int id) override;
  void StartTimer(int timerId, int periodMs) override { timers_[timerId] = periodMs; }
  void StopTimer(int timerId) override { timers_.erase(timerId); }
  void MessageBox(const std::string& text, const std::string& caption, MessageIcon icon) override;
  std::optional<FileChoice> OpenFileDialog(const FileDialogRequest& request) override;
  std::optional<FileChoice> SaveFileDialog(const FileDialogRequest& request) override;
  bool AskYesNo(const std::string& text, const std::string& caption) override;
  void RunSettingsDialog(CSetDlg&) override {}
  void RunAboutBox(const std::string&) override {}
  void AddAboutItem(const std::string&) override {}
  void Beep() override {}
  int RunModal() override { return 0; }

 private:
  std::map<std::pair<int, int>, std::string> cells_;
  std::map<int, int> timers_;
  Observer observer_;
};

}  // namespace tavrel
