#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "app/Settings.h"
#include "memory/ModuleType.h"
#include "operations/ChunkedRead.h"
#include "operations/WriteSteps.h"

namespace tavrel {
namespace {

// A failed data chunk is sent once more after this pause; nothing else is
// retried.
constexpr int kRetryPauseMs = 500;
constexpr int kBlockBytes = 128;
constexpr int kDeviceBytes = 256;
// "HP" modules carry a marker in A2h that tells which block was written
// last, and keep A0h bytes 146..161 to themselves: the verify compares those
// as zeros, whatever the module holds there.
constexpr std::uint8_t kHpMarkerOffset = 0x7A;
constexpr std::uint8_t kHpMarkerAfterA0 = 1;
constexpr std::uint8_t kHpMarkerAfterA2 = 3;
constexpr int kHpMaskFirst = 146;
constexpr int kHpMaskCount = 16;

std::string Numbered(const char* before, int number, const char* after) {
  return before + std::to_string(number) + after;
}

// One chunk, sent a second time after a pause when the first try fails.
bool WriteChunkWithRetry(CTavrelDlg& dialog, const std::uint8_t* data, int n, std::uint8_t device,
                         std::uint8_t offset) {
  if (dialog.BusWrite(data, n, device, offset)) return true;
  dialog.clock.SleepMs(kRetryPauseMs);
  return dialog.BusWrite(data, n, device, offset);
}

bool SelectPage(CTavrelDlg& dialog, std::uint8_t page) {
  if (dialog.BusWrite(&page, 1, kDeviceA0, kPageSelectOffset)) return true;
  dialog.ShowStatus("select page err!");
  return false;
}

}  // namespace

bool CTavrelDlg::EnterPassword() {
  if (!window.GetCheck(ids::kPwdCheck)) return true;
  UpdateValuesFromControls();
  std::array<std::uint8_t, 4> password{};
  std::ranges::transform(settings.passwordBytes, password.begin(), PasswordByteFromText);
  const std::uint8_t device = IsPagedFamily(moduleType) ? kDeviceA0 : kDeviceA2;
  const bool sent = BusWrite(password.data(), 4, device, kPasswordOffset);
  password.fill(0);
  if (!sent) {
    ShowStatus("输入密码时失败!");
    return false;
  }
  clock.SleepMs(PauseFromText(settings.saveTime));
  return true;
}

bool CTavrelDlg::WriteBlock(const std::uint8_t* data, int length, std::uint8_t device) {
  UpdateValuesFromControls();
  const int chunk = ChunkFromText(settings.writeByte);
  const int savePause = PauseFromText(settings.saveTime);
  ShowStatus("Writing......");
  // A0h blocks start at offset 0; the A2h block is its high part.
  const int firstOffset = device == kDeviceA0 ? 0 : kUpperHalfOffset;
  // Never past the end of the device, whatever length is asked for: a chunk
  // that ran over would wrap into the device's first bytes.
  const int end = std::min(length, kDeviceBytes - firstOffset);
  for (int position = 0; position < end; position += chunk) {
    // The last chunk carries only what is left, so no byte past the block
    // is written when the chunk size does not divide it.
    const int n = std::min(chunk, end - position);
    const int offset = firstOffset + position;
    if (!WriteChunkWithRetry(*this, data + position, n, device,
                             static_cast<std::uint8_t>(offset))) {
      ShowStatus(Numbered(device == kDeviceA0 ? "WritingA0 " : "WritingA2 ", offset, " byte err!"));
      return false;
    }
    clock.SleepMs(savePause);
  }
  if (moduleType == "HP") {
    const std::uint8_t marker = device == kDeviceA0 ? kHpMarkerAfterA0 : kHpMarkerAfterA2;
    if (!BusWrite(&marker, 1, kDeviceA2, kHpMarkerOffset)) {
      ShowStatus("Writing HP 0x7A fail!");
      return false;
    }
    clock.SleepMs(savePause);
  }
  return true;
}

bool CTavrelDlg::WriteTable(const std::uint8_t* data, std::uint8_t page) {
  UpdateValuesFromControls();
  const int chunk = ChunkFromText(settings.writeByte);
  const int savePause = PauseFromText(settings.saveTime);
  if (page != kCurrentPage) {
    if (!SelectPage(*this, page)) return false;
    clock.SleepMs(savePause);
  }
  ShowStatus("writing......");
  for (int position = 0; position < kBlockBytes; position += chunk) {
    const int n = std::min(chunk, kBlockBytes - position);
    const int offset = kUpperHalfOffset + position;
    if (!WriteChunkWithRetry(*this, data + position, n, kDeviceA0,
                             static_cast<std::uint8_t>(offset))) {
      ShowStatus("write Table " + std::to_string(page) + " add " + std::to_string(offset) +
                 " err!");
      return false;
    }
    clock.SleepMs(savePause);
  }
  return true;
}

bool CTavrelDlg::VerifyBlock(std::uint8_t device, const std::uint8_t* expected, unsigned length) {
  UpdateValuesFromControls();
  ShowStatus("Verifying......");
  std::array<std::uint8_t, kDeviceBytes> readBack{};
  if (device == kDeviceA0) {
    if (!ReadInChunks(*this, kDeviceA0, 0, kDeviceBytes, readBack.data())) {
      ShowStatus("Read A0 err!");
      return false;
    }
    if (moduleType == "HP") {
      std::fill_n(readBack.begin() + kHpMaskFirst, kHpMaskCount, std::uint8_t{0});
    }
    const auto compared = std::min<std::size_t>(length, kDeviceBytes);
    if (!std::equal(readBack.begin(), readBack.begin() + compared, expected)) {
      ShowStatus("A0 write err!");
      return false;
    }
    return true;
  }
  if (!ReadInChunks(*this, kDeviceA2, kUpperHalfOffset, kBlockBytes, readBack.data())) {
    ShowStatus("Read A2High err!");
    return false;
  }
  const auto compared = std::min<std::size_t>(length, kBlockBytes);
  if (!std::equal(readBack.begin(), readBack.begin() + compared, expected)) {
    ShowStatus("A2High Verify fail!");
    return false;
  }
  return true;
}

bool CTavrelDlg::VerifyTable(const std::uint8_t* expected, std::uint8_t page) {
  // Unlike WriteTable, no pause follows this page select.
  if (page != kCurrentPage && !SelectPage(*this, page)) return false;
  ShowStatus("Verifying......");
  std::array<std::uint8_t, kBlockBytes> readBack{};
  if (!ReadInChunks(*this, kDeviceA0, kUpperHalfOffset, kBlockBytes, readBack.data())) {
    ShowStatus(Numbered("Read Table ", page, " err!"));
    return false;
  }
  if (!std::equal(readBack.begin(), readBack.end(), expected)) {
    ShowStatus(Numbered("Table ", page, " Verify fail!"));
    return false;
  }
  return true;
}

}  // namespace tavrel
