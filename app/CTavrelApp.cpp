#include "app/CTavrelApp.h"

namespace tavrel {

int CTavrelApp::InitInstance(const DialogServices& services) {
  CTavrelDlg dialog(services);
  services.window.SetEventSink(&dialog);
  int exitCode = 0;
  if (dialog.OnInitDialog()) {
    services.window.RunModal();
  } else {
    exitCode = 1;  // another copy runs; this one never shows its window
  }
  services.window.SetEventSink(nullptr);
  return exitCode;
}

}  // namespace tavrel
