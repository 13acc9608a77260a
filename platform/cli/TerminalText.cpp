/*
 * Makes module bytes and other outside text fit to show. ModuleText joins decoded pieces and
 * escapes the bytes that decode to nothing; TerminalSafe walks UTF-8 text, asks SequenceLength
 * about each byte from 0x80 up, and escapes control characters and stray bytes.
 */
#include "platform/cli/TerminalText.h"

#include <cstdint>
#include <cstdio>

#include "memory/IdentityText.h"

namespace tavrel::cli {
namespace {

std::string Escaped(const char* format, unsigned value) {
  char text[12];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The length of the UTF-8 sequence that starts at `at`, 0 when the bytes
// there are no valid sequence (overlong forms and surrogates included).
std::size_t SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  std::size_t length = 0;
  std::uint32_t point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    point = (point << 6) | (byte(at + i) & 0x3Fu);
  }
  constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // kLeast is indexed by length: E0 80 AF yields 0x2F, below 0x800, and is refused as overlong.
  if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string ModuleText(std::string_view bytes) {
  std::string text;
  for (const TextPiece& piece : PiecesOfBytes(bytes)) {
    // A piece whose own bytes equal the marker is shown as it is, not taken for a failed decode.
    const bool undecodable = piece.shown == kUndecodableByte && piece.bytes != kUndecodableByte;
    if (!undecodable) {
      text += piece.shown;
      continue;
    }
    for (const char byte : piece.bytes) text += Escaped("\\x%02x", static_cast<std::uint8_t>(byte));
  }
  return text;
}

std::string TerminalSafe(std::string_view text, LineBreaks lineBreaks) {
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    if (byte < 0x80) {
      const bool kept = lineBreaks == LineBreaks::Keep && (byte == '\n' || byte == '\t');
      if ((byte < 0x20 || byte == 0x7F) && !kept) {
        safe += Escaped("\\x%02x", byte);
      } else {
        safe += static_cast<char>(byte);
      }
      ++at;
      continue;
    }
    const std::size_t length = SequenceLength(text, at);
    if (length == 0) {
      // Only this byte is passed over, so a valid character right behind it is still recognised.
      safe += Escaped("\\x%02x", byte);
      ++at;
      continue;
    }
    // U+0080..U+009F: the C1 controls, CSI among them.
    const bool c1 = length == 2 && byte == 0xC2 && static_cast<std::uint8_t>(text[at + 1]) < 0xA0;
    if (c1) {
      // After a lead of C2 the second byte equals the code point: C2 9B is U+009B.
      safe += Escaped("\\u%04x", static_cast<std::uint8_t>(text[at + 1]));
    } else {
      safe.append(text.substr(at, length));
    }
    at += length;
  }
  return safe;
}

}  // namespace tavrel::cli
