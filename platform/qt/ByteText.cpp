/*
 * Converts between byte strings and Qt text. TextFromBytes walks from the front: Utf8Sequence
 * decodes one sequence at a time, and a first byte it rejects is taken alone as the character of
 * that value. BytesFromText goes the other way and writes UTF-8, so a stray byte does not come
 * back as itself by this route.
 */
#include "platform/qt/ByteText.h"

#include <cstdint>

namespace tavrel {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `bytes` and its
// code point; 0 when it is not one (overlong forms, surrogates and values
// beyond U+10FFFF included).
int Utf8Sequence(std::string_view bytes, char32_t& codePoint) {
  // The first byte is read unchecked, so `bytes` must not be empty; the loop in TextFromBytes sees
  // to that.
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  int length = 0;
  // The smallest code point that needs this length: C0 80 decodes to 0, below 0x80, and is refused
  // as overlong.
  char32_t minimum = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    minimum = 0x80;
    codePoint = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    minimum = 0x800;
    codePoint = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    minimum = 0x10000;
    codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (bytes.size() < static_cast<std::size_t>(length)) return 0;
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
    if ((next & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 starts with 3 and ends as 3 * 64 + 0x29 = 0xE9.
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF) return 0;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  return length;
}

}  // namespace

QString TextFromBytes(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  while (!bytes.empty()) {
    char32_t codePoint = 0;
    int length = Utf8Sequence(bytes, codePoint);
    if (length == 0) {
      codePoint = static_cast<std::uint8_t>(bytes[0]);
      length = 1;
    }
    text.append(QString::fromUcs4(&codePoint, 1));
    bytes.remove_prefix(static_cast<std::size_t>(length));
  }
  return text;
}

std::string BytesFromText(const QString& text) {
  return text.toStdString();
}

}  // namespace tavrel
