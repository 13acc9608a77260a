#pragma once

#include <QWidget>

class QTableWidget;

#include "app/DialogTemplates.h"
#include "platform/qt/DialogUnits.h"

namespace tavrel {

// The widget that stands for one template control, placed and styled as the
// template says. Behaviour (events, texts, entries) is the dialog's business.
QWidget* CreateControlWidget(const ControlTemplate& control, DialogBaseUnits units,
                             QWidget* parent);

// Row and header heights of the hex grid for its current font: rows as tight
// as a list view's, so that all 16 rows show at once.
void FitHexGridToFont(QTableWidget& grid);

// A drop-down's closed height: the template's height is that of its open
// list, while the closed box is as high as an edit field.
inline constexpr int kClosedComboHeightUnits = 13;

}  // namespace tavrel
