#include "platform/qt/DialogUnits.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

namespace tavrel {
namespace {

constexpr const char* kPreferredFace = "WenQuanYi Micro Hei";

}  // namespace

QFont DialogFont(int pointSize) {
  QFont font = QFontDatabase::families().contains(QLatin1String(kPreferredFace))
                   ? QFont(QString::fromLatin1(kPreferredFace))
                   : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(pointSize);
  return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int alphabetWidth = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(alphabetWidth / 26 + 1) / 2, metrics.height()};
}

QRect DialogUnitsToPixels(int x, int y, int width, int height, DialogBaseUnits units) {
  // Each corner is converted on its own, as the toolkit maps a rectangle, so
  // neighbouring controls meet without gaps from rounding.
  const int left = x * units.x / 4;
  const int top = y * units.y / 8;
  const int right = (x + width) * units.x / 4;
  const int bottom = (y + height) * units.y / 8;
  return QRect(left, top, right - left, bottom - top);
}

}  // namespace tavrel
