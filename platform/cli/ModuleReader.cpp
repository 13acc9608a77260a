#include "platform/cli/ModuleReader.h"

#include <algorithm>

#include "app/Settings.h"
#include "link/ProgrammerLink.h"
#include "memory/ModuleType.h"
#include "operations/ChunkedRead.h"

namespace tavrel::cli {

namespace {

// Writes the page number and reads it back: a select the module
// acknowledged but ignored would read another page under this one's name.
// A select dropped while the module was still busy with a write cycle is
// sent once more after the write pause.
bool SelectPage(CTavrelDlg& dialog, std::uint8_t page, std::uint8_t device) {
  constexpr int kAttempts = 2;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0) dialog.clock.SleepMs(PauseFromText(dialog.settings.saveTime));
    // A CMIS module's bank 0 is confirmed with the page (CmisSelect.cpp).
    const bool selected = device == kDeviceA0 ? SelectPageForType(dialog, dialog.moduleType, page)
                                              : SelectPageConfirmed(dialog, device, page);
    if (selected) return true;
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
  bytes.assign(static_cast<std::size_t>(range.length), 0);
  const GuardedRange guarded{.device = range.device,
                             .firstOffset = range.offset,
                             .length = range.length,
                             .page = range.page,
                             .pageDevice = pageSelectDevice};
  const RangeRead outcome = ReadRangeGuarded(dialog, guarded, bytes.data(),
                                             [&dialog](std::uint8_t device, std::uint8_t page) {
                                               return SelectPage(dialog, page, device);
                                             });
  switch (outcome) {
    case RangeRead::Read:
      return std::nullopt;
    case RangeRead::PageSelectFailed:
      return ErrorCode::PageSelectFailed;
    case RangeRead::ReadFailed:
      break;
  }
  return ErrorCode::ReadFailed;
}

}  // namespace tavrel::cli
