#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "link/ProgrammerLink.h"

namespace tavrel {

class CTavrelDlg;

// Reads move 32 bytes per transaction, with a 1 ms pause after each so the
// module's memory keeps up.
inline constexpr int kReadChunk = 32;
inline constexpr int kPauseAfterReadMs = 1;

// ---- Guarded reads ----------------------------------------------------------
// A reply carries nothing that says which request it answers: after a
// time-out the link can stay one reply behind, a stale reply can come once,
// the board can answer for another address or hand over a flipped bit, the
// same fault can come on two transactions in a row or on every request of
// one shape, and a module can be re-seated or swapped between two
// transactions. No byte is taken as read until two replies agree that
// answer requests of different shapes: the first request of a piece is the
// piece itself, the confirming one starts a few bytes earlier or ends a few
// bytes later, reaching into bytes already taken. A fault tied to one
// request, a bit flipped at one place of the reply, or an address error
// that repeats (which then meets the neighbour's bytes) cannot confirm
// itself. A link one reply behind is found when the replies agree as the
// answers of the requests before them; it is read so from then on.
//
// The module's own changes are no fault: the bytes that each family's map
// names as volatile (memory/VolatileBytes.h) are compared as what they are.
// Two readings of a measured value within its band are one value and the
// later is taken; a latched flag that any reply of the right bytes carried
// is kept (its bits OR'ed), since the module clears it when read; state
// bytes are taken when two replies in a row give them.
//
// After several pieces the first one is confirmed last: it is the first
// piece's second request, and it tells whether the module in the socket is
// still the one the read began on (its fixed bytes must read as at the
// start). A clean read costs two transactions per piece, and no more.

// No more replies than this to one request: a board that never answers the
// same twice in a row is not read.
inline constexpr int kMostRepliesPerPiece = 4;

// One transaction's worth of a guarded read.
struct ReadPiece {
  int n;  // 1..59
  std::uint8_t device;
  std::uint8_t offset;
  std::uint8_t* destination;
};

enum class GuardedRead {
  Read,      // every byte confirmed, in the destinations
  Failed,    // a transaction failed: the board said not done, or nothing came
  Unsteady,  // no two replies in a row agreed
  // The first piece reads otherwise at the end than at the start: another
  // module came in, or the first reply was not the module's.
  Changed,
};

// What the reads know of the memory they read: the module type names its
// volatile bytes; `page` is the page mapped in the upper half of
// `pageDevice` (nullopt: not known, and nothing beyond the pieces is read
// there). `latchedSeen`, when given, holds 256 bytes per device (A0h, then
// A2h) that collect the latched bits seen, across several reads of a range.
struct ReadContext {
  std::string_view moduleType;
  std::optional<std::uint8_t> page{};
  std::uint8_t pageDevice = kDeviceA0;
  std::uint8_t* latchedSeen = nullptr;
};

// Reads the pieces in order, each confirmed as above, `pauseMs` after every
// successful transaction. Destinations are written only with confirmed
// bytes; on any outcome but Read some may be left as they were.
GuardedRead ReadPiecesGuarded(CTavrelDlg& dialog, std::span<const ReadPiece> pieces, int pauseMs,
                              const ReadContext& context);
// The same with the dialog's module type and no page known.
GuardedRead ReadPiecesGuarded(CTavrelDlg& dialog, std::span<const ReadPiece> pieces, int pauseMs);

// One piece, confirmed as above (at most kMostRepliesPerPiece replies).
// False when a transaction fails or none agree; the destination is then
// untouched.
bool ReadAgreed(CTavrelDlg& dialog, int n, std::uint8_t device, std::uint8_t offset,
                std::uint8_t* destination, int pauseMs = kPauseAfterReadMs);

// Whether the module holds `value` at a device offset: one read when it says
// so, else the agreed reading decides; nullopt when a transaction failed.
std::optional<bool> ByteIs(CTavrelDlg& dialog, std::uint8_t device, std::uint8_t offset,
                           std::uint8_t value);
// The same, a failed transaction counting as no.
bool ReadsAs(CTavrelDlg& dialog, std::uint8_t device, std::uint8_t offset, std::uint8_t value);

// A range of a device read in chunks, the page (if any) selected before and
// found still selected after. A range that changed under the read (a swap, a
// re-seat that put the page back to 0, a stale first reply) is read once
// more from its page select on.
struct GuardedRange {
  std::uint8_t device;
  int firstOffset;
  int length;
  std::optional<std::uint8_t> page{};
  std::uint8_t pageDevice = kDeviceA0;
  int chunk = kReadChunk;
  int pauseMs = kPauseAfterReadMs;
};

enum class RangeRead { Read, PageSelectFailed, ReadFailed };

// How a caller selects a page; SelectPageConfirmed when none is given.
using PageSelect = std::function<bool(std::uint8_t device, std::uint8_t page)>;

RangeRead ReadRangeGuarded(CTavrelDlg& dialog, const GuardedRange& range, std::uint8_t* destination,
                           const PageSelect& select = {});

// Reads `length` bytes from `firstOffset` of a device into `destination`,
// guarded as above, without any page select. False on failure; confirmed
// chunks may have reached `destination` by then.
bool ReadInChunks(CTavrelDlg& dialog, std::uint8_t device, int firstOffset, int length,
                  std::uint8_t* destination);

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
