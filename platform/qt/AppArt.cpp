#include "platform/qt/AppArt.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace tavrel {
namespace {

// Drawn on a 32-unit square and scaled, so every icon size shares one design.
void PaintTransceiver(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);

  // Gold contact fingers at the back edge.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(212, 160, 23));
  for (int finger = 0; finger < 5; ++finger) painter.drawRect(QRectF(27, 9 + finger * 3, 4, 1.8));

  // The metal cage with its label.
  QLinearGradient metal(0, 6, 0, 26);
  metal.setColorAt(0.0, QColor(240, 243, 247));
  metal.setColorAt(0.5, QColor(178, 186, 196));
  metal.setColorAt(1.0, QColor(112, 120, 132));
  painter.setPen(QPen(QColor(52, 58, 68), 1.2));
  painter.setBrush(metal);
  painter.drawRoundedRect(QRectF(8.5, 6.5, 20, 19), 2, 2);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 220));
  painter.drawRect(QRectF(12, 11, 12, 10));
  painter.setPen(QPen(QColor(70, 78, 92), 1.0));
  painter.drawLine(QPointF(14, 14), QPointF(22, 14));
  painter.drawLine(QPointF(14, 17.5), QPointF(20, 17.5));

  // The front face with the two optical ports.
  painter.setPen(QPen(QColor(30, 34, 42), 1.0));
  painter.setBrush(QColor(50, 54, 62));
  painter.drawRoundedRect(QRectF(3.5, 7.5, 6, 17), 1, 1);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(20, 200, 230));
  painter.drawEllipse(QRectF(4.8, 9.5, 3.6, 4.5));
  painter.setBrush(QColor(255, 170, 40));
  painter.drawEllipse(QRectF(4.8, 18, 3.6, 4.5));

  // The pull tab (bail) in front of the ports.
  painter.setPen(QPen(QColor(25, 90, 200), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  QPainterPath bail;
  bail.moveTo(5, 5.5);
  bail.lineTo(1.5, 5.5);
  bail.lineTo(1.5, 26.5);
  bail.lineTo(5, 26.5);
  painter.drawPath(bail);
}

QPainterPath HandOutline() {
  // Index finger up from (5, 0), the other fingers folded, a round palm.
  QPainterPath hand;
  hand.moveTo(5, 0);
  hand.cubicTo(6.5, 0, 7.5, 1, 7.5, 2.5);
  hand.lineTo(7.5, 9);
  hand.cubicTo(8, 7.8, 10.5, 7.8, 10.5, 9.5);
  hand.cubicTo(11, 8.3, 13.5, 8.3, 13.5, 10.5);
  hand.cubicTo(14, 9.3, 16.5, 9.3, 16.5, 11.5);
  hand.lineTo(16.5, 17);
  hand.cubicTo(16.5, 20, 15, 22, 13.5, 23);
  hand.lineTo(6.5, 23);
  hand.cubicTo(5, 21.5, 3.5, 19, 1.5, 16.5);
  hand.cubicTo(0, 14.8, 1.8, 12.8, 3.5, 14.2);
  hand.lineTo(2.5, 13.2);
  hand.lineTo(2.5, 2.5);
  hand.cubicTo(2.5, 1, 3.5, 0, 5, 0);
  hand.closeSubpath();
  return hand;
}

}  // namespace

QPixmap ApplicationPixmap(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.scale(size / 32.0, size / 32.0);
  PaintTransceiver(painter);
  return pixmap;
}

QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(ApplicationPixmap(size));
  return icon;
}

QCursor PointingHandCursor() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(0.5, 0.5);
  painter.setPen(QPen(Qt::black, 1.0));
  painter.setBrush(Qt::white);
  painter.drawPath(HandOutline());
  // Creases between the folded fingers.
  painter.drawLine(QPointF(10.5, 9.5), QPointF(10.5, 13));
  painter.drawLine(QPointF(13.5, 10.5), QPointF(13.5, 13.5));
  painter.end();
  return QCursor(pixmap, 5, 0);
}

}  // namespace tavrel
