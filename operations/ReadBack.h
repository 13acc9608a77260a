#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "operations/WriteSteps.h"

namespace tavrel {

class CTavrelDlg;

// What one command has written into a module, as the module must hold it
// when the command ends: later writes over the same bytes replace earlier
// ones (a clear of the A0h high part after the image, for instance). The
// write plans fill it as they run, so what is read back is what was written,
// not a second list that could drift from it.
class WrittenBytes {
 public:
  // Bytes written from `firstOffset` of a device, on `page` (kCurrentPage:
  // whatever the module mapped, no page having been selected).
  void Add(std::uint8_t device, std::uint8_t page, int firstOffset,
           std::span<const std::uint8_t> bytes);
  // The A0h page the command selected last; kCurrentPage before its first.
  void NoteSelectedPage(std::uint8_t page) { selectedPage_ = page; }
  std::uint8_t selectedPage() const { return selectedPage_; }
  bool empty() const { return intended_.empty(); }

  // One run of written bytes on a device and page.
  struct Region {
    std::uint8_t device;
    std::uint8_t page;
    int firstOffset;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Region&) const = default;
  };
  // The runs, by device and page.
  std::vector<Region> Regions() const;

 private:
  static constexpr int kUnwritten = -1;
  using Bytes = std::array<int, 256>;
  std::map<std::pair<std::uint8_t, std::uint8_t>, Bytes> intended_;
  std::uint8_t selectedPage_ = kCurrentPage;
};

// Reads every region back in 59-byte chunks without a pause between reads,
// each chunk taken only when two replies in a row agree (ReadAgreed), each
// page selected (and confirmed) again, and compares it with the intended
// bytes; a failure names the region and the offset in the status line. The
// last chunk is read twice: on a link that has fallen one reply behind, each
// read is answered with the chunk before it, so every chunk is still
// compared, and a region that is not uniform meets a chunk it does not
// equal. The last distinctive chunk (not blank) is read once more at the
// end, so that a blank module swapped in during the read-back does not pass
// the blank chunks after it. With fast writing (which has no verify steps)
// each chunk is read once and read guarded only where that reply differs
// from the intended bytes.
bool ReadBackWritten(CTavrelDlg& dialog, const WrittenBytes& written);

}  // namespace tavrel
