/*
 * Gives a Qt widget the window flags of a plain dialog.
 */
#include "platform/qt/DialogFrame.h"

#include <QWidget>

namespace tavrel {

void UseDialogFrame(QWidget& window) {
  // Replaces all earlier flags. Qt hides a visible widget when they change, so call this before
  // showing it.
  window.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

}  // namespace tavrel
