#include "operations/ChunkedRead.h"

#include "app/CTavrelDlg.h"
#include "memory/ModuleType.h"

namespace tavrel {

bool ReadInChunks(CTavrelDlg& dialog, std::uint8_t device, int firstOffset, int length,
                  std::uint8_t* destination) {
  for (int position = 0; position < length; position += kReadChunk) {
    const auto offset = static_cast<std::uint8_t>(firstOffset + position);
    if (!dialog.BusRead(kReadChunk, device, offset, destination + position)) return false;
    dialog.clock.SleepMs(kPauseAfterReadMs);
  }
  return true;
}

bool SelectPageConfirmed(CTavrelDlg& dialog, std::uint8_t device, std::uint8_t page) {
  if (!dialog.BusWrite(&page, 1, device, kPageSelectOffset)) return false;
  std::uint8_t mapped = 0;
  return dialog.BusRead(1, device, kPageSelectOffset, &mapped) && mapped == page;
}

}  // namespace tavrel
