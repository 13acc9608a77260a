#pragma once

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/DialogTemplates.h"
#include "app/WindowInterface.h"
#include "support/FakeControls.h"

namespace tavrel::testing {

// An in-memory main window built from template 102: its controls, the hex
// grid, timers and modal boxes. Modal boxes can let timers fire. Dialog
// answers come from scripts; what was shown is recorded.
class FakeWindow : public FakeControls<MainWindow> {
 public:
  struct ShownMessage {
    std::string text;
    std::string caption;
    MessageIcon icon;
  };

  explicit FakeWindow(const DialogTemplate& dialogTemplate = MainDialogTemplate());

  // ---- What a user does.
  // Types text into an edit box or a drop-down's edit field.
  void Type(int id, const std::string& text) { ChangeText(id, text, true); }
  // Picks an entry of a drop-down list.
  void UserSelect(int id, int index);
  // A tick of a running timer; false when the timer is not running.
  bool FireTimer(int timerId);

  // ---- Inspection.
  bool TimerRunning(int timerId) const { return timers_.count(timerId) != 0; }
  int TimerPeriod(int timerId) const;
  // Grid rows as 16 cells each ("" for cells never filled).
  std::vector<std::string> GridRow(int row) const;

  // ---- Scripts for modal dialogs.
  std::deque<std::optional<FileChoice>> openAnswers;
  std::deque<std::optional<FileChoice>> saveAnswers;
  // Answers of yes/no questions; No when none is left.
  std::deque<bool> yesNoAnswers;
  std::function<void(CSetDlg&)> settingsScript;
  // Runs while a message box is open (timers keep firing under modal boxes).
  std::function<void()> duringModal;

  // ---- Records.
  std::vector<ShownMessage> messages;
  std::vector<FileDialogRequest> openRequests;
  std::vector<FileDialogRequest> saveRequests;
  std::vector<std::string> questions;
  // Each immediate repaint with the text the control showed at that moment.
  std::vector<std::pair<int, std::string>> repaints;
  std::vector<std::string> aboutItems;
  std::vector<std::string> aboutNotices;
  // Each look a control was drawn with as a link.
  std::vector<std::pair<int, LinkLook>> linkLooks;
  // What this desktop's highlight colour is.
  Rgb highlight{51, 153, 255};
  int settingsRuns = 0;
  int beeps = 0;
  bool fullRowSelect = false;
  std::optional<std::pair<double, double>> fontScale;
  std::vector<std::pair<int, std::string>> columns;  // width, header

  // ---- MainWindow
  void ListSetFullRowSelect(int) override { fullRowSelect = true; }
  void ListScaleFont(int, double heightFactor, double widthFactor) override;
  void ListInsertColumn(int id, int index, const std::string& header, int widthPixels) override;
  void ListInsertRow(int id, int index, const std::string& firstCell) override;
  void ListSetCell(int id, int row, int column, const std::string& text) override;
  std::string ListCellText(int id, int row, int column) const override;
  void RepaintNow(int id) override { repaints.emplace_back(id, GetText(id)); }
  void StartTimer(int timerId, int periodMs) override { timers_[timerId] = periodMs; }
  void StopTimer(int timerId) override { timers_.erase(timerId); }
  void MessageBox(const std::string& text, const std::string& caption, MessageIcon icon) override;
  std::optional<FileChoice> OpenFileDialog(const FileDialogRequest& request) override;
  std::optional<FileChoice> SaveFileDialog(const FileDialogRequest& request) override;
  bool AskYesNo(const std::string& text, const std::string& caption) override;
  void RunSettingsDialog(CSetDlg& dialog) override;
  void RunAboutBox(const std::string& notice) override { aboutNotices.push_back(notice); }
  void AddAboutItem(const std::string& text) override { aboutItems.push_back(text); }
  Rgb HighlightColour() const override { return highlight; }
  void ShowAsLink(int id, const LinkLook& look) override { linkLooks.emplace_back(id, look); }
  void Beep() override { ++beeps; }
  int RunModal() override { return 0; }

 private:
  // Rows of the hex grid: the row's first cell, then its 16 byte cells.
  std::vector<std::array<std::string, 17>> gridRows_;
  std::map<int, int> timers_;
};

}  // namespace tavrel::testing
