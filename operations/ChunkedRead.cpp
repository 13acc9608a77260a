#include "operations/ChunkedRead.h"

#include "app/CTavrelDlg.h"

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

}  // namespace tavrel
