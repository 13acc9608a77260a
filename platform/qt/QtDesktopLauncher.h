#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/CHyperLink.h"

namespace tavrel {

// Opening addresses on a Linux desktop: the desktop's default handler first,
// then the default browser's desktop entry. Programs are started from an
// argument vector, never through a shell.
class QtDesktopLauncher final : public DesktopLauncher {
 public:
  int OpenWithDefaultHandler(const std::string& address) override;
  std::optional<std::string> BrowserCommandLine() override;
  int StartProgram(const std::vector<std::string>& arguments) override;
  void Beep() override;
  void ShowError(const std::string& text) override;
};

// The Exec line of a desktop entry's [Desktop Entry] group, e.g.
// "firefox-esr %u"; nullopt when the entry has none.
std::optional<std::string> DesktopEntryExec(std::string_view entryText);

}  // namespace tavrel
