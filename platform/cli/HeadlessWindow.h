#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/DialogTemplates.h"
#include "app/WindowInterface.h"

namespace tavrel {

// The main window without a screen, for the command line: the controls of
// template 102 kept in memory with the handlers the toolkit runs (text set
// into an edit box runs its change handler; a selection by the program runs
// nothing). What the window would show goes to the observer: every repaint
// of the status line and every message box. File dialogs are answered from
// the answers given beforehand; a dialog without an answer is cancelled.
class HeadlessWindow final : public MainWindow {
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

  // ---- DialogWindow
  void SetEventSink(WindowEvents* sink) override { sink_ = sink; }
  std::string GetText(int id) const override { return At(id).text; }
  void SetText(int id, const std::string& text) override;
  void Show(int id, bool visible) override { At(id).visible = visible; }
  bool IsVisible(int id) const override { return At(id).visible; }
  void Enable(int id, bool enabled) override { At(id).enabled = enabled; }
  bool IsEnabled(int id) const override { return At(id).enabled; }
  void SetCheck(int id, bool checked) override { At(id).checked = checked; }
  bool GetCheck(int id) const override { return At(id).checked; }
  void SetFocus(int id) override { focus_ = id; }
  int FocusedControl() const override { return focus_; }
  void SelectAllText(int) override {}
  void ComboResetContent(int id) override;
  void ComboAddStrings(int id, const std::vector<std::string>& entries) override;
  int ComboCount(int id) const override { return static_cast<int>(At(id).entries.size()); }
  int ComboSelectedIndex(int id) const override { return At(id).selected; }
  void ComboSelect(int id, int index) override;
  std::string ComboEntryText(int id, int index) const override;
  void EndDialog(int) override {}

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
  struct Control {
    ControlKind kind = ControlKind::Label;
    unsigned styles = 0;
    std::string text;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    std::vector<std::string> entries;
    int selected = -1;
  };

  Control& At(int id);
  const Control& At(int id) const;

  std::map<int, Control> controls_;
  // What a control the template lacks reads as; the toolkit ignores it too.
  mutable Control missing_;
  std::map<std::pair<int, int>, std::string> cells_;
  std::map<int, int> timers_;
  WindowEvents* sink_ = nullptr;
  Observer observer_;
  int focus_ = kNoId;
};

}  // namespace tavrel
