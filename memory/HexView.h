#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

// The hex grid has 16 rows of 16 bytes; the text pane shows the same rows as
// characters.
inline constexpr int kHexViewRows = 16;
inline constexpr int kHexViewColumns = 16;

// Rows a call with `length` bytes fills: whole rows only, never more than the
// grid has.
int HexViewRowCount(int length);

// A grid cell: two upper-case hexadecimal digits.
std::string HexCellText(std::uint8_t byte);

// Printable ASCII (space to tilde) as itself, anything else as a full stop.
char TextPaneChar(std::uint8_t byte);

// The text pane's content for `rows` rows of the buffer: an empty first line,
// then one line of 16 characters per row, each ended by a line feed.
std::string TextPaneText(const std::uint8_t* buffer, int rows);

}  // namespace tavrel
