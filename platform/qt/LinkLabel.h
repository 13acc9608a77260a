#pragma once

#include <QObject>

#include <functional>

#include "app/DialogTemplates.h"
#include "app/WindowInterface.h"

class QLabel;

namespace tavrel {

// Makes a static text of a dialog work as a web link: drawn in the look the
// dialog gives it and in the hover colour while the mouse is over it,
// underlined, with its target as tooltip, fitted to its text as the
// template's alignment says, and a click with the left button reported.
class LinkLabel final : public QObject {
 public:
  LinkLabel(QLabel& label, const ControlTemplate& control, std::function<void()> onClick);

  void SetLook(const LinkLook& look);
  bool over() const { return over_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Paint();
  void FitToText();

  QLabel& label_;
  const ControlTemplate& control_;
  std::function<void()> onClick_;
  LinkLook look_;
  bool over_ = false;
};

}  // namespace tavrel
