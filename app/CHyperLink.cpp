#include "app/CHyperLink.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace tavrel {
namespace {

// Results above this mean the desktop opened the address.
constexpr int kOpenedAbove = 32;

struct OpenError {
  int code;
  const char* text;
};

constexpr OpenError kOpenErrors[] = {
    {0, "The operating system is out\nof memory or resources."},
    {2, "The specified file was not found."},
    {3, "The specified path was not found."},
    {5, "The operating system denied\naccess to the specified file."},
    {8, "There was not enough memory to complete the operation."},
    {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
    {26, "A sharing violation occurred. "},
    {27, "The filename association is\nincomplete or invalid."},
    {28, "The DDE transaction could not\nbe completed because the request timed out."},
    {29, "The DDE transaction failed."},
    {30,
     "The DDE transaction could not\nbe completed because other DDE transactions\nwere being "
     "processed."},
    {31, "There is no application associated\nwith the given filename extension."},
    {32, "The specified dynamic-link library was not found."},
};

// Where a browser command line takes its address: "%1" in the classic form,
// and the field codes of a desktop entry's Exec line.
constexpr std::array<std::string_view, 5> kPlaceholders{"%1", "%u", "%U", "%f", "%F"};

// Position of the earliest placeholder, quoted or bare, or npos.
std::size_t FindPlaceholder(std::string_view line, bool quoted) {
  std::size_t earliest = std::string_view::npos;
  for (std::string_view code : kPlaceholders) {
    std::string pattern = quoted ? "\"" + std::string(code) + "\"" : std::string(code);
    earliest = std::min(earliest, line.find(pattern));
  }
  return earliest;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

void CHyperLink::ShowOn(std::function<void(const LinkLook&)> show) {
  show_ = std::move(show);
  Redraw();
}

void CHyperLink::Redraw() const {
  if (show_) show_(Look());
}

void CHyperLink::SetTarget(const std::string& address) {
  target_ = address;
  Redraw();
}

void CHyperLink::ApplyUnderline(bool on) {
  underline_ = on;
  Redraw();
}

void CHyperLink::SetHoverColour(Rgb colour) {
  hoverColour_ = colour;
  Redraw();
}

LinkLook CHyperLink::Look() const {
  return {target_, visited_ ? visitedColour_ : linkColour_, hoverColour_, underline_, adjustToFit_};
}

void CHyperLink::AttachText(std::string& controlText) {
  if (target_.empty()) target_ = controlText;
  if (controlText.empty()) controlText = target_;
}

Rgb CHyperLink::TextColour() const {
  if (over_) return hoverColour_;
  if (visited_) return visitedColour_;
  return linkColour_;
}

void CHyperLink::Click(DesktopLauncher& launcher) {
  const int result = OpenTarget(launcher, target_);
  visited_ = result > kOpenedAbove;
  Redraw();
  if (!visited_) {
    launcher.Beep();
    launcher.ShowError("Unable to open hyperlink:\n\n" + OpenErrorText(result));
  }
}

int CHyperLink::OpenTarget(DesktopLauncher& launcher, const std::string& address) {
  const int shellResult = launcher.OpenWithDefaultHandler(address);
  if (shellResult > kOpenedAbove) return shellResult;

  if (address.starts_with('-')) return shellResult;
  const std::optional<std::string> browser = launcher.BrowserCommandLine();
  if (!browser) return shellResult;
  const std::string program = CutAtPlaceholder(*browser);
  // The composed line must fit the room a command line has; a longer one is
  // refused rather than cut, since a cut address would open the wrong page.
  if (program.size() + 1 + address.size() > kCommandLineLimit - 1) return shellResult;

  std::vector<std::string> arguments = SplitCommandLine(program);
  // A browser line that is only a placeholder names no program; the address
  // itself must never be started as one.
  if (arguments.empty()) return shellResult;
  // The address travels as one argument of its own, so neither its blanks
  // nor its quotes can split it or make it part of the command.
  arguments.push_back(address);
  return launcher.StartProgram(arguments);
}

std::string CHyperLink::OpenErrorText(int code) {
  for (const OpenError& error : kOpenErrors) {
    if (error.code == code) return error.text;
  }
  return "Unknown Error (" + std::to_string(code) + ") occurred.";
}

std::string CHyperLink::CutAtPlaceholder(const std::string& commandLine) {
  std::size_t cut = FindPlaceholder(commandLine, true);
  if (cut == std::string::npos) cut = FindPlaceholder(commandLine, false);
  return commandLine.substr(0, cut);
}

std::vector<std::string> CHyperLink::SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false;  // also true for an empty quoted argument ""
  bool quoted = false;
  for (char c : commandLine) {
    if (c == '"') {
      quoted = !quoted;
      inArgument = true;
    } else if (IsBlank(c) && !quoted) {
      if (inArgument) arguments.push_back(std::move(current));
      current.clear();
      inArgument = false;
    } else {
      current.push_back(c);
      inArgument = true;
    }
  }
  if (inArgument) arguments.push_back(std::move(current));
  return arguments;
}

}  // namespace tavrel
