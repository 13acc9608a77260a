#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrel {

// The module type is whatever text the module-type box holds; it is compared
// exactly, letter case included, so "sfp" belongs to no family.

// "SFP" and "HP": A0h is one flat 256-byte memory.
bool IsSfpFamily(std::string_view moduleType);
// "XFP" and "QSFP": the identity lives in an upper page of A0h, chosen
// through the page-select byte.
bool IsPagedFamily(std::string_view moduleType);

// "QSFP-DD", "OSFP" and "CMIS" (the other CMIS form factors): a lower page
// of live registers, banks and pages selected by bytes 126 and 127, the
// identity on upper page 00h.
bool IsCmisFamily(std::string_view moduleType);

// Bytes of the vendor revision: the paged layout puts its wavelength right
// after two revision bytes.
int RevisionWidth(std::string_view moduleType);

// The page that holds the identity of a paged module (XFP 1, QSFP 0);
// nullopt for every other type.
std::optional<std::uint8_t> IdentityPage(std::string_view moduleType);

// Byte that selects the page mapped into offsets 128..255 (A0h of paged
// modules, A2h of SFP modules).
inline constexpr std::uint8_t kPageSelectOffset = 127;
// First of the four bytes of a password entry (A0h of paged modules, A2h of
// the others).
inline constexpr std::uint8_t kPasswordOffset = 123;
// Offset of the upper half of a device.
inline constexpr std::uint8_t kUpperHalfOffset = 128;
// Table 2, the user page of paged modules.
inline constexpr std::uint8_t kTable2Page = 2;

}  // namespace tavrel
