/*
 * Reads the identity texts out of a CMIS image and tells which image lengths hold which pages.
 * Decoding sums the identity bytes first and fills the texts only when the sum matches the stored
 * byte, so after an edit to those bytes RecomputeCmisChecksum must run before the image decodes
 * again. The image pointers come without a length, so the caller must have at least 223 bytes
 * behind them.
 */
#include "memory/CmisIdentity.h"

#include <array>
#include <utility>

namespace tavrel {

bool IsCmisIdentifier(std::uint8_t identifier) {
  return identifier == 0x18 || identifier == 0x19 || (identifier >= 0x1E && identifier <= 0x25);
}

std::uint8_t CmisChecksum(const std::uint8_t* image) {
  std::uint8_t sum = 0;
  // The lower page stays out of the sum, so edits there leave it valid.
  for (int i = kCmisLowerPageBytes; i < kCmisChecksumOffset; ++i) {
    sum = static_cast<std::uint8_t>(sum + image[i]);
  }
  return sum;
}

void RecomputeCmisChecksum(std::uint8_t* image) {
  image[kCmisChecksumOffset] = CmisChecksum(image);
}

DecodedIdentity DecodeCmisIdentity(const std::uint8_t* image) {
  DecodedIdentity decoded;
  if (CmisChecksum(image) != image[kCmisChecksumOffset]) {
    decoded.fault = ChecksumFault::Page00;
    return decoded;
  }
  IdentityTexts& texts = decoded.texts;
  const auto text = [image](FieldSlot slot) { return DisplayText(image, slot.offset, slot.width); };
  texts.vendorName = text(kCmisVendorNameField);
  texts.vendorPn = text(kCmisVendorPnField);
  texts.vendorRev = text(kCmisVendorRevField);
  texts.serialNumber = text(kCmisSerialNumberField);
  texts.dateCode = text(kCmisDateCodeField);
  return decoded;
}

std::optional<std::vector<int>> CmisImagePages(std::size_t length) {
  static const std::array<std::pair<std::size_t, std::vector<int>>, 5> kLayouts = {{
      {256, {0x00}},
      {384, {0x00, 0x01}},
      {512, {0x00, 0x01, 0x02}},
      {768, {0x00, 0x01, 0x02, 0x10, 0x11}},
      {896, {0x00, 0x01, 0x02, 0x03, 0x10, 0x11}},
  }};
  for (const auto& [bytes, pages] : kLayouts) {
    // Only an exact length matches: 640 bytes gives nullopt.
    if (bytes == length) return pages;
  }
  return std::nullopt;
}

}  // namespace tavrel
