#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel::cli {

// A programming board on the USB bus, as the system lists it, without
// opening it.
struct BoardInfo {
  std::string path;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string manufacturer;
  std::string product;
  std::string serialNumber;
  bool accessible = true;  // this user may open it
};

// The boards with the board's vendor and product identifiers that hidapi
// finds, each with whether this user may open it.
std::vector<BoardInfo> ListHidapiBoards();

}  // namespace tavrel::cli
