#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "app/Settings.h"
#include "memory/CmisIdentity.h"
#include "memory/ModuleType.h"
#include "operations/ChunkedRead.h"
#include "operations/HpModule.h"
#include "operations/WritePacing.h"
#include "operations/WriteSteps.h"

namespace tavrel {
namespace {

// A failed data chunk is sent once more after this pause; nothing else is
// retried.
constexpr int kRetryPauseMs = 500;
constexpr int kBlockBytes = 128;
constexpr int kDeviceBytes = 256;

std::string Numbered(const char* before, int number, const char* after) {
  return before + std::to_string(number) + after;
}

// One chunk, sent a second time after a pause when the first try fails.
bool WriteChunkWithRetry(CTavrelDlg& dialog, const std::uint8_t* data, int n, std::uint8_t device,
                         std::uint8_t offset) {
  if (PacedWrite(dialog, data, n, device, offset)) return true;
  dialog.clock.SleepMs(kRetryPauseMs);
  dialog.writePacing.lastSentMs = dialog.clock.NowMs();
  return dialog.BusWrite(data, n, device, offset);
}

// Shows the failing step's text and keeps its cause for the callers.
bool Fail(CTavrelDlg& dialog, FailureCause cause, const std::string& text) {
  dialog.lastFailure = cause;
  dialog.ShowStatus(text);
  return false;
}

// Polled, the select waits for the last write by being sent again while the
// module refuses it, and the poll that follows reads the select byte: that
// answer confirms the page.
bool SelectPagePolled(CTavrelDlg& dialog, std::uint8_t page) {
  if (!PacedWrite(dialog, &page, 1, kDeviceA0, kPageSelectOffset)) return false;
  AfterWrite(dialog, kDeviceA0, kPageSelectOffset);
  std::optional<std::uint8_t> mapped = FinishWriteCycle(dialog);
  if (!mapped) {
    std::uint8_t answer = 0;
    if (dialog.BusRead(1, kDeviceA0, kPageSelectOffset, &answer)) mapped = answer;
  }
  return mapped == page;
}

// `pauseAfter`: the fixed pause follows the select (WriteTable's, not
// VerifyTable's). A polled select that the module did not carry out may have
// met a memory still busy: it is sent once more after the fixed pause, which
// the rest of the command keeps.
// A CMIS module selects bank 0 and then the page, each confirmed; polled,
// that sequence is sent once the memory answers again.
bool SelectCmisPagePolled(CTavrelDlg& dialog, std::uint8_t page) {
  FinishWriteCycle(dialog);
  return SelectPageForType(dialog, dialog.moduleType, page);
}

bool SelectPage(CTavrelDlg& dialog, std::uint8_t page, bool pauseAfter) {
  if (PacingPolled(dialog)) {
    const bool selected = IsCmisFamily(dialog.moduleType) ? SelectCmisPagePolled(dialog, page)
                                                          : SelectPagePolled(dialog, page);
    if (selected) return true;
    FallBackToFixedPause(dialog);
  }
  if (!SelectPageForType(dialog, dialog.moduleType, page)) {
    return Fail(dialog, FailureCause::PageSelectFailed, "select page err!");
  }
  if (pauseAfter) AfterWrite(dialog, kDeviceA0, kPageSelectOffset);
  return true;
}

}  // namespace

bool CTavrelDlg::EnterPassword() {
  if (!window.GetCheck(ids::kPwdCheck)) return true;
  UpdateValuesFromControls();
  std::array<std::uint8_t, 4> password{};
  std::ranges::transform(settings.passwordBytes, password.begin(), PasswordByteFromText);
  const bool cmis = IsCmisFamily(moduleType);
  const std::uint8_t device = IsPagedFamily(moduleType) || cmis ? kDeviceA0 : kDeviceA2;
  // CMIS moved the password entry one byte down, for its bank select.
  const std::uint8_t offset = cmis ? kCmisPasswordOffset : kPasswordOffset;
  const bool sent = PacedWrite(*this, password.data(), 4, device, offset);
  password.fill(0);
  if (!sent) return Fail(*this, FailureCause::WriteFailed, "输入密码时失败!");
  AfterWrite(*this, device, offset, static_cast<int>(password.size()));
  return true;
}

bool CTavrelDlg::WriteBlock(const std::uint8_t* data, int length, std::uint8_t device) {
  UpdateValuesFromControls();
  const int chunk = ChunkFromText(settings.writeByte);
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
      return Fail(
          *this, FailureCause::WriteFailed,
          Numbered(device == kDeviceA0 ? "WritingA0 " : "WritingA2 ", offset, " byte err!"));
    }
    AfterWrite(*this, device, static_cast<std::uint8_t>(offset), n);
  }
  if (moduleType == "HP") {
    const std::uint8_t marker = device == kDeviceA0 ? kHpMarkerAfterA0 : kHpMarkerAfterA2;
    if (!PacedWrite(*this, &marker, 1, kDeviceA2, kHpMarkerOffset)) {
      return Fail(*this, FailureCause::WriteFailed, "Writing HP 0x7A fail!");
    }
    AfterWrite(*this, kDeviceA2, kHpMarkerOffset);
  }
  return true;
}

bool CTavrelDlg::WriteTable(const std::uint8_t* data, std::uint8_t page) {
  UpdateValuesFromControls();
  const int chunk = ChunkFromText(settings.writeByte);
  if (page != kCurrentPage && !SelectPage(*this, page, true)) return false;
  ShowStatus("writing......");
  for (int position = 0; position < kBlockBytes; position += chunk) {
    const int n = std::min(chunk, kBlockBytes - position);
    const int offset = kUpperHalfOffset + position;
    if (!WriteChunkWithRetry(*this, data + position, n, kDeviceA0,
                             static_cast<std::uint8_t>(offset))) {
      return Fail(
          *this, FailureCause::WriteFailed,
          "write Table " + std::to_string(page) + " add " + std::to_string(offset) + " err!");
    }
    AfterWrite(*this, kDeviceA0, static_cast<std::uint8_t>(offset), n);
  }
  return true;
}

bool CTavrelDlg::VerifyBlock(std::uint8_t device, const std::uint8_t* expected, unsigned length) {
  UpdateValuesFromControls();
  FinishWriteCycle(*this);
  ShowStatus("Verifying......");
  std::array<std::uint8_t, kDeviceBytes> readBack{};
  if (device == kDeviceA0) {
    if (!ReadInChunks(*this, kDeviceA0, 0, kDeviceBytes, readBack.data())) {
      return Fail(*this, FailureCause::ReadFailed, "Read A0 err!");
    }
    if (moduleType == "HP") {
      std::fill_n(readBack.begin() + kHpMaskFirst, kHpMaskCount, std::uint8_t{0});
    }
    const auto compared = std::min<std::size_t>(length, kDeviceBytes);
    if (!std::equal(readBack.begin(), readBack.begin() + compared, expected)) {
      return Fail(*this, FailureCause::VerifyFailed, "A0 write err!");
    }
    return true;
  }
  if (!ReadInChunks(*this, kDeviceA2, kUpperHalfOffset, kBlockBytes, readBack.data())) {
    return Fail(*this, FailureCause::ReadFailed, "Read A2High err!");
  }
  const auto compared = std::min<std::size_t>(length, kBlockBytes);
  if (!std::equal(readBack.begin(), readBack.begin() + compared, expected)) {
    return Fail(*this, FailureCause::VerifyFailed, "A2High Verify fail!");
  }
  return true;
}

bool CTavrelDlg::VerifyTable(const std::uint8_t* expected, std::uint8_t page) {
  // Unlike WriteTable, no pause follows this page select.
  if (page != kCurrentPage && !SelectPage(*this, page, false)) return false;
  FinishWriteCycle(*this);
  ShowStatus("Verifying......");
  std::array<std::uint8_t, kBlockBytes> readBack{};
  if (!ReadInChunks(*this, kDeviceA0, kUpperHalfOffset, kBlockBytes, readBack.data())) {
    return Fail(*this, FailureCause::ReadFailed, Numbered("Read Table ", page, " err!"));
  }
  if (!std::equal(readBack.begin(), readBack.end(), expected)) {
    return Fail(*this, FailureCause::VerifyFailed, Numbered("Table ", page, " Verify fail!"));
  }
  return true;
}

}  // namespace tavrel
