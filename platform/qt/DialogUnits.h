#pragma once

#include <QFont>
#include <QRect>

namespace tavrel {

// Dialog templates place controls in dialog units, which scale with the
// dialog's font so that a layout keeps its proportions on every screen.
struct DialogBaseUnits {
  int x = 0;  // pixels per 4 horizontal units
  int y = 0;  // pixels per 8 vertical units
};

// The desktop's stand-in for the templates' "MS Shell Dlg": a sans-serif face
// that carries the Chinese glyphs of the captions, at the template's size.
QFont DialogFont(int pointSize);

// Base units as the Windows toolkit derives them from a dialog font: the
// average width of the 52 Latin letters, rounded, and the font's height.
DialogBaseUnits BaseUnitsOf(const QFont& font);

QRect DialogUnitsToPixels(int x, int y, int width, int height, DialogBaseUnits units);

}  // namespace tavrel
