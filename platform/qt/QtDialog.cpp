#include "platform/qt/QtDialog.h"

#include <QAbstractItemView>
#include <QByteArray>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>

#include <algorithm>
#include <string_view>

#include "app/EntryOrder.h"
#include "platform/qt/QtControls.h"

namespace tavrel {
namespace {

constexpr int kEntryBytesRole = Qt::UserRole;

bool IsEnterOrEscape(const QKeyEvent& key) {
  return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_Escape;
}

QColor ToQColor(Rgb colour) {
  return QColor(colour.red, colour.green, colour.blue);
}

// A box narrower than its text shows the text's start ("QSFP-" of
// "QSFP-DD", not "P-DD"), where a name differs first; its tooltip holds it
// whole.
void ShowTextFromItsStart(QComboBox& combo) {
  QLineEdit* edit = combo.lineEdit();
  if (edit == nullptr) return;
  edit->setCursorPosition(0);
  const QString text = edit->text();
  const bool cut = edit->fontMetrics().horizontalAdvance(text) > edit->contentsRect().width();
  combo.setToolTip(cut ? text : QString());
}

// The open list is as wide as its longest entry, so every entry reads in
// full; the box itself keeps its size.
void FitListToEntries(QComboBox& combo) {
  QAbstractItemView* list = combo.view();
  int widest = 0;
  for (int i = 0; i < combo.count(); ++i) {
    widest = std::max(widest, list->fontMetrics().horizontalAdvance(combo.itemText(i)));
  }
  // The entry's own margins, the list's frame and a scroll bar's room.
  const int margins = 4 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) +
                      2 * list->frameWidth() +
                      list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
  list->setMinimumWidth(widest + margins);
}

std::string EntryBytes(const QComboBox& combo, int index) {
  return combo.itemData(index, kEntryBytesRole).toByteArray().toStdString();
}

QStandardItem* NewEntryItem(const std::string& bytes) {
  auto* item = new QStandardItem(TextFromBytes(bytes));
  item->setData(QByteArray::fromStdString(bytes), kEntryBytesRole);
  return item;
}

}  // namespace

QtDialog::QtDialog(const DialogTemplate& dialogTemplate, const DialogLook& look, QWidget* parent)
    : QDialog(parent), template_(dialogTemplate) {
  setWindowTitle(TextFromBytes(dialogTemplate.caption));
  // Fixed size: a caption and a system menu, no sizing border.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFont(DialogFont(dialogTemplate.fontPointSize));
  units_ = BaseUnitsOf(font());
  setFixedSize(
      DialogUnitsToPixels(0, 0, dialogTemplate.width, dialogTemplate.height, units_).size());
  BuildControls(look);
}

QtDialog::~QtDialog() {
  sink_ = nullptr;
}

void QtDialog::BuildControls(const DialogLook& look) {
  // The face colour that labels keep is the toolkit's, even on a dialog that
  // paints its own face.
  const QColor face = palette().color(QPalette::Window);
  if (look.face) {
    QPalette own = palette();
    own.setColor(QPalette::Window, ToQColor(*look.face));
    setPalette(own);
    setAutoFillBackground(true);
  }
  // Creation in template order gives the template's tab order.
  for (const ControlTemplate& control : template_.controls) {
    QWidget* widget = CreateControlWidget(control, units_, this);
    ControlEntry entry{&control, widget, {}};
    PaintControl(entry, look, face);
    if (control.id == kNoId) {
      SetWidgetText(entry, TextFromBytes(control.text));
      continue;
    }
    ControlEntry& stored = controls_[control.id] = entry;
    SetWidgetText(stored, TextFromBytes(control.text));
    stored.shown = {std::string(control.text), WidgetText(stored)};
    if (control.kind == ControlKind::ComboBox) {
      ComboAddStrings(control.id, control.EntryList());
      QComboBox* combo = Combo(control.id);
      FitListToEntries(*combo);
      combo->installEventFilter(this);
      if (combo->lineEdit()) combo->lineEdit()->installEventFilter(this);
    }
    ConnectEvents(stored);
  }
}

void QtDialog::PaintControl(const ControlEntry& entry, const DialogLook& look, const QColor& face) {
  if (!look.face) return;
  QWidget& widget = *entry.widget;
  const ControlColour colour = look.colourOf && entry.control->id != kNoId
                                   ? look.colourOf(entry.control->id)
                                   : ControlColour{};
  QPalette palette = widget.palette();
  if (colour.background) {
    palette.setColor(QPalette::Base, ToQColor(*colour.background));
    palette.setColor(QPalette::Window, ToQColor(*colour.background));
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
    return;
  }
  if (colour.transparent || (entry.control->styles & style::kTransparent) != 0) {
    widget.setAutoFillBackground(false);
    return;
  }
  const ControlKind kind = entry.control->kind;
  const bool readOnlyEdit =
      kind == ControlKind::Edit && (entry.control->styles & style::kReadOnly) != 0;
  if (kind == ControlKind::Label || kind == ControlKind::CheckBox || readOnlyEdit) {
    // Static texts, check boxes and read-only edits ask for the static colour,
    // whose default is the face colour, not the dialog's own white face.
    palette.setColor(QPalette::Window, face);
    if (readOnlyEdit) palette.setColor(QPalette::Base, face);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
  }
}

void QtDialog::ConnectEvents(const ControlEntry& entry) {
  const int id = entry.control->id;
  switch (entry.control->kind) {
    case ControlKind::Edit:
      connect(static_cast<QLineEdit*>(entry.widget), &QLineEdit::textEdited, this,
              [this, id] { Notify(&WindowEvents::OnTextChange, id); });
      break;
    case ControlKind::ComboBox: {
      auto* combo = static_cast<QComboBox*>(entry.widget);
      if (combo->lineEdit()) {
        connect(combo->lineEdit(), &QLineEdit::textEdited, this,
                [this, id] { Notify(&WindowEvents::OnEditByUser, id); });
      }
      connect(combo, &QComboBox::activated, this, [this, id, combo](int index) {
        ShowTextFromItsStart(*combo);
        if (ControlEntry* picked = Find(id)) RememberComboEntry(*picked, index);
        Notify(&WindowEvents::OnSelectionChange, id);
      });
      break;
    }
    case ControlKind::CheckBox:
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
      connect(static_cast<QAbstractButton*>(entry.widget), &QAbstractButton::clicked, this,
              [this, id] { Notify(&WindowEvents::OnCommand, id); });
      break;
    default:
      break;
  }
}

void QtDialog::Notify(void (WindowEvents::*event)(int), int id) {
  if (sink_ != nullptr) (sink_->*event)(id);
}

QtDialog::ControlEntry* QtDialog::Find(int id) {
  auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : &found->second;
}

const QtDialog::ControlEntry* QtDialog::Find(int id) const {
  auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : &found->second;
}

QWidget* QtDialog::Control(int id) const {
  const ControlEntry* entry = Find(id);
  return entry ? entry->widget : nullptr;
}

QComboBox* QtDialog::Combo(int id) const {
  const ControlEntry* entry = Find(id);
  if (!entry || entry->control->kind != ControlKind::ComboBox) return nullptr;
  return static_cast<QComboBox*>(entry->widget);
}

QString QtDialog::WidgetText(const ControlEntry& entry) const {
  QWidget* widget = entry.widget;
  switch (entry.control->kind) {
    case ControlKind::Label:
      return static_cast<QLabel*>(widget)->text();
    case ControlKind::GroupBox:
      return static_cast<QGroupBox*>(widget)->title();
    case ControlKind::Edit:
      return static_cast<QLineEdit*>(widget)->text();
    case ControlKind::ComboBox:
      return static_cast<QComboBox*>(widget)->currentText();
    case ControlKind::CheckBox:
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
      return static_cast<QAbstractButton*>(widget)->text();
    case ControlKind::RichEdit:
      return static_cast<QPlainTextEdit*>(widget)->toPlainText();
    case ControlKind::ListView:
    case ControlKind::Icon:
      break;
  }
  return {};
}

void QtDialog::SetWidgetText(const ControlEntry& entry, const QString& text) {
  QWidget* widget = entry.widget;
  switch (entry.control->kind) {
    case ControlKind::Label:
      static_cast<QLabel*>(widget)->setText(text);
      break;
    case ControlKind::GroupBox:
      static_cast<QGroupBox*>(widget)->setTitle(text);
      break;
    case ControlKind::Edit:
      static_cast<QLineEdit*>(widget)->setText(text);
      break;
    case ControlKind::ComboBox: {
      auto* combo = static_cast<QComboBox*>(widget);
      if (combo->isEditable()) {
        combo->setEditText(text);
        ShowTextFromItsStart(*combo);
      } else {
        combo->setCurrentIndex(combo->findText(text, Qt::MatchFixedString));
      }
      break;
    }
    case ControlKind::CheckBox:
      static_cast<QAbstractButton*>(widget)->setText(text);
      FitCheckBoxToCaption(entry);
      break;
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
      static_cast<QAbstractButton*>(widget)->setText(text);
      break;
    case ControlKind::RichEdit:
      static_cast<QPlainTextEdit*>(widget)->setPlainText(text);
      break;
    case ControlKind::ListView:
    case ControlKind::Icon:
      break;
  }
}

void QtDialog::FitCheckBoxToCaption(const ControlEntry& entry) {
  // The template was laid out for English captions; a Chinese one set at run
  // time may need more room. The box grows to the right to show all of it,
  // and never below its template width.
  const ControlTemplate& control = *entry.control;
  const int templateWidth =
      DialogUnitsToPixels(control.x, control.y, control.width, control.height, units_).width();
  entry.widget->resize(std::max(templateWidth, entry.widget->sizeHint().width()),
                       entry.widget->height());
}

std::string QtDialog::GetText(int id) const {
  const ControlEntry* entry = Find(id);
  if (!entry) return {};
  const QString current = WidgetText(*entry);
  if (current == entry->shown.shown) return entry->shown.bytes;
  if (const QComboBox* combo = Combo(id)) {
    // Text that the drop-down put into its edit field by itself (a pick with
    // the arrow keys, say) is an entry's text: give that entry's bytes.
    const int index = combo->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) return EntryBytes(*combo, index);
  }
  return BytesFromText(current);
}

void QtDialog::SetText(int id, const std::string& text) {
  ControlEntry* entry = Find(id);
  if (!entry) return;
  SetWidgetText(*entry, TextFromBytes(text));
  entry->shown = {text, WidgetText(*entry)};
  // An edit box reports every text the program sets, even an unchanged one;
  // a drop-down's edit field reports only what the operator types.
  if (entry->control->kind == ControlKind::Edit) Notify(&WindowEvents::OnTextChange, id);
}

void QtDialog::Show(int id, bool visible) {
  if (QWidget* widget = Control(id)) widget->setVisible(visible);
}

bool QtDialog::IsVisible(int id) const {
  // The control's own visibility, as its style bit says, also before the
  // dialog itself is on screen.
  const QWidget* widget = Control(id);
  return widget != nullptr && !widget->isHidden();
}

void QtDialog::Enable(int id, bool enabled) {
  if (QWidget* widget = Control(id)) widget->setEnabled(enabled);
}

bool QtDialog::IsEnabled(int id) const {
  const QWidget* widget = Control(id);
  return widget != nullptr && widget->isEnabled();
}

void QtDialog::SetCheck(int id, bool checked) {
  const ControlEntry* entry = Find(id);
  if (entry && entry->control->kind == ControlKind::CheckBox) {
    static_cast<QCheckBox*>(entry->widget)->setChecked(checked);
  }
}

bool QtDialog::GetCheck(int id) const {
  const ControlEntry* entry = Find(id);
  return entry && entry->control->kind == ControlKind::CheckBox &&
         static_cast<QCheckBox*>(entry->widget)->isChecked();
}

void QtDialog::SetFocus(int id) {
  if (QWidget* widget = Control(id)) widget->setFocus(Qt::OtherFocusReason);
}

int QtDialog::FocusedControl() const {
  // The focus child is kept while the dialog is hidden, so this also answers
  // during an opening sequence.
  for (const QWidget* widget = focusWidget(); widget != nullptr && widget != this;
       widget = widget->parentWidget()) {
    for (const auto& [id, entry] : controls_) {
      if (entry.widget == widget) return id;
    }
  }
  return kNoId;
}

void QtDialog::SelectAllText(int id) {
  QWidget* widget = Control(id);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->selectAll();
  } else if (QComboBox* combo = Combo(id); combo && combo->lineEdit()) {
    combo->lineEdit()->selectAll();
  }
}

void QtDialog::ComboResetContent(int id) {
  ControlEntry* entry = Find(id);
  QComboBox* combo = Combo(id);
  if (!entry || !combo) return;
  // Emptying a drop-down empties its edit field as well.
  combo->clear();
  if (combo->lineEdit()) combo->lineEdit()->clear();
  entry->shown = {};
}

void QtDialog::ComboAddStrings(int id, const std::vector<std::string>& entries) {
  QComboBox* combo = Combo(id);
  if (!combo || entries.empty()) return;
  const bool hadSelection = combo->currentIndex() >= 0;
  const QString editText = combo->currentText();
  InsertComboEntries(*combo, (Find(id)->control->styles & style::kSorted) != 0, entries);
  // Adding entries selects nothing: Qt would select the first entry of a box
  // that was empty.
  if (!hadSelection && combo->currentIndex() >= 0) {
    combo->setCurrentIndex(-1);
    if (combo->isEditable()) combo->setEditText(editText);
  }
}

void QtDialog::InsertComboEntries(QComboBox& combo, bool sorted,
                                  const std::vector<std::string>& entries) {
  auto* model = qobject_cast<QStandardItemModel*>(combo.model());
  if (!model) return;
  if (!sorted) {
    QList<QStandardItem*> items;
    for (const std::string& entry : entries) items.append(NewEntryItem(entry));
    model->invisibleRootItem()->appendRows(items);
    return;
  }
  std::vector<std::string> current;
  current.reserve(static_cast<std::size_t>(combo.count()));
  for (int i = 0; i < combo.count(); ++i) current.push_back(EntryBytes(combo, i));
  if (current.empty()) {
    // A whole folder of names at once: one sort and one insertion.
    InsertSorted(current, entries);
    QList<QStandardItem*> items;
    for (const std::string& entry : current) items.append(NewEntryItem(entry));
    model->invisibleRootItem()->appendRows(items);
    return;
  }
  for (const std::string& entry : entries) {
    const int index = SortedInsertIndex(current, entry);
    current.insert(current.begin() + index, entry);
    model->insertRow(index, NewEntryItem(entry));
  }
}

int QtDialog::ComboCount(int id) const {
  const QComboBox* combo = Combo(id);
  return combo ? combo->count() : 0;
}

int QtDialog::ComboSelectedIndex(int id) const {
  const QComboBox* combo = Combo(id);
  return combo ? combo->currentIndex() : -1;
}

void QtDialog::ComboSelect(int id, int index) {
  ControlEntry* entry = Find(id);
  QComboBox* combo = Combo(id);
  if (!entry || !combo) return;
  if (index < 0 || index >= combo->count()) index = -1;
  combo->setCurrentIndex(index);
  // Selecting puts the entry into the edit field even when it was selected
  // already and the field was typed over since.
  if (combo->isEditable()) combo->setEditText(index >= 0 ? combo->itemText(index) : QString());
  ShowTextFromItsStart(*combo);
  RememberComboEntry(*entry, index);
}

void QtDialog::RememberComboEntry(ControlEntry& entry, int index) {
  auto* combo = static_cast<QComboBox*>(entry.widget);
  if (index < 0 || index >= combo->count()) {
    entry.shown = {};
    return;
  }
  entry.shown = {EntryBytes(*combo, index), combo->currentText()};
}

std::string QtDialog::ComboEntryText(int id, int index) const {
  const QComboBox* combo = Combo(id);
  if (!combo || index < 0 || index >= combo->count()) return {};
  return EntryBytes(*combo, index);
}

void QtDialog::AddContextMenuItem(const QString& text, std::function<void()> onChosen) {
  menuItems_.push_back({text, std::move(onChosen)});
}

void QtDialog::FocusDefaultButton() {
  for (const ControlTemplate& control : template_.controls) {
    if (control.kind == ControlKind::DefaultPushButton) {
      SetFocus(control.id);
      return;
    }
  }
}

void QtDialog::reject() {
  done(2);
}

void QtDialog::keyPressEvent(QKeyEvent* event) {
  // Enter and Escape reach the focused control only; whatever it leaves
  // unhandled ends here instead of pressing a button or closing the dialog.
  if (IsEnterOrEscape(*event)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool QtDialog::eventFilter(QObject* watched, QEvent* event) {
  // A drop-down would turn Enter into a pick of the matching entry; the edit
  // field of a Windows drop-down ignores Enter and Escape.
  if (event->type() == QEvent::KeyPress && IsEnterOrEscape(*static_cast<QKeyEvent*>(event))) {
    event->accept();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void QtDialog::contextMenuEvent(QContextMenuEvent* event) {
  if (menuItems_.empty()) {
    QDialog::contextMenuEvent(event);
    return;
  }
  QMenu menu(this);
  for (const MenuItem& item : menuItems_) {
    connect(menu.addAction(item.text), &QAction::triggered, this, item.onChosen);
  }
  menu.exec(event->globalPos());
}

}  // namespace tavrel
