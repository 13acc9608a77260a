#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

// The identity block: the first 128 bytes of the code image. For the SFP
// family it is A0h 0..127; for paged modules it is the identity page, so that
// block offset k is module byte 128 + k. All functions here take a pointer to
// such a block (at least 128 bytes).
inline constexpr int kIdentityBlockSize = 128;

struct FieldSlot {
  int offset;
  int width;
};

inline constexpr FieldSlot kBitRateField{12, 1};  // unit 100 Mb/s
inline constexpr FieldSlot kLengthField{14, 1};   // unit km
inline constexpr FieldSlot kVendorNameField{20, 16};
inline constexpr FieldSlot kVendorPnField{40, 16};
inline constexpr int kVendorRevOffset = 56;  // width: RevisionWidth(type)
inline constexpr FieldSlot kSerialNumberField{68, 16};
inline constexpr FieldSlot kDateCodeField{84, 8};
// Paged layout: 16-bit count of 0.05 nm, most significant byte first.
inline constexpr int kPagedWavelengthOffset = 58;
// Other types: 16-bit whole nanometres, then a byte of hundredths.
inline constexpr int kSfpWavelengthOffset = 60;
inline constexpr int kCcBaseOffset = 63;  // sum of bytes 0..62
inline constexpr int kCcExtOffset = 95;   // sum of bytes 64..94

// The revision field for this module type.
FieldSlot VendorRevField(std::string_view moduleType);

// Checksums are 8-bit sums that wrap.
std::uint8_t CcBase(const std::uint8_t* block);
std::uint8_t CcExt(const std::uint8_t* block);
void RecomputeChecksums(std::uint8_t* block);

// Page00: the page 00h checksum of a CMIS module (byte 222).
enum class ChecksumFault { None, CcBase, CcExt, Page00 };
// CC_BASE is judged first: a block with both wrong reports CC_BASE.
ChecksumFault CheckChecksums(const std::uint8_t* block);

// A text field as shown: at most `width` bytes, cut before the first zero
// byte, trailing spaces, tabs and line breaks removed. Other bytes, 0x80..0xFF
// included, are kept as they are.
std::string DisplayText(const std::uint8_t* block, int offset, int width);

// "%.2f" of the wavelength in nm; the value goes through single precision on
// the way, so it prints as the module's own tools print it.
std::string WavelengthText(const std::uint8_t* block, std::string_view moduleType);

struct IdentityTexts {
  std::string vendorName;
  std::string vendorPn;
  std::string vendorRev;
  std::string serialNumber;
  std::string dateCode;
  std::string bitRate;
  std::string wavelength;
  std::string length;
};

struct DecodedIdentity {
  ChecksumFault fault = ChecksumFault::None;
  IdentityTexts texts;  // filled only when both checksums hold
};

// Checks the checksums and, when they hold, turns every field into its
// text. Only "XFP" and "QSFP" use the paged layout; the CMIS types take a
// CMIS image instead of a block (DecodeCmisIdentity); every other type is
// decoded as SFP.
DecodedIdentity DecodeFields(const std::uint8_t* block, std::string_view moduleType);

// Space-fills the field and copies at most `width` bytes of the text into it,
// without a terminating zero.
void WriteTextField(std::uint8_t* block, int offset, int width, std::string_view text);
// Stores the low 8 bits of the text read as a signed decimal number (leading
// blanks, optional sign, digits up to the first other character; none give 0).
void WriteNumberField(std::uint8_t* block, int offset, std::string_view text);

}  // namespace tavrel
