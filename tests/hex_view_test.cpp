/*
 * Checks how a byte buffer becomes the hex grid and the text pane beside it. The first tests call
 * the formatting functions directly, with no dialog, and pin down cell text, printable characters,
 * row count and pane layout. The later ones run on the dialog fixture: they pass a buffer to
 * ShowHexView and read the result back from the window's controls. Pane text is split into lines
 * first, so a line's index is one more than its grid row.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ControlIds.h"
#include "memory/HexView.h"
#include "support/DialogFixture.h"

namespace tavrel::testing {
namespace {

// Keeps empty pieces, so n line feeds give n + 1 entries: "\n" yields two empty strings. The line
// counts below rely on this.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));  // after the last line feed
  return lines;
}

TEST(HexViewFormatTest, CellsAreTwoUpperCaseDigits) {
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0x00, "00"}, {0x0A, "0A"}, {0x7F, "7F"}, {0xAB, "AB"}, {0xFF, "FF"}};
  for (const auto& [byte, text] : cases) EXPECT_EQ(HexCellText(byte), text) << int{byte};
}

TEST(HexViewFormatTest, OnlyPrintableAsciiShowsAsItself) {
  // 0x20 and 0x7E are the ends of the range shown as is; their neighbours 0x1F and 0x7F already
  // give a dot.
  const std::pair<std::uint8_t, char> cases[] = {{0x00, '.'}, {0x1F, '.'}, {0x20, ' '},
                                                 {'A', 'A'},  {0x7E, '~'}, {0x7F, '.'},
                                                 {0x80, '.'}, {0xC4, '.'}, {0xFF, '.'}};
  for (const auto& [byte, shown] : cases) EXPECT_EQ(TextPaneChar(byte), shown) << int{byte};
}

TEST(HexViewFormatTest, RowsAreWholeAndNeverMoreThanTheGrid) {
  // A partial row is dropped (31 / 16 gives 1), 512 bytes are capped at 16 rows, and a negative
  // length gives none.
  const std::pair<int, int> cases[] = {{256, 16}, {128, 8}, {16, 1},   {31, 1},
                                       {15, 0},   {0, 0},   {512, 16}, {-16, 0}};
  for (const auto& [length, rows] : cases) EXPECT_EQ(HexViewRowCount(length), rows) << length;
}

TEST(HexViewFormatTest, TextPaneStartsWithAnEmptyLine) {
  std::array<std::uint8_t, 32> buffer{};
  const std::string abc = "ABC";
  std::copy(abc.begin(), abc.end(), buffer.begin() + 20);
  EXPECT_EQ(TextPaneText(buffer.data(), 2), "\n................\n....ABC.........\n");
  EXPECT_EQ(TextPaneText(buffer.data(), 0), "\n");
}

using ShowHexViewTest = DialogFixture;

TEST_F(ShowHexViewTest, AllZeroBufferFillsEveryCell) {
  const std::array<std::uint8_t, 256> zeros{};
  dialog.ShowHexView(zeros.data(), 256);

  for (int row = 0; row < 16; ++row) {
    EXPECT_EQ(window.GridRow(row), std::vector<std::string>(16, "00")) << row;
  }
  const std::vector<std::string> lines = Lines(window.GetText(ids::kTextPane));
  ASSERT_EQ(lines.size(), 18u);  // empty first line, 16 rows, nothing after the last feed
  EXPECT_EQ(lines.front(), "");
  for (int row = 1; row <= 16; ++row) EXPECT_EQ(lines[row], std::string(16, '.')) << row;
  EXPECT_EQ(lines.back(), "");
}

TEST_F(ShowHexViewTest, ShorterBufferLeavesLaterRowsAsTheyWere) {
  std::array<std::uint8_t, 256> first;
  first.fill(0x11);
  std::array<std::uint8_t, 128> second;
  second.fill(0x41);
  // The longer buffer must go first: its 0x11 cells in rows 8 to 15 show whether the second call
  // touches them.
  dialog.ShowHexView(first.data(), 256);
  dialog.ShowHexView(second.data(), 128);

  for (int row = 0; row < 8; ++row) EXPECT_EQ(window.GridRow(row)[5], "41") << row;
  for (int row = 8; row < 16; ++row) EXPECT_EQ(window.GridRow(row)[5], "11") << row;
  // Row labels belong to column 0 and stay.
  EXPECT_EQ(window.ListCellText(ids::kHexGrid, 8, 0), "80");
  const std::vector<std::string> lines = Lines(window.GetText(ids::kTextPane));
  // Unlike the grid, the pane is replaced whole: the empty first line, 8 rows and the empty piece
  // after the last feed.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[8], std::string(16, 'A'));
}

TEST_F(ShowHexViewTest, VendorNameShowsInTheThirdLineAtItsFifthCharacter) {
  std::array<std::uint8_t, 256> image{};
  const std::string name = "ABC             ";
  std::copy(name.begin(), name.end(), image.begin() + 20);
  dialog.ShowHexView(image.data(), 256);

  const std::vector<std::string> lines = Lines(window.GetText(ids::kTextPane));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "....ABC         ");
  // Offset 20 is 16 + 4, hence row 1, cell 4; cell 7 is offset 23, the first padding space.
  EXPECT_EQ(window.GridRow(1)[4], "41");
  EXPECT_EQ(window.GridRow(1)[7], "20");
}

}  // namespace
}  // namespace tavrel::testing
