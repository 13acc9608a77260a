#include "platform/qt/Screenshots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QPixmap>
#include <QWidget>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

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

bool Render(QWidget& widget, const std::string& path, std::string* problem) {
  // Laid out and polished as on screen, but never mapped to one.
  widget.setAttribute(Qt::WA_DontShowOnScreen);
  widget.show();
  QCoreApplication::processEvents();
  const bool saved = SavePicture(widget.grab(), path, problem);
  widget.hide();
  return saved;
}

// Why a picture's file could not be made: a name that is taken says by what.
std::string RefusalOf(const std::string& path, int error) {
  struct stat status {};
  if (error == EEXIST || error == ELOOP) {
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
      return path + ": is a link, which a picture is never written through";
    }
    return path + ": exists and is not a picture file of this user's";
  }
  return path + ": " + std::strerror(error);
}

void Tell(std::string* problem, const std::string& text) {
  if (problem != nullptr && problem->empty()) *problem = text;
}

}  // namespace

bool SavePicture(const QPixmap& picture, const std::string& path, std::string* problem) {
  int descriptor = CreateNew(path);
  if (descriptor < 0 && errno == EEXIST && IsOurEarlierFile(path) && ::unlink(path.c_str()) == 0) {
    // Whatever took the name meanwhile is refused by the exclusive create.
    descriptor = CreateNew(path);
  }
  if (descriptor < 0) {
    Tell(problem, RefusalOf(path, errno));
    return false;
  }
  // The mode asked for at creation is cut by the umask; make it exactly so.
  ::fchmod(descriptor, kOwnerOnly);
  QFile file;
  if (!file.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    ::close(descriptor);
    Tell(problem, path + ": " + file.errorString().toStdString());
    return false;
  }
  if (picture.save(&file, "PNG") && file.flush()) return true;
  Tell(problem,
       path + ": the picture could not be written (" + file.errorString().toStdString() + ")");
  return false;
}

bool RenderScreenshots(QtMainWindow& window, CTavrelDlg& dialog, const std::string& directory,
                       std::string* problem) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error || !std::filesystem::is_directory(directory, error)) {
    Tell(problem, directory + ": the folder for the pictures cannot be made (" +
                      (error ? error.message() : std::string("not a folder")) + ")");
    return false;
  }
  const auto pathOf = [&directory](const char* name) { return directory + "/" + name; };

  dialog.OnCommand(ids::kReadA0);
  dialog.OnCommand(ids::kRefresh);
  bool saved = Render(window.dialog(), pathOf("main-window.png"), problem);

  // Pictures get shown around: the module password stays out of them.
  Settings shown = dialog.settings;
  shown.passwordBytes = AppConfig{}.defaultPassword;
  CSetDlg pictureDialog(shown);
  std::unique_ptr<QtDialog> settings = window.OpenSettingsWindow(pictureDialog);
  saved = Render(*settings, pathOf("settings-dialog.png"), problem) && saved;
  settings->SetEventSink(nullptr);

  std::unique_ptr<QtDialog> about = window.OpenAboutBox(dialog.config.aboutNotice);
  saved = Render(*about, pathOf("about-box.png"), problem) && saved;
  return saved;
}

}  // namespace tavrel
