// INF-8077i: the XFP lower memory (diagnostics) and upper table 01h
// (identity).

#include <cstdio>

#include "memory/FieldDecode.h"
#include "memory/FieldTable.h"

namespace tavrel {
namespace fields {
namespace {

// The format must take exactly one int, since a single argument is passed. Output longer than 95
// characters is cut off by snprintf rather than overrunning the buffer.
std::string Text(const char* format, int value) {
  char text[96];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// ---- Auxiliary inputs --------------------------------------------------------

// What an auxiliary A/D input measures (table 01h byte 222, one nibble each).
constexpr CodeName kAuxTypes[] = {
    {0x0, "not implemented"},       {0x1, "APD bias voltage"},      {0x3, "TEC current"},
    {0x4, "laser temperature"},     {0x5, "laser wavelength"},      {0x6, "+5 V supply voltage"},
    {0x7, "+3.3 V supply voltage"}, {0x8, "+1.8 V supply voltage"}, {0x9, "-5.2 V supply voltage"},
    {0xA, "+5 V supply current"},   {0xD, "+3.3 V supply current"}, {0xE, "+1.8 V supply current"},
    {0xF, "-5.2 V supply current"},
};

// Turns a raw 16-bit reading of an auxiliary input into a unit, according to the type nibble from
// byte 222. The same count means different things: 33000 is 3.3 V for type 0x7 (100 uV a step) but
// 330 V for type 0x1 (10 mV a step), so a wrong nibble still gives a plausible-looking number.
Measurement AuxMeasure(int type, std::uint16_t raw) {
  switch (type) {
    case 0x1:  // 10 mV a step
      return VoltageReading(raw * 0.01);
    case 0x3:  // signed, 0.1 mA a step
      // The cast to a signed 16-bit value comes before the scaling; without it a small negative
      // current such as 0xFFFF (-0.1 mA) would read as 6553.5 mA.
      return CurrentReading(static_cast<std::int16_t>(raw) * 0.1);
    case 0x4:
      return TemperatureReading(static_cast<std::int16_t>(raw) / 256.0);
    case 0x6:
    case 0x7:
    case 0x8:
    case 0x9:  // 100 uV a step
      return VoltageReading(raw * 0.0001);
    case 0xA:
    case 0xD:
    case 0xE:
    case 0xF:  // 100 uA a step
      return CurrentReading(raw * 0.1);
    // Type 0x0 (not implemented), 0x5 (laser wavelength) and the nibbles without a name end here:
    // the bare count is given without a unit, marked as raw.
    default:
      return {static_cast<double>(raw), "", Text("%d (raw)", raw), std::nullopt};
  }
}

// The measure callback that DecodeXfp puts in the lower memory's context. The two auxiliary inputs
// need it because their scale depends on a byte of table 01h; the other quantities go on to the
// shared conversion.
Measurement XfpMeasure(const Context& context, Quantity quantity, std::uint16_t raw) {
  if (quantity != Quantity::Aux1 && quantity != Quantity::Aux2) {
    return StandardMeasure(context, quantity, raw);
  }
  // If table 01h was not available the types count as 0, so both inputs fall to the raw form.
  // Otherwise the high nibble belongs to AUX1 and the low one to AUX2: 0x47 makes AUX1 a laser
  // temperature and AUX2 the +3.3 V supply voltage.
  const int types = context.xfpAuxTypes.value_or(0);
  return AuxMeasure(quantity == Quantity::Aux1 ? types >> 4 : types & 0x0F, raw);
}

// ---- Lower memory --------------------------------------------------------------
constexpr FieldEntry kLowerThresholds[] = {
    TAVREL_THRESHOLD_FIELDS(2, "temperature", "Module temperature", "_c", Quantity::Temperature),
    TAVREL_THRESHOLD_FIELDS(18, "bias", "Laser bias current", "_ma", Quantity::Bias),
    TAVREL_THRESHOLD_FIELDS(26, "tx_power", "Laser output power", "_mw", Quantity::TxPower),
    TAVREL_THRESHOLD_FIELDS(34, "rx_power", "Laser rx power", "_mw", Quantity::RxPower),
    TAVREL_THRESHOLD_FIELDS(42, "aux1", "Auxiliary 1", "", Quantity::Aux1),
    TAVREL_THRESHOLD_FIELDS(50, "aux2", "Auxiliary 2", "", Quantity::Aux2),
};

// Each entry gives a byte relative to the start of the field, a bit and a name. The field starts
// at offset 80, so {1, 7} is bit 7 of byte 81. Bits 5 and 4 of byte 0 have no name here.
constexpr BitName kAlarmFlags[] = {
    {0, 7, "Module temperature high alarm"}, {0, 6, "Module temperature low alarm"},
    {0, 3, "Laser bias current high alarm"}, {0, 2, "Laser bias current low alarm"},
    {0, 1, "Laser output power high alarm"}, {0, 0, "Laser output power low alarm"},
    {1, 7, "Laser rx power high alarm"},     {1, 6, "Laser rx power low alarm"},
    {1, 5, "Auxiliary 1 high alarm"},        {1, 4, "Auxiliary 1 low alarm"},
    {1, 3, "Auxiliary 2 high alarm"},        {1, 2, "Auxiliary 2 low alarm"},
};

// Has the same bit layout as kAlarmFlags, two bytes further on in memory; a change of position in
// one table very likely belongs in the other as well.
constexpr BitName kWarningFlags[] = {
    {0, 7, "Module temperature high warning"}, {0, 6, "Module temperature low warning"},
    {0, 3, "Laser bias current high warning"}, {0, 2, "Laser bias current low warning"},
    {0, 1, "Laser output power high warning"}, {0, 0, "Laser output power low warning"},
    {1, 7, "Laser rx power high warning"},     {1, 6, "Laser rx power low warning"},
    {1, 5, "Auxiliary 1 high warning"},        {1, 4, "Auxiliary 1 low warning"},
    {1, 3, "Auxiliary 2 high warning"},        {1, 2, "Auxiliary 2 low warning"},
};

// Covers the four bytes 84..87. The supply alarms in byte 2 and the supply warnings in byte 3
// share one bit order.
constexpr BitName kInterruptFlags[] = {
    {0, 7, "TX_NR"},
    {0, 6, "TX_FAULT"},
    {0, 5, "TX_CDR not locked"},
    {0, 4, "RX_NR"},
    {0, 3, "RX_LOS"},
    {0, 2, "RX_CDR not locked"},
    {0, 1, "MOD_NR"},
    {0, 0, "Reset complete"},
    {1, 7, "APD supply fault"},
    {1, 6, "TEC fault"},
    {1, 5, "Wavelength unlocked"},
    {2, 7, "Vcc5 high alarm"},
    {2, 6, "Vcc5 low alarm"},
    {2, 5, "Vcc3 high alarm"},
    {2, 4, "Vcc3 low alarm"},
    {2, 3, "Vcc2 high alarm"},
    {2, 2, "Vcc2 low alarm"},
    {2, 1, "Vee5 high alarm"},
    {2, 0, "Vee5 low alarm"},
    {3, 7, "Vcc5 high warning"},
    {3, 6, "Vcc5 low warning"},
    {3, 5, "Vcc3 high warning"},
    {3, 4, "Vcc3 low warning"},
    {3, 3, "Vcc2 high warning"},
    {3, 2, "Vcc2 low warning"},
    {3, 1, "Vee5 high warning"},
    {3, 0, "Vee5 low warning"},
};

// These bits give present state, and their positions differ from those of the latched flags:
// RX_LOS is bit 3 of byte 0 in kInterruptFlags but bit 1 of byte 0 here. The two tables therefore
// cannot be merged.
constexpr BitName kGeneralStatus[] = {
    {0, 7, "TX_DIS state"},      {0, 6, "Soft TX disable selected"}, {0, 5, "MOD_NR state"},
    {0, 4, "P_Down state"},      {0, 3, "Soft P_Down selected"},     {0, 2, "Interrupt asserted"},
    {0, 1, "RX_LOS state"},      {0, 0, "Data not ready"},           {1, 7, "TX_NR state"},
    {1, 6, "TX_FAULT state"},    {1, 5, "TX_CDR not locked"},        {1, 4, "RX_NR state"},
    {1, 3, "RX_CDR not locked"},
};

constexpr FieldEntry kLowerIdentity[] = {
    {0, 1, "identifier", "Identifier", Code(kIdentifierCodes)},
    {1, 1, "signal_conditioner_control", "Signal conditioner control", Hex()},
};

// The two wavelength words are shown as undecoded hex, with the step named in the label so a
// reader can convert them: a wavelength set of 31000 counts is 31000 * 0.05 = 1550 nm.
constexpr FieldEntry kLowerOptionalControls[] = {
    {58, 12, "vps_control", "VPS control registers", Hex()},
    {70, 1, "acceptable_ber", "Acceptable BER", Hex()},
    {71, 1, "actual_ber", "Actual BER", Hex()},
    {72, 2, "wavelength_set", "Wavelength set (0.05 nm)", Hex()},
    {74, 2, "wavelength_error", "Wavelength error (0.005 nm)", Hex()},
    {76, 2, "fec_amplitude_adjustment", "FEC amplitude adjustment", Hex()},
    {78, 2, "fec_phase_adjustment", "FEC phase adjustment", Hex()},
};

// Bytes 80..87 are the ones kXfpRuns marks as Latched, so a second read may show fewer bits than
// the first. The masks at 88..95 are not in any volatile run and must read back equal.
constexpr FieldEntry kLowerFlags[] = {
    {80, 2, "alarm_flags", "Alarm flags", Bits(kAlarmFlags)},
    {82, 2, "warning_flags", "Warning flags", Bits(kWarningFlags)},
    {84, 4, "interrupt_flags", "Interrupt flags", Bits(kInterruptFlags)},
    {88, 8, "masks", "Interrupt masks", Hex()},
    {110, 2, "general_status", "General control/status", Bits(kGeneralStatus)},
};

// The keys of the auxiliary inputs carry no unit suffix, unlike the others, because their unit is
// known only once byte 222 has been looked up in XfpMeasure.
constexpr FieldEntry kLowerMonitors[] = {
    {96, 2, "temperature_c", "Module temperature", Measure(Quantity::Temperature)},
    {100, 2, "bias_ma", "Laser bias current", Measure(Quantity::Bias)},
    {102, 2, "tx_power_mw", "Laser output power", Measure(Quantity::TxPower)},
    {104, 2, "rx_power_mw", "Receiver signal power", Measure(Quantity::RxPower)},
    {106, 2, "aux1", "Auxiliary 1", Measure(Quantity::Aux1)},
    {108, 2, "aux2", "Auxiliary 2", Measure(Quantity::Aux2)},
};

constexpr FieldEntry kLowerAccess[] = {
    {118, 1, "serial_interface_error_checking", "Serial interface error checking", Hex()},
    {127, 1, "table_select", "Table select", Hex()},
};

// Lists the bytes that the other lower tables leave out, so that the groups together account for
// offsets 0..127. A field added in one of these ranges has to be taken out of here.
constexpr FieldEntry kLowerUnshown[] = {
    {10, 8, "reserved_10", "Reserved", Reserved()},
    {98, 2, "reserved_98", "Reserved", Reserved()},
    {112, 6, "reserved_112", "Reserved", Reserved()},
    {119, 8, "password", "Password change and entry", VendorSpecific()},
};

// The name "controls" occurs twice, for bytes 58..79 and for bytes 118 and 127, so code that looks
// up a group by name must not stop at the first match.
constexpr FieldGroup kLowerGroups[] = {
    {"identity", kLowerIdentity},         {"thresholds", kLowerThresholds},
    {"controls", kLowerOptionalControls}, {"flags", kLowerFlags},
    {"diagnostics", kLowerMonitors},      {"controls", kLowerAccess},
    {"unshown", kLowerUnshown},
};

// ---- Table 01h -------------------------------------------------------------

constexpr CodeName kPowerLevels[] = {
    {0, "Power Level 1 (1.5 W max.)"},
    {1, "Power Level 2 (2.5 W max.)"},
    {2, "Power Level 3 (3.5 W max.)"},
    {3, "Power Level 4 (above 3.5 W)"},
};

// Bits 7..6 choose the power level, and kPowerLevels has an entry for each of the four values. For
// example 0x90 gives Power Level 3, CDR, and TX reference clock not required. Bits 2..0 have no
// name and show up only in the hex text.
std::optional<Reading> ExtendedIdentifier(const Context& context, const FieldEntry& field) {
  const std::uint8_t byte = context.Byte(field.offset);
  std::vector<std::string> names{std::string(NameOf(kPowerLevels, byte >> 6))};
  // This bit is inverted: set means the module has no CDR. The clock bit below works the same way,
  // set meaning not required.
  names.emplace_back(byte & 0x20 ? "No CDR" : "CDR");
  names.emplace_back(byte & 0x10 ? "TX reference clock not required"
                                 : "TX reference clock required");
  // A clear bit adds nothing to the list, so its length is three or four.
  if (byte & 0x08) names.emplace_back("CLEI code present");
  return Reading{.text = HexByte(byte), .value = std::move(names)};
}

// Bytes 131..138; byte 0 of the field is byte 131.
constexpr BitName kTransceiverCodes[] = {
    {0, 7, "10G Ethernet: 10GBASE-SR"},
    {0, 6, "10G Ethernet: 10GBASE-LR"},
    {0, 5, "10G Ethernet: 10GBASE-ER"},
    {0, 4, "10G Ethernet: 10GBASE-LRM"},
    {0, 3, "10G Ethernet: 10GBASE-SW"},
    {0, 2, "10G Ethernet: 10GBASE-LW"},
    {0, 1, "10G Ethernet: 10GBASE-EW"},
    {1, 7, "10G FC: 1200-MX-SN-I"},
    {1, 6, "10G FC: 1200-SM-LL-L"},
    {1, 5, "10G FC: Extended Reach 1550 nm"},
    {1, 4, "10G FC: Intermediate reach 1300 nm FP"},
    {3, 7, "1000BASE-SX / 1xFC MMF"},
    {3, 6, "1000BASE-LX / 1xFC SMF"},
    {3, 5, "2xFC MMF"},
    {3, 4, "2xFC SMF"},
    {3, 3, "OC48-SR"},
    {3, 2, "OC48-IR"},
    {3, 1, "OC48-LR"},
    {4, 7, "SONET/SDH: I-64.1r"},
    {4, 6, "SONET/SDH: I-64.1"},
    {4, 5, "SONET/SDH: I-64.2r"},
    {4, 4, "SONET/SDH: I-64.2"},
    {4, 3, "SONET/SDH: I-64.3"},
    {4, 2, "SONET/SDH: I-64.5"},
    {5, 7, "SONET/SDH: S-64.1"},
    {5, 6, "SONET/SDH: S-64.2a"},
    {5, 5, "SONET/SDH: S-64.2b"},
    {5, 4, "SONET/SDH: S-64.3a"},
    {5, 3, "SONET/SDH: S-64.3b"},
    {5, 2, "SONET/SDH: S-64.5a"},
    {5, 1, "SONET/SDH: S-64.5b"},
    {6, 7, "SONET/SDH: L-64.1"},
    {6, 6, "SONET/SDH: L-64.2a"},
    {6, 5, "SONET/SDH: L-64.2b"},
    {6, 4, "SONET/SDH: L-64.2c"},
    {6, 3, "SONET/SDH: L-64.3"},
    {6, 2, "SONET/SDH: G.959.1 P1L1-2D2"},
    {7, 7, "SONET/SDH: V-64.2a"},
    {7, 6, "SONET/SDH: V-64.2b"},
    {7, 5, "SONET/SDH: V-64.3"},
};

constexpr BitName kEncodings[] = {
    {0, 7, "64B/66B"}, {0, 6, "8B/10B"}, {0, 5, "SONET Scrambled"}, {0, 4, "NRZ"}, {0, 3, "RZ"},
};

// Besides the supported rates this byte carries the two loopback bits; bit 2 has no name.
constexpr BitName kCdrSupport[] = {
    {0, 7, "9.95 Gb/s"}, {0, 6, "10.3 Gb/s"},         {0, 5, "10.5 Gb/s"},    {0, 4, "10.7 Gb/s"},
    {0, 3, "11.1 Gb/s"}, {0, 1, "Lineside loopback"}, {0, 0, "XFI loopback"},
};

constexpr BitName kDiagnosticType[] = {
    {0, 4, "Module responds to FEC BER"},
    {0, 3, "Received power measurement type: average power"},
};

constexpr BitName kEnhancedOptions[] = {
    {0, 7, "VPS supported"},
    {0, 6, "Soft TX_DISABLE implemented"},
    {0, 5, "Soft P_Down implemented"},
    {0, 4, "VPS LV regulator mode supported"},
    {0, 3, "VPS bypassed regulator mode supported"},
    {0, 2, "Active FEC control functions supported"},
    {0, 1, "Wavelength tunability supported"},
    {0, 0, "CMU support mode supported"},
};

// Describes the same byte that DecodeXfp hands to XfpMeasure, so both must split the nibbles
// alike. With 0x47 the names are "AUX1: laser temperature" and "AUX2: +3.3 V supply voltage".
std::optional<Reading> AuxMonitoring(const Context& context, const FieldEntry& field) {
  const std::uint8_t byte = context.Byte(field.offset);
  auto name = [](int type) {
    const std::string_view known = NameOf(kAuxTypes, type);
    // The nibbles 0x2, 0xB and 0xC are not in kAuxTypes and are given as reserved.
    return std::string(known.empty() ? "reserved" : known);
  };
  std::vector<std::string> names{"AUX1: " + name(byte >> 4), "AUX2: " + name(byte & 0x0F)};
  // Braced initializers are evaluated in order, so the text is built from the names before they
  // are moved into the value.
  return Reading{.text = HexByte(byte) + " (" + names[0] + ", " + names[1] + ")",
                 .value = std::move(names)};
}

// Maximum supply currents, two a byte: +5 V (50 mA) and +3.3 V (100 mA) in
// byte 194, +1.8 V (100 mA) and -5.2 V (50 mA) in byte 195.
std::optional<Reading> SupplyCurrents(const Context& context, const FieldEntry& field) {
  // The weights of the nibbles swap between the bytes: 0x64 is 6 * 50 = 300 mA at +5 V and 4 * 100
  // = 400 mA at +3.3 V, while 0x28 is 2 * 100 = 200 mA at +1.8 V and 8 * 50 = 400 mA at -5.2 V.
  const std::uint8_t first = context.Byte(field.offset);
  const std::uint8_t second = context.Byte(field.offset + 1);
  char text[128];
  std::snprintf(text, sizeof text, "+5 V: %d mA, +3.3 V: %d mA, +1.8 V: %d mA, -5.2 V: %d mA",
                (first >> 4) * 50, (first & 0x0F) * 100, (second >> 4) * 100, (second & 0x0F) * 50);
  // The value is the packed 16-bit word, not a current; a consumer that wants milliamperes has to
  // split it as above.
  return Reading{.text = text, .value = std::int64_t{context.Word(field.offset)}};
}

// The byte is taken as unsigned whole degrees, so 70 reads as 70 degrees C and negative limits
// cannot be expressed.
std::optional<Reading> MaxCaseTemperature(const Context& context, const FieldEntry& field) {
  const int celsius = context.Byte(field.offset);
  return Reading{
      .text = Text("%d degrees C", celsius), .value = std::int64_t{celsius}, .unit = "C"};
}

// Offsets in the page tables are module addresses from 128 on, not indexes into the page's buffer;
// DecodeXfp supplies the base. The identifier has its own key because the lower memory's one goes
// into the same result.
constexpr FieldEntry kPage01Identity[] = {
    {128, 1, "page01_identifier", "Identifier (table 01h)", Code(kIdentifierCodes)},
    {129, 1, "extended_identifier", "Extended identifier", Custom(ExtendedIdentifier)},
    {130, 1, "connector", "Connector", Code(kConnectorCodes)},
};

constexpr FieldEntry kPage01Compliance[] = {
    {131, 8, "transceiver_codes", "Transceiver type", Bits(kTransceiverCodes)},
    {139, 1, "encoding", "Encoding", Bits(kEncodings)},
    {140, 1, "bit_rate_min_mbd", "BR, min", Number(100, "MBd")},
    {141, 1, "bit_rate_max_mbd", "BR, max", Number(100, "MBd")},
    {164, 1, "cdr_support", "CDR support", Bits(kCdrSupport)},
};

// The OM3 length counts in steps of 2 m, so a byte of 150 stands for 300 m; the other lengths
// count in steps of 1.
constexpr FieldEntry kPage01Lengths[] = {
    {142, 1, "length_smf_km", "Length (SMF,km)", Length(1, "km")},
    {143, 1, "length_om3_m", "Length (E-50um, OM3)", Length(2, "m")},
    {144, 1, "length_om2_m", "Length (50um, OM2)", Length(1, "m")},
    {145, 1, "length_om1_m", "Length (62.5um, OM1)", Length(1, "m")},
    {146, 1, "length_copper_m", "Length (Copper)", Length(1, "m")},
};

constexpr FieldEntry kPage01Vendor[] = {
    {147, 1, "device_technology", "Transmitter technology", Custom(DeviceTechnology)},
    {148, 16, "vendor_name", "Vendor name", Ascii()},
    {165, 3, "vendor_oui", "Vendor OUI", Oui()},
    {168, 16, "vendor_pn", "Vendor PN", Ascii()},
    {184, 2, "vendor_rev", "Vendor rev", Ascii()},
    {186, 2, "wavelength_nm", "Laser wavelength", Custom(PagedWavelength)},
    {188, 2, "wavelength_tolerance_nm", "Laser wavelength tolerance",
     Custom(PagedWavelengthTolerance)},
    {190, 1, "max_case_temperature_c", "Maximum case temperature", Custom(MaxCaseTemperature)},
    {196, 16, "vendor_sn", "Vendor SN", Ascii()},
    {212, 8, "date_code", "Date code", Date()},
};

// The two limits have different steps: 175 in byte 192 is 3500 mW, whereas 150 in byte 193 is 1500
// mW.
constexpr FieldEntry kPage01Power[] = {
    {192, 1, "max_power_dissipation_mw", "Maximum power dissipation", Number(20, "mW")},
    {193, 1, "max_power_down_dissipation_mw", "Maximum power dissipation, powered down",
     Number(10, "mW")},
    {194, 2, "max_supply_currents", "Maximum supply currents", Custom(SupplyCurrents)},
};

constexpr FieldEntry kPage01Options[] = {
    {220, 1, "diagnostic_monitoring_type", "Diagnostic monitoring type", Bits(kDiagnosticType)},
    {221, 1, "enhanced_options", "Enhanced options", Bits(kEnhancedOptions)},
    {222, 1, "aux_monitoring", "Auxiliary monitoring", Custom(AuxMonitoring)},
};

// Each sum covers the bytes from the first to the last offset given and is stored in the byte
// right after them. Byte 191 itself lies in neither range.
constexpr FieldEntry kPage01Checksums[] = {
    {191, 1, "cc_base", "CC_BASE", Checksum(128, 190)},
    {223, 1, "cc_ext", "CC_EXT", Checksum(192, 222)},
};

constexpr FieldEntry kPage01Unshown[] = {
    {224, 32, "vendor_specific", "Vendor specific", VendorSpecific()},
};

// Together these groups account for every byte from 128 to 255, each one once; a new field must
// take its bytes from an existing entry.
constexpr FieldGroup kPage01Groups[] = {
    {"identity", kPage01Identity},   {"compliance", kPage01Compliance}, {"lengths", kPage01Lengths},
    {"vendor", kPage01Vendor},       {"power", kPage01Power},           {"options", kPage01Options},
    {"checksums", kPage01Checksums}, {"unshown", kPage01Unshown},
};

// Must match the offset of the aux_monitoring entry in kPage01Options, or the measurements would
// be scaled by a type other than the one displayed.
constexpr int kAuxMonitoringOffset = 222;

}  // namespace

// The span refers to a constant table with static lifetime, so callers may keep it.
std::span<const FieldGroup> XfpLowerGroups() {
  return kLowerGroups;
}

std::span<const FieldGroup> XfpPage01Groups() {
  return kPage01Groups;
}

}  // namespace fields

// Table 01h is consulted first although its fields come last in the result, because the auxiliary
// values and thresholds in the lower memory cannot be scaled without byte 222.
std::vector<DecodedField> DecodeXfp(std::span<const std::uint8_t> lower,
                                    std::span<const std::uint8_t> page01) {
  std::optional<std::uint8_t> auxTypes;
  // Byte 222 is index 94 of the page, so at least 95 bytes are needed. With an empty or shorter
  // page the types stay unset and the auxiliary values come out raw.
  if (page01.size() > fields::kAuxMonitoringOffset - 128) {
    auxTypes = page01[fields::kAuxMonitoringOffset - 128];
  }
  std::vector<DecodedField> out;
  fields::DecodeGroups({.bytes = lower, .measure = fields::XfpMeasure, .xfpAuxTypes = auxTypes},
                       fields::kLowerGroups, out);
  // No measure callback is needed here, as the table 01h groups hold no Measure fields. Base 128
  // maps the tables' offsets to the start of the buffer.
  fields::DecodeGroups({.bytes = page01, .base = 128, .page = 1}, fields::kPage01Groups, out);
  return out;
}

}  // namespace tavrel
