#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "operations/ChunkedRead.h"

namespace tavrel {

class CTavrelDlg;
class WrittenBytes;

// ---- The module at the end is the module at the start ------------------------
// Modules of one product share their first bytes, and with them the first
// chunk of a range that the guarded reads read again at the end. A module
// swapped for the next one of the same product between two transactions
// would leave one module's part number beside the other's serial number,
// each checksum right. What tells them apart is the serial number and the
// date code of the identity page: a command that reads or writes more than
// one range reads them before its first range and once more as its last
// transaction, and fails with its own failure text when they differ. A
// write compares them with what it wrote over them.

// Where those bytes lie: the serial number and the date code that follows
// it, in A0h (the lower half, or an upper page).
struct IdentitySpot {
  std::optional<std::uint8_t> page;  // none: SFP's flat A0h
  std::uint8_t offset;
  int length;
};

// SFP and HP: A0h 68..91; XFP: page 01h 196..219; QSFP: page 00h 196..219;
// CMIS: page 00h 166..189. None for other types, which have no known
// identity page.
std::optional<IdentitySpot> IdentitySpotOf(std::string_view moduleType);

class ModuleIdentityCheck {
 public:
  explicit ModuleIdentityCheck(std::string_view moduleType);

  // Reads the bytes from the module in the socket. A paged module is left on
  // the page it mapped (read from its page-select byte first), so that a
  // command on "the current page" still finds it there. Says which failed,
  // a page select or a read. Nothing to read for a type without a spot.
  RangeRead Begin(CTavrelDlg& dialog);

  // A write: the bytes it wrote over the spot are what the module must hold
  // at the end, whatever it held at the start. Bytes written on "the current
  // page" of a paged module count where Begin found that page.
  void Expect(const WrittenBytes& written);

  enum class Outcome { Same, Changed, ReadFailed };
  // A page that a window's command leaves selected for the operator (Table
  // 2), and the first bytes it read there.
  struct LeftPage {
    std::uint8_t page;
    std::uint8_t offset;
    std::span<const std::uint8_t> firstBytes;
  };
  // Reads the bytes again, their page selected first, as the command's last
  // reads, and compares them with those of Begin and Expect. A page to leave
  // selected is selected again after them, and its first bytes read once
  // more: a module swapped in meanwhile would show its own.
  Outcome End(CTavrelDlg& dialog, std::optional<LeftPage> leave = std::nullopt);

  // The first module offset whose byte was not as expected, after Changed;
  // the spot's first offset otherwise.
  int firstDifference() const { return firstDifference_; }
  // "A0" or "A0 Table N": where the spot lies, as the read-back names it.
  std::string SpotName() const;

 private:
  static constexpr int kUnknown = -1;
  std::string moduleType_;
  std::optional<IdentitySpot> spot_;
  std::optional<std::uint8_t> mappedAtBegin_;
  std::vector<int> expected_;  // kUnknown: not compared
  int firstDifference_ = 0;
};

// The check of a write command, with the read-back's status texts and
// failure causes: a start that cannot be read is "Read A0 ... err!", an end
// that cannot "Read back A0 ... err!", and a module that does not hold what
// was written "Read back fail: A0 offset N".
bool BeginWriteCheck(CTavrelDlg& dialog, ModuleIdentityCheck& check);
bool EndWriteCheck(CTavrelDlg& dialog, ModuleIdentityCheck& check, const WrittenBytes& written);

}  // namespace tavrel
