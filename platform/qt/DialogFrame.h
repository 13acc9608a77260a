#pragma once

class QWidget;

namespace tavrel {

// A dialog's frame: a caption with the system menu and a close button, no
// minimise or maximise buttons (a modal dialog can do neither).
void UseDialogFrame(QWidget& window);

}  // namespace tavrel
