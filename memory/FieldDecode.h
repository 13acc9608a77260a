#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrel {

// A full decode of a module's memory, field by field, as the module standards
// lay it out: SFF-8472 (SFP A0h and A2h), SFF-8636 (QSFP lower page and upper
// pages 00h and 03h), INF-8077i (XFP lower memory and table 01h), with the
// code tables of SFF-8024. The result is neutral about how it is shown: text
// (RenderFieldsText) and JSON are both made from the same list.

// The memories this decode knows, for callers that ask which bytes a map's
// tables cover.
enum class MemoryMap {
  SfpA0,       // 256 bytes, offsets 0..255
  SfpA2,       // 256 bytes, offsets 0..255
  XfpLower,    // offsets 0..127
  XfpPage01,   // upper page 01h, offsets 128..255
  QsfpLower,   // offsets 0..127
  QsfpPage00,  // upper page 00h, offsets 128..255
  QsfpPage03,  // upper page 03h, offsets 128..255
};

// What a field holds, for machine readers:
//  - int64: codes (the raw byte), counts and whole-unit numbers (bit rates in
//    MBd, lengths, SFP wavelengths in nm), raw registers of up to four bytes;
//  - double: measurements and thresholds in `unit`, paged modules'
//    wavelengths (0.05 nm steps), calibration constants;
//  - bool: a checksum's verdict, true when it holds;
//  - string: texts (vendor name, part number, OUI "00:90:65", date code as
//    YYMMDD plus lot code) and raw blocks longer than four bytes, as shown;
//  - vector<string>: what a bit field says: the names of its set bits, and
//    for a byte that mixes codes and bits (power class, transmitter
//    technology) the name of each part;
//  - monostate: a checksum whose bytes were not all given.
using FieldValue =
    std::variant<std::monostate, std::int64_t, double, bool, std::string, std::vector<std::string>>;

struct DecodedField {
  std::string key{};    // snake_case, unique within one decode; units in the key
                        // where the value is a measurement ("rx_power_ch1_mw")
  std::string label{};  // as the ethtool family of tools names it
  std::string text{};   // what a person reads, e.g. "0x03 (SFP)", "1310 nm"
  FieldValue value{};
  std::string unit{};  // "mW", "mA", "V", "C", "MBd", "m", "km", "nm", "%", or empty
  // Powers only: the same power in dBm; empty when the power is below the
  // shown range (at most -60 dBm, zero included), where the text says "LOW".
  std::optional<double> dbm{};
  std::string group{};  // "identity", "compliance", "thresholds", "flags", ...
  int page = -1;        // upper page the bytes came from; -1 for a flat memory or a lower page
  int offset = 0;       // first byte of the field in its device (upper pages: 128..255)
  int width = 0;
  // A meaning of the bytes that another byte rules out (a wavelength of a
  // copper cable): listed with a null value so that the keys of a layout do
  // not change with the content; not shown as text.
  bool absent = false;
};

// The identity memory of an SFP (A0h). Accepts 96 to 256 bytes: fields that
// lie past the bytes given are left out, so a dump of the first 128 bytes
// decodes too. Checksums are shown as valid or invalid with the computed sum;
// a wrong one does not stop the decode.
std::vector<DecodedField> DecodeSfpA0(std::span<const std::uint8_t> a0);

// The diagnostics memory of an SFP (A2h, 256 bytes, or fewer as above). The
// identity memory says how to read it (A0h byte 92: internal or external
// calibration, average or OMA receive power); without it the values are read
// as internally calibrated. With external calibration the constants are shown
// and applied to thresholds and live values alike.
std::vector<DecodedField> DecodeSfpA2(std::span<const std::uint8_t> a2,
                                      std::span<const std::uint8_t> a0 = {});

// An XFP: the lower memory (128 bytes: thresholds, flags, live values) and
// upper table 01h (128 bytes, module offsets 128..255: identity). Either may
// be empty; table 01h byte 222 says what the two auxiliary inputs measure.
std::vector<DecodedField> DecodeXfp(std::span<const std::uint8_t> lower,
                                    std::span<const std::uint8_t> page01);

// A QSFP (SFF-8636): the lower page (128 bytes), upper page 00h (128 bytes,
// the identity) and, when the module has it, upper page 03h (128 bytes, the
// thresholds). Empty spans leave their part out.
std::vector<DecodedField> DecodeQsfp(std::span<const std::uint8_t> lower,
                                     std::span<const std::uint8_t> page00,
                                     std::span<const std::uint8_t> page03 = {});

// A CMIS module (QSFP-DD, OSFP, QSFP112, ...): the lower page, upper page
// 00h (the identity) and, on a paged module, page 01h (advertising), page
// 02h (thresholds), page 11h (lane states, flags and monitors) and, on a
// tunable module, pages 04h (laser capabilities) and 12h (tuning), 128
// bytes each. Empty spans leave their part out; fields of page 11h are
// keyed by lane ("_ch1" to "_ch8") and come with page 0x11.
struct CmisPages {
  std::span<const std::uint8_t> lower{};
  std::span<const std::uint8_t> page00{};
  std::span<const std::uint8_t> page01{};
  std::span<const std::uint8_t> page02{};
  std::span<const std::uint8_t> page11{};
  std::span<const std::uint8_t> page04{};
  std::span<const std::uint8_t> page12{};
};
std::vector<DecodedField> DecodeCmis(const CmisPages& pages);
// Where the decode takes upper page `page` from; nullptr for a page that
// has no fields of its own (03h, 10h, 13h, ...).
std::span<const std::uint8_t>* CmisPageSlot(CmisPages& pages, int page);

// One field a line, "\t<label padded to 41> : <text>", as `ethtool -m` lays
// it out; a bit field lists each set bit on a line of its own below its raw
// bytes.
std::string RenderFieldsText(const std::vector<DecodedField>& fields);

// Where a map's tables put their fields, reserved and vendor-specific areas
// included (those have `shown` false): every byte of the map lies in exactly
// one extent.
struct FieldExtent {
  int offset;
  int width;
  std::string_view key;
  bool shown;
};
std::vector<FieldExtent> MapLayout(MemoryMap map);

}  // namespace tavrel
