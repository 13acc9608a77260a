/*
 * Gives the caller separate ways to open an address and leaves the order of trying them to it.
 * OpenWithDefaultHandler hands the address to the desktop. BrowserCommandLine asks a desktop tool
 * for the browser's entry name, locates that file and has DesktopEntryExec parse it; a failure at
 * any step gives nullopt. StartProgram runs a ready argument list. These methods keep nothing
 * between calls, so each lookup asks the desktop anew.
 */
#include "platform/qt/QtDesktopLauncher.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "platform/qt/ByteText.h"
#include "platform/qt/DialogFrame.h"

namespace tavrel {
namespace {

// Results in the toolkit's terms: above 32 is success.
constexpr int kOpened = 33;
constexpr int kNoAssociation = 31;
constexpr int kFileNotFound = 2;
// How long a desktop query may take before it counts as unanswered.
constexpr int kQueryTimeoutMs = 3000;

std::string_view TrimmedLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// The first line a desktop tool prints, or empty when it is missing or fails.
QString QueryDesktop(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments, QIODevice::ReadOnly);
  // A program that cannot start also makes waitForFinished return false, so a missing tool and a
  // slow one end alike. The caller is blocked meanwhile.
  if (!process.waitForFinished(kQueryTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    process.kill();
    // Collects the killed process before its QProcess is destroyed.
    process.waitForFinished(kQueryTimeoutMs);
    return {};
  }
  return QString::fromLocal8Bit(process.readAllStandardOutput())
      .section(QLatin1Char('\n'), 0, 0)
      .trimmed();
}

QString DefaultBrowserEntry() {
  const QString entry =
      QueryDesktop(QStringLiteral("xdg-settings"),
                   {QStringLiteral("get"), QStringLiteral("default-web-browser")});
  if (!entry.isEmpty()) return entry;
  // The second tool is asked only when the first gives no name; it names the handler of https
  // addresses.
  return QueryDesktop(QStringLiteral("xdg-mime"),
                      {QStringLiteral("query"), QStringLiteral("default"),
                       QStringLiteral("x-scheme-handler/https")});
}

}  // namespace

std::optional<std::string> DesktopEntryExec(std::string_view entryText) {
  bool inMainGroup = false;
  while (!entryText.empty()) {
    const std::size_t end = entryText.find('\n');
    const std::string_view line = TrimmedLine(entryText.substr(0, end));
    // The rest is cut off before the line is looked at, so each continue below still moves on; a
    // last line without a newline leaves the rest empty and ends the loop.
    entryText = end == std::string_view::npos ? std::string_view{} : entryText.substr(end + 1);
    if (line.starts_with('[')) {
      // Other groups, such as those for a browser's extra actions, can hold an Exec of their own;
      // each group header switches the flag again.
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup || !line.starts_with("Exec")) continue;
    const std::string_view rest = TrimmedLine(line.substr(4));
    if (!rest.starts_with('=')) continue;  // "Exec[de]=" or "ExecStart=" are other keys
    const std::string_view value = TrimmedLine(rest.substr(1));
    // The first Exec key decides: an empty one ends the search.
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

int QtDesktopLauncher::OpenWithDefaultHandler(const std::string& address) {
  const QUrl url = QUrl::fromUserInput(TextFromBytes(address));
  if (!url.isValid() || url.isEmpty()) return kNoAssociation;
  // A true result means that the request was handed over, not that a page was shown.
  return QDesktopServices::openUrl(url) ? kOpened : kNoAssociation;
}

std::optional<std::string> QtDesktopLauncher::BrowserCommandLine() {
  const QString entry = DefaultBrowserEntry();
  if (entry.isEmpty()) return std::nullopt;
  // The user's own applications folder is searched before the system's, so a personal copy of the
  // entry wins.
  const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, entry);
  if (path.isEmpty()) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return DesktopEntryExec(file.readAll().toStdString());
}

int QtDesktopLauncher::StartProgram(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return kFileNotFound;
  QStringList rest;
  // Element 0 is the program; each later element stays one argument, even with spaces in it.
  for (std::size_t i = 1; i < arguments.size(); ++i) rest << TextFromBytes(arguments[i]);
  return QProcess::startDetached(TextFromBytes(arguments.front()), rest) ? kOpened : kFileNotFound;
}

void QtDesktopLauncher::Beep() {
  QApplication::beep();
}

void QtDesktopLauncher::ShowError(const std::string& text) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Tavrel"), TextFromBytes(text),
                  QMessageBox::Ok);
  // Without this the box would guess the format and could render tags in the text as markup.
  box.setTextFormat(Qt::PlainText);
  UseDialogFrame(box);
  box.exec();
}

}  // namespace tavrel
