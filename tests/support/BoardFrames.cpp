/*
 * Builds the request frames a test expects and turns a board's recorded requests into the same
 * form, so that the two lists can be compared. Longer sequences are put together from shorter
 * ones: guarded reads, read-backs and identity reads take their second request from
 * ConfirmingRead, and Concat joins them with the page selects around them. The functions keep no
 * state. The order within a list matters, since vectors compare element by element.
 */
#include "support/BoardFrames.h"

#include <algorithm>

namespace tavrel::testing {

// GoogleTest calls this to show a frame when a comparison fails. The int{} conversions print the
// bytes as numbers, since a uint8_t would come out as a character, and std::dec ends the hex used
// for the device.
void PrintTo(const Frame& frame, std::ostream* os) {
  *os << (frame.command == kWriteCmd ? "write " : "read ") << int{frame.count} << " at " << std::hex
      << int{frame.device} << ":" << std::dec << int{frame.offset} << " data "
      << int{frame.firstData};
}

std::vector<Frame> Transactions(const sim::SimulatedBoard& board) {
  std::vector<Frame> frames;
  for (const Report& r : board.requests()) {
    const bool keepData = r[1] == kWriteCmd && r[2] == 1;
    frames.push_back({r[1], r[2], r[3], r[4], keepData ? r[5] : std::uint8_t{0}});
  }
  return frames;
}

std::vector<Frame> ChunkedWrites(std::uint8_t device, int firstOffset, int length, int chunk) {
  std::vector<Frame> frames;
  for (int position = 0; position < length; position += chunk) {
    const int n = std::min(chunk, length - position);
    frames.push_back({kWriteCmd, static_cast<std::uint8_t>(n), device,
                      static_cast<std::uint8_t>(firstOffset + position)});
  }
  return frames;
}

std::vector<Frame> ChunkedReads(std::uint8_t device, int firstOffset, int chunks) {
  std::vector<Frame> frames;
  for (int i = 0; i < chunks; ++i) {
    frames.push_back({kReadCmd, 32, device, static_cast<std::uint8_t>(firstOffset + 32 * i)});
  }
  return frames;
}

Frame ConfirmingRead(const Frame& piece, bool forwardFirst) {
  const int offset = piece.offset;
  const int count = piece.count;
  const auto frame = [&](int first, int n) {
    return Frame{kReadCmd, static_cast<std::uint8_t>(n), piece.device,
                 static_cast<std::uint8_t>(first)};
  };
  // With 32 bytes at 128 this gives 48 at 120. A piece at offset 0 has nothing before it and falls
  // through to the last loop, which gives 40 at 0.
  if (forwardFirst && offset >= 8 && offset + count + 8 <= 256 && count + 16 <= 59) {
    return frame(offset - 8, count + 16);
  }
  // The first reach that fits wins: 32 bytes at 32 become 40 at 24, while 57 bytes at 100 have
  // room for only 2 more and become 59 at 98.
  for (const int reach : {8, 2, 4, 1}) {
    if (offset >= reach && count + reach <= 59) return frame(offset - reach, count + reach);
  }
  for (int reach = 8; reach >= 1; reach /= 2) {
    if (offset + count + reach <= 256 && count + reach <= 59) return frame(offset, count + reach);
  }
  // A full piece of 59 bytes ends here, so its confirming read is the same request again.
  return piece;
}

std::vector<Frame> GuardedReads(std::uint8_t device, int firstOffset, int chunks) {
  const std::vector<Frame> once = ChunkedReads(device, firstOffset, chunks);
  // front() needs an element, so `chunks` must be at least 1.
  std::vector<Frame> frames = {once.front()};
  for (std::size_t i = 1; i < once.size(); ++i) {
    frames.push_back(once[i]);
    frames.push_back(ConfirmingRead(once[i]));
  }
  // Three chunks from offset 0 thus give 32 at 0, 32 at 32, 40 at 24, 32 at 64, 40 at 56 and
  // finally 40 at 0.
  frames.push_back(ConfirmingRead(once.front(), once.size() > 1));
  return frames;
}

std::vector<Frame> GuardedReadsFailingAt(std::uint8_t device, int firstOffset, int failing) {
  std::vector<Frame> frames = GuardedReads(device, firstOffset, failing + 1);
  // This drops the first chunk's confirming read, which ends the clean list; the next line drops
  // that of the failing chunk. For chunk 0 both are the same frame, so one removal leaves the
  // single read.
  frames.pop_back();
  if (failing > 0) frames.pop_back();
  return frames;
}

Frame PageStillSelected(std::uint8_t device) {
  return {kReadCmd, 1, device, 127};
}

std::vector<Frame> IgnoredSelect(std::uint8_t page, std::uint8_t device) {
  return Concat({ConfirmedSelect(page, device), {PageStillSelected(device)}});
}

Frame PageSelect(std::uint8_t page) {
  return {kWriteCmd, 1, 0xA0, 127, page};
}

std::vector<Frame> ConfirmedSelect(std::uint8_t page, std::uint8_t device) {
  return {{kWriteCmd, 1, device, 127, page}, {kReadCmd, 1, device, 127}};
}

std::vector<Frame> ReadBack(std::uint8_t device, int firstOffset, int length) {
  std::vector<Frame> frames;
  for (int offset = firstOffset; offset < firstOffset + length; offset += kReadBackBytes) {
    const int count = std::min(kReadBackBytes, firstOffset + length - offset);
    const Frame chunk{kReadCmd, static_cast<std::uint8_t>(count), device,
                      static_cast<std::uint8_t>(offset)};
    frames.push_back(chunk);
    frames.push_back(ConfirmingRead(chunk));
  }
  return frames;
}

std::vector<Frame> ReadAgain(std::uint8_t device, int firstOffset, int length) {
  const std::vector<Frame> frames = ReadBack(device, firstOffset, length);
  // Each chunk adds two frames, so the last two belong to the last chunk, and `length` must be
  // above 0. For 128 bytes at 128 they are 10 at 246 and 18 at 238.
  return {frames.end() - 2, frames.end()};
}

std::vector<Frame> TableReadBack(std::uint8_t page) {
  return Concat({ConfirmedSelect(page), ReadBack(0xA0, 128, 128)});
}

Frame PasswordFrame(std::uint8_t device) {
  // Four-byte writes lose their data in Transactions, so a match does not show which password was
  // sent.
  return {kWriteCmd, 4, device, 123};
}

namespace {

// The 24 bytes and the request that confirms them. CMIS names volatile bytes
// on upper pages, so where no select of the read said which page is mapped,
// nothing beyond the bytes is read there and they are asked for again.
std::vector<Frame> IdentityReads(std::optional<std::uint8_t> identityPage, bool cmis,
                                 bool pageSelected) {
  const std::uint8_t offset = !identityPage ? 68 : (cmis ? 166 : 196);
  const Frame bytes{kReadCmd, 24, 0xA0, offset};
  if (cmis && !pageSelected) return {bytes, bytes};
  return {bytes, ConfirmingRead(bytes)};
}

// The page byte, read on its own: the byte and the 8 before it.
std::vector<Frame> PageByteAgreed() {
  return {PageStillSelected(), ConfirmingRead(PageStillSelected())};
}

std::vector<Frame> SelectFor(std::uint8_t page, bool cmis) {
  const std::vector<Frame> bank = {{kWriteCmd, 1, 0xA0, 126, 0}, {kReadCmd, 1, 0xA0, 126}};
  return Concat({cmis ? bank : std::vector<Frame>{}, ConfirmedSelect(page)});
}

}  // namespace

std::vector<Frame> IdentityAtStart(std::optional<std::uint8_t> identityPage, std::uint8_t mapped,
                                   bool cmis) {
  if (!identityPage) return IdentityReads(identityPage, cmis, false);
  if (mapped == *identityPage) {
    return Concat({PageByteAgreed(), IdentityReads(identityPage, cmis, false)});
  }
  return Concat({PageByteAgreed(),
                 SelectFor(*identityPage, cmis),
                 IdentityReads(identityPage, cmis, true),
                 {PageStillSelected()},
                 SelectFor(mapped, cmis)});
}

std::vector<Frame> IdentityAtEnd(std::optional<std::uint8_t> identityPage, bool cmis) {
  if (!identityPage) return IdentityReads(identityPage, cmis, false);
  // On a CMIS module the 24 bytes at 166 are expected twice here, whereas the start's own select
  // widens the second request to 32 at 158.
  return Concat({SelectFor(*identityPage, cmis), IdentityReads(identityPage, cmis, false)});
}

std::vector<Frame> Concat(std::initializer_list<std::vector<Frame>> parts) {
  std::vector<Frame> frames;
  for (const auto& part : parts) frames.insert(frames.end(), part.begin(), part.end());
  return frames;
}

}  // namespace tavrel::testing
