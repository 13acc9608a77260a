#pragma once

#include <string>

#include "app/CTavrelDlg.h"
#include "platform/qt/QtMainWindow.h"

namespace tavrel {

// Renders the main window as the operator sees it after start-up and a
// "Read A0" click, the settings dialog and the About box into
// DIR/main-window.png, DIR/settings-dialog.png and DIR/about-box.png, without
// running an event loop. `dialog` must already have run its opening sequence
// on `window`. False when a picture could not be written.
bool RenderScreenshots(QtMainWindow& window, CTavrelDlg& dialog, const std::string& directory);

}  // namespace tavrel
