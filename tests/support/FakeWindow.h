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

namespace tavrel::testing {

// An in-memory main window built from template 102. It behaves as the
// toolkit does where the logic relies on it: program-set text in an edit box
// runs its change handler, program selections run nothing, and modal boxes
// can let timers fire. Dialog answers come from scripts; what was shown is
// recorded.
class FakeWindow : public MainWindow {
 public:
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
  struct ShownMessage {
    std::string text;
    std::string caption;
    MessageIcon icon;
  };

  explicit FakeWindow(const DialogTemplate& dialogTemplate = MainDialogTemplate());

  // ---- What a user does.
  // Types text into an edit box or a drop-down's edit field.
  void Type(int id, const std::string& text);
  // Picks an entry of a drop-down list.
  void UserSelect(int id, int index);
  // Clicks a button; a check box toggles first.
  void Click(int id);
  // A tick of a running timer; false when the timer is not running.
  bool FireTimer(int timerId);

  // ---- Inspection.
  const Control& control(int id) const;
  bool TimerRunning(int timerId) const { return timers_.count(timerId) != 0; }
  int TimerPeriod(int timerId) const;
  std::vector<std::string> ComboEntries(int id) const { return control(id).entries; }
  // Grid rows as 16 cells each ("" for cells never filled).
  std::vector<std::string> GridRow(int row) const;

  // ---- Scripts for modal dialogs.
  std::deque<std::optional<FileChoice>> openAnswers;
  std::deque<std::optional<FileChoice>> saveAnswers;
  std::function<void(CSetDlg&)> settingsScript;
  // Runs while a message box is open (timers keep firing under modal boxes).
  std::function<void()> duringModal;

  // ---- Records.
  std::vector<ShownMessage> messages;
  std::vector<FileDialogRequest> openRequests;
  std::vector<FileDialogRequest> saveRequests;
  // Each immediate repaint with the text the control showed at that moment.
  std::vector<std::pair<int, std::string>> repaints;
  std::vector<std::string> aboutItems;
  std::vector<std::string> aboutNotices;
  int settingsRuns = 0;
  int beeps = 0;
  std::optional<int> endResult;
  bool fullRowSelect = false;
  std::optional<std::pair<double, double>> fontScale;
  std::vector<std::pair<int, std::string>> columns;  // width, header

  // ---- DialogWindow
  void SetEventSink(WindowEvents* sink) override { sink_ = sink; }
  std::string GetText(int id) const override;
  void SetText(int id, const std::string& text) override;
  void Show(int id, bool visible) override;
  bool IsVisible(int id) const override;
  void Enable(int id, bool enabled) override;
  bool IsEnabled(int id) const override;
  void SetCheck(int id, bool checked) override;
  bool GetCheck(int id) const override;
  void SetFocus(int id) override { focused_ = id; }
  int FocusedControl() const override { return focused_; }
  void SelectAllText(int id) override { selectedAll_ = id; }
  int selectedAllControl() const { return selectedAll_; }
  void ComboResetContent(int id) override;
  void ComboAddStrings(int id, const std::vector<std::string>& entries) override;
  int ComboCount(int id) const override;
  int ComboSelectedIndex(int id) const override;
  void ComboSelect(int id, int index) override;
  std::string ComboEntryText(int id, int index) const override;
  void EndDialog(int result) override { endResult = result; }

  // ---- MainWindow
  void ListSetFullRowSelect(int) override { fullRowSelect = true; }
  void ListScaleFont(int, double heightFactor, double widthFactor) override;
  void ListInsertColumn(int id, int index, const std::string& header, int widthPixels) override;
  void ListInsertRow(int id, int index, const std::string& firstCell) override;
  void ListSetCell(int id, int row, int column, const std::string& text) override;
  std::string ListCellText(int id, int row, int column) const override;
  void RepaintNow(int id) override;
  void StartTimer(int timerId, int periodMs) override { timers_[timerId] = periodMs; }
  void StopTimer(int timerId) override { timers_.erase(timerId); }
  void MessageBox(const std::string& text, const std::string& caption, MessageIcon icon) override;
  std::optional<FileChoice> OpenFileDialog(const FileDialogRequest& request) override;
  std::optional<FileChoice> SaveFileDialog(const FileDialogRequest& request) override;
  void RunSettingsDialog(CSetDlg& dialog) override;
  void RunAboutBox(const std::string& notice) override;
  void AddAboutItem(const std::string& text) override { aboutItems.push_back(text); }
  void Beep() override { ++beeps; }
  int RunModal() override { return 0; }

 private:
  Control& At(int id);
  bool IsComboBox(int id) const;

  std::map<int, Control> controls_;
  std::map<std::pair<int, int>, std::string> cells_;  // (row, column) of the hex grid
  int gridRows_ = 0;
  std::map<int, int> timers_;
  WindowEvents* sink_ = nullptr;
  int focused_ = -1;
  int selectedAll_ = -1;
};

}  // namespace tavrel::testing
