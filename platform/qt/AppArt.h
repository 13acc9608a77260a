#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>

namespace tavrel {

// The program's pictogram, a transceiver module with its pull tab and two
// optical ports, drawn at any size.
QPixmap ApplicationPixmap(int size);
QIcon ApplicationIcon();

// The pointing hand shown over the web link: 32 x 32 with the fingertip,
// its hotspot, at (5, 0).
QCursor PointingHandCursor();

}  // namespace tavrel
