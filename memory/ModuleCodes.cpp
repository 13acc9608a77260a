// Code tables of SFF-8024 and the fields that SFF-8636 and INF-8077i share.

#include <cstdio>

#include "memory/FieldTable.h"

namespace tavrel::fields {
namespace {

// The index is the upper four bits of the device technology byte, so these sixteen rows leave no
// code without a name. Codes 0xA to 0xF are the cables, the range IsCopper tests for: 0xA8 >> 4
// gives 0xA, an unequalized cable.
constexpr CodeName kTransmitterTechnology[] = {
    {0x0, "850 nm VCSEL"},
    {0x1, "1310 nm VCSEL"},
    {0x2, "1550 nm VCSEL"},
    {0x3, "1310 nm FP"},
    {0x4, "1310 nm DFB"},
    {0x5, "1550 nm DFB"},
    {0x6, "1310 nm EML"},
    {0x7, "1550 nm EML"},
    {0x8, "other or undefined"},
    {0x9, "1490 nm DFB"},
    {0xA, "copper cable, unequalized"},
    {0xB, "copper cable, passive equalized"},
    {0xC, "copper cable, near and far end limiting active equalizers"},
    {0xD, "copper cable, far end limiting active equalizers"},
    {0xE, "copper cable, near end limiting active equalizers"},
    {0xF, "copper cable, linear active equalizers"},
};

// INF-8077i names fewer transmitters and no copper cables.
constexpr CodeName kXfpTransmitterTechnology[] = {
    {0x0, "850 nm VCSEL"}, {0x1, "1310 nm VCSEL"}, {0x2, "1550 nm VCSEL"},
    {0x3, "1310 nm FP"},   {0x4, "1310 nm DFB"},   {0x5, "1550 nm DFB"},
    {0x6, "1310 nm EML"},  {0x7, "1550 nm EML"},   {0x8, "copper or others"},
};

// The byte index is 0 throughout because the field is one byte wide. DeviceTechnology tests the
// bit numbers alone and lists the names in this order, highest bit first.
constexpr BitName kDeviceTechnologyBits[] = {
    {0, 3, "active wavelength control"},
    {0, 2, "cooled transmitter"},
    {0, 1, "APD detector"},
    {0, 0, "transmitter tunable"},
};

// Device technology sits at 147 in both paged layouts. When its bits 7..4
// name a copper cable (QSFP only), the wavelength bytes hold the cable's
// attenuation instead.
constexpr int kDeviceTechnologyOffset = 147;
// Also serves to tell the layouts apart: an XFP keeps its identity on page 1, so page 0 in a
// context means the QSFP tables apply.
constexpr int kQsfpIdentityPage = 0;

// Byte 147 is read only after Has confirms that the block reaches it; without that byte the module
// counts as optical.
bool IsCopper(const Context& context) {
  return context.page == kQsfpIdentityPage && context.Has(kDeviceTechnologyOffset, 1) &&
         (context.Byte(kDeviceTechnologyOffset) >> 4) >= 0xA;
}

// A QSFP's wavelength bytes mean a wavelength or a copper cable's
// attenuation: both keys are listed in that order, the one the module does
// not mean without a value. XFP has no copper variant.
Reading Either(const Context& context, Reading chosen, std::string_view otherKey,
               std::string_view otherLabel) {
  // An XFP reading goes out alone, with no attenuation key beside it.
  if (context.page != kQsfpIdentityPage) return chosen;
  if (!IsCopper(context)) {
    chosen.alongside.push_back(Absent(otherKey, otherLabel));
    return chosen;
  }
  // For a cable the absent wavelength has to be the outer reading to keep its first place, with
  // the attenuation moved in behind it. The attenuation must therefore bring its own key and
  // label, as the field's own go to the wavelength.
  Reading wavelength = Absent(otherKey, otherLabel);
  wavelength.alongside.push_back(std::move(chosen));
  return wavelength;
}

}  // namespace

// Makes the file-local test callable from the QSFP map, so that the length in byte 146 and the
// wavelength bytes are judged by the same rule.
bool IsCopperCable(const Context& context) {
  return IsCopper(context);
}

// Splits the byte into a transmitter code (bits 7..4) and four feature bits. On a QSFP, 0x46 gives
// code 4, "1310 nm DFB", then bits 2 and 1 add "cooled transmitter" and "APD detector".
std::optional<Reading> DeviceTechnology(const Context& context, const FieldEntry& field) {
  const std::uint8_t byte = context.Byte(field.offset);
  const std::span<const CodeName> transmitters =
      context.page == kQsfpIdentityPage ? std::span<const CodeName>(kTransmitterTechnology)
                                        : std::span<const CodeName>(kXfpTransmitterTechnology);
  std::string_view transmitter = NameOf(transmitters, byte >> 4);
  // Reached for XFP codes 0x9 to 0xF, which have no row in the shorter table.
  if (transmitter.empty()) transmitter = "reserved";
  std::vector<std::string> names{std::string(transmitter)};
  for (const BitName& bit : kDeviceTechnologyBits) {
    if (byte & (1u << bit.bit)) names.emplace_back(bit.name);
  }
  std::string text = HexByte(byte) + " (" + names.front();
  for (std::size_t i = 1; i < names.size(); ++i) text += ", " + names[i];
  text += ")";
  // The names are moved out, so the text has to be complete before this point.
  return Reading{.text = text, .value = std::move(names)};
}

// Counts in steps of 0.05 nm: 17000 reads as 850.00 nm. On a cable the two bytes are separate
// attenuations, so 5 and 8 give "5 dB at 2.5 GHz, 8 dB at 5 GHz", while the value keeps both as
// one word, 5 * 256 + 8 = 1288.
std::optional<Reading> PagedWavelength(const Context& context, const FieldEntry& field) {
  if (IsCopper(context)) {
    char text[64];
    std::snprintf(text, sizeof text, "%u dB at 2.5 GHz, %u dB at 5 GHz", context.Byte(field.offset),
                  context.Byte(field.offset + 1));
    return Either(context,
                  Reading{.text = text,
                          .value = std::int64_t{context.Word(field.offset)},
                          .key = "copper_attenuation_2g5_5g",
                          .label = "Attenuation at 2.5GHz / 5GHz"},
                  field.key, field.label);
  }
  const double nm = context.Word(field.offset) * 0.05;
  char text[32];
  std::snprintf(text, sizeof text, "%.2f nm", nm);
  return Either(context, Reading{.text = text, .value = nm, .unit = "nm"},
                "copper_attenuation_2g5_5g", "Attenuation at 2.5GHz / 5GHz");
}

// Works like PagedWavelength with a step ten times finer: 2000 * 0.005 is 10.000 nm. Three
// decimals are printed because two would lose the half hundredths.
std::optional<Reading> PagedWavelengthTolerance(const Context& context, const FieldEntry& field) {
  if (IsCopper(context)) {
    char text[64];
    std::snprintf(text, sizeof text, "%u dB at 7 GHz, %u dB at 12.9 GHz",
                  context.Byte(field.offset), context.Byte(field.offset + 1));
    return Either(context,
                  Reading{.text = text,
                          .value = std::int64_t{context.Word(field.offset)},
                          .key = "copper_attenuation_7g_12g9",
                          .label = "Attenuation at 7GHz / 12.9GHz"},
                  field.key, field.label);
  }
  const double nm = context.Word(field.offset) * 0.005;
  char text[32];
  std::snprintf(text, sizeof text, "%.3f nm", nm);
  return Either(context, Reading{.text = text, .value = nm, .unit = "nm"},
                "copper_attenuation_7g_12g9", "Attenuation at 7GHz / 12.9GHz");
}

}  // namespace tavrel::fields
