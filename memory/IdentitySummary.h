#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

// The numbers of an identity block as the module standards read them, for
// the short identity decode of the command line: the same rules as the full
// decode (FieldDecode.h), of which this is a digest. A value the module's
// kind does not have (a copper cable's wavelength) is empty.
struct IdentitySummary {
  std::optional<std::int64_t> bitRateMbd;  // 250 MBd units above 25.4 GBd
  std::optional<double> wavelengthNm;
  bool copperCable = false;  // bytes that hold a wavelength hold the cable's data instead
  std::optional<std::int64_t> lengthSmfKm;
  std::optional<std::int64_t> lengthOm4M;
  std::optional<std::int64_t> lengthCopperM;
  std::string dateCode;             // as the module holds it
  std::optional<std::string> date;  // YYYY-MM-DD when the code names a day
};

// `block` is an identity block (128 bytes) of the layout of `moduleType`:
// "XFP" and "QSFP" their identity page, every other type SFP A0h; for a
// CMIS type the image of its lower page and page 00h (256 bytes).
IdentitySummary SummarizeIdentity(const std::uint8_t* block, std::string_view moduleType);

}  // namespace tavrel
