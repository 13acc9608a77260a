#pragma once

#include "app/Settings.h"
#include "app/WindowInterface.h"

namespace tavrel {

// The settings dialog (template 130): edits the Settings record. The same
// object is run again for every "SetParameter" click; its window is new each
// time and reaches it through Attach.
class CSetDlg : public WindowEvents {
 public:
  explicit CSetDlg(Settings& settings);

  void Attach(DialogWindow& window);
  DialogWindow* window() const { return window_; }

  bool OnInitDialog();
  void OnOK();

  // WindowEvents
  void OnCommand(int controlId) override;
  void OnSelectionChange(int) override {}
  void OnTextChange(int controlId) override;
  void OnEditByUser(int) override {}
  void OnTimer(int) override {}

 private:
  void PasswordInputAid(int boxIndex);  // 0..3 for boxes 1014..1017

  Settings& settings_;
  DialogWindow* window_ = nullptr;
};

}  // namespace tavrel
