#include "platform/qt/QtControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocument>

#include <algorithm>

#include "app/ControlIds.h"
#include "platform/qt/PaneFont.h"
#include "platform/qt/StatusLabel.h"

namespace tavrel {
namespace {

bool Has(const ControlTemplate& control, unsigned styleBit) {
  return (control.styles & styleBit) != 0;
}

Qt::Alignment HorizontalAlignment(const ControlTemplate& control) {
  if (Has(control, style::kCentred)) return Qt::AlignHCenter;
  if (Has(control, style::kRightAligned)) return Qt::AlignRight;
  return Qt::AlignLeft;
}

QWidget* CreateLabel(const ControlTemplate& control, DialogBaseUnits units, QWidget* parent) {
  auto* label = control.id == ids::kStatusLine ? new StatusLabel(parent) : new QLabel(parent);
  // Status texts carry file names and module bytes: never read them as markup.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(HorizontalAlignment(control) | Qt::AlignTop);
  // A static text wraps only when it has room for a second line; a clipped
  // end reads better than a first word alone.
  label->setWordWrap(control.height * units.y / 8 >= 2 * label->fontMetrics().height());
  if (Has(control, style::kSunken)) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  return label;
}

QWidget* CreateEdit(const ControlTemplate& control, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setReadOnly(Has(control, style::kReadOnly));
  edit->setAlignment(HorizontalAlignment(control) | Qt::AlignVCenter);
  return edit;
}

QWidget* CreateComboBox(const ControlTemplate& control, DialogBaseUnits units, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  if (Has(control, style::kEditable)) {
    combo->setEditable(true);
    // The edit field holds what the program or the operator put there: no
    // completion, and Enter never adds an entry.
    combo->setCompleter(nullptr);
    combo->setInsertPolicy(QComboBox::NoInsert);
  }
  const int listHeight = (control.height - kClosedComboHeightUnits) * units.y / 8;
  combo->setMaxVisibleItems(std::max(1, listHeight / std::max(1, combo->fontMetrics().height())));
  return combo;
}

QWidget* CreateButton(QWidget* parent) {
  auto* button = new QPushButton(parent);
  // Enter goes to the focused control only and never presses a button.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

QWidget* CreateHexGrid(QWidget* parent) {
  auto* grid = new QTableWidget(parent);
  grid->verticalHeader()->hide();
  grid->horizontalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
  grid->horizontalHeader()->setHighlightSections(false);
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setSelectionBehavior(QAbstractItemView::SelectItems);
  grid->setShowGrid(false);
  grid->setWordWrap(false);
  grid->setCornerButtonEnabled(false);
  FitHexGridToFont(*grid);
  return grid;
}

QWidget* CreateTextPane(const ControlTemplate& control, QWidget* parent) {
  auto* pane = new QPlainTextEdit(parent);
  pane->setReadOnly(Has(control, style::kReadOnly));
  // The pane shows one line per row of the hex grid: a line that does not
  // fit is cut at the edge rather than broken into two.
  pane->setLineWrapMode(QPlainTextEdit::NoWrap);
  pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pane->document()->setDocumentMargin(2);
  // Its 16 characters a line stand for the 16 cells of a grid row only when
  // every character takes the same room; the size is the dialog's.
  pane->setFont(TextPaneFont(parent->font().pointSizeF()));
  return pane;
}

QWidget* CreateWidget(const ControlTemplate& control, DialogBaseUnits units, QWidget* parent) {
  switch (control.kind) {
    case ControlKind::Label:
      return CreateLabel(control, units, parent);
    case ControlKind::GroupBox:
      return new QGroupBox(parent);
    case ControlKind::Edit:
      return CreateEdit(control, parent);
    case ControlKind::ComboBox:
      return CreateComboBox(control, units, parent);
    case ControlKind::CheckBox:
      return new QCheckBox(parent);
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
      return CreateButton(parent);
    case ControlKind::ListView:
      return CreateHexGrid(parent);
    case ControlKind::RichEdit:
      return CreateTextPane(control, parent);
    case ControlKind::Icon: {
      auto* icon = new QLabel(parent);
      icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return icon;
    }
  }
  return new QWidget(parent);
}

}  // namespace

void FitHexGridToFont(QTableWidget& grid) {
  const int lineHeight = QFontMetrics(grid.font()).height();
  grid.verticalHeader()->setMinimumSectionSize(1);
  grid.verticalHeader()->setDefaultSectionSize(lineHeight + 1);
  for (int row = 0; row < grid.rowCount(); ++row) grid.setRowHeight(row, lineHeight + 1);
  grid.horizontalHeader()->setFixedHeight(lineHeight + 6);
}

QWidget* CreateControlWidget(const ControlTemplate& control, DialogBaseUnits units,
                             QWidget* parent) {
  QWidget* widget = CreateWidget(control, units, parent);
  const int height =
      control.kind == ControlKind::ComboBox ? kClosedComboHeightUnits : control.height;
  QRect geometry = DialogUnitsToPixels(control.x, control.y, control.width, height, units);
  if (auto* grid = qobject_cast<QTableWidget*>(widget)) {
    // The template's columns fill the grid's width exactly (17 columns of
    // 26 pixels); the frame goes outside it so the last column is not pushed
    // under a scroll bar.
    geometry.setWidth(geometry.width() + 2 * grid->frameWidth());
  }
  widget->setGeometry(geometry);
  if (control.kind == ControlKind::GroupBox) widget->lower();  // a frame behind the others
  if (control.styles & style::kHidden) widget->hide();
  return widget;
}

}  // namespace tavrel
