#include "platform/cli/ModuleReader.h"

#include <algorithm>

#include "app/Settings.h"
#include "link/ProgrammerLink.h"
#include "memory/ModuleType.h"
#include "operations/ChunkedRead.h"

namespace tavrel::cli {

namespace {

bool PageSelected(CTavrelDlg& dialog, std::uint8_t page, std::uint8_t device) {
  std::uint8_t selected = static_cast<std::uint8_t>(~page);
  return dialog.BusRead(1, device, kPageSelectOffset, &selected) && selected == page;
}

// Writes the page number and reads it back: a select the module
// acknowledged but ignored would read another page under this one's name.
// A select dropped while the module was still busy with a write cycle is
// sent once more after the write pause.
bool SelectPage(CTavrelDlg& dialog, std::uint8_t page, std::uint8_t device) {
  constexpr int kAttempts = 2;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0) dialog.clock.SleepMs(PauseFromText(dialog.settings.saveTime));
    if (dialog.BusWrite(&page, 1, device, kPageSelectOffset) &&
        PageSelected(dialog, page, device)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::uint8_t PageSelectDevice(std::string_view moduleType) {
  return IsPagedFamily(moduleType) || IsCmisFamily(moduleType) ? kDeviceA0 : kDeviceA2;
}

std::optional<ErrorCode> ReadModuleRange(CTavrelDlg& dialog, const ModuleRange& range,
                                         std::uint8_t pageSelectDevice,
                                         std::vector<std::uint8_t>& bytes) {
  if (range.page && !SelectPage(dialog, *range.page, pageSelectDevice)) {
    return ErrorCode::PageSelectFailed;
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
