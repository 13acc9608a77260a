#pragma once

#include <QLabel>

namespace tavrel {

// The status line: one line that says what went on, often with a path or
// a database in its middle and the words that matter at both ends. A text
// wider than the line is shown shortened in its middle ("…"), and whole in
// the line's tooltip; text() is always the whole text.
class StatusLabel final : public QLabel {
 public:
  explicit StatusLabel(QWidget* parent) : QLabel(parent) {}

  // The text as the line shows it at its present width.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tavrel
