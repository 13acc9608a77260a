/*
 * Reads and writes the identity fields and the two checksums directly in a raw module block.
 * DecodeFields hands CMIS images to their own decoder; for other types it checks both sums first
 * and reads the fields only when they hold. The two write functions leave the sums as they were,
 * so a caller runs RecomputeChecksums after its last write. The block's length is not passed in,
 * so it must reach every offset used.
 */
#include "memory/IdentityBlock.h"

#include <cstdio>

#include "app/Settings.h"
#include "memory/CmisIdentity.h"
#include "memory/ModuleType.h"

namespace tavrel {
namespace {

// Both ends are inclusive and the sum wraps at 256: 0xF0 + 0x20 gives 0x10.
std::uint8_t Sum(const std::uint8_t* block, int first, int last) {
  std::uint8_t sum = 0;
  for (int i = first; i <= last; ++i) sum = static_cast<std::uint8_t>(sum + block[i]);
  return sum;
}

bool IsTrailingBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

int BigEndian16(const std::uint8_t* bytes) {
  return bytes[0] * 256 + bytes[1];
}

std::string NumberText(std::uint8_t value) {
  return std::to_string(value);
}

}  // namespace

FieldSlot VendorRevField(std::string_view moduleType) {
  return {kVendorRevOffset, RevisionWidth(moduleType)};
}

std::uint8_t CcBase(const std::uint8_t* block) {
  return Sum(block, 0, kCcBaseOffset - 1);
}

// Starts after the CcBase byte, so neither sum depends on the other.
std::uint8_t CcExt(const std::uint8_t* block) {
  return Sum(block, kCcBaseOffset + 1, kCcExtOffset - 1);
}

void RecomputeChecksums(std::uint8_t* block) {
  block[kCcBaseOffset] = CcBase(block);
  block[kCcExtOffset] = CcExt(block);
}

// When both sums are wrong, only CcBase is reported. An all-zero block passes, both sums being 0.
ChecksumFault CheckChecksums(const std::uint8_t* block) {
  if (CcBase(block) != block[kCcBaseOffset]) return ChecksumFault::CcBase;
  if (CcExt(block) != block[kCcExtOffset]) return ChecksumFault::CcExt;
  return ChecksumFault::None;
}

// A zero byte ends the text early; leading blanks stay.
std::string DisplayText(const std::uint8_t* block, int offset, int width) {
  std::string text;
  for (int i = 0; i < width && block[offset + i] != 0; ++i) {
    text.push_back(static_cast<char>(block[offset + i]));
  }
  while (!text.empty() && IsTrailingBlank(text.back())) text.pop_back();
  return text;
}

std::string WavelengthText(const std::uint8_t* block, std::string_view moduleType) {
  double nanometres = 0.0;
  if (IsPagedFamily(moduleType)) {
    // Raw 0x6658 is 26200, which gives 1310.00 nm.
    nanometres = BigEndian16(block + kPagedWavelengthOffset) * 0.05;
  } else {
    // The third byte adds hundredths: 0x05 0x1E 0x19 gives 1310.25 nm.
    nanometres = BigEndian16(block + kSfpWavelengthOffset) + block[kSfpWavelengthOffset + 2] * 0.01;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(static_cast<float>(nanometres)));
  return text;
}

DecodedIdentity DecodeFields(const std::uint8_t* block, std::string_view moduleType) {
  if (IsCmisFamily(moduleType)) return DecodeCmisIdentity(block);
  DecodedIdentity decoded;
  decoded.fault = CheckChecksums(block);
  // The texts stay at their defaults here, so callers look at the fault first.
  if (decoded.fault != ChecksumFault::None) return decoded;

  const FieldSlot revision = VendorRevField(moduleType);
  IdentityTexts& texts = decoded.texts;
  texts.vendorName = DisplayText(block, kVendorNameField.offset, kVendorNameField.width);
  texts.vendorPn = DisplayText(block, kVendorPnField.offset, kVendorPnField.width);
  texts.vendorRev = DisplayText(block, revision.offset, revision.width);
  texts.serialNumber = DisplayText(block, kSerialNumberField.offset, kSerialNumberField.width);
  texts.dateCode = DisplayText(block, kDateCodeField.offset, kDateCodeField.width);
  texts.bitRate = NumberText(block[kBitRateField.offset]);
  texts.wavelength = WavelengthText(block, moduleType);
  texts.length = NumberText(block[kLengthField.offset]);
  return decoded;
}

// Longer text is cut at the width, shorter text padded with blanks, which DisplayText strips
// again.
void WriteTextField(std::uint8_t* block, int offset, int width, std::string_view text) {
  for (int i = 0; i < width; ++i) {
    block[offset + i] =
        i < static_cast<int>(text.size()) ? static_cast<std::uint8_t>(text[i]) : ' ';
  }
}

void WriteNumberField(std::uint8_t* block, int offset, std::string_view text) {
  // Keeps the low eight bits: 300 is stored as 44.
  block[offset] = static_cast<std::uint8_t>(SignedDecimal(text) & 0xFF);
}

}  // namespace tavrel
