#include "app/CSetDlg.h"

#include <array>

#include "app/ControlIds.h"

namespace tavrel {
namespace {

constexpr std::array<int, 4> kPasswordBoxes{ids::kPassword1, ids::kPassword2, ids::kPassword3,
                                            ids::kPassword4};

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

CSetDlg::CSetDlg(Settings& settings) : settings_(settings) {}

void CSetDlg::Attach(DialogWindow& window) {
  window_ = &window;
  window.SetEventSink(this);
}

bool CSetDlg::OnInitDialog() {
  if (window_ == nullptr) return false;
  DialogWindow& window = *window_;
  window.SetFocus(ids::kPassword1);
  // Each text set here runs the input aid, which walks the focus along the
  // boxes; the final focus below makes that invisible.
  for (std::size_t i = 0; i < kPasswordBoxes.size(); ++i) {
    window.SetText(kPasswordBoxes[i], settings_.passwordBytes[i]);
  }
  window.SetText(ids::kSaveTime, settings_.saveTime);
  window.SetText(ids::kInitTime, settings_.initTime);
  window.SetText(ids::kWriteByte, settings_.writeByte);
  // The check box opens unchecked whatever NotWriteA0High holds, so every OK
  // has to choose it again.
  window.SetCheck(ids::kNotWriteA0High, false);
  // A dialog whose initialisation returns true gets its focus on the first
  // control of its template, the OK button; toolkits that leave the focus
  // where the code put it need it set here.
  window.SetFocus(ids::kSetOk);
  return true;
}

void CSetDlg::OnOK() {
  if (window_ == nullptr) return;
  DialogWindow& window = *window_;
  settings_.saveTime = window.GetText(ids::kSaveTime);
  settings_.initTime = window.GetText(ids::kInitTime);
  settings_.writeByte = window.GetText(ids::kWriteByte);
  for (std::size_t i = 0; i < kPasswordBoxes.size(); ++i) {
    settings_.passwordBytes[i] = window.GetText(kPasswordBoxes[i]);
  }
  settings_.notWriteA0High = window.GetCheck(ids::kNotWriteA0High);
  window.EndDialog(ids::kSetOk);
}

void CSetDlg::OnCommand(int controlId) {
  if (window_ == nullptr) return;
  if (controlId == ids::kSetOk) {
    OnOK();
  } else if (controlId == ids::kSetCancel) {
    window_->EndDialog(ids::kSetCancel);
  }
}

void CSetDlg::OnTextChange(int controlId) {
  for (std::size_t i = 0; i < kPasswordBoxes.size(); ++i) {
    if (kPasswordBoxes[i] == controlId) {
      PasswordInputAid(static_cast<int>(i));
      return;
    }
  }
}

void CSetDlg::PasswordInputAid(int boxIndex) {
  if (window_ == nullptr) return;
  DialogWindow& window = *window_;
  const int boxId = kPasswordBoxes[static_cast<std::size_t>(boxIndex)];
  const std::string text = window.GetText(boxId);
  if (text.empty() || !IsHexDigit(text.back())) {
    // Setting "0" runs this handler again; it then finds one hex digit and
    // stops. Selecting it lets the next key press replace it.
    window.SetText(boxId, "0");
    window.SelectAllText(boxId);
    return;
  }
  // The last box keeps the focus and any number of characters.
  const bool lastBox = boxIndex + 1 == static_cast<int>(kPasswordBoxes.size());
  if (text.size() >= 2 && !lastBox) {
    const int next = kPasswordBoxes[static_cast<std::size_t>(boxIndex) + 1];
    window.SetFocus(next);
    window.SelectAllText(next);
  }
}

}  // namespace tavrel
