/*
 * Copies a text byte by byte, replacing the backslash and ASCII control characters with visible
 * escapes.
 */
#include "platform/cli/LineText.h"

#include <cstdio>

namespace tavrel::cli {

std::string OneLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (const char c : text) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8, don't compare below 0x20 and get escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      line += "\\r";
    } else if (c == '\n') {
      line += "\\n";
    } else if (c == '\\') {
      line += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      line += escaped;
    } else {
      line += c;
    }
  }
  return line;
}

}  // namespace tavrel::cli
