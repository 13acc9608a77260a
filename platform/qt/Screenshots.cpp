#include "platform/qt/Screenshots.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include "app/ControlIds.h"

namespace tavrel {
namespace {

bool Render(QWidget& widget, const QDir& directory, const char* fileName) {
  // Laid out and polished as on screen, but never mapped to one.
  widget.setAttribute(Qt::WA_DontShowOnScreen);
  widget.show();
  QCoreApplication::processEvents();
  const bool saved = widget.grab().save(directory.filePath(QString::fromLatin1(fileName)), "PNG");
  widget.hide();
  return saved;
}

}  // namespace

bool RenderScreenshots(QtMainWindow& window, CTavrelDlg& dialog, const std::string& directory) {
  const QDir target(QString::fromStdString(directory));
  if (!target.mkpath(QStringLiteral("."))) return false;

  dialog.OnCommand(ids::kReadA0);
  dialog.OnCommand(ids::kRefresh);
  bool saved = Render(window.dialog(), target, "main-window.png");

  std::unique_ptr<QtDialog> settings = window.OpenSettingsWindow(dialog.settingsDialog);
  saved = Render(*settings, target, "settings-dialog.png") && saved;
  settings->SetEventSink(nullptr);

  std::unique_ptr<QtDialog> about = window.OpenAboutBox(dialog.config.aboutNotice);
  saved = Render(*about, target, "about-box.png") && saved;
  return saved;
}

}  // namespace tavrel
