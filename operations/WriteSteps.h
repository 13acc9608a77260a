#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tavrel {

class CTavrelDlg;
class WrittenBytes;

// Page value that means "no page select": the table operations then work on
// whichever page the module has selected.
inline constexpr std::uint8_t kCurrentPage = 255;

// One call of a write or verify primitive, as the write commands and the
// automatic jobs list them. `target` is the device (A0h or A2h) of a block
// step and the page of a table step; `from` and `length` select the bytes of
// the source buffer that the step writes or expects.
struct WriteStep {
  enum class Kind { WriteBlock, VerifyBlock, WriteTable, VerifyTable };
  Kind kind;
  std::uint8_t target;
  int from;
  int length;
  bool operator==(const WriteStep&) const = default;
};

using WritePlan = std::vector<WriteStep>;

WriteStep BlockWrite(std::uint8_t device, int from, int length);
WriteStep BlockVerify(std::uint8_t device, int from, int length);
// A table step: the 128 bytes from `from` written into a page, then read
// back from it.
WritePlan TableStep(std::uint8_t page, int from);
// A block written and then read back.
WritePlan BlockStep(std::uint8_t device, int from, int length);
WritePlan Joined(std::initializer_list<WritePlan> parts);

// Runs the steps in order on `source`; the first false ends the run with
// false (the failing primitive has said why in the status line). Each block
// and table written is added to `written`, for the command's read-back.
bool RunWritePlan(CTavrelDlg& dialog, std::span<const WriteStep> plan, const std::uint8_t* source,
                  WrittenBytes& written);

}  // namespace tavrel
