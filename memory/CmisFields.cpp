// CMIS (the OIF common management interface, revisions 3.0 to
// 5.x): the lower page, upper page 00h (identity), and where the module has
// them, page 01h (advertising), page 02h (thresholds) and page 11h (lane
// monitors). Host and media interface names come from SFF-8024.

#include <cstdio>

#include "memory/FieldDecode.h"
#include "memory/FieldTable.h"

namespace tavrel {
namespace fields {
namespace {

// The format must take exactly two unsigned values, as a varargs call cannot convert a mismatch.
// snprintf cuts the result at 63 characters, so a longer text would lose its end without notice.
std::string Formatted(const char* format, unsigned a, unsigned b) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// ---- Lower page ----------------------------------------------------------

// Byte 1: major revision in the high nibble, minor in the low one.
std::optional<Reading> CmisRevision(const Context& context, const FieldEntry& field) {
  const std::uint8_t byte = context.Byte(field.offset);
  // 0x52 splits into 5 and 2 and reads CMIS 5.2. The value keeps the whole byte, not the two
  // parts.
  return Reading{.text = HexByte(byte) + Formatted(" (CMIS %u.%u)", byte >> 4, byte & 0x0F),
                 .value = std::int64_t{byte}};
}

// Byte 2 bit 7: a flat memory has upper page 00h only; bit 6: stepped
// configuration only.
std::optional<Reading> MemoryModel(const Context& context, const FieldEntry& field) {
  const std::uint8_t byte = context.Byte(field.offset);
  std::vector<std::string> names;
  // Bit 7 yields a name whether set or clear, while bit 6 adds one only when set. 0x84 gives flat
  // memory, then the 1 MHz clock from bits 3..2.
  names.emplace_back(byte & 0x80 ? "Flat memory (upper page 00h only)"
                                 : "Paged memory (banks and pages)");
  if (byte & 0x40) names.emplace_back("Stepped configuration only");
  // Bits 3..2: the fastest two-wire clock the module takes.
  static constexpr const char* kSpeeds[] = {"Management interface up to 400 kHz",
                                            "Management interface up to 1 MHz"};
  const unsigned speed = (byte >> 2) & 0x03;
  // Only codes 0 and 1 may index kSpeeds, which has two entries; the test sends 2 and 3 to the
  // numeric text instead of past the array.
  names.emplace_back(speed < 2 ? kSpeeds[speed]
                               : "Management interface speed code " + std::to_string(speed));
  return Reading{.text = HexByte(byte), .value = std::move(names)};
}

// Codes 0, 6 and 7 fit the three-bit field but have no entry, so ModuleState calls them reserved.
constexpr CodeName kModuleStates[] = {
    {1, "ModuleLowPwr"}, {2, "ModulePwrUp"}, {3, "ModuleReady"},
    {4, "ModulePwrDn"},  {5, "ModuleFault"},
};

// Byte 3: the module state in bits 3..1, the interrupt line in bit 0.
std::optional<Reading> ModuleState(const Context& context, const FieldEntry& field) {
  const std::uint8_t byte = context.Byte(field.offset);
  // Bit 0 is shifted out first: 0x07 gives code 3, ModuleReady. An empty name is replaced here,
  // before the state goes into both the list and the text.
  std::string_view state = NameOf(kModuleStates, (byte >> 1) & 0x07);
  if (state.empty()) state = "reserved";
  std::vector<std::string> names{std::string(state)};
  // The interrupt bit is active low: 0x07 has it set and nothing is asserted, while 0x06 is the
  // same state with the interrupt asserted.
  names.emplace_back(byte & 0x01 ? "Interrupt not asserted" : "Interrupt asserted");
  return Reading{.text = HexByte(byte) + " (" + std::string(state) + ")",
                 .value = std::move(names)};
}

// Each entry holds the byte within the field, the bit in that byte and the label. This field is
// one byte wide, so the first number is 0 in each row; kGridsSupported has a field where it is
// not.
constexpr BitName kModuleMonitorFlags[] = {
    {0, 7, "Module voltage low warning"},     {0, 6, "Module voltage high warning"},
    {0, 5, "Module voltage low alarm"},       {0, 4, "Module voltage high alarm"},
    {0, 3, "Module temperature low warning"}, {0, 2, "Module temperature high warning"},
    {0, 1, "Module temperature low alarm"},   {0, 0, "Module temperature high alarm"},
};

constexpr BitName kModuleGlobalControls[] = {
    {0, 6, "LowPwrAllowRequestHW"},
    {0, 5, "SquelchMethodSelect"},
    {0, 4, "LowPwrRequestSW"},
    {0, 3, "SoftwareReset"},
};

// Two bytes: major and minor number.
std::optional<Reading> Version(const Context& context, const FieldEntry& field) {
  // The bytes 2 and 10 give 2.10. The value stays text because as a number 2.10 could not be told
  // from 2.1. The field has to be two bytes long, as the second one is read here without a check.
  const std::string text =
      Formatted("%u.%u", context.Byte(field.offset), context.Byte(field.offset + 1));
  return Reading{.text = text, .value = text};
}

// These codes only name the media type itself. MediaInterfaces maps the same codes to the table
// that names a descriptor's media byte, so a new type needs an entry here and a case there.
constexpr CodeName kMediaTypes[] = {
    {0x00, "undefined"},
    {0x01, "Optical interfaces: MMF"},
    {0x02, "Optical interfaces: SMF"},
    {0x03, "Passive copper cables"},
    {0x04, "Active cables"},
    {0x05, "BASE-T"},
};

// SFF-8024 host electrical interface IDs.
constexpr CodeName kHostInterfaces[] = {
    {0x00, "undefined"},
    {0x01, "1000BASE-CX (Clause 39)"},
    {0x02, "XAUI (Clause 47)"},
    {0x03, "XFI (SFF INF-8071i)"},
    {0x04, "SFI (SFF-8431)"},
    {0x05, "25GAUI C2M (Annex 109B)"},
    {0x06, "XLAUI C2M (Annex 83B)"},
    {0x07, "XLPPI (Annex 86A)"},
    {0x08, "LAUI-2 C2M (Annex 135C)"},
    {0x09, "50GAUI-2 C2M (Annex 135E)"},
    {0x0A, "50GAUI-1 C2M (Annex 135G)"},
    {0x0B, "CAUI-4 C2M (Annex 83E)"},
    {0x0C, "100GAUI-4 C2M (Annex 135E)"},
    {0x0D, "100GAUI-2 C2M (Annex 135G)"},
    {0x0E, "200GAUI-8 C2M (Annex 120C)"},
    {0x0F, "200GAUI-4 C2M (Annex 120E)"},
    {0x10, "400GAUI-16 C2M (Annex 120C)"},
    {0x11, "400GAUI-8 C2M (Annex 120E)"},
    {0x13, "10GBASE-CX4 (Clause 54)"},
    {0x14, "25GBASE-CR CA-25G-L (Clause 110)"},
    {0x15, "25GBASE-CR or 25GBASE-CR-S CA-25G-S (Clause 110)"},
    {0x16, "25GBASE-CR or 25GBASE-CR-S CA-25G-N (Clause 110)"},
    {0x17, "40GBASE-CR4 (Clause 85)"},
    {0x18, "50GBASE-CR (Clause 136)"},
    {0x19, "100GBASE-CR10 (Clause 85)"},
    {0x1A, "100GBASE-CR4 (Clause 92)"},
    {0x1B, "100GBASE-CR2 (Clause 136)"},
    {0x1C, "200GBASE-CR4 (Clause 136)"},
    {0x1D, "400G CR8 (Ethernet Technology Consortium)"},
    {0x25, "8GFC (FC-PI-4)"},
    {0x26, "10GFC (10GFC)"},
    {0x27, "16GFC (FC-PI-5)"},
    {0x28, "32GFC (FC-PI-6)"},
    {0x29, "64GFC (FC-PI-7)"},
    {0x2A, "128GFC (FC-PI-6P)"},
    {0x2B, "256GFC (FC-PI-7P)"},
    {0x2C, "IB SDR (Arch.Spec.Vol.2)"},
    {0x2D, "IB DDR (Arch.Spec.Vol.2)"},
    {0x2E, "IB QDR (Arch.Spec.Vol.2)"},
    {0x2F, "IB FDR (Arch.Spec.Vol.2)"},
    {0x30, "IB EDR (Arch.Spec.Vol.2)"},
    {0x31, "IB HDR (Arch.Spec.Vol.2)"},
    {0x43, "50GBASE-CR2 with RS(528,514) FEC (Ethernet Technology Consortium)"},
    {0x44, "50GBASE-CR2 with BASE-R FEC (Ethernet Technology Consortium)"},
    {0x45, "50GBASE-CR2 with no FEC (Ethernet Technology Consortium)"},
    {0x46, "100GBASE-CR1 (Clause 162)"},
    {0x47, "200GBASE-CR2 (Clause 162)"},
    {0x48, "400GBASE-CR4 (Clause 162)"},
};

// SFF-8024 media interface IDs, one table per media type (byte 85).
constexpr CodeName kMmfInterfaces[] = {
    {0x00, "undefined"},
    {0x01, "10GBASE-SW (Clause 52)"},
    {0x02, "10GBASE-SR (Clause 52)"},
    {0x03, "25GBASE-SR (Clause 112)"},
    {0x04, "40GBASE-SR4 (Clause 86)"},
    {0x05, "40GE SWDM4 MSA Spec"},
    {0x06, "40GE BiDi"},
    {0x07, "50GBASE-SR (Clause 138)"},
    {0x08, "100GBASE-SR10 (Clause 86)"},
    {0x09, "100GBASE-SR4 (Clause 95)"},
    {0x0A, "100GE SWDM4 MSA Spec"},
    {0x0B, "100GE BiDi"},
    {0x0C, "100GBASE-SR2 (Clause 138)"},
    {0x0D, "100G-SR (Clause 138)"},
    {0x0E, "200GBASE-SR4 (Clause 138)"},
    {0x0F, "400GBASE-SR16 (Clause 123)"},
    {0x10, "400GBASE-SR8 (Clause 138)"},
    {0x11, "400GBASE-SR4 (Clause 138)"},
};

// A media code has no meaning without the media type: 0x01 is 10GBASE-SW in the MMF table,
// 10GBASE-LW here and a copper cable in the next one.
constexpr CodeName kSmfInterfaces[] = {
    {0x00, "undefined"},
    {0x01, "10GBASE-LW (Clause 52)"},
    {0x02, "10GBASE-EW (Clause 52)"},
    {0x03, "10G-ZW"},
    {0x04, "10GBASE-LR (Clause 52)"},
    {0x05, "10GBASE-ER (Clause 52)"},
    {0x06, "10G-ZR"},
    {0x07, "25GBASE-LR (Clause 114)"},
    {0x08, "25GBASE-ER (Clause 114)"},
    {0x09, "40GBASE-LR4 (Clause 87)"},
    {0x0A, "40GBASE-FR (Clause 89)"},
    {0x0B, "50GBASE-FR (Clause 139)"},
    {0x0C, "50GBASE-LR (Clause 139)"},
    {0x0D, "100GBASE-LR4 (Clause 88)"},
    {0x0E, "100GBASE-ER4 (Clause 88)"},
    {0x0F, "100G PSM4 MSA Spec"},
    {0x10, "100G CWDM4 MSA Spec"},
    {0x11, "100G 4WDM-10 MSA Spec"},
    {0x12, "100G 4WDM-20 MSA Spec"},
    {0x13, "100G 4WDM-40 MSA Spec"},
    {0x14, "100GBASE-DR (Clause 140)"},
    {0x15, "100G-FR or 100GBASE-FR1 (Clause 140)"},
    {0x16, "100G-LR or 100GBASE-LR1 (Clause 140)"},
    {0x17, "200GBASE-DR4 (Clause 121)"},
    {0x18, "200GBASE-FR4 (Clause 122)"},
    {0x19, "200GBASE-LR4 (Clause 122)"},
    {0x1A, "400GBASE-FR8 (Clause 122)"},
    {0x1B, "400GBASE-LR8 (Clause 122)"},
    {0x1C, "400GBASE-DR4 (Clause 124)"},
    {0x1D, "400G-FR4 or 400GBASE-FR4 (Clause 151)"},
    {0x1E, "400G-LR4-10"},
    {0x1F, "8GFC-SM (FC-PI-4)"},
    {0x20, "10GFC-SM (10GFC)"},
    {0x21, "16GFC-SM (FC-PI-5)"},
    {0x22, "32GFC-SM (FC-PI-6)"},
    {0x23, "64GFC-SM (FC-PI-7)"},
    {0x24, "128GFC-PSM4 (FC-PI-6P)"},
    {0x34, "100G CWDM4-OCP"},
    {0x3E, "400ZR, DWDM, amplified"},
    {0x3F, "400ZR, Single Wavelength, Unamplified"},
    {0x40, "50GBASE-ER (Clause 139)"},
    {0x41, "200GBASE-ER4 (Clause 122)"},
    {0x42, "400GBASE-ER8 (Clause 122)"},
    {0x43, "400GBASE-LR4-6 (Clause 151)"},
    {0x44, "100GBASE-ZR (Clause 154)"},
    {0x45, "128GFC-SM (FC-PI-8)"},
    {0x46, "ZR400-OFEC-16QAM"},
    {0x47, "ZR300-OFEC-8QAM"},
    {0x48, "ZR200-OFEC-QPSK"},
    {0x49, "ZR100-OFEC-QPSK"},
    {0x4D, "400GBASE-ZR (Clause 156)"},
    {0x55, "400GBASE-DR4-2"},
    {0x56, "800GBASE-DR8"},
    {0x57, "800GBASE-DR8-2"},
};

// 0xBF lies just below the custom range that starts at 0xC0. Without this entry InterfaceName
// would report a passive loopback as not in the table.
constexpr CodeName kPassiveCopperInterfaces[] = {
    {0x00, "undefined"},
    {0x01, "Copper cable"},
    {0xBF, "Passive loopback module"},
};

constexpr CodeName kActiveCableInterfaces[] = {
    {0x00, "undefined"},
    {0x01, "Active cable assembly with BER < 1e-12"},
    {0x02, "Active cable assembly with BER < 5e-5"},
    {0x03, "Active cable assembly with BER < 2.6e-4"},
    {0x04, "Active cable assembly with BER < 1e-6"},
    {0xBF, "Active loopback module"},
};

constexpr CodeName kBaseTInterfaces[] = {
    {0x00, "undefined"},
    {0x01, "1000BASE-T (Clause 40)"},
    {0x02, "2.5GBASE-T (Clause 126)"},
    {0x03, "5GBASE-T (Clause 126)"},
    {0x04, "10GBASE-T (Clause 55)"},
};

constexpr int kMediaTypeOffset = 85;
// Found in the host interface byte of the first unused descriptor. Application and MoreApplication
// stop at it, and InterfaceName keeps it out of the custom range.
constexpr std::uint8_t kEndOfApplications = 0xFF;
// Descriptor n starts at 86 + (n - 1) * 4, so the eight of the lower page fill bytes 86..117.
// MoreApplication uses the same numbers as plain indexes into the lower page.
constexpr int kFirstDescriptor = 86;
constexpr int kDescriptorBytes = 4;

// The result is a view of one of the static tables above, so it stays valid for the life of the
// program.
std::span<const CodeName> MediaInterfaces(std::uint8_t mediaType) {
  switch (mediaType) {
    case 0x01:
      return kMmfInterfaces;
    case 0x02:
      return kSmfInterfaces;
    case 0x03:
      return kPassiveCopperInterfaces;
    case 0x04:
      return kActiveCableInterfaces;
    case 0x05:
      return kBaseTInterfaces;
    // Media type 0 and types without a table end here. The empty span makes the later lookup find
    // nothing, so a descriptor is still shown, with its raw media code and a remark in place of a
    // name.
    default:
      return {};
  }
}

// A code outside the tables: SFF-8024 keeps 0xC0..0xFE for custom codes.
std::string InterfaceName(std::span<const CodeName> codes, std::uint8_t code) {
  // The table is asked first, so a listed code wins over the range test below.
  const std::string_view name = NameOf(codes, code);
  if (!name.empty()) return std::string(name);
  // 0xFF is left out because it marks the end of the application list. Even with an empty table
  // 0xC5 becomes custom, while 0x10 falls through to the last line.
  if (code >= 0xC0 && code < 0xFF) return "custom";
  return "not in SFF-8024's table";
}

// One application descriptor: host interface, media interface, lane counts
// and host lane assignment options. The list ends at the first host
// interface 0xFF; the descriptors after it hold nothing.
Reading DescribeApplication(std::span<const std::uint8_t, 4> descriptor,
                            std::span<const CodeName> mediaCodes) {
  // The fixed extent of the span covers these four reads. With the SMF table, the hex bytes 11 1C
  // 84 01 are host 400GAUI-8, media 400GBASE-DR4, 8 host lanes from the high nibble, 4 media lanes
  // from the low one, and options 0x01.
  const std::uint8_t host = descriptor[0];
  const std::uint8_t media = descriptor[1];
  const std::uint8_t lanes = descriptor[2];
  const std::uint8_t options = descriptor[3];
  std::vector<std::string> names{
      "Host interface: " + HexByte(host) + " (" + InterfaceName(kHostInterfaces, host) + ")",
      "Media interface: " + HexByte(media) + " (" + InterfaceName(mediaCodes, media) + ")",
      Formatted("Host lanes: %u, media lanes: %u", lanes >> 4, lanes & 0x0F),
      "Host lane assignment options: " + HexByte(options)};
  // The summary leaves out the raw codes, so two codes without a name look alike in it; the list
  // above is where they can be told apart.
  std::string text = InterfaceName(kHostInterfaces, host) + " / " +
                     InterfaceName(mediaCodes, media) +
                     Formatted(" (%u host lanes, %u media lanes)", lanes >> 4, lanes & 0x0F);
  return Reading{.text = std::move(text), .value = std::move(names)};
}

std::optional<Reading> Application(const Context& context, const FieldEntry& field) {
  // Walks from the first descriptor up to and including the field's own, since an end mark in an
  // earlier one ends the list for this one too. Application 3 at byte 94 tests bytes 86, 90 and
  // 94, and 0xFF in any of them drops the field.
  for (int offset = kFirstDescriptor; offset <= field.offset; offset += kDescriptorBytes) {
    if (context.Byte(offset) == kEndOfApplications) return std::nullopt;
  }
  // If the media type was not read, an empty table takes its place: the field keeps its host name
  // and lane counts instead of being lost.
  const std::span<const CodeName> mediaCodes = context.Has(kMediaTypeOffset, 1)
                                                   ? MediaInterfaces(context.Byte(kMediaTypeOffset))
                                                   : std::span<const CodeName>{};
  // context.bytes starts at context.base, so the address is made relative before the cut. The four
  // bytes must be present, as neither subspan nor first<4> reports a span that is too short.
  return DescribeApplication(context.bytes.subspan(field.offset - context.base).first<4>(),
                             mediaCodes);
}

// An entry gives the address, the length in bytes, the key, the label and the way to show it.
// Together the six lower groups cover bytes 0..127 without gap or overlap, so a field that is
// added or widened has to take its bytes from another entry.
constexpr FieldEntry kLowerStatus[] = {
    {0, 1, "identifier", "Identifier", Code(kIdentifierCodes)},
    {1, 1, "cmis_revision", "Revision compliance", Custom(CmisRevision)},
    {2, 1, "memory_model", "Memory model", Custom(MemoryModel)},
    {3, 1, "module_state", "Module state", Custom(ModuleState)},
    {39, 2, "active_firmware_version", "Active firmware version", Custom(Version)},
};

constexpr FieldEntry kLowerFlags[] = {
    {8, 1, "module_flags", "Module flags", Hex()},
    {9, 1, "module_monitor_flags", "Module temperature and voltage flags",
     Bits(kModuleMonitorFlags)},
};

// What each auxiliary monitor measures (page 01h byte 145, one bit each):
// aux 1 a custom value or the TEC current, aux 2 the laser temperature or
// the TEC current, aux 3 the laser temperature or a second supply voltage.
enum class AuxKind { Custom, TecCurrent, LaserTemperature, Vcc2 };

// One row ties a monitor register to its selector bit. A clear bit also names a kind, which is not
// the same as the kind being unknown.
struct AuxChoice {
  int offset;  // of the monitor on the lower page
  int bit;     // in page 01h byte 145
  AuxKind ifClear;
  AuxKind ifSet;
};
// With 0x04 in byte 145, aux 1 is custom, aux 2 the laser temperature and aux 3 the second supply
// voltage. ModuleCharacteristics spells out the same three bits as text, so both places have to
// change together.
constexpr AuxChoice kAuxChoices[] = {
    {18, 0, AuxKind::Custom, AuxKind::TecCurrent},
    {20, 1, AuxKind::LaserTemperature, AuxKind::TecCurrent},
    {22, 2, AuxKind::LaserTemperature, AuxKind::Vcc2},
};

// Without page 01h the kind is not known: the raw register is shown.
std::optional<AuxKind> AuxKindOf(const Context& context, int monitorOffset) {
  if (!context.cmisAuxTypes) return std::nullopt;
  for (const AuxChoice& choice : kAuxChoices) {
    if (choice.offset != monitorOffset) continue;
    // Shift and mask bind tighter than the conditional, so a single bit decides. For monitor 20
    // and a byte of 0x02, bit 1 is set and the kind is TecCurrent.
    return (*context.cmisAuxTypes >> choice.bit) & 1 ? choice.ifSet : choice.ifClear;
  }
  // Reached for an offset other than 18, 20 or 22; AuxReading then treats the register as it does
  // without page 01h.
  return std::nullopt;
}

// The aux register's value in its unit: a TEC current as a signed share of
// the largest current (100 % = 32767), a laser temperature in 1/256 degree
// C, a supply voltage in 100 uV.
Reading AuxReading(std::optional<AuxKind> kind, std::uint16_t raw) {
  // Comparing an empty optional with an AuxKind gives false, so an unknown kind passes both tests
  // below and reaches the raw form at the end.
  char text[48];
  if (kind == AuxKind::TecCurrent) {
    // The cast gives the register its sign: 0xC000 becomes -16384 and reads -50.00 %. Multiplying
    // by 100.0 first moves the calculation into floating point, so the division keeps its
    // fraction.
    const double percent = static_cast<std::int16_t>(raw) * 100.0 / 32767;
    std::snprintf(text, sizeof text, "%.2f %% (TEC current)", percent);
    return Reading{.text = text, .value = percent, .unit = "%"};
  }
  if (kind == AuxKind::LaserTemperature || kind == AuxKind::Vcc2) {
    // Only the temperature is signed. 0x1980 is 6528 / 256 = 25.5 degrees C, and a supply register
    // of 33000 is 3.3 V, a value that a signed 16-bit cast would turn negative.
    const Measurement m = kind == AuxKind::Vcc2
                              ? VoltageReading(raw * 0.0001)
                              : TemperatureReading(static_cast<std::int16_t>(raw) / 256.0);
    const std::string what = kind == AuxKind::Vcc2 ? " (Vcc2)" : " (laser temperature)";
    return Reading{.text = m.text + what, .value = m.value, .unit = m.unit};
  }
  // Custom and unknown kinds both keep the bare register, as no unit can be given for either; only
  // a monitor known to be custom gets the remark.
  std::snprintf(text, sizeof text, "0x%04x%s", raw, kind ? " (custom)" : "");
  return Reading{.text = text, .value = std::int64_t{raw}};
}

// One function serves the three monitors, because the field's own offset tells AuxKindOf which
// selector bit applies.
std::optional<Reading> AuxMonitor(const Context& context, const FieldEntry& field) {
  return AuxReading(AuxKindOf(context, field.offset), context.Word(field.offset));
}

// The aux keys carry no unit, unlike those for temperature and voltage, because what they measure
// is known only once page 01h has been looked at.
constexpr FieldEntry kLowerMonitors[] = {
    {14, 2, "temperature_c", "Module temperature", Measure(Quantity::Temperature)},
    {16, 2, "vcc_v", "Module voltage", Measure(Quantity::Vcc)},
    {18, 2, "aux1_monitor", "Aux 1 monitor", Custom(AuxMonitor)},
    {20, 2, "aux2_monitor", "Aux 2 monitor", Custom(AuxMonitor)},
    {22, 2, "aux3_monitor", "Aux 3 monitor", Custom(AuxMonitor)},
    {24, 2, "custom_monitor", "Custom monitor", Hex()},
};

constexpr FieldEntry kLowerControls[] = {
    {26, 1, "module_global_controls", "Module global controls", Bits(kModuleGlobalControls)},
    {126, 1, "bank_select", "Bank select", Hex()},
    {127, 1, "page_select", "Page select", Hex()},
};

// #n puts the argument into key and label as it is written, so n has to be a plain number.
// Application 8 lands at 86 + 7 * 4 = 114 and ends at 117, right before the password field.
#define TAVREL_APPLICATION(n)                                                           \
  {                                                                                     \
    kFirstDescriptor + ((n)-1) * kDescriptorBytes, kDescriptorBytes, "application_" #n, \
        "Application " #n, Custom(Application)                                          \
  }

constexpr FieldEntry kLowerApplications[] = {
    {85, 1, "media_type", "Module media type", Code(kMediaTypes)},
    TAVREL_APPLICATION(1),
    TAVREL_APPLICATION(2),
    TAVREL_APPLICATION(3),
    TAVREL_APPLICATION(4),
    TAVREL_APPLICATION(5),
    TAVREL_APPLICATION(6),
    TAVREL_APPLICATION(7),
    TAVREL_APPLICATION(8),
};
#undef TAVREL_APPLICATION

// Accounts for the bytes the other lower groups leave out. When one of them gets a decoder, its
// row here has to go or shrink, or the byte would be listed twice.
constexpr FieldEntry kLowerUnshown[] = {
    {4, 4, "lane_flags_summary", "Lane flags summary", Reserved()},
    {10, 3, "aux_flags", "Aux and custom monitor flags", Reserved()},
    {13, 1, "custom_flags", "Custom flags", VendorSpecific()},
    {27, 12, "module_masks", "Module masks and CDB status", Reserved()},
    {41, 23, "reserved_41", "Reserved", Reserved()},
    {64, 21, "custom_64", "Custom", VendorSpecific()},
    {118, 8, "password", "Password change and entry", VendorSpecific()},
};

// A table takes effect only through its row here. DecodeCmis and CmisLowerGroups both use this
// list, so they work from the same set of fields.
constexpr FieldGroup kLowerGroups[] = {
    {"status", kLowerStatus},
    {"flags", kLowerFlags},
    {"diagnostics", kLowerMonitors},
    {"controls", kLowerControls},
    {"applications", kLowerApplications},
    {"unshown", kLowerUnshown},
};

// ---- Upper page 00h ------------------------------------------------------

// Byte 200 bits 7..5: power class 1 to 8.
std::optional<Reading> PowerClass(const Context& context, const FieldEntry& field) {
  const std::uint8_t byte = context.Byte(field.offset);
  // The three bits count from 0 but the classes from 1: 0x60 holds 3 and is class 4, 0xE0 holds 7
  // and is class 8. The value is the class, while the text shows the whole byte as well.
  const int powerClass = (byte >> 5) + 1;
  return Reading{.text = HexByte(byte) + " (Power class " + std::to_string(powerClass) + ")",
                 .value = std::int64_t{powerClass}};
}

// Byte 202: a base length in bits 5..0 times 0.1, 1, 10 or 100 m (bits 7..6).
std::optional<Reading> CableLength(const Context& context, const FieldEntry& field) {
  static constexpr double kMultipliers[] = {0.1, 1, 10, 100};
  const std::uint8_t byte = context.Byte(field.offset);
  // The two top bits can only be 0 to 3, so the index fits the four multipliers. 0x0F is 15 * 0.1
  // = 1.5 m and 0x43 is 3 * 1 = 3 m.
  const double metres = (byte & 0x3F) * kMultipliers[byte >> 6];
  char text[32];
  std::snprintf(text, sizeof text, "%g m", metres);
  return Reading{.text = text, .value = metres, .unit = "m"};
}

// The sense is inverted: a set bit says that the lane is missing. 0xF0 stands for media lanes 1 to
// 4 only, and 0 for all eight.
constexpr BitName kMediaLanes[] = {
    {0, 7, "Media lane 8 not supported"}, {0, 6, "Media lane 7 not supported"},
    {0, 5, "Media lane 6 not supported"}, {0, 4, "Media lane 5 not supported"},
    {0, 3, "Media lane 4 not supported"}, {0, 2, "Media lane 3 not supported"},
    {0, 1, "Media lane 2 not supported"}, {0, 0, "Media lane 1 not supported"},
};

// Byte 211 bits 4..0: how the cable's far ends break out; 0 is a module or
// a cable with one far end that the standard leaves unspecified.
std::optional<Reading> FarEnd(const Context& context, const FieldEntry& field) {
  const std::uint8_t byte = context.Byte(field.offset);
  // The mask takes bits 7..5 out of the code and the value, but they stay visible in the hex text.
  const unsigned code = byte & 0x1F;
  std::string text =
      HexByte(byte) + (code == 0 ? " (far end unspecified)"
                                 : " (far end configuration " + std::to_string(code) + ")");
  return Reading{.text = std::move(text), .value = std::int64_t{code}};
}

constexpr CodeName kMediaTechnology[] = {
    {0x00, "850 nm VCSEL"},
    {0x01, "1310 nm VCSEL"},
    {0x02, "1550 nm VCSEL"},
    {0x03, "1310 nm FP"},
    {0x04, "1310 nm DFB"},
    {0x05, "1550 nm DFB"},
    {0x06, "1310 nm EML"},
    {0x07, "1550 nm EML"},
    {0x08, "Others"},
    {0x09, "1490 nm DFB"},
    {0x0A, "Copper cable, unequalized"},
    {0x0B, "Copper cable, passive equalized"},
    {0x0C, "Copper cable, near and far end limiting active equalizers"},
    {0x0D, "Copper cable, far end limiting active equalizers"},
    {0x0E, "Copper cable, near end limiting active equalizers"},
    {0x0F, "Copper cable, linear active equalizers"},
    {0x10, "C-band tunable laser"},
    {0x11, "L-band tunable laser"},
    {0x12, "Copper cable, near and far end linear active equalizers"},
    {0x13, "Copper cable, far end linear active equalizers"},
    {0x14, "Copper cable, near end linear active equalizers"},
};

// Upper-page offsets are module addresses from 128 on, so a field's place in the page's bytes is
// its offset minus 128. DecodeCmis passes that 128 as the base.
constexpr FieldEntry kPage00Identity[] = {
    {128, 1, "page00_identifier", "Identifier (page 00h)", Code(kIdentifierCodes)},
    {129, 16, "vendor_name", "Vendor name", Ascii()},
    {145, 3, "vendor_oui", "Vendor OUI", Oui()},
    {148, 16, "vendor_pn", "Vendor PN", Ascii()},
    {164, 2, "vendor_rev", "Vendor rev", Ascii()},
    {166, 16, "vendor_sn", "Vendor SN", Ascii()},
    {182, 8, "date_code", "Date code", Date()},
    {190, 10, "clei_code", "CLEI code", Ascii()},
};

// The checksum at 222 covers bytes 128..221, so the custom bytes from 223 on lie outside it.
// Maximum power counts in quarter watts: 48 is 12 W.
constexpr FieldEntry kPage00Module[] = {
    {200, 1, "power_class", "Module power class", Custom(PowerClass)},
    {201, 1, "max_power_w", "Module maximum power", Number(0.25, "W")},
    {202, 1, "cable_length_m", "Cable assembly length", Custom(CableLength)},
    {203, 1, "connector", "Connector", Code(kConnectorCodes)},
    {204, 1, "attenuation_5g_db", "Attenuation at 5 GHz", Number(1, "dB")},
    {205, 1, "attenuation_7g_db", "Attenuation at 7 GHz", Number(1, "dB")},
    {206, 1, "attenuation_12g9_db", "Attenuation at 12.9 GHz", Number(1, "dB")},
    {207, 1, "attenuation_25g8_db", "Attenuation at 25.8 GHz", Number(1, "dB")},
    {208, 1, "attenuation_53g1_db", "Attenuation at 53.125 GHz", Number(1, "dB")},
    {210, 1, "media_lane_info", "Media lane information", Bits(kMediaLanes)},
    {211, 1, "cable_far_end", "Cable assembly far end", Custom(FarEnd)},
    {212, 1, "media_technology", "Media interface technology", Code(kMediaTechnology)},
    {222, 1, "page00_checksum", "Page 00h checksum", Checksum(128, 221)},
};

// These are the bytes that identity and module skip; with them the three groups cover addresses
// 128..255 once.
constexpr FieldEntry kPage00Unshown[] = {
    {209, 1, "reserved_209", "Reserved", Reserved()},
    {213, 8, "reserved_213", "Reserved", Reserved()},
    {221, 1, "custom_221", "Custom", VendorSpecific()},
    {223, 33, "custom_223", "Custom", VendorSpecific()},
};

constexpr FieldGroup kPage00Groups[] = {
    {"identity", kPage00Identity},
    {"module", kPage00Module},
    {"unshown", kPage00Unshown},
};

// ---- Page 01h ----------------------------------------------------------

// Byte 132: bits 5..0 in units of 0.1 km or 1 km (bits 7..6).
std::optional<Reading> SmfLength(const Context& context, const FieldEntry& field) {
  const std::uint8_t byte = context.Byte(field.offset);
  // 0x14 is 20 * 0.1 = 2 km and 0x4A is 10 * 1 = 10 km. The unit is km, while CableLength on page
  // 00h works in metres with multipliers of its own.
  const double km = (byte & 0x3F) * ((byte >> 6) == 0 ? 0.1 : 1.0);
  char text[32];
  std::snprintf(text, sizeof text, "%g km", km);
  return Reading{.text = text, .value = km, .unit = "km"};
}

// Byte 142: which optional pages and how many banks the module has.
std::optional<Reading> SupportedPages(const Context& context, const FieldEntry& field) {
  static constexpr const char* kBanks[] = {"Bank 0 only", "Banks 0 and 1", "Banks 0 to 3",
                                           "reserved bank count"};
  const std::uint8_t byte = context.Byte(field.offset);
  // Two bits select one of four texts, so the index cannot leave kBanks and the list has at least
  // this entry. 0x24 gives bank 0 only, the diagnostic pages and the user page.
  std::vector<std::string> names{kBanks[byte & 0x03]};
  if (byte & 0x80) names.emplace_back("Network path pages 16h-17h supported");
  if (byte & 0x40) names.emplace_back("VDM pages 20h-2Fh supported");
  if (byte & 0x20) names.emplace_back("Diagnostic pages 13h-14h supported");
  if (byte & 0x04) names.emplace_back("User page 03h supported");
  return Reading{.text = HexByte(byte), .value = std::move(names)};
}

constexpr BitName kSupportedModuleMonitors[] = {
    {0, 5, "Custom monitor supported"},  {0, 4, "Aux 3 monitor supported"},
    {0, 3, "Aux 2 monitor supported"},   {0, 2, "Aux 1 monitor supported"},
    {0, 1, "Voltage monitor supported"}, {0, 0, "Temperature monitor supported"},
};

// DecodeCmis uses this offset too, to find the bias step before any page is decoded.
constexpr int kLaneMonitorSupportOffset = 160;

// Byte 160: the lane monitors, and what one step of the bias register is
// worth (2 uA times 1, 2 or 4).
std::optional<Reading> SupportedLaneMonitors(const Context& context, const FieldEntry& field) {
  const std::uint8_t byte = context.Byte(field.offset);
  std::vector<std::string> names;
  // 0x0F has code 1 in bits 4..3, so the multiplier is 1 << 1 = 2 and a step is worth 4 uA; its
  // low three bits report the three monitors. DecodeCmis scales the currents from the same bits,
  // so the two expressions have to stay alike or this text would contradict the readings.
  names.push_back("Tx bias current multiplier " + std::to_string(1 << ((byte >> 3) & 0x03)));
  if (byte & 0x04) names.emplace_back("Rx input power monitor supported");
  if (byte & 0x02) names.emplace_back("Tx output power monitor supported");
  if (byte & 0x01) names.emplace_back("Tx bias monitor supported");
  return Reading{.text = HexByte(byte), .value = std::move(names)};
}

// How long a state may last at most (page 01h bytes 144, 167, 168: one
// code a nibble).
constexpr CodeName kDurations[] = {
    {0x0, "less than 1 ms"},   {0x1, "1 ms to 5 ms"},    {0x2, "5 ms to 10 ms"},
    {0x3, "10 ms to 50 ms"},   {0x4, "50 ms to 100 ms"}, {0x5, "100 ms to 500 ms"},
    {0x6, "500 ms to 1 s"},    {0x7, "1 s to 5 s"},      {0x8, "5 s to 10 s"},
    {0x9, "10 s to 1 min"},    {0xA, "1 min to 5 min"},  {0xB, "5 min to 10 min"},
    {0xC, "10 min to 50 min"}, {0xD, "50 min or more"},
};

// The states whose longest durations one byte holds: high nibble, low nibble.
struct DurationPair {
  int offset;
  std::string_view high;
  std::string_view low;
};
// Durations finds its row by the field's offset, so each field that uses it needs one here;
// without it the field yields nothing, even if its byte was read.
constexpr DurationPair kDurationPairs[] = {
    {144, "DataPathDeinit", "DataPathInit"},
    {167, "ModulePwrDn", "ModulePwrUp"},
    {168, "DataPathTxTurnOff", "DataPathTxTurnOn"},
};

std::optional<Reading> Durations(const Context& context, const FieldEntry& field) {
  const std::uint8_t byte = context.Byte(field.offset);
  for (const DurationPair& pair : kDurationPairs) {
    if (pair.offset != field.offset) continue;
    // Codes 0xE and 0xF have no entry and come back empty. The name is copied into a string
    // because the lines below join it to others with +.
    const auto name = [](unsigned code) {
      const std::string_view found = NameOf(kDurations, code);
      return found.empty() ? std::string("reserved") : std::string(found);
    };
    std::vector<std::string> names{std::string(pair.high) + ": " + name(byte >> 4),
                                   std::string(pair.low) + ": " + name(byte & 0x0F)};
    // names is read for the text and then moved into the value. A braced list is evaluated from
    // left to right, so the text is complete before the strings are taken away. 0x53 in byte 144
    // gives 100 ms to 500 ms for DataPathDeinit and 10 ms to 50 ms for DataPathInit.
    return Reading{.text = HexByte(byte) + " (" + names[0] + ", " + names[1] + ")",
                   .value = std::move(names)};
  }
  return std::nullopt;
}

// Byte 143: how long the host waits after ModSel, mantissa (bits 4..0)
// times 2 to the exponent (bits 7..5) microseconds.
std::optional<Reading> ModSelWait(const Context& context, const FieldEntry& field) {
  const std::uint8_t byte = context.Byte(field.offset);
  // 0x4A has exponent 2 and mantissa 10, which is 10 * 4 = 40 us. The largest byte, 0xFF, gives 31
  // * 128 = 3968 us, and a mantissa of 0 gives 0 whatever the exponent.
  const double microseconds = (byte & 0x1F) * static_cast<double>(1u << (byte >> 5));
  char text[32];
  std::snprintf(text, sizeof text, "%g us", microseconds);
  return Reading{.text = text, .value = microseconds, .unit = "us"};
}

// The four values of the two-bit code are all listed, so ModuleCharacteristics can use the name
// without a fallback for an empty one.
constexpr CodeName kClockingCapabilities[] = {
    {0, "Tx input lanes 1-8 clocked together"},
    {1, "Tx input lanes 1-4 and 5-8 clocked apart"},
    {2, "Tx input lanes 1-2, 3-4, 5-6 and 7-8 clocked apart"},
    {3, "Tx input lanes clocked each on its own"},
};

// Byte 145: cooling, clocking, ePPS, page 15h and what the aux monitors
// measure.
std::optional<Reading> ModuleCharacteristics(const Context& context, const FieldEntry& field) {
  const std::uint8_t byte = context.Byte(field.offset);
  std::vector<std::string> names;
  names.emplace_back(byte & 0x80 ? "Cooled transmitter" : "Uncooled transmitter");
  names.emplace_back(NameOf(kClockingCapabilities, (byte >> 5) & 0x03));
  if (byte & 0x10) names.emplace_back("ePPS supported");
  if (byte & 0x08) names.emplace_back("Timing page 15h supported");
  // These three lines must say the same as kAuxChoices, which decides how the monitors and their
  // thresholds are scaled. 0x85 gives a cooled transmitter, Vcc2 on aux 3, the laser temperature
  // on aux 2 and the TEC current on aux 1.
  names.emplace_back(byte & 0x04 ? "Aux 3 monitors Vcc2" : "Aux 3 monitors laser temperature");
  names.emplace_back(byte & 0x02 ? "Aux 2 monitors TEC current"
                                 : "Aux 2 monitors laser temperature");
  names.emplace_back(byte & 0x01 ? "Aux 1 monitors TEC current" : "Aux 1 monitor is custom");
  return Reading{.text = HexByte(byte), .value = std::move(names)};
}

// Bytes 146, 147: signed whole degrees; both 0 when the module leaves its
// range unspecified.
std::optional<Reading> CaseTemperature(const Context& context, const FieldEntry& field) {
  // The sign matters for the minimum: 0xD8 is -40, where an unsigned byte would read 216.
  // std::to_string takes the value as an int and so prints a number, not a character.
  const auto celsius = static_cast<std::int8_t>(context.Byte(field.offset));
  return Reading{.text = std::to_string(celsius) + " degrees C",
                 .value = static_cast<double>(celsius),
                 .unit = "C"};
}

std::optional<Reading> DetectorCharacteristics(const Context& context, const FieldEntry& field) {
  static constexpr const char* kEqualizerTypes[] = {"peak-to-peak", "steady-state", "average",
                                                    "reserved"};
  const std::uint8_t byte = context.Byte(field.offset);
  std::vector<std::string> names;
  // Bits 7, 4 and 3 each choose between two statements, while bits 2..0 are mentioned only when
  // set. 0x10 reads PIN detector, peak-to-peak, average power and LOS on OMA.
  names.emplace_back(byte & 0x80 ? "APD detector" : "PIN detector");
  names.push_back(std::string("Rx output equalization ") + kEqualizerTypes[(byte >> 5) & 0x03]);
  names.emplace_back(byte & 0x10 ? "Rx power measured as average" : "Rx power measured as OMA");
  names.emplace_back(byte & 0x08 ? "Rx LOS on average power" : "Rx LOS on OMA");
  if (byte & 0x04) names.emplace_back("Rx LOS fast mode supported");
  if (byte & 0x02) names.emplace_back("Tx disable fast mode supported");
  if (byte & 0x01) names.emplace_back("Tx disable is module wide");
  return Reading{.text = HexByte(byte), .value = std::move(names)};
}

// Byte 153: the Rx output amplitude codes supported (bits 7..4) and the
// largest Tx input equalization (bits 3..0, dB).
std::optional<Reading> RxLevelsTxEqualization(const Context& context, const FieldEntry& field) {
  const std::uint8_t byte = context.Byte(field.offset);
  std::vector<std::string> names;
  // Bit 4 stands for code 0 and bit 7 for code 3. 0x7A lists codes 0, 1 and 2 and then
  // equalization up to 10 dB; a byte without level bits still gets the equalization line.
  for (unsigned level = 0; level < 4; ++level) {
    if (byte & (0x10u << level))
      names.push_back("Rx output amplitude code " + std::to_string(level));
  }
  names.push_back("Tx input equalization up to " + std::to_string(byte & 0x0F) + " dB");
  return Reading{.text = HexByte(byte), .value = std::move(names)};
}

// Byte 154: largest Rx output post-cursor (bits 7..4) and pre-cursor
// (bits 3..0) equalization codes.
std::optional<Reading> RxEqualizationLimits(const Context& context, const FieldEntry& field) {
  const std::uint8_t byte = context.Byte(field.offset);
  // Each nibble is one largest code and not a set of bits: 0x75 means post-cursor up to 7 and
  // pre-cursor up to 5.
  std::vector<std::string> names{"Rx output post-cursor up to code " + std::to_string(byte >> 4),
                                 "Rx output pre-cursor up to code " + std::to_string(byte & 0x0F)};
  return Reading{.text = HexByte(byte), .value = std::move(names)};
}

constexpr BitName kTxControls[] = {
    {0, 7, "Wavelength is controllable"},  {0, 6, "Transmitter is tunable"},
    {0, 5, "Squelch method: reduce Pav"},  {0, 4, "Squelch method: reduce OMA"},
    {0, 3, "Tx forced squelch supported"}, {0, 2, "Tx auto squelch disable supported"},
    {0, 1, "Tx output disable supported"}, {0, 0, "Tx input polarity flip supported"},
};

constexpr BitName kRxControls[] = {
    {0, 7, "Bank broadcast supported"},
    {0, 2, "Rx auto squelch disable supported"},
    {0, 1, "Rx output disable supported"},
    {0, 0, "Rx output polarity flip supported"},
};

constexpr BitName kTxFlags[] = {
    {0, 3, "Tx adaptive input eq fail flag supported"},
    {0, 2, "Tx CDR loss of lock flag supported"},
    {0, 1, "Tx LOS flag supported"},
    {0, 0, "Tx fault flag supported"},
};

constexpr BitName kRxFlags[] = {
    {0, 2, "Rx CDR loss of lock flag supported"},
    {0, 1, "Rx LOS flag supported"},
};

constexpr BitName kTxSignalIntegrity[] = {
    {0, 6, "Tx input eq recall buffer 2 supported"},
    {0, 5, "Tx input eq recall buffer 1 supported"},
    {0, 4, "Tx input eq freeze supported"},
    {0, 3, "Tx adaptive input eq supported"},
    {0, 2, "Tx fixed manual input eq supported"},
    {0, 1, "Tx CDR bypass supported"},
    {0, 0, "Tx CDR implemented"},
};

constexpr BitName kRxSignalIntegrity[] = {
    {0, 4, "Rx output eq post-cursor supported"},
    {0, 3, "Rx output eq pre-cursor supported"},
    {0, 2, "Rx output amplitude supported"},
    {0, 1, "Rx CDR bypass supported"},
    {0, 0, "Rx CDR implemented"},
};

// Byte 163: CDB instances (bits 7..6), background mode, auto paging and
// the EPL pages (bits 3..0).
std::optional<Reading> CdbSupport(const Context& context, const FieldEntry& field) {
  const std::uint8_t byte = context.Byte(field.offset);
  // Bits 7..6 are the count itself. 0x61 gives one instance, background mode and EPL pages code 1;
  // the first and the last line appear for a byte of 0 too.
  std::vector<std::string> names{"CDB instances: " + std::to_string(byte >> 6)};
  if (byte & 0x20) names.emplace_back("CDB background mode supported");
  if (byte & 0x10) names.emplace_back("CDB auto paging supported");
  names.push_back("CDB EPL pages code " + std::to_string(byte & 0x0F));
  return Reading{.text = HexByte(byte), .value = std::move(names)};
}

// Lane n is bit n - 1. MediaLaneAssignment walks this table as well, but takes only the bit
// numbers and writes its own labels.
constexpr BitName kLaneBits[] = {
    {0, 0, "Lane 1"}, {0, 1, "Lane 2"}, {0, 2, "Lane 3"}, {0, 3, "Lane 4"},
    {0, 4, "Lane 5"}, {0, 5, "Lane 6"}, {0, 6, "Lane 7"}, {0, 7, "Lane 8"},
};

// Bytes 176..190: for application N, the media lanes on which one of its
// data paths may begin.
std::optional<Reading> MediaLaneAssignment(const Context& context, const FieldEntry& field) {
  const std::uint8_t byte = context.Byte(field.offset);
  std::vector<std::string> names;
  // 0x11 gives media lanes 1 and 5 as possible starts. A byte of 0 leaves the list empty, and only
  // the hex text then shows what was read.
  for (const BitName& lane : kLaneBits) {
    if (byte & (1u << lane.bit)) names.push_back("Media lane " + std::to_string(lane.bit + 1));
  }
  return Reading{.text = HexByte(byte), .value = std::move(names)};
}

// Applications 9..15 continue the lower page's list: they count only when
// the list has not ended before them, and their media interfaces read from
// the table of the lower page's media type.
std::optional<Reading> MoreApplication(const Context& context, const FieldEntry& field) {
  // Application 9 starts here and application 15 at 223 + 6 * 4 = 247. TAVREL_MORE_APPLICATION
  // writes out the same number, so the two have to change together.
  constexpr int kFirstMore = 223;
  const std::span<const std::uint8_t> lower = context.cmisLower;
  // The lower page comes in separately and may be short or empty. This one test for 86 + 8 * 4 =
  // 118 bytes covers both the eight host bytes read in the loop and the media type at 85 read at
  // the end.
  if (lower.size() < static_cast<std::size_t>(kFirstDescriptor + 8 * kDescriptorBytes)) {
    return std::nullopt;
  }
  // An end mark in any of the eight lower descriptors closes the list, and what page 01h holds is
  // then no application.
  for (int i = 0; i < 8; ++i) {
    if (lower[kFirstDescriptor + i * kDescriptorBytes] == kEndOfApplications) return std::nullopt;
  }
  // Page 01h is scanned as Application scans the lower page, up to and including the field's own
  // descriptor. Application 11 at 231 tests bytes 223, 227 and 231.
  for (int offset = kFirstMore; offset <= field.offset; offset += kDescriptorBytes) {
    if (context.Byte(offset) == kEndOfApplications) return std::nullopt;
  }
  // The descriptor lies in the page being decoded, so its address is reduced by context.base; the
  // media type lies in the lower page, where 85 is already the index.
  return DescribeApplication(context.bytes.subspan(field.offset - context.base).first<4>(),
                             MediaInterfaces(lower[kMediaTypeOffset]));
}

// n runs from 9 to 15, and n - 9 counts descriptors from the first one on this page. The rows can
// be there for any module, since MoreApplication returns nothing past the end of the list.
#define TAVREL_MORE_APPLICATION(n)                                                            \
  {                                                                                           \
    223 + ((n)-9) * kDescriptorBytes, kDescriptorBytes, "application_" #n, "Application " #n, \
        Custom(MoreApplication)                                                               \
  }
// The byte for application n is 175 + n, from 176 for the first to 190 for the fifteenth. The row
// does not depend on whether application n is in use.
#define TAVREL_LANE_ASSIGNMENT(n)                                                               \
  {                                                                                             \
    175 + (n), 1, "media_lane_assignment_app" #n, "Media lane assignment (application " #n ")", \
        Custom(MediaLaneAssignment)                                                             \
  }

// Number takes the worth of one step: an operating voltage register of 157 at 0.02 V is 3.14 V,
// and a propagation delay of 3 at 10 ns is 30 ns.
constexpr FieldEntry kPage01Characteristics[] = {
    {143, 1, "modsel_wait_us", "ModSel wait time", Custom(ModSelWait)},
    {144, 1, "data_path_durations", "Data path state durations", Custom(Durations)},
    {145, 1, "module_characteristics", "Module characteristics", Custom(ModuleCharacteristics)},
    {146, 1, "case_temperature_max_c", "Module case temperature maximum", Custom(CaseTemperature)},
    {147, 1, "case_temperature_min_c", "Module case temperature minimum", Custom(CaseTemperature)},
    {148, 2, "propagation_delay_ns", "Propagation delay", Number(10, "ns")},
    {150, 1, "operating_voltage_min_v", "Operating voltage minimum", Number(0.02, "V")},
    {151, 1, "detector_characteristics", "Detector and Rx characteristics",
     Custom(DetectorCharacteristics)},
    {152, 1, "cdr_power_saved_w", "CDR power saved per lane", Number(0.01, "W")},
    {153, 1, "rx_levels_tx_eq", "Rx output levels and Tx input eq maximum",
     Custom(RxLevelsTxEqualization)},
    {154, 1, "rx_eq_limits", "Rx output eq limits", Custom(RxEqualizationLimits)},
    {155, 1, "supported_tx_controls", "Supported Tx controls", Bits(kTxControls)},
    {156, 1, "supported_rx_controls", "Supported Rx controls", Bits(kRxControls)},
    {157, 1, "supported_tx_flags", "Supported Tx flags", Bits(kTxFlags)},
    {158, 1, "supported_rx_flags", "Supported Rx flags", Bits(kRxFlags)},
};

// Applications 9 to 15 take bytes 223..250, after the custom bytes that kPage01Unshown lists.
// Bytes 251..254 follow them, and the checksum at 255 is in kPage01Advertising.
constexpr FieldEntry kPage01LaneAdvertising[] = {
    {161, 1, "supported_tx_si_controls", "Supported Tx signal integrity controls",
     Bits(kTxSignalIntegrity)},
    {162, 1, "supported_rx_si_controls", "Supported Rx signal integrity controls",
     Bits(kRxSignalIntegrity)},
    {163, 1, "cdb_support", "CDB support", Custom(CdbSupport)},
    {164, 3, "cdb_options", "CDB length, trigger and busy time", Hex()},
    {167, 1, "module_power_durations", "Module power state durations", Custom(Durations)},
    {168, 1, "data_path_tx_durations", "Data path Tx state durations", Custom(Durations)},
    {169, 1, "bpc_duration", "Bank page change duration", Hex()},
    {171, 1, "default_tx_input_polarity", "Default Tx input polarity flipped", Bits(kLaneBits)},
    {172, 1, "default_rx_output_polarity", "Default Rx output polarity flipped", Bits(kLaneBits)},
    {173, 2, "supported_pages_extended", "Supported pages and banks (extended)", Hex()},
    {175, 1, "nad_support", "Normalized application descriptors", Hex()},
    TAVREL_LANE_ASSIGNMENT(1),
    TAVREL_LANE_ASSIGNMENT(2),
    TAVREL_LANE_ASSIGNMENT(3),
    TAVREL_LANE_ASSIGNMENT(4),
    TAVREL_LANE_ASSIGNMENT(5),
    TAVREL_LANE_ASSIGNMENT(6),
    TAVREL_LANE_ASSIGNMENT(7),
    TAVREL_LANE_ASSIGNMENT(8),
    TAVREL_LANE_ASSIGNMENT(9),
    TAVREL_LANE_ASSIGNMENT(10),
    TAVREL_LANE_ASSIGNMENT(11),
    TAVREL_LANE_ASSIGNMENT(12),
    TAVREL_LANE_ASSIGNMENT(13),
    TAVREL_LANE_ASSIGNMENT(14),
    TAVREL_LANE_ASSIGNMENT(15),
    TAVREL_MORE_APPLICATION(9),
    TAVREL_MORE_APPLICATION(10),
    TAVREL_MORE_APPLICATION(11),
    TAVREL_MORE_APPLICATION(12),
    TAVREL_MORE_APPLICATION(13),
    TAVREL_MORE_APPLICATION(14),
    TAVREL_MORE_APPLICATION(15),
    {251, 4, "misc_advertising", "Miscellaneous advertising", Hex()},
};
#undef TAVREL_MORE_APPLICATION
#undef TAVREL_LANE_ASSIGNMENT

// The checksum starts at byte 130, not 128, so the inactive firmware version can change without
// touching it. OM5, OM4 and OM3 lengths count in steps of 2 m, OM2 in steps of 1 m.
constexpr FieldEntry kPage01Advertising[] = {
    {128, 2, "inactive_firmware_version", "Inactive firmware version", Custom(Version)},
    {130, 2, "hardware_version", "Hardware version", Custom(Version)},
    {132, 1, "length_smf_km", "Length (SMF)", Custom(SmfLength)},
    {133, 1, "length_om5_m", "Length (OM5)", Length(2, "m")},
    {134, 1, "length_om4_m", "Length (OM4)", Length(2, "m")},
    {135, 1, "length_om3_m", "Length (OM3 50um)", Length(2, "m")},
    {136, 1, "length_om2_m", "Length (OM2 50um)", Length(1, "m")},
    {138, 2, "wavelength_nm", "Nominal wavelength", Custom(PagedWavelength)},
    {140, 2, "wavelength_tolerance_nm", "Wavelength tolerance", Custom(PagedWavelengthTolerance)},
    {142, 1, "supported_pages", "Supported pages", Custom(SupportedPages)},
    {159, 1, "supported_module_monitors", "Supported module monitors",
     Bits(kSupportedModuleMonitors)},
    {160, 1, "supported_lane_monitors", "Supported lane monitors", Custom(SupportedLaneMonitors)},
    {255, 1, "page01_checksum", "Page 01h checksum", Checksum(130, 254)},
};

constexpr FieldEntry kPage01Unshown[] = {
    {137, 1, "reserved_137", "Reserved", Reserved()},
    {170, 1, "reserved_170", "Reserved", Reserved()},
    {191, 32, "custom_191", "Custom", VendorSpecific()},
};

// The groups do not follow the addresses: advertising holds bytes from 128 to 142 and also 159,
// 160 and 255, with characteristics and lane advertising in between.
constexpr FieldGroup kPage01Groups[] = {
    {"advertising", kPage01Advertising},
    {"characteristics", kPage01Characteristics},
    {"lane_advertising", kPage01LaneAdvertising},
    {"unshown", kPage01Unshown},
};

// ---- Page 02h ----------------------------------------------------------

// Bias thresholds step as the lane monitor does.
std::optional<Reading> ScaledBias(const Context& context, const FieldEntry& field) {
  // The word counts steps of 2 uA, so 0.002 gives mA and the module's multiplier scales that: 5000
  // is 10 mA at a scale of 1 and 20 mA at 2. DecodeCmis sets the scale for pages 02h and 11h; a
  // bias field on another page would need it set there too.
  const double milliamps = context.Word(field.offset) * 0.002 * context.cmisBiasScale;
  const Measurement m = CurrentReading(milliamps);
  return Reading{.text = m.text, .value = m.value, .unit = m.unit};
}

// Four words in the order high alarm, low alarm, high warning, low warning. The rows go through
// ScaledBias instead of a fixed Quantity, so that the module's multiplier reaches its thresholds.
#define TAVREL_BIAS_THRESHOLDS(offset)                                                            \
  {offset, 2, "tx_bias_high_alarm_ma", "Tx bias high alarm threshold", Custom(ScaledBias)},       \
      {offset + 2, 2, "tx_bias_low_alarm_ma", "Tx bias low alarm threshold", Custom(ScaledBias)}, \
      {offset + 4, 2, "tx_bias_high_warning_ma", "Tx bias high warning threshold",                \
       Custom(ScaledBias)},                                                                       \
  {                                                                                               \
    offset + 6, 2, "tx_bias_low_warning_ma", "Tx bias low warning threshold", Custom(ScaledBias)  \
  }

// An aux threshold reads as the monitor it bounds: thresholds 144..151
// bound aux 1 (byte 18), 152..159 aux 2, 160..167 aux 3.
std::optional<Reading> AuxThreshold(const Context& context, const FieldEntry& field) {
  // Each monitor has eight bytes of thresholds but two bytes of reading. Byte 156 gives (156 -
  // 144) / 8 = 1, with the remainder dropped, and 18 + 2 * 1 = 20 is the aux 2 monitor. The
  // dropped remainder is what makes the four thresholds of one monitor share its kind.
  const int monitor = 18 + 2 * ((field.offset - 144) / 8);
  return AuxReading(AuxKindOf(context, monitor), context.Word(field.offset));
}

// key and label must be string literals, because they are joined to the suffixes as adjacent
// literals. The keys have no unit, for the same reason as those of the aux monitors.
#define TAVREL_AUX_THRESHOLDS(offset, key, label)                                                  \
  {offset, 2, key "_high_alarm", label " high alarm threshold", Custom(AuxThreshold)},             \
      {offset + 2, 2, key "_low_alarm", label " low alarm threshold", Custom(AuxThreshold)},       \
      {offset + 4, 2, key "_high_warning", label " high warning threshold", Custom(AuxThreshold)}, \
  {                                                                                                \
    offset + 6, 2, key "_low_warning", label " low warning threshold", Custom(AuxThreshold)        \
  }

constexpr FieldEntry kPage02Thresholds[] = {
    TAVREL_THRESHOLD_FIELDS(128, "temperature", "Module temperature", "_c", Quantity::Temperature),
    TAVREL_THRESHOLD_FIELDS(136, "vcc", "Module voltage", "_v", Quantity::Vcc),
    TAVREL_AUX_THRESHOLDS(144, "aux1", "Aux 1"),
    TAVREL_AUX_THRESHOLDS(152, "aux2", "Aux 2"),
    TAVREL_AUX_THRESHOLDS(160, "aux3", "Aux 3"),
    {168, 8, "custom_thresholds", "Custom monitor thresholds", Hex()},
    TAVREL_THRESHOLD_FIELDS(176, "tx_power", "Tx power", "_mw", Quantity::TxPower),
    TAVREL_BIAS_THRESHOLDS(184),
    TAVREL_THRESHOLD_FIELDS(192, "rx_power", "Rx power", "_mw", Quantity::RxPower),
    {255, 1, "page02_checksum", "Page 02h checksum", Checksum(128, 254)},
};
#undef TAVREL_BIAS_THRESHOLDS
#undef TAVREL_AUX_THRESHOLDS

constexpr FieldEntry kPage02Unshown[] = {
    {200, 55, "reserved_200", "Reserved and custom", Reserved()},
};

constexpr FieldGroup kPage02Groups[] = {
    {"thresholds", kPage02Thresholds},
    {"unshown", kPage02Unshown},
};

// ---- Page 11h ----------------------------------------------------------

std::optional<Reading> LaneBias(const Context& context, const FieldEntry& field) {
  // Lane currents and bias thresholds share one conversion, so a reading can be compared with its
  // limits whatever multiplier the module states.
  return ScaledBias(context, field);
}

// The key carries its unit, as every key of a measured value does.
#define TAVREL_LANES(first, key, unit, label, show)                 \
  {first, 2, key "_ch1_" unit, label " (Lane 1)", show},            \
      {first + 2, 2, key "_ch2_" unit, label " (Lane 2)", show},    \
      {first + 4, 2, key "_ch3_" unit, label " (Lane 3)", show},    \
      {first + 6, 2, key "_ch4_" unit, label " (Lane 4)", show},    \
      {first + 8, 2, key "_ch5_" unit, label " (Lane 5)", show},    \
      {first + 10, 2, key "_ch6_" unit, label " (Lane 6)", show},   \
      {first + 12, 2, key "_ch7_" unit, label " (Lane 7)", show}, { \
    first + 14, 2, key "_ch8_" unit, label " (Lane 8)", show        \
  }

// Each block is eight words long, and lane n lies at first + 2 * (n - 1): the bias of lane 3 is at
// 170 + 4 = 174. The three blocks follow one another from 154 to 201.
constexpr FieldEntry kPage11Monitors[] = {
    TAVREL_LANES(154, "tx_power", "mw", "Transmit avg optical power", Measure(Quantity::TxPower)),
    TAVREL_LANES(170, "bias", "ma", "Laser tx bias current", Custom(LaneBias)),
    TAVREL_LANES(186, "rx_power", "mw", "Rcvr signal avg optical power",
                 Measure(Quantity::RxPower)),
};
#undef TAVREL_LANES

// Code 0 has no entry, so LaneNibbles reports a lane whose nibble is 0 as reserved.
constexpr CodeName kDataPathStates[] = {
    {1, "DPDeactivated"}, {2, "DPInit"},      {3, "DPDeinit"},      {4, "DPActivated"},
    {5, "DPTxTurnOn"},    {6, "DPTxTurnOff"}, {7, "DPInitialized"},
};

constexpr CodeName kConfigStatus[] = {
    {0x0, "ConfigUndefined"},
    {0x1, "ConfigSuccess"},
    {0x2, "ConfigRejected"},
    {0x3, "ConfigRejectedInvalidAppSel"},
    {0x4, "ConfigRejectedInvalidDataPath"},
    {0x5, "ConfigRejectedInvalidSI"},
    {0x6, "ConfigRejectedLanesInUse"},
    {0x7, "ConfigRejectedPartialDataPath"},
    {0xC, "ConfigInProgress"},
};

// Four bytes, one nibble a lane (lane 1 in the low nibble of the first
// byte), each a code of `codes`.
std::string LaneNibbles(const Context& context, int offset, std::span<const CodeName> codes,
                        std::vector<std::string>& names) {
  // The result comes back in two forms: a short line such as 1 DPActivated, 2 DPInit as the return
  // value, and one entry a lane appended to names. The list is not cleared here, so callers pass
  // an empty one.
  std::string text;
  for (int lane = 0; lane < 8; ++lane) {
    // lane counts from 0, two lanes to a byte, and an odd index takes the high nibble. Index 5,
    // which is lane 6, reads the byte at offset + 2 shifted right by 4.
    const unsigned code = (context.Byte(offset + lane / 2) >> (lane % 2 ? 4 : 0)) & 0x0F;
    std::string_view name = NameOf(codes, code);
    if (name.empty()) name = "reserved";
    names.push_back("Lane " + std::to_string(lane + 1) + ": " + std::string(name));
    if (!text.empty()) text += ", ";
    text += std::to_string(lane + 1) + " " + std::string(name);
  }
  return text;
}

std::optional<Reading> DataPathStates(const Context& context, const FieldEntry& field) {
  std::vector<std::string> names;
  // The call also fills names, so it has to finish before names is moved into the Reading; the
  // separate text variable fixes that order.
  std::string text = LaneNibbles(context, field.offset, kDataPathStates, names);
  return Reading{.text = std::move(text), .value = std::move(names)};
}

std::optional<Reading> ConfigStatus(const Context& context, const FieldEntry& field) {
  std::vector<std::string> names;
  // Bytes 202..205 are laid out like the data path states, so only the code table differs.
  std::string text = LaneNibbles(context, field.offset, kConfigStatus, names);
  return Reading{.text = std::move(text), .value = std::move(names)};
}

// Bytes 206..213, one a lane: the application (bits 7..4, 0 for none),
// the data path's first lane (bits 3..1) and explicit control (bit 0).
std::optional<Reading> ActiveDataPaths(const Context& context, const FieldEntry& field) {
  std::vector<std::string> names;
  std::string text;
  for (int lane = 0; lane < 8; ++lane) {
    const std::uint8_t byte = context.Byte(field.offset + lane);
    // 0x19 is application 1, a first lane stored as 4 and shown as 5, and explicit control. Stored
    // lanes count from 0, shown ones from 1.
    const unsigned appSel = byte >> 4;
    std::string lanePart = appSel == 0 ? std::string("unused")
                                       : Formatted("application %u, data path lane %u", appSel,
                                                   ((byte >> 1) & 0x07) + 1);
    // With application 0 the lane is in no data path, so its other bits are not reported.
    if (appSel != 0 && (byte & 0x01)) lanePart += ", explicit control";
    names.push_back("Lane " + std::to_string(lane + 1) + ": " + lanePart);
    // Lanes are parted by semicolons because the text of one lane contains commas itself.
    if (!text.empty()) text += "; ";
    text += std::to_string(lane + 1) + " " + lanePart;
  }
  return Reading{.text = std::move(text), .value = std::move(names)};
}

// Lane flags latch until read: a set bit says the event happened since the
// last read, not that it lasts.
#define TAVREL_LATCHED(offset, key, label) \
  { offset, 1, key, label " (latched)", Bits(kLaneBits) }

// These rows tell how things stand at the time of reading, while kPage11Flags holds the latched
// bits. The addresses interleave: flags take 134..153 and monitors 154..201, between the output
// status at 133 and the configuration status at 202.
constexpr FieldEntry kPage11Status[] = {
    {128, 4, "data_path_states", "Data path states", Custom(DataPathStates)},
    {132, 1, "rx_output_valid", "Rx output status valid", Bits(kLaneBits)},
    {133, 1, "tx_output_valid", "Tx output status valid", Bits(kLaneBits)},
    {202, 4, "config_status", "Configuration command status", Custom(ConfigStatus)},
    {206, 8, "active_data_paths", "Active configuration: applications and data paths",
     Custom(ActiveDataPaths)},
    {214, 21, "active_si_controls", "Active configuration: signal integrity controls", Hex()},
    {235, 1, "data_path_init_pending", "Data path init pending", Bits(kLaneBits)},
    {240, 16, "media_lane_mapping", "Media lane to wavelength and fibre mapping", Hex()},
};

// One byte a condition and one bit a lane: 0x05 in rx_los_flags names lanes 1 and 3. The addresses
// run from 134 to 153 without a gap.
constexpr FieldEntry kPage11Flags[] = {
    TAVREL_LATCHED(134, "dp_state_changed_flags", "Data path state changed"),
    TAVREL_LATCHED(135, "tx_fault_flags", "Tx fault"),
    TAVREL_LATCHED(136, "tx_los_flags", "Tx LOS"),
    TAVREL_LATCHED(137, "tx_cdr_lol_flags", "Tx CDR loss of lock"),
    TAVREL_LATCHED(138, "tx_adaptive_eq_fail_flags", "Tx adaptive input eq fail"),
    TAVREL_LATCHED(139, "tx_power_high_alarm_flags", "Tx power high alarm"),
    TAVREL_LATCHED(140, "tx_power_low_alarm_flags", "Tx power low alarm"),
    TAVREL_LATCHED(141, "tx_power_high_warning_flags", "Tx power high warning"),
    TAVREL_LATCHED(142, "tx_power_low_warning_flags", "Tx power low warning"),
    TAVREL_LATCHED(143, "tx_bias_high_alarm_flags", "Tx bias high alarm"),
    TAVREL_LATCHED(144, "tx_bias_low_alarm_flags", "Tx bias low alarm"),
    TAVREL_LATCHED(145, "tx_bias_high_warning_flags", "Tx bias high warning"),
    TAVREL_LATCHED(146, "tx_bias_low_warning_flags", "Tx bias low warning"),
    TAVREL_LATCHED(147, "rx_los_flags", "Rx LOS"),
    TAVREL_LATCHED(148, "rx_cdr_lol_flags", "Rx CDR loss of lock"),
    TAVREL_LATCHED(149, "rx_power_high_alarm_flags", "Rx power high alarm"),
    TAVREL_LATCHED(150, "rx_power_low_alarm_flags", "Rx power low alarm"),
    TAVREL_LATCHED(151, "rx_power_high_warning_flags", "Rx power high warning"),
    TAVREL_LATCHED(152, "rx_power_low_warning_flags", "Rx power low warning"),
    TAVREL_LATCHED(153, "rx_output_status_changed_flags", "Rx output status changed"),
};

constexpr FieldEntry kPage11Unshown[] = {
    {236, 4, "reserved_236", "Reserved", Reserved()},
};

constexpr FieldGroup kPage11Groups[] = {
    {"status", kPage11Status},
    {"flags", kPage11Flags},
    {"diagnostics", kPage11Monitors},
    {"unshown", kPage11Unshown},
};

// ---- Page 04h (laser capabilities) --------------------------------------

// The grids of a tunable laser, by the code page 12h gives a lane's grid
// (bits 7..4 of its byte); their channels lie at 193.1 THz plus the
// channel number times the spacing.
struct Grid {
  unsigned code;
  double ghz;
  const char* name;
  int rangeOffset;  // of its lowest and highest channel on page 04h
  int supportByte;  // page 04h byte and bit that advertise it; 0: none
  int supportBit;
};
// A supportByte of 0 marks the 300 GHz grid as having no support bit, and ChannelRange then goes
// by the channel numbers. The 33 GHz spacing is kept as 100 / 3: with a rounded 33.3, channel 60
// would come out 2 GHz too low.
constexpr Grid kGrids[] = {
    {0, 3.125, "3.125 GHz", 130, 128, 0},  {1, 6.25, "6.25 GHz", 134, 128, 1},
    {2, 12.5, "12.5 GHz", 138, 128, 2},    {3, 25, "25 GHz", 142, 128, 3},
    {4, 50, "50 GHz", 146, 128, 4},        {5, 100, "100 GHz", 150, 128, 5},
    {6, 100.0 / 3, "33 GHz", 154, 128, 6}, {7, 75, "75 GHz", 158, 128, 7},
    {8, 150, "150 GHz", 162, 129, 6},      {9, 300, "300 GHz", 166, 0, 0},
};
// Channel 0 lies here. Channel 10 on the 100 GHz grid is 193.1 + 10 * 100 / 1000 = 194.1 THz,
// where the division turns GHz into THz.
constexpr double kGridAnchorThz = 193.1;

// Returns a pointer into the static table, or null for codes 10 to 15, which fit the four bits but
// have no row. Callers have to test for null.
const Grid* GridOf(unsigned code) {
  for (const Grid& grid : kGrids) {
    if (grid.code == code) return &grid;
  }
  return nullptr;
}

// The first number picks the byte of the two-byte field, so rows with 1 describe register 129. The
// grid bits must agree with supportByte and supportBit in kGrids.
constexpr BitName kGridsSupported[] = {
    {0, 7, "75 GHz grid supported"},   {0, 6, "33 GHz grid supported"},
    {0, 5, "100 GHz grid supported"},  {0, 4, "50 GHz grid supported"},
    {0, 3, "25 GHz grid supported"},   {0, 2, "12.5 GHz grid supported"},
    {0, 1, "6.25 GHz grid supported"}, {0, 0, "3.125 GHz grid supported"},
    {1, 7, "Fine tuning supported"},   {1, 6, "150 GHz grid supported"},
};

// Reads the register as two's complement: 0xFFEE is -18 and not 65518. Channels below the anchor
// frequency, fine tuning offsets and powers in dBm can all be negative.
std::int16_t SignedWord(const Context& context, int offset) {
  return static_cast<std::int16_t>(context.Word(offset));
}

// Four bytes: the lowest and the highest channel number of one grid; a
// grid the module does not advertise has none.
std::optional<Reading> ChannelRange(const Context& context, const FieldEntry& field) {
  for (const Grid& grid : kGrids) {
    if (grid.rangeOffset != field.offset) continue;
    // The lowest channel comes first, the highest two bytes later. On the 100 GHz grid, -18 and 30
    // read as 191.30000 to 196.10000 THz, and the value becomes -18..30.
    const int low = SignedWord(context, field.offset);
    const int high = SignedWord(context, field.offset + 2);
    // A grid with a support bit counts only if that byte is present and the bit is set; Has is
    // asked first, so Byte is not called for an absent byte. Without a support bit, any limit
    // other than 0 counts as advertised.
    const bool advertised = grid.supportByte == 0
                                ? low != 0 || high != 0
                                : context.Has(grid.supportByte, 1) &&
                                      ((context.Byte(grid.supportByte) >> grid.supportBit) & 1);
    // Leaving the field out keeps numbers of a grid the module does not claim from being shown as
    // usable channels.
    if (!advertised) return std::nullopt;
    char text[96];
    std::snprintf(text, sizeof text, "channels %d to %d (%.5f to %.5f THz)", low, high,
                  kGridAnchorThz + low * grid.ghz / 1000, kGridAnchorThz + high * grid.ghz / 1000);
    return Reading{.text = text, .value = std::to_string(low) + ".." + std::to_string(high)};
  }
  return std::nullopt;
}

// Signed 16-bit steps of `scale` in `unit`.
std::optional<Reading> SignedSteps(const Context& context, const FieldEntry& field, double scale,
                                   const char* format, const char* unit) {
  // The format must take exactly one double. The tables cannot use this function directly because
  // of its extra parameters; the wrappers below fix scale, format and unit to get the signature
  // Custom is given elsewhere.
  const double value = SignedWord(context, field.offset) * scale;
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  return Reading{.text = text, .value = value, .unit = unit};
}

std::optional<Reading> FineTuningGhz(const Context& context, const FieldEntry& field) {
  // -6000 reads as -6.000 GHz. The limits on page 04h and the lane offsets on page 12h both use
  // this, so they can be compared directly.
  return SignedSteps(context, field, 0.001, "%.3f GHz", "GHz");
}

std::optional<Reading> PowerDbm(const Context& context, const FieldEntry& field) {
  // -1050 reads as -10.50 dBm. It serves the power limits on page 04h and the target power of each
  // lane on page 12h.
  return SignedSteps(context, field, 0.01, "%.2f dBm", "dBm");
}

// offset must equal a rangeOffset in kGrids, by which ChannelRange finds the grid; with any other
// number the field yields nothing.
#define TAVREL_CHANNEL_RANGE(offset, key, label) \
  { offset, 4, "channels_" key, "Channel range (" label " grid)", Custom(ChannelRange) }

// The ten channel ranges fill bytes 130..169 in the order of kGrids. The fine tuning limits go
// through FineTuningGhz because the low one may lie below zero.
constexpr FieldEntry kPage04Capabilities[] = {
    {128, 2, "grids_supported", "Grid spacings supported", Bits(kGridsSupported)},
    TAVREL_CHANNEL_RANGE(130, "3g125", "3.125 GHz"),
    TAVREL_CHANNEL_RANGE(134, "6g25", "6.25 GHz"),
    TAVREL_CHANNEL_RANGE(138, "12g5", "12.5 GHz"),
    TAVREL_CHANNEL_RANGE(142, "25g", "25 GHz"),
    TAVREL_CHANNEL_RANGE(146, "50g", "50 GHz"),
    TAVREL_CHANNEL_RANGE(150, "100g", "100 GHz"),
    TAVREL_CHANNEL_RANGE(154, "33g", "33 GHz"),
    TAVREL_CHANNEL_RANGE(158, "75g", "75 GHz"),
    TAVREL_CHANNEL_RANGE(162, "150g", "150 GHz"),
    TAVREL_CHANNEL_RANGE(166, "300g", "300 GHz"),
    {190, 2, "fine_tuning_resolution_ghz", "Fine tuning resolution", Number(0.001, "GHz")},
    {192, 2, "fine_tuning_low_ghz", "Fine tuning low offset", Custom(FineTuningGhz)},
    {194, 2, "fine_tuning_high_ghz", "Fine tuning high offset", Custom(FineTuningGhz)},
    {196, 1, "power_programming", "Programmable output power supported", Hex()},
    {198, 2, "output_power_min_dbm", "Programmable output power minimum", Custom(PowerDbm)},
    {200, 2, "output_power_max_dbm", "Programmable output power maximum", Custom(PowerDbm)},
    {255, 1, "page04_checksum", "Page 04h checksum", Checksum(128, 254)},
};
#undef TAVREL_CHANNEL_RANGE

constexpr FieldEntry kPage04Unshown[] = {
    {170, 20, "reserved_170", "Reserved", Reserved()},
    {197, 1, "reserved_197", "Reserved", Reserved()},
    {202, 53, "reserved_202", "Reserved", Reserved()},
};

constexpr FieldGroup kPage04Groups[] = {
    {"laser_capabilities", kPage04Capabilities},
    {"unshown", kPage04Unshown},
};

// ---- Page 12h (tunable laser control and status) --------------------------

// Byte 128 + lane: the lane's grid (bits 7..4) and fine tuning (bit 0).
std::optional<Reading> LaneGrid(const Context& context, const FieldEntry& field) {
  const std::uint8_t byte = context.Byte(field.offset);
  // 0x51 has code 5, the 100 GHz grid, and bit 0 set for fine tuning. A code without a grid gives
  // null and is named reserved below; the value keeps the byte either way.
  const Grid* grid = GridOf(byte >> 4);
  std::string text = HexByte(byte) + " (" + (grid ? grid->name : "reserved grid") +
                     (byte & 0x01 ? ", fine tuning on" : "") + ")";
  return Reading{.text = std::move(text), .value = std::int64_t{byte}};
}

// Bytes 136 + 2 * lane: the channel number, and the frequency it names on
// the lane's grid.
std::optional<Reading> LaneChannel(const Context& context, const FieldEntry& field) {
  // lane counts from 0 here, while keys and labels count from 1. Offset 140 gives (140 - 136) / 2
  // = 2, the third lane, whose grid byte is 130.
  const int lane = (field.offset - 136) / 2;
  const int channel = SignedWord(context, field.offset);
  std::string text = std::to_string(channel);
  // A channel number names a frequency only together with its grid. If the grid byte is absent or
  // its code has no row, the bare number is shown.
  if (context.Has(128 + lane, 1)) {
    if (const Grid* grid = GridOf(context.Byte(128 + lane) >> 4)) {
      char thz[64];
      std::snprintf(thz, sizeof thz, " (%.5f THz on the %s grid)",
                    kGridAnchorThz + channel * grid->ghz / 1000, grid->name);
      text += thz;
    }
  }
  return Reading{.text = std::move(text), .value = std::int64_t{channel}};
}

// Bytes 168 + 4 * lane: the laser's frequency now, in MHz.
std::optional<Reading> LaneFrequency(const Context& context, const FieldEntry& field) {
  // The first word is the high half: 0x0B82 and 0x78E0 make 193100000 MHz, which is 193.1 THz. The
  // cast makes the shift work on 32 unsigned bits.
  const std::uint32_t mhz = (static_cast<std::uint32_t>(context.Word(field.offset)) << 16) |
                            context.Word(field.offset + 2);
  const double thz = mhz / 1e6;
  char text[32];
  std::snprintf(text, sizeof text, "%.6f THz", thz);
  return Reading{.text = text, .value = thz, .unit = "THz"};
}

// Wavelength unlocked appears here and in kTuningFlags: this bit tells how the laser stands now,
// the other one is latched and tells that it happened.
constexpr BitName kTuningStatus[] = {
    {0, 1, "Tuning in progress"},
    {0, 0, "Wavelength unlocked"},
};

constexpr BitName kTuningFlags[] = {
    {0, 5, "Target output power out of range"},
    {0, 4, "Fine tuning out of range"},
    {0, 3, "Tuning not accepted"},
    {0, 2, "Invalid channel number"},
    {0, 1, "Wavelength unlocked"},
    {0, 0, "Tuning complete"},
};

// Gathers one lane's rows from seven blocks with strides of their own: one byte from 128, 222 and
// 231, two bytes from 136, 152 and 200, four bytes from 168. Lane 3 gets 130, 140, 156, 176, 204,
// 224 and 233 in the order of the rows.
#define TAVREL_TUNING_LANE(n)                                                                      \
  {128 + (n)-1, 1, "grid_spacing_ch" #n, "Grid spacing (Lane " #n ")", Custom(LaneGrid)},          \
      {136 + 2 * ((n)-1), 2, "channel_ch" #n, "Channel number (Lane " #n ")",                      \
       Custom(LaneChannel)},                                                                       \
      {152 + 2 * ((n)-1), 2, "fine_tuning_ch" #n "_ghz", "Fine tuning offset (Lane " #n ")",       \
       Custom(FineTuningGhz)},                                                                     \
      {168 + 4 * ((n)-1), 4, "laser_frequency_ch" #n "_thz", "Laser frequency (Lane " #n ")",      \
       Custom(LaneFrequency)},                                                                     \
      {200 + 2 * ((n)-1), 2, "target_power_ch" #n "_dbm", "Target output power (Lane " #n ")",     \
       Custom(PowerDbm)},                                                                          \
      {222 + (n)-1, 1, "tuning_status_ch" #n, "Tuning status (Lane " #n ")", Bits(kTuningStatus)}, \
  {                                                                                                \
    231 + (n)-1, 1, "tuning_flags_ch" #n, "Tuning flags (Lane " #n ", latched)",                   \
        Bits(kTuningFlags)                                                                         \
  }

// Rows are ordered by lane and not by address, so the fields of one laser stand together. The
// summary at 230 lies between the status bytes and the flag bytes and needs TAVREL_LATCHED, which
// is therefore undefined only after this table.
constexpr FieldEntry kPage12Tuning[] = {
    TAVREL_TUNING_LANE(1),
    TAVREL_TUNING_LANE(2),
    TAVREL_TUNING_LANE(3),
    TAVREL_TUNING_LANE(4),
    TAVREL_TUNING_LANE(5),
    TAVREL_TUNING_LANE(6),
    TAVREL_TUNING_LANE(7),
    TAVREL_TUNING_LANE(8),
    TAVREL_LATCHED(230, "tuning_flag_summary", "Tuning flag summary"),
};
#undef TAVREL_TUNING_LANE
#undef TAVREL_LATCHED

constexpr FieldEntry kPage12Unshown[] = {
    {216, 6, "reserved_216", "Reserved", Reserved()},
    {239, 8, "tuning_masks", "Tuning flag masks", Reserved()},
    {247, 9, "reserved_247", "Reserved", Reserved()},
};

constexpr FieldGroup kPage12Groups[] = {
    {"tuning", kPage12Tuning},
    {"unshown", kPage12Unshown},
};

}  // namespace

// This and the accessors below give out the field tables without any module data. The spans view
// static arrays, so they can be kept for the life of the program.
std::span<const FieldGroup> CmisLowerGroups() {
  return kLowerGroups;
}
std::span<const FieldGroup> CmisPage00Groups() {
  return kPage00Groups;
}
std::span<const FieldGroup> CmisPage01Groups() {
  return kPage01Groups;
}
std::span<const FieldGroup> CmisPage02Groups() {
  return kPage02Groups;
}
std::span<const FieldGroup> CmisPage11Groups() {
  return kPage11Groups;
}
std::span<const FieldGroup> CmisPage04Groups() {
  return kPage04Groups;
}
std::span<const FieldGroup> CmisPage12Groups() {
  return kPage12Groups;
}

}  // namespace fields

std::vector<DecodedField> DecodeCmis(const CmisPages& pages) {
  // Fields are appended page by page to this one list. What a page needs from another is worked
  // out first and handed over in its context, so the order of the calls below affects only the
  // order of the output.
  std::vector<DecodedField> out;
  // Page 01h says what one step of a bias register is worth; without it the
  // step is the standard's 2 uA.
  int biasScale = 1;
  // The span of an upper page begins at byte 128, so byte 160 is index 32. The size test keeps the
  // scale at 1 for a missing or short page; code 2 in bits 4..3 makes it 4.
  constexpr std::size_t kScaleByte = fields::kLaneMonitorSupportOffset - 128;
  if (pages.page01.size() > kScaleByte) biasScale = 1 << ((pages.page01[kScaleByte] >> 3) & 0x03);
  // Page 01h also says what the aux monitors measure.
  std::optional<std::uint8_t> auxTypes;
  // Index 17. An absent byte leaves auxTypes empty, which differs from a byte of 0: 0 says aux 1
  // is custom and aux 2 and 3 are laser temperatures, while empty leaves all three as raw
  // registers.
  constexpr std::size_t kAuxTypesByte = 145 - 128;
  if (pages.page01.size() > kAuxTypesByte) auxTypes = pages.page01[kAuxTypesByte];
  using fields::DecodeGroups;
  DecodeGroups({.bytes = pages.lower, .cmisAuxTypes = auxTypes}, fields::kLowerGroups, out);
  DecodeGroups({.bytes = pages.page00, .base = 128, .page = 0}, fields::kPage00Groups, out);
  // The lower page goes along because applications 9 to 15 depend on its list and its media type;
  // without it MoreApplication drops them.
  DecodeGroups({.bytes = pages.page01, .base = 128, .page = 1, .cmisLower = pages.lower},
               fields::kPage01Groups, out);
  // Thresholds need both values: the scale for the bias limits and the kinds for the aux limits,
  // so that each reads in the unit of the monitor it bounds.
  DecodeGroups({.bytes = pages.page02,
                .base = 128,
                .page = 2,
                .cmisBiasScale = biasScale,
                .cmisAuxTypes = auxTypes},
               fields::kPage02Groups, out);
  DecodeGroups({.bytes = pages.page04, .base = 128, .page = 4}, fields::kPage04Groups, out);
  // The scale must be the one given to page 02h, or lane currents and their limits would no longer
  // match. No aux kinds are passed, as the page has no aux fields.
  DecodeGroups({.bytes = pages.page11, .base = 128, .page = 0x11, .cmisBiasScale = biasScale},
               fields::kPage11Groups, out);
  DecodeGroups({.bytes = pages.page12, .base = 128, .page = 0x12}, fields::kPage12Groups, out);
  return out;
}

std::span<const std::uint8_t>* CmisPageSlot(CmisPages& pages, int page) {
  // The pointer leads into pages itself, so it is valid only while that object lives, and writing
  // through it sets what DecodeCmis will read. A new upper page needs a case here and a
  // DecodeGroups call there.
  switch (page) {
    case 0x00:
      return &pages.page00;
    case 0x01:
      return &pages.page01;
    case 0x02:
      return &pages.page02;
    case 0x04:
      return &pages.page04;
    case 0x11:
      return &pages.page11;
    case 0x12:
      return &pages.page12;
    default:
      // Null means that no table decodes this page, so the caller has to test for it. The lower
      // page has no page number and cannot be reached here.
      return nullptr;
  }
}

}  // namespace tavrel
