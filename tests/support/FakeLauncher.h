/*
 * Stands in for the desktop behind DesktopLauncher: opening an address or starting a program is
 * only noted in a public list, and the answer comes from a public field that a test may set before
 * the call.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/CHyperLink.h"

namespace tavrel::testing {

// A desktop that answers as told and records what it was asked to do.
class FakeLauncher : public DesktopLauncher {
 public:
  int OpenWithDefaultHandler(const std::string& address) override {
    openedAddresses.push_back(address);
    return defaultHandlerResult;
  }
  std::optional<std::string> BrowserCommandLine() override { return browser; }
  int StartProgram(const std::vector<std::string>& arguments) override {
    started.push_back(arguments);
    return startResult;
  }
  void Beep() override { ++beeps; }
  void ShowError(const std::string& text) override { errors.push_back(text); }

  int defaultHandlerResult = 42;
  // Empty by default, so no browser is reported until a test names one.
  std::optional<std::string> browser;
  int startResult = 33;
  std::vector<std::string> openedAddresses;
  std::vector<std::vector<std::string>> started;
  int beeps = 0;
  std::vector<std::string> errors;
};

}  // namespace tavrel::testing
