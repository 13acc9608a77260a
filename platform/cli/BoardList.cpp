/*
 * Lists the boards that hidapi enumerates as BoardInfo records that own their strings. Utf8
 * converts the wide descriptor strings, and HidrawAccess adds whether this user may open each
 * path.
 */
#include "platform/cli/BoardList.h"

#include <hidapi/hidapi.h>

#include "link/CUSBFunc.h"
#include "platform/access/HidrawAccess.h"

namespace tavrel::cli {
namespace {

// hidapi hands out wide strings; the command line prints UTF-8.
std::string Utf8(const wchar_t* text) {
  std::string utf8;
  if (text == nullptr) return utf8;
  for (; *text != 0; ++text) {
    // Each wchar_t is taken as one whole code point, as on Linux, so surrogate pairs are not
    // joined. 0x20AC, for example, takes the three-byte branch and becomes E2 82 AC. Values from
    // 0x110000 up are outside Unicode and are dropped.
    const auto code = static_cast<std::uint32_t>(*text);
    if (code < 0x80) {
      utf8.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | (code >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      utf8.push_back(static_cast<char>(0xE0 | (code >> 12)));
      utf8.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x110000) {
      utf8.push_back(static_cast<char>(0xF0 | (code >> 18)));
      utf8.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return utf8;
}

}  // namespace

std::vector<BoardInfo> ListHidapiBoards() {
  HidrawAccess access;
  std::vector<BoardInfo> boards;
  // The result is null when nothing matches; the loop is then skipped, and freeing null is
  // harmless.
  hid_device_info* list = hid_enumerate(kBoardVendorId, kBoardProductId);
  for (const hid_device_info* info = list; info != nullptr; info = info->next) {
    BoardInfo board;
    board.path = info->path != nullptr ? info->path : "";
    board.vendorId = info->vendor_id;
    board.productId = info->product_id;
    board.manufacturer = Utf8(info->manufacturer_string);
    board.product = Utf8(info->product_string);
    board.serialNumber = Utf8(info->serial_number);
    board.accessible = access.MayOpen(board.path);
    boards.push_back(std::move(board));
  }
  // The enumeration owns the path and strings that info points to, so it is freed only after every
  // board has its own copies.
  hid_free_enumeration(list);
  return boards;
}

}  // namespace tavrel::cli
