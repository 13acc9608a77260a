#pragma once

#include <QTimer>

#include <map>
#include <memory>

#include "app/WindowInterface.h"
#include "platform/qt/QtDialog.h"

class QTableWidget;

namespace tavrel {
class LinkLabel;
}

namespace tavrel {

// The main window on Qt Widgets: dialog template 102 with a white face,
// coloured result marks, the hex grid, window timers and the modal boxes.
class QtMainWindow final : public MainWindow {
 public:
  QtMainWindow();
  ~QtMainWindow() override;
  QtMainWindow(const QtMainWindow&) = delete;
  QtMainWindow& operator=(const QtMainWindow&) = delete;

  QtDialog& dialog() { return *window_; }

  // The settings window for `dialog`, opened as a modal run opens it (its
  // opening sequence has run and the focus is placed) but not yet running.
  std::unique_ptr<QtDialog> OpenSettingsWindow(CSetDlg& dialog);
  // The About box with the maker's notice, not yet running.
  std::unique_ptr<QtDialog> OpenAboutBox(const std::string& notice);

  // DialogWindow: the controls of the window.
  void SetEventSink(WindowEvents* sink) override;
  std::string GetText(int id) const override { return window_->GetText(id); }
  void SetText(int id, const std::string& text) override { window_->SetText(id, text); }
  void Show(int id, bool visible) override { window_->Show(id, visible); }
  bool IsVisible(int id) const override { return window_->IsVisible(id); }
  void Enable(int id, bool enabled) override { window_->Enable(id, enabled); }
  bool IsEnabled(int id) const override { return window_->IsEnabled(id); }
  void SetCheck(int id, bool checked) override { window_->SetCheck(id, checked); }
  bool GetCheck(int id) const override { return window_->GetCheck(id); }
  void SetFocus(int id) override { window_->SetFocus(id); }
  int FocusedControl() const override { return window_->FocusedControl(); }
  void SelectAllText(int id) override { window_->SelectAllText(id); }
  void ComboResetContent(int id) override { window_->ComboResetContent(id); }
  void ComboAddStrings(int id, const std::vector<std::string>& entries) override {
    window_->ComboAddStrings(id, entries);
  }
  int ComboCount(int id) const override { return window_->ComboCount(id); }
  int ComboSelectedIndex(int id) const override { return window_->ComboSelectedIndex(id); }
  void ComboSelect(int id, int index) override { window_->ComboSelect(id, index); }
  std::string ComboEntryText(int id, int index) const override {
    return window_->ComboEntryText(id, index);
  }
  void EndDialog(int result) override { window_->EndDialog(result); }

  // MainWindow
  void ListSetFullRowSelect(int id) override;
  void ListScaleFont(int id, double heightFactor, double widthFactor) override;
  void ListInsertColumn(int id, int index, const std::string& header, int widthPixels) override;
  void ListInsertRow(int id, int index, const std::string& firstCell) override;
  void ListSetCell(int id, int row, int column, const std::string& text) override;
  std::string ListCellText(int id, int row, int column) const override;
  void RepaintNow(int id) override;
  void StartTimer(int timerId, int periodMs) override;
  void StopTimer(int timerId) override;
  void MessageBox(const std::string& text, const std::string& caption, MessageIcon icon) override;
  bool AskYesNo(const std::string& text, const std::string& caption) override;
  std::optional<FileChoice> OpenFileDialog(const FileDialogRequest& request) override;
  std::optional<FileChoice> SaveFileDialog(const FileDialogRequest& request) override;
  void RunSettingsDialog(CSetDlg& dialog) override;
  void RunAboutBox(const std::string& notice) override;
  void AddAboutItem(const std::string& text) override;
  Rgb HighlightColour() const override;
  void ShowAsLink(int id, const LinkLook& look) override;
  void Beep() override;
  int RunModal() override;

 private:
  QTableWidget* Grid(int id) const;
  // Owner of the modal boxes: the window once it is on screen, none before
  // (a refused second copy warns without ever showing its window).
  QWidget* BoxOwner() const;
  // A box's title: the caption it was given, else the window's title.
  QString BoxTitle(const std::string& caption) const;

  std::unique_ptr<QtDialog> window_;
  std::map<int, std::unique_ptr<QTimer>> timers_;
  WindowEvents* sink_ = nullptr;
  LinkLabel* link_ = nullptr;  // owned by the link's label
};

}  // namespace tavrel
