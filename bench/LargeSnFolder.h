#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/CodeFiles.h"

namespace tavrel::testing {

inline constexpr int kLargeFolderFiles = 20000;

// One serial-number folder of a large production lot, made once per
// benchmark program and removed at exit.
inline const TempFolder& LargeSnFolder() {
  static const TempFolder folder;
  static const bool filled = [] {
    const std::vector<std::uint8_t> file = MakeCodeFile(128);
    for (int i = 1; i <= kLargeFolderFiles; ++i) {
      folder.Write("SN" + std::to_string(i) + ".bin", file);
    }
    return true;
  }();
  (void)filled;
  return folder;
}

}  // namespace tavrel::testing
