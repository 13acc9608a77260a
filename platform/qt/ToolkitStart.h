#pragma once

#include <QApplication>

#include <memory>

namespace tavrel {

// True when the environment names somewhere to draw: an X or Wayland display,
// or a platform of the toolkit's own choice (off screen, VNC, ...).
bool DisplayNamed();

// Pictures need no display: without one they are drawn off screen.
void DrawOffScreenWithoutDisplay();

// The toolkit for the window. Where there is no display to open it on, the
// program says so in one line on standard error, with what to do instead,
// and ends with exit code 1; the toolkit itself would abort with advice to
// reinstall, which fixes nothing.
std::unique_ptr<QApplication> StartToolkit(int& argc, char** argv);

}  // namespace tavrel
