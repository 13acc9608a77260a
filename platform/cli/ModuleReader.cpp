#include "platform/cli/ModuleReader.h"

#include <algorithm>

#include "link/ProgrammerLink.h"
#include "memory/ModuleType.h"
#include "operations/ChunkedRead.h"

namespace tavrel::cli {

std::uint8_t PageSelectDevice(std::string_view moduleType) {
  return IsPagedFamily(moduleType) ? kDeviceA0 : kDeviceA2;
}

std::optional<ErrorCode> ReadModuleRange(CTavrelDlg& dialog, const ModuleRange& range,
                                         std::uint8_t pageSelectDevice,
                                         std::vector<std::uint8_t>& bytes) {
  if (range.page) {
    const std::uint8_t page = *range.page;
    std::uint8_t selected = static_cast<std::uint8_t>(~page);
    // A select the module acknowledged but ignored would read another page
    // under this one's name.
    if (!dialog.BusWrite(&page, 1, pageSelectDevice, kPageSelectOffset) ||
        !dialog.BusRead(1, pageSelectDevice, kPageSelectOffset, &selected) || selected != page) {
      return ErrorCode::PageSelectFailed;
    }
  }
  bytes.assign(static_cast<std::size_t>(range.length), 0);
  for (int done = 0; done < range.length; done += kReadChunk) {
    const int n = std::min(kReadChunk, range.length - done);
    const bool read = dialog.BusRead(
        n, range.device, static_cast<std::uint8_t>(range.offset + done), bytes.data() + done);
    dialog.clock.SleepMs(kPauseAfterReadMs);
    if (!read) return ErrorCode::ReadFailed;
  }
  return std::nullopt;
}

}  // namespace tavrel::cli
