// SFF-8472: the SFP identity memory (A0h) and diagnostics memory (A2h).

#include <bit>
#include <cmath>
#include <cstdio>

#include "memory/DiagnosticCalibration.h"
#include "memory/FieldDecode.h"
#include "memory/FieldTable.h"

namespace tavrel {
namespace fields {
namespace {

// ---- A0h code tables --------------------------------------------------------

constexpr CodeName kExtendedIdentifiers[] = {
    {0x00, "GBIC definition is not specified"},
    {0x01, "GBIC is compliant with MOD_DEF 1"},
    {0x02, "GBIC is compliant with MOD_DEF 2"},
    {0x03, "GBIC is compliant with MOD_DEF 3"},
    {0x04, "GBIC/SFP function is defined by two-wire interface ID only"},
    {0x05, "GBIC is compliant with MOD_DEF 5"},
    {0x06, "GBIC is compliant with MOD_DEF 6"},
    {0x07, "GBIC is compliant with MOD_DEF 7"},
};

// Bytes 3..10 of A0h; byte 0 of the field is A0h byte 3.
constexpr BitName kTransceiverCodes[] = {
    {0, 7, "10G Ethernet: 10G Base-ER"},
    {0, 6, "10G Ethernet: 10G Base-LRM"},
    {0, 5, "10G Ethernet: 10G Base-LR"},
    {0, 4, "10G Ethernet: 10G Base-SR"},
    {0, 3, "Infiniband: 1X SX"},
    {0, 2, "Infiniband: 1X LX"},
    {0, 1, "Infiniband: 1X Copper Active"},
    {0, 0, "Infiniband: 1X Copper Passive"},
    {1, 7, "ESCON: ESCON MMF, 1310nm LED"},
    {1, 6, "ESCON: ESCON SMF, 1310nm Laser"},
    {1, 5, "SONET: OC-192, short reach"},
    {1, 4, "SONET: SONET reach specifier bit 1"},
    {1, 3, "SONET: SONET reach specifier bit 2"},
    {1, 2, "SONET: OC-48, long reach"},
    {1, 1, "SONET: OC-48, intermediate reach"},
    {1, 0, "SONET: OC-48, short reach"},
    {2, 6, "SONET: OC-12, single mode, long reach"},
    {2, 5, "SONET: OC-12, single mode, inter. reach"},
    {2, 4, "SONET: OC-12, short reach"},
    {2, 2, "SONET: OC-3, single mode, long reach"},
    {2, 1, "SONET: OC-3, single mode, inter. reach"},
    {2, 0, "SONET: OC-3, short reach"},
    {3, 7, "Ethernet: BASE-PX"},
    {3, 6, "Ethernet: BASE-BX10"},
    {3, 5, "Ethernet: 100BASE-FX"},
    {3, 4, "Ethernet: 100BASE-LX/LX10"},
    {3, 3, "Ethernet: 1000BASE-T"},
    {3, 2, "Ethernet: 1000BASE-CX"},
    {3, 1, "Ethernet: 1000BASE-LX"},
    {3, 0, "Ethernet: 1000BASE-SX"},
    {4, 7, "FC: very long distance (V)"},
    {4, 6, "FC: short distance (S)"},
    {4, 5, "FC: intermediate distance (I)"},
    {4, 4, "FC: long distance (L)"},
    {4, 3, "FC: medium distance (M)"},
    {4, 2, "FC: Shortwave laser, linear Rx (SA)"},
    {4, 1, "FC: Longwave laser (LC)"},
    {4, 0, "FC: Electrical inter-enclosure (EL)"},
    {5, 7, "FC: Electrical intra-enclosure (EL)"},
    {5, 6, "FC: Shortwave laser w/o OFC (SN)"},
    {5, 5, "FC: Shortwave laser with OFC (SL)"},
    {5, 4, "FC: Longwave laser (LL)"},
    {5, 3, "Active Cable"},
    {5, 2, "Passive Cable"},
    {6, 7, "FC: Twin Axial Pair (TW)"},
    {6, 6, "FC: Twisted Pair (TP)"},
    {6, 5, "FC: Miniature Coax (MI)"},
    {6, 4, "FC: Video Coax (TV)"},
    {6, 3, "FC: Multimode, 62.5um (M6)"},
    {6, 2, "FC: Multimode, 50um (M5, M5E)"},
    {6, 0, "FC: Single Mode (SM)"},
    {7, 7, "FC: 1200 MBytes/sec"},
    {7, 6, "FC: 800 MBytes/sec"},
    {7, 5, "FC: 1600 MBytes/sec"},
    {7, 4, "FC: 400 MBytes/sec"},
    {7, 3, "FC: 3200 MBytes/sec"},
    {7, 2, "FC: 200 MBytes/sec"},
    {7, 1, "FC: see byte 62"},
    {7, 0, "FC: 100 MBytes/sec"},
};

// These numbers hold for SFP modules only. QSFP management memory gives different names to 0x04
// through 0x06, so the two families can't share one encoding table.
constexpr CodeName kSfpEncodings[] = {
    {0x00, "unspecified"}, {0x01, "8B/10B"},     {0x02, "4B/5B"},
    {0x03, "NRZ"},         {0x04, "Manchester"}, {0x05, "SONET Scrambled"},
    {0x06, "64B/66B"},     {0x07, "256B/257B"},  {0x08, "PAM4"},
};

// Codes 0x00 to 0x10 are listed without a gap, the unassigned ones as "unspecified", while 0x11 to
// 0x1F have no entry at all. Code 0x20 refers the reader to byte 36, which kA0Compliance decodes
// as extended_compliance.
constexpr CodeName kRateIdentifiers[] = {
    {0x00, "unspecified"},
    {0x01, "SFF-8079 (4/2/1G Rate_Select & AS0/AS1)"},
    {0x02, "SFF-8431 (8/4/2G Rx Rate_Select only)"},
    {0x03, "unspecified"},
    {0x04, "SFF-8431 (8/4/2G Tx Rate_Select only)"},
    {0x05, "unspecified"},
    {0x06, "SFF-8431 (8/4/2G Independent Rx & Tx Rate_select)"},
    {0x07, "unspecified"},
    {0x08, "FC-PI-5 (16/8/4G Rx Rate_select only)"},
    {0x09, "unspecified"},
    {0x0A, "FC-PI-5 (16/8/4G Independent Rx, Tx Rate_select)"},
    {0x0B, "unspecified"},
    {0x0C, "FC-PI-6 (32/16/8G Independent Rx, Tx Rate_Select)"},
    {0x0D, "unspecified"},
    {0x0E, "10/8G Rx and Tx Rate_Select controlling the operation or locking modes of CDRs"},
    {0x0F, "unspecified"},
    {0x10, "FC-PI-7 (64/32/16G Independent Rx, Tx Rate Select)"},
    {0x20, "Rate select based on PMDs as defined by A0h, byte 36 and Rx, Tx Rate Select"},
};

// Continues the speed bits of kTransceiverCodes: its entry {7, 1}, "see byte 62", points to the
// byte decoded with this table.
constexpr BitName kFibreChannelSpeed2[] = {
    {0, 0, "FC: 64 GFC"},
};

// Every entry must keep byte index 0, because WavelengthOrCableCompliance tests the bits against
// the first byte of the field and ignores the index.
constexpr BitName kPassiveCableCompliance[] = {
    {0, 1, "FC-PI-4 Appendix H"},
    {0, 0, "SFF-8431 Appendix E"},
};

// Bits 1 and 0 mean the same as in the passive table; an active cable adds the two limiting bits
// above them. The byte index must stay 0 here too.
constexpr BitName kActiveCableCompliance[] = {
    {0, 3, "FC-PI-4 Limiting"},
    {0, 2, "SFF-8431 Limiting"},
    {0, 1, "FC-PI-4 Appendix H"},
    {0, 0, "SFF-8431 Appendix E"},
};

// Index 0 is A0h byte 64 and index 1 is byte 65. Each bit is named on its own, so a module that
// sets both RX_LOS bits yields both names.
constexpr BitName kOptions[] = {
    {0, 6, "High Power Level Declaration (Power Level 4)"},
    {0, 5, "High Power Level Declaration (Power Level 3)"},
    {0, 4, "Paging implemented"},
    {0, 3, "Retimer or CDR implemented"},
    {0, 2, "Cooled transceiver"},
    {0, 1, "Power Level Declaration (Power Level 2)"},
    {0, 0, "Linear receiver output implemented"},
    {1, 6, "Tunable transmitter"},
    {1, 5, "RATE_SELECT implemented"},
    {1, 4, "TX_DISABLE implemented"},
    {1, 3, "TX_FAULT implemented"},
    {1, 2, "RX_LOS implemented, signal inverted"},
    {1, 1, "RX_LOS implemented"},
};

// Two of these bits do more than get listed. The calibration bit decides whether SfpMeasure uses
// the constants stored in A2h, and bit 3 picks the label in ReceivedPower, where a clear bit means
// OMA.
constexpr BitName kDiagnosticMonitoringType[] = {
    {0, 7, "legacy diagnostic implementation"},
    {0, 6, "Digital diagnostic monitoring implemented"},
    {0, 5, "Internally calibrated"},
    {0, 4, "Externally calibrated"},
    {0, 3, "Received power measurement type: average power"},
    {0, 2, "Address change required"},
};

constexpr BitName kEnhancedOptions[] = {
    {0, 7, "Alarm/warning flags implemented for all monitored quantities"},
    {0, 6, "Soft TX_DISABLE control and monitoring implemented"},
    {0, 5, "Soft TX_FAULT monitoring implemented"},
    {0, 4, "Soft RX_LOS monitoring implemented"},
    {0, 3, "Soft RATE_SELECT control and monitoring implemented"},
    {0, 2, "Application Select control implemented per SFF-8079"},
    {0, 1, "Soft Rate Select control implemented per SFF-8431"},
};

constexpr CodeName kSff8472Compliance[] = {
    {0x00, "digital diagnostics not included or undefined"},
    {0x01, "SFF-8472 Rev 9.3"},
    {0x02, "SFF-8472 Rev 9.5"},
    {0x03, "SFF-8472 Rev 10.2"},
    {0x04, "SFF-8472 Rev 10.4"},
    {0x05, "SFF-8472 Rev 11.0"},
    {0x06, "SFF-8472 Rev 11.3"},
    {0x07, "SFF-8472 Rev 11.4"},
    {0x08, "SFF-8472 Rev 12.3"},
    {0x09, "SFF-8472 Rev 12.4"},
};

// ---- A0h fields whose meaning another byte switches ----------------------

constexpr int kBitRateNominalOffset = 12;
// The same byte that kTransceiverCodes reaches as index 5, since that field starts at byte 3: 3 +
// 5 = 8. The two masks below are its bits 3 and 2, "Active Cable" and "Passive Cable".
constexpr int kCableTechnologyOffset = 8;
constexpr std::uint8_t kActiveCableBit = 0x08;
constexpr std::uint8_t kPassiveCableBit = 0x04;
// A marker and not a rate: the largest rate byte 12 can state directly is 254 * 100 = 25400 MBd.
constexpr std::uint8_t kNominalRateAboveByte = 0xFF;

// The format must consume exactly one int, with a literal percent sign written as %%. It arrives
// as a variable, so the compiler may not check it against the argument. Output longer than 95
// characters is cut off, not overrun.
std::string Text(const char* format, int value) {
  char text[96];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Either bit is enough. Callers that must tell active from passive have to look at the byte
// themselves, as WavelengthOrCableCompliance does.
bool IsCable(const Context& context) {
  return (context.Byte(kCableTechnologyOffset) & (kActiveCableBit | kPassiveCableBit)) != 0;
}

// BitRateNominal needs this byte although its own field is byte 12. BitRateMax reads the same byte
// through its field offset.
constexpr int kBitRateMaxOffset = 66;

// The single switch for bytes 12, 66 and 67. BitRateNominal, BitRateMax and BitRateMin must all
// ask it, or one module could show byte 66 as a rate in one field and as a percentage in another.
bool ExtendedBitRate(const Context& context) {
  return context.Byte(kBitRateNominalOffset) == kNominalRateAboveByte;
}

// Above 25.4 GBd byte 12 reads 0xFF and byte 66 holds the rate in units of
// 250 MBd; the field is the rate either way.
std::optional<Reading> BitRateNominal(const Context& context, const FieldEntry& field) {
  // The rate lies outside this one-byte field, so byte 66 has to be checked for presence before it
  // is used.
  if (ExtendedBitRate(context)) {
    // With a partial read only the lower bound is known. The reading then carries text but no
    // value or unit, so no made-up number reaches a consumer.
    if (!context.Has(kBitRateMaxOffset, 1)) {
      return Reading{.text = "above 25400 MBd (byte 66 not read)"};
    }
    // For example, 112 in byte 66 gives 112 * 250 = 28000 MBd.
    const int mbd = context.Byte(kBitRateMaxOffset) * 250;
    return Reading{.text = Text("%d MBd", mbd), .value = std::int64_t{mbd}, .unit = "MBd"};
  }
  // The ordinary case counts in units of 100 MBd: 103 gives 10300 MBd.
  const int mbd = context.Byte(field.offset) * 100;
  return Reading{.text = Text("%d MBd", mbd), .value = std::int64_t{mbd}, .unit = "MBd"};
}

// Byte 66 is either a margin in percent or a rate in units of 250 MBd, and each meaning has its
// own key. Both keys are returned every time: the field's own as the main reading, the other in
// its alongside list, with the one that doesn't apply marked absent. The set of keys therefore
// stays the same from module to module.
std::optional<Reading> BitRateMax(const Context& context, const FieldEntry& field) {
  const std::uint8_t raw = context.Byte(field.offset);
  Reading nominal = Absent("bit_rate_nominal_250_mbd", "BR, Nominal (units of 250 MBd)");
  if (ExtendedBitRate(context)) {
    // Replaces the absent placeholder. The key and label are spelled out because this reading has
    // no FieldEntry of its own to take them from.
    nominal = Reading{.text = Text("%d MBd", raw * 250),
                      .value = std::int64_t{raw * 250},
                      .unit = "MBd",
                      .key = "bit_rate_nominal_250_mbd",
                      .label = "BR, Nominal (units of 250 MBd)"};
    // The byte has been used up as a rate, so there is no upper margin to report under the field's
    // own key.
    Reading margin = Absent(field.key, field.label);
    margin.alongside.push_back(std::move(nominal));
    return margin;
  }
  // A raw 20 reads as "20% above nominal". The nominal reading moved in below is still the absent
  // placeholder on this path.
  Reading margin{.text = Text("%d%% above nominal", raw), .value = std::int64_t{raw}, .unit = "%"};
  margin.alongside.push_back(std::move(nominal));
  return margin;
}

// Works like BitRateMax with byte 67, but the raw number is a percentage in both cases and only
// its sense changes. A raw 20 means "20% below nominal" normally and "+/- 20% around nominal" when
// byte 12 holds 0xFF. The main reading and its companion swap roles accordingly, one of them
// always absent.
std::optional<Reading> BitRateMin(const Context& context, const FieldEntry& field) {
  const std::uint8_t raw = context.Byte(field.offset);
  if (ExtendedBitRate(context)) {
    Reading margin = Absent(field.key, field.label);
    margin.alongside.push_back(Reading{.text = Text("+/- %d%% around nominal", raw),
                                       .value = std::int64_t{raw},
                                       .unit = "%",
                                       .key = "bit_rate_range_percent",
                                       .label = "BR, range"});
    // The symmetric range also covers the lower side, which is why the separate minimum margin is
    // absent here.
    return margin;
  }
  Reading margin{.text = Text("%d%% below nominal", raw), .value = std::int64_t{raw}, .unit = "%"};
  margin.alongside.push_back(Absent("bit_rate_range_percent", "BR, range"));
  return margin;
}

// Byte 18 counts fibre (OM4) in units of 10 m, but a copper link in whole
// metres: a cable (byte 8), a 1000BASE-T or -CX module (byte 6) or a copper
// connector says which.
constexpr int kEthernetCodesOffset = 6;
// Bits 3 and 2 of byte 6, the same bits that kTransceiverCodes lists at index 3 (3 + 3 = 6).
constexpr std::uint8_t kCopperEthernetBits = 0x0C;  // 1000BASE-T, 1000BASE-CX
constexpr int kConnectorOffset = 2;
// Whole code values compared for equality, unlike the bit masks above. A new copper connector code
// has to be added here, or its length will be decoded as fibre.
constexpr std::uint8_t kCopperConnectors[] = {0x02, 0x03, 0x21, 0x22};

// Any one sign of copper settles it, and the connector is consulted last. With byte 8 at 0 and
// byte 6 at 0x08 the module counts as copper whatever its connector says. If nothing matches, the
// link is treated as fibre.
bool IsCopperLink(const Context& context) {
  if (IsCable(context) || (context.Byte(kEthernetCodesOffset) & kCopperEthernetBits)) return true;
  for (std::uint8_t connector : kCopperConnectors) {
    if (context.Byte(kConnectorOffset) == connector) return true;
  }
  return false;
}

// One key a meaning: fibre (OM4) in tens of metres, or a copper link in
// metres; the other key is listed without a value.
std::optional<Reading> LengthOm4OrCopper(const Context& context, const FieldEntry& field) {
  const std::uint8_t raw = context.Byte(field.offset);
  Reading copper = Absent("length_copper_m", "Length (Copper)");
  if (IsCopperLink(context)) {
    // 0xFF means longer than the byte can state. Only the text shows the open end; the numeric
    // value remains 255.
    copper = Reading{.text = raw == 0xFF ? "> 254 m" : Text("%d m", raw),
                     .value = std::int64_t{raw},
                     .unit = "m",
                     .key = "length_copper_m",
                     .label = "Length (Copper)"};
    // The field's own key belongs to the fibre meaning, so on a copper link it is the main reading
    // that is absent, and the measured length travels alongside it.
    Reading fibre = Absent(field.key, field.label);
    fibre.alongside.push_back(std::move(copper));
    return fibre;
  }
  // Here the raw count is in tens of metres: 15 gives 150 m. At 0xFF the text becomes "> 2540 m"
  // while the value is 255 * 10 = 2550.
  Reading fibre{.text = raw == 0xFF ? "> 2540 m" : Text("%d m", raw * 10),
                .value = std::int64_t{raw * 10},
                .unit = "m"};
  fibre.alongside.push_back(std::move(copper));
  return fibre;
}

// A cable has no laser: bytes 60..61 name its compliance instead.
std::optional<Reading> WavelengthOrCableCompliance(const Context& context,
                                                   const FieldEntry& field) {
  // Kept in a variable instead of calling IsCable, because the byte is needed again to choose
  // between the active and passive tables.
  const std::uint8_t cable = context.Byte(kCableTechnologyOffset);
  if (cable & (kActiveCableBit | kPassiveCableBit)) {
    // If both bits are set, the active table and label win.
    const bool active = (cable & kActiveCableBit) != 0;
    // The two arrays differ in length and so in type. Each branch is converted to a span to give
    // the conditional expression one common type.
    const std::span<const BitName> compliance =
        active ? std::span<const BitName>(kActiveCableCompliance)
               : std::span<const BitName>(kPassiveCableCompliance);
    std::vector<std::string> names;
    // Only the first byte of the pair is tested, and names come out in table order. For an active
    // cable, 0x05 has bits 2 and 0 set and yields "SFF-8431 Limiting" and then "SFF-8431 Appendix
    // E".
    for (const BitName& bit : compliance) {
      if (context.Byte(field.offset) & (1u << bit.bit)) names.emplace_back(bit.name);
    }
    Reading wavelength = Absent(field.key, field.label);
    // The text shows both bytes in hex, so bits of either byte that have no name in the table can
    // still be seen.
    wavelength.alongside.push_back(Reading{
        .text = HexByte(context.Byte(field.offset)) + " " + HexByte(context.Byte(field.offset + 1)),
        .value = std::move(names),
        .key = "cable_compliance",
        .label = active ? "Active Cu cmplnce." : "Passive Cu cmplnce."});
    return wavelength;
  }
  // Without a cable bit the pair is one 16-bit number of nanometres: 0x051E is 1310 nm.
  const int nm = context.Word(field.offset);
  Reading wavelength{.text = Text("%d nm", nm), .value = std::int64_t{nm}, .unit = "nm"};
  // The label is neutral here, since a module that is not a cable is neither active nor passive.
  // The key matches the cable branch, so consumers find it in both cases.
  wavelength.alongside.push_back(Absent("cable_compliance", "Cable compliance"));
  return wavelength;
}

// ---- A0h table -------------------------------------------------------------

constexpr FieldEntry kA0Identity[] = {
    {0, 1, "identifier", "Identifier", Code(kIdentifierCodes)},
    {1, 1, "extended_identifier", "Extended identifier", Code(kExtendedIdentifiers)},
    {2, 1, "connector", "Connector", Code(kConnectorCodes)},
};

// Each row gives offset, size, key, label and decoder. Rows are grouped by topic and not by
// address, which is why bytes 36 and 62 appear here, far from the others.
constexpr FieldEntry kA0Compliance[] = {
    {3, 8, "transceiver_codes", "Transceiver type", Bits(kTransceiverCodes)},
    {11, 1, "encoding", "Encoding", Code(kSfpEncodings)},
    {12, 1, "bit_rate_nominal_mbd", "BR, Nominal", Custom(BitRateNominal)},
    {13, 1, "rate_identifier", "Rate identifier", Code(kRateIdentifiers)},
    {36, 1, "extended_compliance", "Transceiver type (extended)", Code(kExtendedComplianceCodes)},
    {62, 1, "fibre_channel_speed_2", "Fibre Channel speed 2", Bits(kFibreChannelSpeed2)},
};

// Every plain row has its own step and unit, so two rows may describe the same reach: 10 in byte
// 14 is 10 km, and so is 100 in byte 15 at 100 m a step. Byte 18 needs a custom decoder because
// its step depends on the medium.
constexpr FieldEntry kA0Lengths[] = {
    {14, 1, "length_smf_km", "Length (SMF,km)", Length(1, "km")},
    {15, 1, "length_smf_m", "Length (SMF)", Length(100, "m")},
    {16, 1, "length_om2_m", "Length (50um, OM2)", Length(10, "m")},
    {17, 1, "length_om1_m", "Length (62.5um, OM1)", Length(10, "m")},
    {18, 1, "length_om4_m", "Length (50um, OM4)", Custom(LengthOm4OrCopper)},
    {19, 1, "length_om3_m", "Length (50um, OM3)", Length(10, "m")},
};

// The jump from byte 35 to 37 is intended: byte 36 is a compliance code and is listed in
// kA0Compliance. Bytes 60 and 61 hold a wavelength only if byte 8 does not declare a cable.
constexpr FieldEntry kA0Vendor[] = {
    {20, 16, "vendor_name", "Vendor name", Ascii()},
    {37, 3, "vendor_oui", "Vendor OUI", Oui()},
    {40, 16, "vendor_pn", "Vendor PN", Ascii()},
    {56, 4, "vendor_rev", "Vendor rev", Ascii()},
    {60, 2, "wavelength_nm", "Laser wavelength", Custom(WavelengthOrCableCompliance)},
    {68, 16, "vendor_sn", "Vendor SN", Ascii()},
    {84, 8, "date_code", "Date code", Date()},
};

// Bytes 66 and 67 can't be decoded alone: both custom decoders first look at byte 12, and each
// returns a second key beside the one in its row.
constexpr FieldEntry kA0Options[] = {
    {64, 2, "options", "Option values", Bits(kOptions)},
    {66, 1, "bit_rate_max_percent", "BR margin, max", Custom(BitRateMax)},
    {67, 1, "bit_rate_min_percent", "BR margin, min", Custom(BitRateMin)},
    {92, 1, "diagnostic_monitoring_type", "Diagnostic monitoring type",
     Bits(kDiagnosticMonitoringType)},
    {93, 1, "enhanced_options", "Enhanced options", Bits(kEnhancedOptions)},
    {94, 1, "sff8472_compliance", "SFF-8472 compliance", Code(kSff8472Compliance)},
};

// The bounds are the first and last byte covered, both included. Each range ends just before its
// checksum byte, and the second starts after CC_BASE, so a change in bytes 0 to 62 affects CC_BASE
// alone.
constexpr FieldEntry kA0Checksums[] = {
    {63, 1, "cc_base", "CC_BASE", Checksum(0, 62)},
    {95, 1, "cc_ext", "CC_EXT", Checksum(64, 94)},
};

// Closes the remaining gaps: with these two rows the A0h tables cover each of the 256 bytes
// exactly once. A new field carved out of one of these ranges should shrink the row here to keep
// that true.
constexpr FieldEntry kA0Unshown[] = {
    {96, 32, "vendor_specific", "Vendor specific", VendorSpecific()},
    {128, 128, "reserved", "Reserved", Reserved()},
};

// A table takes part in decoding only if it is listed here. DecodeSfpA0 and SfpA0Groups both use
// this array, so they can't disagree on the layout.
constexpr FieldGroup kA0Groups[] = {
    {"identity", kA0Identity}, {"compliance", kA0Compliance}, {"lengths", kA0Lengths},
    {"vendor", kA0Vendor},     {"options", kA0Options},       {"checksums", kA0Checksums},
    {"unshown", kA0Unshown},
};

// ---- A2h ------------------------------------------------------------------

bool ExternallyCalibrated(std::span<const std::uint8_t> a0) {
  // The size is tested before the index, so an empty or short identity memory counts as not
  // externally calibrated instead of being read past its end.
  return a0.size() > kDiagnosticTypeOffset && (a0[kDiagnosticTypeOffset] & kExternallyCalibrated);
}

// Condition attached to the calibration group in kA2Groups. It looks at the A0h bytes in the
// context, because the A2h memory being decoded does not itself say whether its constants apply.
bool ShowsCalibration(const Context& context) {
  return ExternallyCalibrated(context.sfpA0);
}

// The live values and the thresholds read through the same constants as the
// window's diagnostics: one set of rules for both.
Measurement SfpMeasure(const Context& context, Quantity quantity, std::uint16_t raw) {
  // The constants come from the whole A2h memory in the context, not from the field being decoded,
  // which supplies only the raw register value.
  const std::span<const std::uint8_t> a2 = context.sfpA2;
  // Two conditions must hold: A0h declares external calibration, and the A2h read is long enough
  // to contain the entire block. The length test also protects the subspan call below, which is
  // undefined past the end. Otherwise a default Calibration is used.
  const bool external =
      ExternallyCalibrated(context.sfpA0) && a2.size() >= kCalibrationOffset + kCalibrationBytes;
  const Calibration calibration =
      external ? Calibration::FromConstants(a2.subspan(kCalibrationOffset, kCalibrationBytes))
               : Calibration{};
  // The order matters: the raw register first goes through the calibration, and only that result
  // is turned into the unit for display.
  const auto value = [&](DiagnosticQuantity diagnostic) {
    return InUnit(diagnostic, CalibratedRegister(calibration, diagnostic, raw));
  };
  // Maps the field tables' Quantity to the DiagnosticQuantity of the calibration code, then picks
  // the matching formatter. Transmit and receive power share a formatter but not their
  // calibration, so the two cases can't be merged.
  switch (quantity) {
    case Quantity::Temperature:
      return TemperatureReading(value(DiagnosticQuantity::Temperature));
    case Quantity::Vcc:
      return VoltageReading(value(DiagnosticQuantity::Vcc));
    case Quantity::Bias:
      return CurrentReading(value(DiagnosticQuantity::Bias));
    case Quantity::TxPower:
      return PowerReading(value(DiagnosticQuantity::TxPower));
    case Quantity::RxPower:
      return PowerReading(value(DiagnosticQuantity::RxPower));
    // The calibration block has no constants for the auxiliary quantities, so they leave the
    // switch and take the uncalibrated standard path.
    case Quantity::Aux1:
    case Quantity::Aux2:
      break;
  }
  return StandardMeasure(context, quantity, raw);
}

// The received power is OMA or average power as A0h byte 92 says; the
// label tells which when the identity memory came along.
constexpr std::uint8_t kAveragePowerBit = 0x08;

// Calls SfpMeasure directly, so the live receive power gets the same calibration as its
// thresholds. It is a custom decoder only because its label varies, which a fixed table row can't
// express.
std::optional<Reading> ReceivedPower(const Context& context, const FieldEntry& field) {
  Measurement m = SfpMeasure(context, Quantity::RxPower, context.Word(field.offset));
  Reading reading{
      .text = std::move(m.text), .value = m.value, .unit = std::move(m.unit), .dbm = m.dbm};
  // Without byte 92 the kind of power is unknown. The label is then left unset, and the table's
  // own "Receiver signal power" commits to neither kind.
  if (context.sfpA0.size() > kDiagnosticTypeOffset) {
    reading.label = (context.sfpA0[kDiagnosticTypeOffset] & kAveragePowerBit)
                        ? "Receiver signal average optical power"
                        : "Receiver signal OMA";
  }
  return reading;
}

// Each quantity takes eight bytes in the order high alarm, low alarm, high warning, low warning.
// Receive power is the fifth quantity, so it starts at 4 * 8 = 32 and its low warning is at 32 + 6
// = 38.
constexpr FieldEntry kA2Thresholds[] = {
    {0, 2, "temperature_high_alarm_c", "Module temperature high alarm threshold",
     Measure(Quantity::Temperature)},
    {2, 2, "temperature_low_alarm_c", "Module temperature low alarm threshold",
     Measure(Quantity::Temperature)},
    {4, 2, "temperature_high_warning_c", "Module temperature high warning threshold",
     Measure(Quantity::Temperature)},
    {6, 2, "temperature_low_warning_c", "Module temperature low warning threshold",
     Measure(Quantity::Temperature)},
    {8, 2, "vcc_high_alarm_v", "Module voltage high alarm threshold", Measure(Quantity::Vcc)},
    {10, 2, "vcc_low_alarm_v", "Module voltage low alarm threshold", Measure(Quantity::Vcc)},
    {12, 2, "vcc_high_warning_v", "Module voltage high warning threshold", Measure(Quantity::Vcc)},
    {14, 2, "vcc_low_warning_v", "Module voltage low warning threshold", Measure(Quantity::Vcc)},
    {16, 2, "bias_high_alarm_ma", "Laser bias current high alarm threshold",
     Measure(Quantity::Bias)},
    {18, 2, "bias_low_alarm_ma", "Laser bias current low alarm threshold", Measure(Quantity::Bias)},
    {20, 2, "bias_high_warning_ma", "Laser bias current high warning threshold",
     Measure(Quantity::Bias)},
    {22, 2, "bias_low_warning_ma", "Laser bias current low warning threshold",
     Measure(Quantity::Bias)},
    {24, 2, "tx_power_high_alarm_mw", "Laser output power high alarm threshold",
     Measure(Quantity::TxPower)},
    {26, 2, "tx_power_low_alarm_mw", "Laser output power low alarm threshold",
     Measure(Quantity::TxPower)},
    {28, 2, "tx_power_high_warning_mw", "Laser output power high warning threshold",
     Measure(Quantity::TxPower)},
    {30, 2, "tx_power_low_warning_mw", "Laser output power low warning threshold",
     Measure(Quantity::TxPower)},
    {32, 2, "rx_power_high_alarm_mw", "Laser rx power high alarm threshold",
     Measure(Quantity::RxPower)},
    {34, 2, "rx_power_low_alarm_mw", "Laser rx power low alarm threshold",
     Measure(Quantity::RxPower)},
    {36, 2, "rx_power_high_warning_mw", "Laser rx power high warning threshold",
     Measure(Quantity::RxPower)},
    {38, 2, "rx_power_low_warning_mw", "Laser rx power low warning threshold",
     Measure(Quantity::RxPower)},
    {40, 16, "laser_temperature_tec_thresholds", "Laser temp/TEC current thresholds", Hex()},
};

// Lists the stored constants themselves. The receive power has five floating-point coefficients,
// from the fourth-order term at byte 56 down to the constant term at 72; the other quantities have
// a slope and offset pair each. The group is tied to ShowsCalibration.
constexpr FieldEntry kA2Calibration[] = {
    {56, 4, "rx_power_cal_4", "Rx_PWR(4)", Float()},
    {60, 4, "rx_power_cal_3", "Rx_PWR(3)", Float()},
    {64, 4, "rx_power_cal_2", "Rx_PWR(2)", Float()},
    {68, 4, "rx_power_cal_1", "Rx_PWR(1)", Float()},
    {72, 4, "rx_power_cal_0", "Rx_PWR(0)", Float()},
    {76, 2, "tx_current_slope", "Tx_I(Slope)", Slope()},
    {78, 2, "tx_current_offset", "Tx_I(Offset)", Offset()},
    {80, 2, "tx_power_slope", "Tx_PWR(Slope)", Slope()},
    {82, 2, "tx_power_offset", "Tx_PWR(Offset)", Offset()},
    {84, 2, "temperature_slope", "T(Slope)", Slope()},
    {86, 2, "temperature_offset", "T(Offset)", Offset()},
    {88, 2, "vcc_slope", "V(Slope)", Slope()},
    {90, 2, "vcc_offset", "V(Offset)", Offset()},
};

// The range takes in the thresholds, the constants and the reserved bytes 92 to 94, but stops
// short of the live values from byte 96 on, so changing measurements don't disturb the checksum.
constexpr FieldEntry kA2Checksum[] = {
    {95, 1, "cc_dmi", "CC_DMI", Checksum(0, 94)},
};

// The Measure rows use the same route as the thresholds, so a live value and its limits can be
// compared directly. Bytes 106 to 109 are shown as raw hex without conversion.
constexpr FieldEntry kA2Live[] = {
    {96, 2, "temperature_c", "Module temperature", Measure(Quantity::Temperature)},
    {98, 2, "vcc_v", "Module voltage", Measure(Quantity::Vcc)},
    {100, 2, "bias_ma", "Laser bias current", Measure(Quantity::Bias)},
    {102, 2, "tx_power_mw", "Laser output power", Measure(Quantity::TxPower)},
    {104, 2, "rx_power_mw", "Receiver signal power", Custom(ReceivedPower)},
    {106, 4, "laser_temperature_tec_current", "Laser temp/TEC current", Hex()},
};

// Mixes states with selections in one byte: bit 7 reports whether TX_DISABLE is in effect, while
// bit 6 is the request made by software.
constexpr BitName kStatusControl[] = {
    {0, 7, "TX_DISABLE state"},
    {0, 6, "Soft TX_DISABLE selected"},
    {0, 5, "RS(1) state"},
    {0, 4, "Rate_Select state (RS(0))"},
    {0, 3, "Soft RATE_SELECT selected"},
    {0, 2, "TX_FAULT state"},
    {0, 1, "RX_LOS state"},
    {0, 0, "Data not ready"},
};

// Flags come in pairs, the high alarm one bit above the low one. The field starts at byte 112, so
// index 1 is byte 113, where receive power begins at bit 7.
constexpr BitName kAlarmFlags[] = {
    {0, 7, "Module temperature high alarm"}, {0, 6, "Module temperature low alarm"},
    {0, 5, "Module voltage high alarm"},     {0, 4, "Module voltage low alarm"},
    {0, 3, "Laser bias current high alarm"}, {0, 2, "Laser bias current low alarm"},
    {0, 1, "Laser output power high alarm"}, {0, 0, "Laser output power low alarm"},
    {1, 7, "Laser rx power high alarm"},     {1, 6, "Laser rx power low alarm"},
    {1, 5, "Laser temperature high alarm"},  {1, 4, "Laser temperature low alarm"},
    {1, 3, "TEC current high alarm"},        {1, 2, "TEC current low alarm"},
};

// Bit for bit the same layout as kAlarmFlags, applied to bytes 116 and 117. A change of position
// in one table most likely belongs in the other as well.
constexpr BitName kWarningFlags[] = {
    {0, 7, "Module temperature high warning"}, {0, 6, "Module temperature low warning"},
    {0, 5, "Module voltage high warning"},     {0, 4, "Module voltage low warning"},
    {0, 3, "Laser bias current high warning"}, {0, 2, "Laser bias current low warning"},
    {0, 1, "Laser output power high warning"}, {0, 0, "Laser output power low warning"},
    {1, 7, "Laser rx power high warning"},     {1, 6, "Laser rx power low warning"},
    {1, 5, "Laser temperature high warning"},  {1, 4, "Laser temperature low warning"},
    {1, 3, "TEC current high warning"},        {1, 2, "TEC current low warning"},
};

constexpr BitName kExtendedStatusControl[] = {
    {0, 3, "Soft RS(1) selected"},
    {0, 1, "Power level 2 operation"},
    {0, 0, "Power level 2 selected"},
};

// The missing addresses, 111, 119 and 120 to 126, are not forgotten: they are listed in
// kA2Unshown.
constexpr FieldEntry kA2Flags[] = {
    {110, 1, "status_control", "Status/control", Bits(kStatusControl)},
    {112, 2, "alarm_flags", "Alarm flags", Bits(kAlarmFlags)},
    {114, 1, "tx_input_equalization", "Tx input equalization control", Hex()},
    {115, 1, "rx_output_emphasis", "Rx output emphasis control", Hex()},
    {116, 2, "warning_flags", "Warning flags", Bits(kWarningFlags)},
    {118, 1, "extended_status_control", "Extended status/control", Bits(kExtendedStatusControl)},
    {127, 1, "page_select", "Page select", Hex()},
};

// Fills the holes left by the other A2h tables, so that together they cover all 256 bytes once,
// without overlap.
constexpr FieldEntry kA2Unshown[] = {
    {92, 3, "reserved_92", "Reserved", Reserved()},
    {111, 1, "reserved_111", "Reserved", Reserved()},
    {119, 1, "reserved_119", "Reserved", Reserved()},
    {120, 7, "vendor_specific_120", "Vendor specific (password entry)", VendorSpecific()},
    {128, 120, "user_eeprom", "User writable EEPROM", VendorSpecific()},
    {248, 8, "vendor_control", "Vendor control functions", VendorSpecific()},
};

// Only the calibration group carries a condition; the others have none. The calibration constants
// would mislead on a module that calibrates internally.
constexpr FieldGroup kA2Groups[] = {
    {"thresholds", kA2Thresholds}, {"calibration", kA2Calibration, ShowsCalibration},
    {"checksums", kA2Checksum},    {"diagnostics", kA2Live},
    {"flags", kA2Flags},           {"unshown", kA2Unshown},
};

}  // namespace

// The span refers to a constant array with static storage, so it stays valid for the whole run and
// the caller owns nothing.
std::span<const FieldGroup> SfpA0Groups() {
  return kA0Groups;
}

// Also a view of static data. The calibration group is in the list regardless of the module, since
// its condition can be evaluated only with a context.
std::span<const FieldGroup> SfpA2Groups() {
  return kA2Groups;
}

}  // namespace fields

// The context needs nothing but the bytes: no A0h row uses Measure, and the fields that switch
// meaning look up their deciding bytes in this same memory.
std::vector<DecodedField> DecodeSfpA0(std::span<const std::uint8_t> a0) {
  std::vector<DecodedField> out;
  fields::DecodeGroups({.bytes = a0}, fields::kA0Groups, out);
  return out;
}

// Both parameters have the same type, so swapped arguments would compile; A2h comes first. An
// empty a0 is accepted: the values are then treated as internally calibrated, the calibration
// condition is false and the receive power label stays neutral.
std::vector<DecodedField> DecodeSfpA2(std::span<const std::uint8_t> a2,
                                      std::span<const std::uint8_t> a0) {
  std::vector<DecodedField> out;
  // The A2h memory is passed twice on purpose: as bytes for the fields read by offset, and as
  // sfpA2 so SfpMeasure can reach the constants. Setting measure is what routes the Measure rows
  // through the calibration.
  fields::DecodeGroups({.bytes = a2, .measure = fields::SfpMeasure, .sfpA0 = a0, .sfpA2 = a2},
                       fields::kA2Groups, out);
  return out;
}

}  // namespace tavrel
