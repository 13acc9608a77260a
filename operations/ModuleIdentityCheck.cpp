#include "operations/ModuleIdentityCheck.h"

#include <algorithm>
#include <array>

#include "app/CTavrelDlg.h"
#include "link/ProgrammerLink.h"
#include "memory/CmisIdentity.h"
#include "memory/IdentityBlock.h"
#include "memory/ModuleType.h"
#include "operations/ChunkedRead.h"
#include "operations/ReadBack.h"

namespace tavrel {
namespace {

// The serial number and the date code right behind it.
constexpr int kSpotLength = kSerialNumberField.width + kDateCodeField.width;
static_assert(kDateCodeField.offset == kSerialNumberField.offset + kSerialNumberField.width);
static_assert(kCmisDateCodeField.offset ==
              kCmisSerialNumberField.offset + kCmisSerialNumberField.width);
static_assert(kCmisSerialNumberField.width + kCmisDateCodeField.width == kSpotLength);

bool Fail(CTavrelDlg& dialog, FailureCause cause, const std::string& text) {
  dialog.lastFailure = cause;
  dialog.ShowStatus(text);
  return false;
}

}  // namespace

std::optional<IdentitySpot> IdentitySpotOf(std::string_view moduleType) {
  if (IsSfpFamily(moduleType)) {
    return IdentitySpot{std::nullopt, static_cast<std::uint8_t>(kSerialNumberField.offset),
                        kSpotLength};
  }
  if (IsCmisFamily(moduleType)) {
    return IdentitySpot{std::uint8_t{0}, static_cast<std::uint8_t>(kCmisSerialNumberField.offset),
                        kSpotLength};
  }
  if (const std::optional<std::uint8_t> page = IdentityPage(moduleType)) {
    // The identity block of a paged module is its identity page's upper half.
    return IdentitySpot{*page,
                        static_cast<std::uint8_t>(kUpperHalfOffset + kSerialNumberField.offset),
                        kSpotLength};
  }
  return std::nullopt;
}

ModuleIdentityCheck::ModuleIdentityCheck(std::string_view moduleType)
    : moduleType_(moduleType), spot_(IdentitySpotOf(moduleType)) {
  if (spot_) firstDifference_ = spot_->offset;
}

std::string ModuleIdentityCheck::SpotName() const {
  if (!spot_ || !spot_->page) return "A0";
  return "A0 Table " + std::to_string(*spot_->page);
}

RangeRead ModuleIdentityCheck::Begin(CTavrelDlg& dialog) {
  if (!spot_) return RangeRead::Read;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(spot_->length));
  GuardedRange range{.device = kDeviceA0, .firstOffset = spot_->offset, .length = spot_->length};
  if (spot_->page) {
    std::uint8_t mapped = 0;
    if (!ReadAgreed(dialog, 1, kDeviceA0, kPageSelectOffset, &mapped)) return RangeRead::ReadFailed;
    mappedAtBegin_ = mapped;
    if (mapped != *spot_->page) range.page = spot_->page;
  }
  const PageSelect select = [&dialog, this](std::uint8_t, std::uint8_t page) {
    return SelectPageForType(dialog, moduleType_, page);
  };
  const RangeRead outcome = ReadRangeGuarded(dialog, range, bytes.data(), select);
  if (outcome != RangeRead::Read) return outcome;
  expected_.assign(bytes.begin(), bytes.end());
  // Back to the page the module mapped, for whatever the command does there.
  if (range.page && !SelectPageForType(dialog, moduleType_, *mappedAtBegin_)) {
    return RangeRead::PageSelectFailed;
  }
  return RangeRead::Read;
}

void ModuleIdentityCheck::Expect(const WrittenBytes& written) {
  if (!spot_) return;
  expected_.resize(static_cast<std::size_t>(spot_->length), kUnknown);
  for (const WrittenBytes::Region& region : written.Regions()) {
    if (region.device != kDeviceA0) continue;
    // SFP's A0h has no pages: whatever page a write noted, its lower half
    // is the one memory. On a paged module, bytes written where no page was
    // selected went to the page Begin found mapped, or if it found none, to
    // a page nobody knows.
    bool unknownPage = false;
    if (spot_->page) {
      const std::optional<std::uint8_t> page =
          region.page == kCurrentPage ? mappedAtBegin_ : std::optional(region.page);
      if (page && *page != *spot_->page) continue;
      unknownPage = !page;
    }
    const int first = std::max<int>(region.firstOffset, spot_->offset);
    const int end = std::min<int>(region.firstOffset + static_cast<int>(region.bytes.size()),
                                  spot_->offset + spot_->length);
    for (int offset = first; offset < end; ++offset) {
      expected_[static_cast<std::size_t>(offset - spot_->offset)] =
          unknownPage ? kUnknown
                      : region.bytes[static_cast<std::size_t>(offset - region.firstOffset)];
    }
  }
}

ModuleIdentityCheck::Outcome ModuleIdentityCheck::End(CTavrelDlg& dialog,
                                                      std::optional<LeftPage> leave) {
  if (!spot_) return Outcome::Same;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(spot_->length));
  // The bytes are the last thing read: a module swapped in after them would
  // not be seen. No read of the page byte follows, for a module swapped in
  // maps page 0 again, which is the identity page of most; a re-seat that
  // put another page there reads other bytes, and fails the command.
  if (spot_->page && !SelectPageForType(dialog, moduleType_, *spot_->page)) {
    return Outcome::ReadFailed;
  }
  const GuardedRange range{
      .device = kDeviceA0, .firstOffset = spot_->offset, .length = spot_->length};
  if (ReadRangeGuarded(dialog, range, bytes.data()) != RangeRead::Read) {
    return Outcome::ReadFailed;
  }
  expected_.resize(bytes.size(), kUnknown);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (expected_[i] == kUnknown || expected_[i] == bytes[i]) continue;
    firstDifference_ = spot_->offset + static_cast<int>(i);
    return Outcome::Changed;
  }
  if (!spot_->page || !leave || leave->page == *spot_->page) return Outcome::Same;
  if (!SelectPageForType(dialog, moduleType_, leave->page)) return Outcome::ReadFailed;
  std::array<std::uint8_t, kReadChunk> first{};
  const std::size_t n = std::min(first.size(), leave->firstBytes.size());
  if (!ReadAgreed(dialog, static_cast<int>(n), kDeviceA0, leave->offset, first.data())) {
    return Outcome::ReadFailed;
  }
  return std::equal(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(n),
                    leave->firstBytes.begin())
             ? Outcome::Same
             : Outcome::Changed;
}

bool BeginWriteCheck(CTavrelDlg& dialog, ModuleIdentityCheck& check) {
  const RangeRead outcome = check.Begin(dialog);
  if (outcome == RangeRead::Read) return true;
  if (outcome == RangeRead::PageSelectFailed) {
    return Fail(dialog, FailureCause::PageSelectFailed, "select page err!");
  }
  return Fail(
      dialog, FailureCause::ReadFailed,
      "Read " + check.SpotName() + " offset " + std::to_string(check.firstDifference()) + " err!");
}

bool EndWriteCheck(CTavrelDlg& dialog, ModuleIdentityCheck& check, const WrittenBytes& written) {
  check.Expect(written);
  switch (check.End(dialog)) {
    case ModuleIdentityCheck::Outcome::Same:
      return true;
    case ModuleIdentityCheck::Outcome::Changed:
      return Fail(dialog, FailureCause::VerifyFailed,
                  "Read back fail: " + check.SpotName() + " offset " +
                      std::to_string(check.firstDifference()));
    case ModuleIdentityCheck::Outcome::ReadFailed:
      break;
  }
  return Fail(dialog, FailureCause::ReadFailed,
              "Read back " + check.SpotName() + " offset " +
                  std::to_string(check.firstDifference()) + " err!");
}

}  // namespace tavrel
