#include "platform/qt/Screenshots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QWidget>

#include <cerrno>

#include "app/AppConfig.h"
#include "app/CSetDlg.h"
#include "app/ControlIds.h"

namespace tavrel {
namespace {

constexpr mode_t kOwnerOnly = 0600;

int CreateNew(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
}

// A file of ours that an earlier run left: a plain file that we own. Links
// and files of others are left alone.
bool IsOurEarlierFile(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         status.st_uid == ::geteuid();
}

bool Render(QWidget& widget, const std::string& path) {
  // Laid out and polished as on screen, but never mapped to one.
  widget.setAttribute(Qt::WA_DontShowOnScreen);
  widget.show();
  QCoreApplication::processEvents();
  const bool saved = SavePicture(widget.grab(), path);
  widget.hide();
  return saved;
}

}  // namespace

bool SavePicture(const QPixmap& picture, const std::string& path) {
  int descriptor = CreateNew(path);
  if (descriptor < 0 && errno == EEXIST && IsOurEarlierFile(path) && ::unlink(path.c_str()) == 0) {
    // Whatever took the name meanwhile is refused by the exclusive create.
    descriptor = CreateNew(path);
  }
  if (descriptor < 0) return false;
  // The mode asked for at creation is cut by the umask; make it exactly so.
  ::fchmod(descriptor, kOwnerOnly);
  QFile file;
  if (!file.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    ::close(descriptor);
    return false;
  }
  return picture.save(&file, "PNG") && file.flush();
}

bool RenderScreenshots(QtMainWindow& window, CTavrelDlg& dialog, const std::string& directory) {
  if (!QDir(QString::fromStdString(directory)).mkpath(QStringLiteral("."))) return false;
  const auto pathOf = [&directory](const char* name) { return directory + "/" + name; };

  dialog.OnCommand(ids::kReadA0);
  dialog.OnCommand(ids::kRefresh);
  bool saved = Render(window.dialog(), pathOf("main-window.png"));

  // Pictures get shown around: the module password stays out of them.
  Settings shown = dialog.settings;
  shown.passwordBytes = AppConfig{}.defaultPassword;
  CSetDlg pictureDialog(shown);
  std::unique_ptr<QtDialog> settings = window.OpenSettingsWindow(pictureDialog);
  saved = Render(*settings, pathOf("settings-dialog.png")) && saved;
  settings->SetEventSink(nullptr);

  std::unique_ptr<QtDialog> about = window.OpenAboutBox(dialog.config.aboutNotice);
  saved = Render(*about, pathOf("about-box.png")) && saved;
  return saved;
}

}  // namespace tavrel
