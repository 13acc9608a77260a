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

// Writes `page` to the page-select byte of a device and reads the byte back:
// true only when the module says it maps that page now. A module that
// acknowledges a select and ignores it (a flat memory, a select lost once)
// would otherwise have the next table written or read on whichever page it
// maps. Shows nothing and sets no failure cause: each caller has its text.
bool SelectPageConfirmed(CTavrelDlg& dialog, std::uint8_t device, std::uint8_t page);

}  // namespace tavrel
