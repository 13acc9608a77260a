#include "platform/qt/PaneFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "memory/HexView.h"

namespace tavrel {
namespace {

QFont Sized(QFont font, qreal pointSize) {
  font.setPointSizeF(pointSize);
  // Kerning would move a pair of characters out of their columns.
  font.setKerning(false);
  return font;
}

// Fonts that are fixed-width by name or by the desktop's word, the
// desktop's own choice first.
std::vector<QFont> NamedFixedFonts(qreal pointSize) {
  QFont desktop(QStringLiteral("monospace"));
  desktop.setStyleHint(QFont::Monospace);
  std::vector<QFont> fonts = {Sized(desktop, pointSize)};
  for (const char* family : {"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono"}) {
    fonts.push_back(Sized(QFont(QString::fromLatin1(family)), pointSize));
  }
  fonts.push_back(Sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), pointSize));
  return fonts;
}

std::vector<QFont> InstalledFixedFonts(qreal pointSize) {
  std::vector<QFont> fonts;
  for (const QString& family : QFontDatabase::families()) {
    if (QFontDatabase::isFixedPitch(family)) fonts.push_back(Sized(QFont(family), pointSize));
  }
  return fonts;
}

}  // namespace

QString TextPaneCharacters() {
  QString characters;
  for (int byte = 0; byte <= 0xFF; ++byte) {
    const QChar shown = QLatin1Char(TextPaneChar(static_cast<std::uint8_t>(byte)));
    if (!characters.contains(shown)) characters.append(shown);
  }
  return characters;
}

bool HasEqualAdvances(const QFont& font, const QString& characters) {
  if (characters.isEmpty()) return true;
  const QFontMetricsF metrics(font);
  const qreal advance = metrics.horizontalAdvance(characters.front());
  for (const QChar character : characters) {
    if (metrics.horizontalAdvance(character) != advance) return false;
  }
  return true;
}

std::optional<QFont> FirstEvenFont(const std::vector<QFont>& candidates,
                                   const QString& characters) {
  for (const QFont& font : candidates) {
    if (HasEqualAdvances(font, characters)) return font;
  }
  return std::nullopt;
}

int PaneLineStep(const QFont& font) {
  return static_cast<int>(std::ceil(QFontMetricsF(font).lineSpacing()));
}

QFont FontForLineStep(QFont font, int step) {
  // Sizes in tenths of a point: the step grows by a pixel at a time, so
  // some size meets any step of a pixel or more.
  int fits = 1;
  int tooBig = 40 * std::max(step, 1);
  while (tooBig - fits > 1) {
    const int middle = (fits + tooBig) / 2;
    font.setPointSizeF(middle / 10.0);
    (PaneLineStep(font) <= step ? fits : tooBig) = middle;
  }
  font.setPointSizeF(fits / 10.0);
  return font;
}

QFont TextPaneFont(qreal pointSize) {
  const QString shown = TextPaneCharacters();
  if (auto font = FirstEvenFont(NamedFixedFonts(pointSize), shown)) return *font;
  if (auto font = FirstEvenFont(InstalledFixedFonts(pointSize), shown)) return *font;
  // No installed font spaces them evenly: the nearest the desktop has.
  return Sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), pointSize);
}

}  // namespace tavrel
