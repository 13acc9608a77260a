/*
 * Switches on the control or timer number turn what the window reports into one member call each;
 * a number without a case is ignored. No state is kept here and, apart from the link's launcher,
 * nothing is tested before a call, so a command that must not run at some moment has to refuse by
 * itself.
 */
#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"

// Routes the window's notifications to the dialog's commands. Each command is
// defined in the folder of its subsystem.
namespace tavrel {

void CTavrelDlg::OnCommand(int controlId) {
  switch (controlId) {
    case ids::kLoadA0File:
      OnLoadA0File();
      break;
    case ids::kReadA0:
      OnReadA0();
      break;
    case ids::kReadA2:
      OnReadA2();
      break;
    case ids::kWriteA0:
      OnWriteA0();
      break;
    case ids::kWriteOther:
      OnWriteOther();
      break;
    case ids::kImportFile:
      OnImportFile();
      break;
    case ids::kSaveCode:
      OnSaveCode();
      break;
    case ids::kAutoWrite:
      OnAutoWriteClick();
      break;
    case ids::kFixed384:
      OnFixed384Click();
      break;
    case ids::kSetParameter:
      OnSetParameter();
      break;
    case ids::kAboutCommand:
      OnAbout();
      break;
    case ids::kLink:
      // The launcher is an optional service and null by default; without one a click on the link
      // does nothing.
      if (launcher != nullptr) hyperLink.Click(*launcher);
      break;
    case ids::kChooseA0Low:
      ChooseA0LowFile();
      break;
    case ids::kChooseA0High:
      ChooseA0HighFile();
      break;
    case ids::kChooseA2High:
      ChooseA2HighFile();
      break;
    case ids::kMerge:
      MergeCodeFiles();
      break;
    case ids::kSplit:
      SplitCodeFiles();
      break;
    case ids::kRefresh:
      DdmRefresh();
      break;
    case ids::kMonitor:
      OnMonitorToggle();
      break;
    default:
      break;
  }
}

void CTavrelDlg::OnSelectionChange(int controlId) {
  switch (controlId) {
    case ids::kSnList:
      SelectSnEntry();
      break;
    case ids::kModuleType:
      OnModuleTypeSelect();
      break;
    case ids::kWriteAddress:
      OnWriteAddressSelect();
      break;
    default:
      break;
  }
}

void CTavrelDlg::OnTextChange(int controlId) {
  switch (controlId) {
    case ids::kVendorName:
    case ids::kVendorPn:
    case ids::kVendorRev:
    case ids::kDate:
    case ids::kBitRate:
    case ids::kLength:
      // Six boxes share one handler, so the identifier goes along to tell it which box changed.
      OnIdentityFieldChange(controlId);
      break;
    default:
      break;
  }
}

void CTavrelDlg::OnEditByUser(int controlId) {
  // The same drop-down reports a picked entry through OnSelectionChange(), which loads it with
  // SelectSnEntry(); an edit of its text takes this separate path.
  if (controlId == ids::kSnList) OnSerialNumberEdit();
}

void CTavrelDlg::OnTimer(int timerId) {
  switch (timerId) {
    case ids::kAutoWriteTimer:
    case ids::kFixed384Timer:
      // Timers 1 and 2 share the handler, and the timer number tells it which of the two modes is
      // ticking.
      OnAutomaticTick(timerId);
      break;
    case ids::kMonitorTimer:
      // A monitor tick runs the same single refresh as a click on the Refresh button.
      DdmRefresh();
      break;
    default:
      break;
  }
}

}  // namespace tavrel
