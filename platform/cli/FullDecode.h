#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "memory/FieldDecode.h"
#include "platform/cli/Command.h"
#include "platform/cli/JsonFields.h"

namespace tavrel::cli {

// Every field of the memories at hand (`decode --all`, `read a0|a2 --all`),
// memory by memory: "a0", "a2" (SFP), "lower", "page00", "page01", "page03"
// (the lower page and upper pages of XFP and QSFP). The memory tells a
// script where a field lies where the offset alone does not (SFP A0h and
// A2h both count from 0).
struct MemoryFields {
  std::string memory;
  std::vector<DecodedField> fields;
};
using FullDecode = std::vector<MemoryFields>;

// The memory of a paged module: its lower page, its identity page (QSFP
// page 00h, XFP table 01h) and QSFP page 03h (the thresholds); each empty
// when it is not at hand.
struct PagedMemory {
  std::span<const std::uint8_t> lower{};
  std::span<const std::uint8_t> identity{};
  std::span<const std::uint8_t> page03{};
};
FullDecode DecodePagedMemory(std::string_view moduleType, const PagedMemory& memory);

// A CMIS module's memory by page: "lower", "page00", "page01", "page02",
// "page04" (laser capabilities), "page11" (lane states, flags and
// monitors), "page12" (tuning), those at hand.
FullDecode DecodeCmisMemory(const CmisPages& pages);
// Whether a CMIS module has pages beside page 00h: not when its lower page
// says its memory is flat.
bool CmisHasUpperPages(std::span<const std::uint8_t> lower);

// Whether a QSFP keeps upper pages beside page 00h (page 03h among them):
// not when its lower page says its memory is flat. Without the lower page
// there is nothing to tell.
bool QsfpHasUpperPages(std::span<const std::uint8_t> lower);

// The decode as a result: text (`head`, then a field a line) or JSON
// (`fields` with "decoded", the memories, and "fields" added, each field
// with its "memory"). Every checksum is shown; a
// wrong one makes the result a failure with error_code checksum that still
// carries every field. Returns the exit code.
int ReportFullDecode(CommandContext& context, const std::string& command, json fields,
                     const FullDecode& decode, std::string head);

}  // namespace tavrel::cli
