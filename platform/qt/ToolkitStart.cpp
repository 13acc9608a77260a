/*
 * Starts Qt for the window, or ends the process with one line on standard error when no display is
 * named or the named one cannot be opened. StartToolkit installs HoldMessage while QApplication is
 * constructed, so Qt's messages collect in a list local to that call. A fatal one ends the process
 * on the spot; otherwise the earlier handler is put back and the list is replayed in order.
 * DrawOffScreenWithoutDisplay must run before the QApplication is built, since Qt picks its
 * platform there.
 */
#include "platform/qt/ToolkitStart.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tavrel {
namespace {

bool IsSet(const char* name) {
  // A variable set to an empty text counts as unset: DISPLAY="" names no display.
  return !qEnvironmentVariableIsEmpty(name);
}

[[noreturn]] void EndWithoutDisplay(const std::string& what) {
  const std::string line =
      "tavrel: " + what +
      "; start it on a virtual display (`xvfb-run -a tavrel --demo`), draw its pictures "
      "(`tavrel --screenshot DIR`), or use tavrel-cli, which needs no display\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  // Nothing of the half-started toolkit may run its clean-up.
  std::_Exit(1);
}

std::string UnopenedDisplay() {
  if (IsSet("QT_QPA_PLATFORM")) {
    return "the window could not be opened with QT_QPA_PLATFORM=" +
           qEnvironmentVariable("QT_QPA_PLATFORM").toStdString();
  }
  const char* name = IsSet("DISPLAY") ? "DISPLAY" : "WAYLAND_DISPLAY";
  return std::string("the display ") + name + "=" + qEnvironmentVariable(name).toStdString() +
         " could not be opened";
}

// What the toolkit says while it starts, held back until it is known to
// have started: a display that cannot be opened makes it say three things
// before its abort, and the operator needs one.
struct HeldMessage {
  QtMsgType type;
  std::string file;
  int line;
  std::string function;
  std::string category;
  QString text;
};
// Points into StartToolkit's frame and is set only while HoldMessage is installed, which uses it
// unchecked.
std::vector<HeldMessage>* heldMessages = nullptr;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  // Qt aborts once a handler returns from a fatal message, so this must not return.
  if (type == QtFatalMsg) EndWithoutDisplay(UnopenedDisplay());
  const auto copy = [](const char* text) { return text != nullptr ? std::string(text) : ""; };
  heldMessages->push_back({type, copy(context.file), context.line, copy(context.function),
                           copy(context.category), text});
}

const char* OrNull(const std::string& text) {
  return text.empty() ? nullptr : text.c_str();
}

}  // namespace

bool DisplayNamed() {
  return IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

void DrawOffScreenWithoutDisplay() {
  if (!DisplayNamed()) qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
}

std::unique_ptr<QApplication> StartToolkit(int& argc, char** argv) {
  if (!DisplayNamed()) {
    EndWithoutDisplay(
        "no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
  }
  std::vector<HeldMessage> held;
  heldMessages = &held;
  const QtMessageHandler previous = qInstallMessageHandler(HoldMessage);
  auto application = std::make_unique<QApplication>(argc, argv);
  // Comes before the pointer is cleared, as a message in between would reach HoldMessage with a
  // null list.
  qInstallMessageHandler(previous);
  heldMessages = nullptr;
  for (const HeldMessage& message : held) {
    const QMessageLogContext context(OrNull(message.file), message.line, OrNull(message.function),
                                     OrNull(message.category));
    qt_message_output(message.type, context, message.text);
  }
  return application;
}

}  // namespace tavrel
