#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/ControlColours.h"

namespace tavrel {

// What a dialog's logic is told by its window. The window calls these on the
// user-interface thread, one at a time, as the toolkit would.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  // A push button (or a check box) was clicked.
  virtual void OnCommand(int controlId) = 0;
  // The user picked an entry of a drop-down list. A selection made by the
  // program is not reported.
  virtual void OnSelectionChange(int controlId) = 0;
  // The text of an edit box changed, whether typed or set by the program.
  virtual void OnTextChange(int controlId) = 0;
  // The user typed into the edit field of a drop-down box. Text that the
  // program puts there is not reported.
  virtual void OnEditByUser(int controlId) = 0;
  // A window timer fired. Timers keep firing while a modal box is open.
  virtual void OnTimer(int timerId) = 0;
};

// The controls of one dialog, addressed by control identifier, as the logic
// sees them. Texts are UTF-8 byte strings; bytes that are not UTF-8 (a file
// name may hold any byte) are kept one character per byte and come back
// unchanged.
class DialogWindow {
 public:
  virtual ~DialogWindow() = default;

  virtual void SetEventSink(WindowEvents* sink) = 0;

  virtual std::string GetText(int id) const = 0;
  // Setting an edit box's text runs its change handler, as typing does.
  virtual void SetText(int id, const std::string& text) = 0;
  virtual void Show(int id, bool visible) = 0;
  virtual bool IsVisible(int id) const = 0;
  virtual void Enable(int id, bool enabled) = 0;
  virtual bool IsEnabled(int id) const = 0;
  virtual void SetCheck(int id, bool checked) = 0;
  virtual bool GetCheck(int id) const = 0;

  // Focus and selection inside edit boxes.
  virtual void SetFocus(int id) = 0;
  virtual int FocusedControl() const = 0;  // kNoId when none of ours
  virtual void SelectAllText(int id) = 0;

  // Drop-down boxes. A sorted box puts every added entry at its sorted place
  // (see EntryLess). ComboSelect is a selection by the program: no handler
  // runs, and an index outside the list leaves no entry selected.
  virtual void ComboResetContent(int id) = 0;
  virtual void ComboAddStrings(int id, const std::vector<std::string>& entries) = 0;
  virtual int ComboCount(int id) const = 0;
  virtual int ComboSelectedIndex(int id) const = 0;  // -1 when none
  virtual void ComboSelect(int id, int index) = 0;
  virtual std::string ComboEntryText(int id, int index) const = 0;

  // Ends the dialog's modal run with this result (1 OK, 2 Cancel).
  virtual void EndDialog(int result) = 0;
};

enum class MessageIcon { None, Information, Warning, Exclamation };

struct FileChoice {
  std::string path;
  int filterIndex = 0;  // 0-based entry of the filter list that was chosen
};

// A file dialog request. The filter is in the pipe-separated form
// "Bin Files (*.bin)|*.bin|Dat Files (*.dat)|*.dat||".
struct FileDialogRequest {
  std::string title;
  std::string filter;
  std::string initialName;
};

class CSetDlg;

// How a static text control draws itself as a web link.
struct LinkLook {
  std::string tooltip;  // the link's target
  Rgb colour;           // not visited yet, or visited
  Rgb hoverColour;      // while the mouse is over the link
  bool underline = true;
  bool fitToText = true;  // the control shrinks to its text
  bool operator==(const LinkLook&) const = default;
};

// The main window: its controls plus the window-wide services that the
// commands need.
class MainWindow : public DialogWindow {
 public:
  // Hex grid (list view in report style).
  virtual void ListSetFullRowSelect(int id) = 0;
  // Scales the grid's font: height and width multiplied, each truncated.
  virtual void ListScaleFont(int id, double heightFactor, double widthFactor) = 0;
  virtual void ListInsertColumn(int id, int index, const std::string& header, int widthPixels) = 0;
  virtual void ListInsertRow(int id, int index, const std::string& firstCell) = 0;
  virtual void ListSetCell(int id, int row, int column, const std::string& text) = 0;
  virtual std::string ListCellText(int id, int row, int column) const = 0;

  // Repaints the control's rectangle of the window at once, background
  // included, although the calling handler keeps the thread.
  virtual void RepaintNow(int id) = 0;

  virtual void StartTimer(int timerId, int periodMs) = 0;
  virtual void StopTimer(int timerId) = 0;

  // Modal boxes and dialogs; window timers keep firing while they are open.
  virtual void MessageBox(const std::string& text, const std::string& caption,
                          MessageIcon icon) = 0;
  virtual std::optional<FileChoice> OpenFileDialog(const FileDialogRequest& request) = 0;
  // Asks before overwriting an existing file.
  virtual std::optional<FileChoice> SaveFileDialog(const FileDialogRequest& request) = 0;
  // A modal question with Yes and No; true for Yes. A window that cannot ask
  // answers No, so nothing is replaced unasked.
  virtual bool AskYesNo(const std::string& /*text*/, const std::string& /*caption*/) {
    return false;
  }
  virtual void RunSettingsDialog(CSetDlg& dialog) = 0;
  virtual void RunAboutBox(const std::string& notice) = 0;

  // The system's colour of highlighted things, the hover colour of links.
  virtual Rgb HighlightColour() const { return {0, 120, 215}; }
  // Draws a static text as a link with the pointing hand over it; a click on
  // it is reported as a command of the control. The window follows the
  // mouse itself and draws the hover colour while the mouse is over it.
  virtual void ShowAsLink(int /*id*/, const LinkLook& /*look*/) {}

  // Offers the About item (Linux window managers give programs no system
  // menu of their own, so the window shows it in a context menu).
  virtual void AddAboutItem(const std::string& text) = 0;
  virtual void Beep() = 0;
  // Shows the window and runs it until it is closed; returns its result.
  virtual int RunModal() = 0;
};

}  // namespace tavrel
