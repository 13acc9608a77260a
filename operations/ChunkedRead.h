#pragma once

#include <cstdint>
#include <string_view>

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

// What follows every write transaction, so that the module's memory has
// finished it before the next transaction comes. By default the fixed pause
// of SaveTime. With writeCyclePolling, one-byte reads of the place just
// written until the board reports one done, the last one begun within
// SaveTime of the write; a module that never answers has then waited as
// long as the pause would. Either way the caller goes on as after the pause:
// a module that answers while still busy costs the next chunk its retry, and
// the verify still reads every byte back, so no result rests on the poll.
void SettleAfterWrite(CTavrelDlg& dialog, std::uint8_t device, std::uint8_t offset);

// Writes `page` to the page-select byte of a device and reads the byte back:
// true only when the module says it maps that page now. A module that
// acknowledges a select and ignores it (a flat memory, a select lost once)
// would otherwise have the next table written or read on whichever page it
// maps. Shows nothing and sets no failure cause: each caller has its text.
bool SelectPageConfirmed(CTavrelDlg& dialog, std::uint8_t device, std::uint8_t page);

// SelectPageConfirmed of A0h, and for a CMIS module type bank 0 confirmed
// first: CMIS banks its pages 10h and up, and a bank that another host left
// selected would put another group of lanes behind them (CmisSelect.cpp).
bool SelectPageForType(CTavrelDlg& dialog, std::string_view moduleType, std::uint8_t page);

}  // namespace tavrel
