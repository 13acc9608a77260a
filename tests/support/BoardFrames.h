#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/sim/SimulatedBoard.h"

namespace tavrel::testing {

// A request frame as a test states it: command, byte count, device, offset
// and the first data byte (the page of a page select, a marker's value).
struct Frame {
  std::uint8_t command;
  std::uint8_t count;
  std::uint8_t device;
  std::uint8_t offset;
  std::uint8_t firstData = 0;
  bool operator==(const Frame&) const = default;
};

void PrintTo(const Frame& frame, std::ostream* os);

inline constexpr std::uint8_t kWriteCmd = 0xE5;
inline constexpr std::uint8_t kReadCmd = 0xD5;

// The request frames the board took, in order. Only one-byte writes (page
// selects, markers) keep their data byte; for every other frame it counts as
// 0, and what a chunk carried shows in the module's memory.
std::vector<Frame> Transactions(const sim::SimulatedBoard& board);

// Frames of a block written in chunks: offsets from `firstOffset`, the last
// chunk carrying what is left. Data bytes are not compared (first data 0).
std::vector<Frame> ChunkedWrites(std::uint8_t device, int firstOffset, int length, int chunk);
// `chunks` reads of 32 bytes from `firstOffset`.
std::vector<Frame> ChunkedReads(std::uint8_t device, int firstOffset, int chunks);
// The request that confirms a piece of a guarded read: 8 bytes earlier (8
// earlier and 8 later with `forwardFirst`, the first of several pieces
// confirmed last), fewer where the device starts sooner, later where the
// piece starts it; within the device and the 59 bytes of a transaction, the
// piece itself where nothing fits.
Frame ConfirmingRead(const Frame& piece, bool forwardFirst = false);
// A clean guarded read of `chunks` chunks of 32 bytes: the first chunk, every
// other one followed by its confirming read, and the first chunk's
// confirming read at the end.
std::vector<Frame> GuardedReads(std::uint8_t device, int firstOffset, int chunks);
// The same read up to the first read of chunk `failing`, which fails.
std::vector<Frame> GuardedReadsFailingAt(std::uint8_t device, int firstOffset, int failing);
// The read of the page-select byte that finds the page still selected after
// a paged read.
Frame PageStillSelected(std::uint8_t device = 0xA0);
// A page select the module did not take: the byte read back names another
// page, and a second reply agrees.
std::vector<Frame> IgnoredSelect(std::uint8_t page, std::uint8_t device = 0xA0);
Frame PageSelect(std::uint8_t page);
// A page select and the read of the select byte that confirms it.
std::vector<Frame> ConfirmedSelect(std::uint8_t page, std::uint8_t device = 0xA0);
// The read-back at the end of a write command, in chunks of 59 bytes, the
// most a transaction carries, each read twice (two replies in a row agree).
inline constexpr int kReadBackBytes = 59;
std::vector<Frame> ReadBack(std::uint8_t device, int firstOffset, int length);
// The last read-back chunk of the bytes [firstOffset, firstOffset + length)
// read once more (twice, as every read-back chunk): the read-back's last
// chunk, and the last chunk whose intended bytes are not blank when that is
// another.
std::vector<Frame> ReadAgain(std::uint8_t device, int firstOffset, int length);
// The read-back of a table: its page selected and confirmed, then its bytes.
std::vector<Frame> TableReadBack(std::uint8_t page);
// The four password bytes sent to a device's password entry.
Frame PasswordFrame(std::uint8_t device);

// The reads of the module's serial number and date code (24 bytes, and the
// request that confirms them) that begin and end a command of several
// ranges; the page byte read at the start is confirmed as any read of its
// own. A CMIS module names volatile bytes on upper pages: where the read
// itself selected no page, its bytes are asked for twice. SFP (no page): A0h 68.
// A paged module (XFP, QSFP: 196; CMIS: 166, each of its selects confirming
// bank 0 first): at the start its page byte is read first, and when it maps
// `mapped`, another page than the identity page, the identity page is
// selected for the read and `mapped` selected again after it; at the end
// the identity page is selected and read.
std::vector<Frame> IdentityAtStart(std::optional<std::uint8_t> identityPage = std::nullopt,
                                   std::uint8_t mapped = 0, bool cmis = false);
std::vector<Frame> IdentityAtEnd(std::optional<std::uint8_t> identityPage = std::nullopt,
                                 bool cmis = false);

std::vector<Frame> Concat(std::initializer_list<std::vector<Frame>> parts);

}  // namespace tavrel::testing
