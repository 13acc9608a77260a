#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/CTavrelDlg.h"
#include "platform/cli/ErrorCodes.h"

namespace tavrel::cli {

// A range of one device's 256 bytes, with the page mapped into its upper
// half selected first when `page` is given.
struct ModuleRange {
  std::uint8_t device;
  std::optional<std::uint8_t> page;
  int offset;
  int length;
};

// The device whose byte 127 selects the upper page: A0h of paged modules,
// A2h of the others.
std::uint8_t PageSelectDevice(std::string_view moduleType);

// Reads a range through the dialog's bus, the way its read commands reach
// the module: each page select read back before it counts, reads of at most
// 32 bytes with the 1 ms pause after each, every byte confirmed as the
// guarded reads confirm them (the page still selected at the end, a changed
// range read once more). nullopt when the bytes were read;
// else why not (page_select_failed, read_failed).
std::optional<ErrorCode> ReadModuleRange(CTavrelDlg& dialog, const ModuleRange& range,
                                         std::uint8_t pageSelectDevice,
                                         std::vector<std::uint8_t>& bytes);

}  // namespace tavrel::cli
