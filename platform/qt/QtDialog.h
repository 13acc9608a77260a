#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/ControlColours.h"
#include "app/DialogTemplates.h"
#include "app/WindowInterface.h"
#include "platform/qt/ByteText.h"
#include "platform/qt/DialogUnits.h"

class QComboBox;

namespace tavrel {

// How a dialog paints itself beyond the toolkit's defaults.
struct DialogLook {
  std::optional<Rgb> face;                     // the dialog's own background
  std::function<ControlColour(int)> colourOf;  // per-control colours, if any
};

// A dialog window built from a template, with the toolkit behaviours the
// dialog logic relies on: program-set text in an edit box is reported like
// typing, program selections are not reported, Enter and Escape never press a
// button or close the dialog, and module bytes come back as they were given.
class QtDialog final : public QDialog, public DialogWindow {
 public:
  QtDialog(const DialogTemplate& dialogTemplate, const DialogLook& look, QWidget* parent = nullptr);
  ~QtDialog() override;

  const DialogTemplate& dialogTemplate() const { return template_; }
  DialogBaseUnits baseUnits() const { return units_; }
  // The widget of a control, or nullptr when the template has no such control.
  QWidget* Control(int id) const;

  // Items of the dialog face's context menu: Linux window managers give
  // programs no system menu of their own to extend.
  void AddContextMenuItem(const QString& text, std::function<void()> onChosen);
  // Where the toolkit puts the focus after an opening sequence that returns
  // true: the template's default push button.
  void FocusDefaultButton();

  // DialogWindow
  void SetEventSink(WindowEvents* sink) override { sink_ = sink; }
  std::string GetText(int id) const override;
  void SetText(int id, const std::string& text) override;
  void Show(int id, bool visible) override;
  bool IsVisible(int id) const override;
  void Enable(int id, bool enabled) override;
  bool IsEnabled(int id) const override;
  void SetCheck(int id, bool checked) override;
  bool GetCheck(int id) const override;
  void SetFocus(int id) override;
  int FocusedControl() const override;
  void SelectAllText(int id) override;
  void ComboResetContent(int id) override;
  void ComboAddStrings(int id, const std::vector<std::string>& entries) override;
  int ComboCount(int id) const override;
  int ComboSelectedIndex(int id) const override;
  void ComboSelect(int id, int index) override;
  std::string ComboEntryText(int id, int index) const override;
  void EndDialog(int result) override { done(result); }

  // The window's close button cancels, as it does on the Windows toolkit.
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct ControlEntry {
    const ControlTemplate* control = nullptr;
    QWidget* widget = nullptr;
    ShownBytes shown;  // the bytes last set by the program
  };
  struct MenuItem {
    QString text;
    std::function<void()> onChosen;
  };

  void BuildControls(const DialogLook& look);
  void PaintControl(const ControlEntry& entry, const DialogLook& look, const QColor& face);
  void ConnectEvents(const ControlEntry& entry);
  void Notify(void (WindowEvents::*event)(int), int id);

  ControlEntry* Find(int id);
  const ControlEntry* Find(int id) const;
  QComboBox* Combo(int id) const;
  QString WidgetText(const ControlEntry& entry) const;
  void SetWidgetText(const ControlEntry& entry, const QString& text);
  void FitCheckBoxToCaption(const ControlEntry& entry);
  void RememberComboEntry(ControlEntry& entry, int index);
  void InsertComboEntries(QComboBox& combo, bool sorted, const std::vector<std::string>& entries);

  const DialogTemplate& template_;
  DialogBaseUnits units_;
  std::map<int, ControlEntry> controls_;
  std::vector<MenuItem> menuItems_;
  WindowEvents* sink_ = nullptr;
};

}  // namespace tavrel
