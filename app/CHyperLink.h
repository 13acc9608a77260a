#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ControlColours.h"
#include "app/WindowInterface.h"

namespace tavrel {

// What opening an address needs from the desktop. No shell ever interprets
// the address: commands are started from an argument vector.
class DesktopLauncher {
 public:
  virtual ~DesktopLauncher() = default;
  // Opens the address with the desktop's default handler; a result above 32
  // means success, otherwise one of the error codes of ReportOpenError.
  virtual int OpenWithDefaultHandler(const std::string& address) = 0;
  // The desktop's web-browser command line, e.g. "firefox %1"; nullopt when
  // the desktop names none.
  virtual std::optional<std::string> BrowserCommandLine() = 0;
  // Starts a program from its arguments; result as for OpenWithDefaultHandler.
  virtual int StartProgram(const std::vector<std::string>& arguments) = 0;
  virtual void Beep() = 0;
  virtual void ShowError(const std::string& text) = 0;
};

// The web link of the main window: colours, target, and opening the target
// with the desktop's browser.
class CHyperLink {
 public:
  // Room for a browser command line, its terminating zero included.
  static constexpr std::size_t kCommandLineLimit = 260;

  // Where the link draws itself; it does so at once and after every change.
  void ShowOn(std::function<void(const LinkLook&)> show);

  void SetTarget(const std::string& address);
  const std::string& target() const { return target_; }
  // The control's own text: a link with no target takes it, and an empty
  // text shows the target.
  void AttachText(std::string& controlText);
  void ApplyUnderline(bool on);
  bool underline() const { return underline_; }

  Rgb TextColour() const;
  // The system's highlight colour, as the window reads it.
  void SetHoverColour(Rgb colour);
  void SetOver(bool over) { over_ = over; }
  bool visited() const { return visited_; }
  // How the control draws itself now; the window itself follows the mouse.
  LinkLook Look() const;

  // A click: opens the target, records visited, reports a failure.
  void Click(DesktopLauncher& launcher);

  // An address that begins with '-' is refused before any browser is
  // started with it: a browser would take it for one of its options.
  static int OpenTarget(DesktopLauncher& launcher, const std::string& address);
  static std::string OpenErrorText(int code);
  // The browser line cut before its "%1" placeholder (quoted or not), or
  // whole when it has none.
  static std::string CutAtPlaceholder(const std::string& commandLine);
  // Splits a command line into arguments: blanks separate, double quotes group.
  static std::vector<std::string> SplitCommandLine(const std::string& commandLine);

 private:
  void Redraw() const;

  std::function<void(const LinkLook&)> show_;
  std::string target_;
  bool underline_ = true;
  bool adjustToFit_ = true;
  bool over_ = false;
  bool visited_ = false;
  Rgb linkColour_{0, 0, 238};
  Rgb visitedColour_{85, 26, 139};
  Rgb hoverColour_{0, 120, 215};
};

}  // namespace tavrel
