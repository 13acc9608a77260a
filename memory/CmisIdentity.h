#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "memory/IdentityBlock.h"

namespace tavrel {

// A CMIS image (QSFP-DD, OSFP, ...) starts with the lower page and goes on
// with upper page 00h, where the identity lies; any further pages follow in
// the order of CmisImagePages. Offsets here are offsets in the image, which
// for the first 256 bytes are the module's own offsets on page 00h.
inline constexpr int kCmisLowerPageBytes = 128;
inline constexpr int kCmisIdentityImageBytes = 256;
inline constexpr FieldSlot kCmisVendorNameField{129, 16};
inline constexpr FieldSlot kCmisVendorPnField{148, 16};
inline constexpr FieldSlot kCmisVendorRevField{164, 2};
inline constexpr FieldSlot kCmisSerialNumberField{166, 16};
inline constexpr FieldSlot kCmisDateCodeField{182, 8};
// The page 00h checksum: the 8-bit sum of bytes 128..221.
inline constexpr int kCmisChecksumOffset = 222;
// Bank and page selects and the password entry of the lower page.
inline constexpr std::uint8_t kCmisBankSelectOffset = 126;
inline constexpr std::uint8_t kCmisPasswordOffset = 122;

// The SFF-8024 identifiers of CMIS modules: 0x18 QSFP-DD, 0x19 OSFP,
// 0x1E QSFP+ with CMIS and 0x1F..0x25 (SFP-DD, SFP+, OSFP-XD, OIF-ELSFP and
// CDFP with CMIS).
bool IsCmisIdentifier(std::uint8_t identifier);

std::uint8_t CmisChecksum(const std::uint8_t* image);
void RecomputeCmisChecksum(std::uint8_t* image);

// The identity texts of page 00h, when its checksum holds (fault Page00
// otherwise). CMIS has no nominal bit rate, and its wavelength lies on
// page 01h: those texts stay empty, as does the length, whose CMIS byte is
// a cable's in an encoding of its own.
DecodedIdentity DecodeCmisIdentity(const std::uint8_t* image);

// The upper pages that an image of `length` bytes holds after its lower
// page, in file order; nullopt for a length that is no CMIS image.
// 256: 00h; 384: 00h 01h; 512: 00h 01h 02h; and the dumps of a paged
// module: 768: 00h 01h 02h 10h 11h, 896: 00h 01h 02h 03h 10h 11h.
std::optional<std::vector<int>> CmisImagePages(std::size_t length);

}  // namespace tavrel
