#pragma once

#include <cstdint>

namespace tavrel {

class CTavrelDlg;

// Reads move 32 bytes per transaction, with a 1 ms pause after each so the
// module's memory keeps up.
inline constexpr int kReadChunk = 32;
inline constexpr int kPauseAfterReadMs = 1;

// Reads `length` bytes (a multiple of 32) from `firstOffset` of a device into
// `destination`. The first failing transaction ends it with false; what was
// read before stays in `destination`.
bool ReadInChunks(CTavrelDlg& dialog, std::uint8_t device, int firstOffset, int length,
                  std::uint8_t* destination);

}  // namespace tavrel
