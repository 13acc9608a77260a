#pragma once

#include <span>
#include <string_view>

namespace tavrel::dashboard {

// One file of the page, built into the program.
struct Asset {
  const char* path;  // where it is served
  const char* type;  // its Content-Type
  std::string_view text;
  bool templated;  // "{{query}}" in it is replaced by the token's query string
};

// The page, its script and its style (platform/dashboard/page/).
std::span<const Asset> Assets();

}  // namespace tavrel::dashboard
