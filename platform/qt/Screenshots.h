#pragma once

#include <string>

#include "app/CTavrelDlg.h"
#include "platform/qt/QtMainWindow.h"

class QPixmap;

namespace tavrel {

// Renders the main window as the operator sees it after start-up and a
// "Read A0" click, the settings dialog and the About box into
// DIR/main-window.png, DIR/settings-dialog.png and DIR/about-box.png, without
// running an event loop. `dialog` must already have run its opening sequence
// on `window`. The settings picture shows neutral password bytes, never the
// configured ones. False when a picture could not be written, with why in
// `problem` (the folder or file and the system's reason) when one is given.
bool RenderScreenshots(QtMainWindow& window, CTavrelDlg& dialog, const std::string& directory,
                       std::string* problem = nullptr);

// Saves a picture as PNG into a file that this call creates, readable and
// writable by its owner only. It never writes through a link and never over
// a file that is not ours; an earlier picture of our own is replaced. False
// with why in `problem`, when one is given.
bool SavePicture(const QPixmap& picture, const std::string& path, std::string* problem = nullptr);

}  // namespace tavrel
