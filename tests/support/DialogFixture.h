#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/AppConfig.h"
#include "app/CTavrelDlg.h"
#include "platform/sim/SimulatedBoard.h"
#include "support/FakeClock.h"
#include "support/FakeLauncher.h"
#include "support/FakeWindow.h"

namespace tavrel::testing {

// An instance lock that answers as told.
class FakeInstanceLock final : public InstanceLock {
 public:
  bool Acquire(const std::string& name) override {
    requestedName = name;
    return grant;
  }
  bool grant = true;
  std::string requestedName;
};

// What the main dialog stands on in tests: virtual time, the simulated board
// (no module until a test inserts one), an instance lock and the neutral
// configuration. A window of the test's choice completes the services.
struct DialogDeps {
  DialogServices ServicesFor(MainWindow& window) {
    return DialogServices{window, board, clock, lock, config, &launcher};
  }

  FakeClock clock;
  sim::SimulatedBoard board{clock};
  FakeInstanceLock lock;
  AppConfig config;
  FakeLauncher launcher;
};

// A test that fills the code image by hand shows the image's serial number
// in the serial-number box, as a load does: every write checks that the two
// agree.
void ShowImageSerial(CTavrelDlg& dialog);

// The main dialog on a window of the caller's choice, opened as at start-up.
template <class Window>
struct OpenedDialog : DialogDeps {
  OpenedDialog() {
    window.SetEventSink(&dialog);
    dialog.OnInitDialog();
  }
  ~OpenedDialog() { window.SetEventSink(nullptr); }
  OpenedDialog(const OpenedDialog&) = delete;
  OpenedDialog& operator=(const OpenedDialog&) = delete;

  Window window;
  CTavrelDlg dialog{ServicesFor(window)};
};

// The main dialog on a fake window, opened as at start-up.
class DialogFixture : public ::testing::Test, protected OpenedDialog<FakeWindow> {
 protected:
  // Plugs in a module and clears the board's records, so that tests see only
  // the transactions of the command under test.
  void Insert(sim::SimulatedModule module);
  // Selects the module type as the operator would by typing it.
  void SetModuleType(const std::string& type);
  // Connects once, as an earlier command would have.
  void Connect();
};

}  // namespace tavrel::testing
