#include "memory/HexView.h"

#include <algorithm>
#include <cstdio>

#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"

namespace tavrel {

int HexViewRowCount(int length) {
  return std::clamp(length / kHexViewColumns, 0, kHexViewRows);
}

std::string HexCellText(std::uint8_t byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

char TextPaneChar(std::uint8_t byte) {
  return byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
}

std::string TextPaneText(const std::uint8_t* buffer, int rows) {
  std::string text = "\n";
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < kHexViewColumns; ++column) {
      text.push_back(TextPaneChar(buffer[row * kHexViewColumns + column]));
    }
    text.push_back('\n');
  }
  return text;
}

void CTavrelDlg::ShowHexView(const std::uint8_t* buffer, int length) {
  const int rows = HexViewRowCount(length);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < kHexViewColumns; ++column) {
      // Column 0 holds the row labels, so byte c of a row sits in column c + 1.
      window.ListSetCell(ids::kHexGrid, row, column + 1,
                         HexCellText(buffer[row * kHexViewColumns + column]));
    }
  }
  window.SetText(ids::kTextPane, TextPaneText(buffer, rows));
}

void CTavrelDlg::ShowClearedCodeImage(int gridLength) {
  codeImage.fill(0);
  ShowHexView(codeImage.data(), gridLength);
  // Decoding the empty image empties the identity boxes; their handlers
  // write the emptied fields back, so image and screen stay one.
  DecodeIdentity(codeImage.data());
}

}  // namespace tavrel
