#include "operations/ChunkedRead.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/CTavrelDlg.h"
#include "memory/ModuleType.h"

namespace tavrel {
namespace {

// A range read that changed under it is begun again once; a second change
// is no accident of the link.
constexpr int kRangeAttempts = 2;

using Reply = std::array<std::uint8_t, kMaxTransactionBytes>;

bool ReadOnce(CTavrelDlg& dialog, const ReadPiece& piece, Reply& reply, int pauseMs) {
  if (!dialog.BusRead(piece.n, piece.device, piece.offset, reply.data())) return false;
  if (pauseMs > 0) dialog.clock.SleepMs(pauseMs);
  return true;
}

bool Same(const Reply& a, const Reply& b, int n) {
  return std::equal(a.begin(), a.begin() + n, b.begin());
}

// Reads until the last two replies agree; `last` is a reply the caller has
// already had for the same request, if any. `disturbed` is set when two
// replies in a row disagreed.
GuardedRead ReadUntilAgreed(CTavrelDlg& dialog, const ReadPiece& piece, int pauseMs,
                            std::optional<Reply> last, Reply& agreed, bool& disturbed) {
  for (int replies = last ? 1 : 0; replies < kMostRepliesPerPiece; ++replies) {
    Reply reply{};
    if (!ReadOnce(dialog, piece, reply, pauseMs)) return GuardedRead::Failed;
    if (last && Same(*last, reply, piece.n)) {
      agreed = reply;
      return GuardedRead::Read;
    }
    if (last) disturbed = true;
    last = reply;
  }
  return GuardedRead::Unsteady;
}

void Deliver(const ReadPiece& piece, const Reply& bytes) {
  std::copy_n(bytes.begin(), piece.n, piece.destination);
}

std::vector<ReadPiece> ChunksOf(const GuardedRange& range, std::uint8_t* destination) {
  std::vector<ReadPiece> pieces;
  for (int position = 0; position < range.length; position += range.chunk) {
    pieces.push_back({std::min(range.chunk, range.length - position), range.device,
                      static_cast<std::uint8_t>(range.firstOffset + position),
                      destination + position});
  }
  return pieces;
}

}  // namespace

GuardedRead ReadPiecesGuarded(CTavrelDlg& dialog, std::span<const ReadPiece> pieces, int pauseMs) {
  if (pieces.empty()) return GuardedRead::Read;
  const ReadPiece& firstPiece = pieces.front();
  Reply first{};
  if (!ReadOnce(dialog, firstPiece, first, pauseMs)) return GuardedRead::Failed;
  bool disturbed = false;
  for (const ReadPiece& piece : pieces.subspan(1)) {
    Reply agreed{};
    const GuardedRead outcome =
        ReadUntilAgreed(dialog, piece, pauseMs, std::nullopt, agreed, disturbed);
    if (outcome != GuardedRead::Read) return outcome;
    Deliver(piece, agreed);
  }
  // The first piece's second reply. Where every pair agreed at once, a link
  // one behind has only ever answered with the bytes asked for (or the same
  // bytes of a neighbour), so agreeing with the first reply is enough; after
  // any disagreement the reading is confirmed on its own first.
  Reply again{};
  if (!ReadOnce(dialog, firstPiece, again, pauseMs)) return GuardedRead::Failed;
  if (!disturbed && Same(first, again, firstPiece.n)) {
    Deliver(firstPiece, first);
    return GuardedRead::Read;
  }
  Reply agreed{};
  const GuardedRead outcome =
      ReadUntilAgreed(dialog, firstPiece, pauseMs, again, agreed, disturbed);
  if (outcome != GuardedRead::Read) return outcome;
  // With other pieces read in between, the first must still read as it did.
  if (pieces.size() > 1 && !Same(first, agreed, firstPiece.n)) return GuardedRead::Changed;
  Deliver(firstPiece, agreed);
  return GuardedRead::Read;
}

bool ReadAgreed(CTavrelDlg& dialog, int n, std::uint8_t device, std::uint8_t offset,
                std::uint8_t* destination, int pauseMs) {
  const ReadPiece piece{n, device, offset, destination};
  Reply agreed{};
  bool disturbed = false;
  if (ReadUntilAgreed(dialog, piece, pauseMs, std::nullopt, agreed, disturbed) !=
      GuardedRead::Read) {
    return false;
  }
  Deliver(piece, agreed);
  return true;
}

std::optional<bool> ByteIs(CTavrelDlg& dialog, std::uint8_t device, std::uint8_t offset,
                           std::uint8_t value) {
  const ReadPiece piece{1, device, offset, nullptr};
  Reply reply{};
  if (!ReadOnce(dialog, piece, reply, 0)) return std::nullopt;
  if (reply[0] == value) return true;
  Reply agreed{};
  bool disturbed = false;
  switch (ReadUntilAgreed(dialog, piece, 0, reply, agreed, disturbed)) {
    case GuardedRead::Read:
      return agreed[0] == value;
    case GuardedRead::Unsteady:
    case GuardedRead::Changed:
      return false;
    case GuardedRead::Failed:
      break;
  }
  return std::nullopt;
}

bool ReadsAs(CTavrelDlg& dialog, std::uint8_t device, std::uint8_t offset, std::uint8_t value) {
  return ByteIs(dialog, device, offset, value).value_or(false);
}

RangeRead ReadRangeGuarded(CTavrelDlg& dialog, const GuardedRange& range, std::uint8_t* destination,
                           const PageSelect& select) {
  const std::vector<ReadPiece> pieces = ChunksOf(range, destination);
  for (int attempt = 0; attempt < kRangeAttempts; ++attempt) {
    if (range.page) {
      const bool selected = select ? select(range.pageDevice, *range.page)
                                   : SelectPageConfirmed(dialog, range.pageDevice, *range.page);
      if (!selected) return RangeRead::PageSelectFailed;
    }
    const GuardedRead outcome = ReadPiecesGuarded(dialog, pieces, range.pauseMs);
    if (outcome == GuardedRead::Failed || outcome == GuardedRead::Unsteady) {
      return RangeRead::ReadFailed;
    }
    if (outcome == GuardedRead::Changed) continue;
    if (!range.page) return RangeRead::Read;
    // A module re-seated during the read maps page 0 again, and the chunks
    // after it came from there: the read begins once more.
    const std::optional<bool> stillSelected =
        ByteIs(dialog, range.pageDevice, kPageSelectOffset, *range.page);
    if (!stillSelected) return RangeRead::ReadFailed;
    if (*stillSelected) return RangeRead::Read;
  }
  return RangeRead::ReadFailed;
}

bool ReadInChunks(CTavrelDlg& dialog, std::uint8_t device, int firstOffset, int length,
                  std::uint8_t* destination) {
  return ReadRangeGuarded(dialog, {device, firstOffset, length}, destination) == RangeRead::Read;
}

bool SelectPageConfirmed(CTavrelDlg& dialog, std::uint8_t device, std::uint8_t page) {
  if (!dialog.BusWrite(&page, 1, device, kPageSelectOffset)) return false;
  return ReadsAs(dialog, device, kPageSelectOffset, page);
}

}  // namespace tavrel
