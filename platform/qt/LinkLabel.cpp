/*
 * Turns a label into a link by filtering its events from outside. SetLook stores the look and
 * applies it; later enter and leave events flip over_, and Paint picks the colour from both, so a
 * look set under the mouse shows its hover colour at once. The label is the parent and destroys
 * this object with itself.
 */
#include "platform/qt/LinkLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>

namespace tavrel {

LinkLabel::LinkLabel(QLabel& label, const ControlTemplate& control, std::function<void()> onClick)
    : QObject(&label), label_(label), control_(control), onClick_(std::move(onClick)) {
  label_.installEventFilter(this);
}

void LinkLabel::SetLook(const LinkLook& look) {
  look_ = look;
  QFont font = label_.font();
  font.setUnderline(look_.underline);
  label_.setFont(font);
  label_.setToolTip(QString::fromStdString(look_.tooltip));
  Paint();
  if (look_.fitToText) FitToText();
}

void LinkLabel::Paint() {
  const Rgb colour = over_ ? look_.hoverColour : look_.colour;
  QPalette palette = label_.palette();
  palette.setColor(QPalette::WindowText, QColor(colour.red, colour.green, colour.blue));
  label_.setPalette(palette);
}

// Measures the label's current text and font, so both must be set before this runs.
void LinkLabel::FitToText() {
  const QFontMetrics metrics(label_.font());
  const int width = metrics.horizontalAdvance(label_.text());
  const int height = metrics.height();
  QRect place = label_.geometry();
  place.setHeight(height);
  if ((control_.styles & style::kCentred) != 0) {
    // A 100 pixel place with a 60 pixel text gives 20, taken off each side; a wider text makes it
    // negative and the label grows both ways.
    const int shrink = (place.width() - width) / 2;
    place.adjust(shrink, 0, -shrink, 0);
  } else if ((control_.styles & style::kRightAligned) != 0) {
    place.setLeft(place.right() + 1 - width);
  } else {
    place.setWidth(width);
  }
  label_.setGeometry(place);
}

bool LinkLabel::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &label_) return false;
  switch (event->type()) {
    case QEvent::Enter:
      over_ = true;
      Paint();
      break;
    case QEvent::Leave:
      over_ = false;
      Paint();
      break;
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // A release outside the label is no click.
      if (mouse->button() == Qt::LeftButton &&
          label_.rect().contains(mouse->position().toPoint())) {
        onClick_();
        return true;
      }
      break;
    }
    default:
      break;
  }
  return false;
}

}  // namespace tavrel
