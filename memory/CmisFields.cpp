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

std::string Formatted(const char* format, unsigned a, unsigned b) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// ---- Lower page ----------------------------------------------------------

// Byte 1: major revision in the high nibble, minor in the low one.
std::optional<Reading> CmisRevision(const Context& context, const FieldEntry& field) {
  const std::uint8_t byte = context.Byte(field.offset);
  return Reading{.text = HexByte(byte) + Formatted(" (CMIS %u.%u)", byte >> 4, byte & 0x0F),
                 .value = std::int64_t{byte}};
}

// Byte 2 bit 7: a flat memory has upper page 00h only; bit 6: stepped
// configuration only.
std::optional<Reading> MemoryModel(const Context& context, const FieldEntry& field) {
  const std::uint8_t byte = context.Byte(field.offset);
  std::vector<std::string> names;
  names.emplace_back(byte & 0x80 ? "Flat memory (upper page 00h only)"
                                 : "Paged memory (banks and pages)");
  if (byte & 0x40) names.emplace_back("Stepped configuration only");
  // Bits 3..2: the fastest two-wire clock the module takes.
  static constexpr const char* kSpeeds[] = {"Management interface up to 400 kHz",
                                            "Management interface up to 1 MHz"};
  const unsigned speed = (byte >> 2) & 0x03;
  names.emplace_back(speed < 2 ? kSpeeds[speed]
                               : "Management interface speed code " + std::to_string(speed));
  return Reading{.text = HexByte(byte), .value = std::move(names)};
}

constexpr CodeName kModuleStates[] = {
    {1, "ModuleLowPwr"}, {2, "ModulePwrUp"}, {3, "ModuleReady"},
    {4, "ModulePwrDn"},  {5, "ModuleFault"},
};

// Byte 3: the module state in bits 3..1, the interrupt line in bit 0.
std::optional<Reading> ModuleState(const Context& context, const FieldEntry& field) {
  const std::uint8_t byte = context.Byte(field.offset);
  std::string_view state = NameOf(kModuleStates, (byte >> 1) & 0x07);
  if (state.empty()) state = "reserved";
  std::vector<std::string> names{std::string(state)};
  names.emplace_back(byte & 0x01 ? "Interrupt not asserted" : "Interrupt asserted");
  return Reading{.text = HexByte(byte) + " (" + std::string(state) + ")",
                 .value = std::move(names)};
}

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
  const std::string text =
      Formatted("%u.%u", context.Byte(field.offset), context.Byte(field.offset + 1));
  return Reading{.text = text, .value = text};
}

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
    {0x40, "50GBASE-ER (Clause 139)"},
    {0x41, "200GBASE-ER4 (Clause 122)"},
    {0x42, "400GBASE-ER8 (Clause 122)"},
    {0x43, "400GBASE-LR4-6 (Clause 151)"},
};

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
constexpr std::uint8_t kEndOfApplications = 0xFF;
constexpr int kFirstDescriptor = 86;
constexpr int kDescriptorBytes = 4;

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
    default:
      return {};
  }
}

// A code outside the tables: SFF-8024 keeps 0xC0..0xFE for custom codes.
std::string InterfaceName(std::span<const CodeName> codes, std::uint8_t code) {
  const std::string_view name = NameOf(codes, code);
  if (!name.empty()) return std::string(name);
  if (code >= 0xC0 && code < 0xFF) return "custom";
  return "not in SFF-8024's table";
}

// One application descriptor: host interface, media interface, lane counts
// and host lane assignment options. The list ends at the first host
// interface 0xFF; the descriptors after it hold nothing.
std::optional<Reading> Application(const Context& context, const FieldEntry& field) {
  for (int offset = kFirstDescriptor; offset <= field.offset; offset += kDescriptorBytes) {
    if (context.Byte(offset) == kEndOfApplications) return std::nullopt;
  }
  const std::uint8_t host = context.Byte(field.offset);
  const std::uint8_t media = context.Byte(field.offset + 1);
  const std::uint8_t lanes = context.Byte(field.offset + 2);
  const std::uint8_t options = context.Byte(field.offset + 3);
  const std::span<const CodeName> mediaCodes = context.Has(kMediaTypeOffset, 1)
                                                   ? MediaInterfaces(context.Byte(kMediaTypeOffset))
                                                   : std::span<const CodeName>{};
  std::vector<std::string> names{
      "Host interface: " + HexByte(host) + " (" + InterfaceName(kHostInterfaces, host) + ")",
      "Media interface: " + HexByte(media) + " (" + InterfaceName(mediaCodes, media) + ")",
      Formatted("Host lanes: %u, media lanes: %u", lanes >> 4, lanes & 0x0F),
      "Host lane assignment options: " + HexByte(options)};
  std::string text = InterfaceName(kHostInterfaces, host) + " / " +
                     InterfaceName(mediaCodes, media) +
                     Formatted(" (%u host lanes, %u media lanes)", lanes >> 4, lanes & 0x0F);
  return Reading{.text = std::move(text), .value = std::move(names)};
}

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

constexpr FieldEntry kLowerMonitors[] = {
    {14, 2, "temperature_c", "Module temperature", Measure(Quantity::Temperature)},
    {16, 2, "vcc_v", "Module voltage", Measure(Quantity::Vcc)},
    {18, 2, "aux1_monitor", "Aux 1 monitor", Hex()},
    {20, 2, "aux2_monitor", "Aux 2 monitor", Hex()},
    {22, 2, "aux3_monitor", "Aux 3 monitor", Hex()},
    {24, 2, "custom_monitor", "Custom monitor", Hex()},
};

constexpr FieldEntry kLowerControls[] = {
    {26, 1, "module_global_controls", "Module global controls", Bits(kModuleGlobalControls)},
    {126, 1, "bank_select", "Bank select", Hex()},
    {127, 1, "page_select", "Page select", Hex()},
};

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

constexpr FieldEntry kLowerUnshown[] = {
    {4, 4, "lane_flags_summary", "Lane flags summary", Reserved()},
    {10, 3, "aux_flags", "Aux and custom monitor flags", Reserved()},
    {13, 1, "custom_flags", "Custom flags", VendorSpecific()},
    {27, 12, "module_masks", "Module masks and CDB status", Reserved()},
    {41, 23, "reserved_41", "Reserved", Reserved()},
    {64, 21, "custom_64", "Custom", VendorSpecific()},
    {118, 8, "password", "Password change and entry", VendorSpecific()},
};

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
  const int powerClass = (byte >> 5) + 1;
  return Reading{.text = HexByte(byte) + " (Power class " + std::to_string(powerClass) + ")",
                 .value = std::int64_t{powerClass}};
}

// Byte 202: a base length in bits 5..0 times 0.1, 1, 10 or 100 m (bits 7..6).
std::optional<Reading> CableLength(const Context& context, const FieldEntry& field) {
  static constexpr double kMultipliers[] = {0.1, 1, 10, 100};
  const std::uint8_t byte = context.Byte(field.offset);
  const double metres = (byte & 0x3F) * kMultipliers[byte >> 6];
  char text[32];
  std::snprintf(text, sizeof text, "%g m", metres);
  return Reading{.text = text, .value = metres, .unit = "m"};
}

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

constexpr int kLaneMonitorSupportOffset = 160;

// Byte 160: the lane monitors, and what one step of the bias register is
// worth (2 uA times 1, 2 or 4).
std::optional<Reading> SupportedLaneMonitors(const Context& context, const FieldEntry& field) {
  const std::uint8_t byte = context.Byte(field.offset);
  std::vector<std::string> names;
  names.push_back("Tx bias current multiplier " + std::to_string(1 << ((byte >> 3) & 0x03)));
  if (byte & 0x04) names.emplace_back("Rx input power monitor supported");
  if (byte & 0x02) names.emplace_back("Tx output power monitor supported");
  if (byte & 0x01) names.emplace_back("Tx bias monitor supported");
  return Reading{.text = HexByte(byte), .value = std::move(names)};
}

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
    {143, 16, "characteristics", "Durations, characteristics and supported controls", Reserved()},
    {161, 94, "lane_advertising", "Signal integrity and lane assignment advertising", Reserved()},
};

constexpr FieldGroup kPage01Groups[] = {
    {"advertising", kPage01Advertising},
    {"unshown", kPage01Unshown},
};

// ---- Page 02h ----------------------------------------------------------

// Bias thresholds step as the lane monitor does.
std::optional<Reading> ScaledBias(const Context& context, const FieldEntry& field) {
  const double milliamps = context.Word(field.offset) * 0.002 * context.cmisBiasScale;
  const Measurement m = CurrentReading(milliamps);
  return Reading{.text = m.text, .value = m.value, .unit = m.unit};
}

#define TAVREL_BIAS_THRESHOLDS(offset)                                                            \
  {offset, 2, "tx_bias_high_alarm_ma", "Tx bias high alarm threshold", Custom(ScaledBias)},       \
      {offset + 2, 2, "tx_bias_low_alarm_ma", "Tx bias low alarm threshold", Custom(ScaledBias)}, \
      {offset + 4, 2, "tx_bias_high_warning_ma", "Tx bias high warning threshold",                \
       Custom(ScaledBias)},                                                                       \
  {                                                                                               \
    offset + 6, 2, "tx_bias_low_warning_ma", "Tx bias low warning threshold", Custom(ScaledBias)  \
  }

constexpr FieldEntry kPage02Thresholds[] = {
    TAVREL_THRESHOLD_FIELDS(128, "temperature", "Module temperature", "_c", Quantity::Temperature),
    TAVREL_THRESHOLD_FIELDS(136, "vcc", "Module voltage", "_v", Quantity::Vcc),
    {144, 8, "aux1_thresholds", "Aux 1 monitor thresholds", Hex()},
    {152, 8, "aux2_thresholds", "Aux 2 monitor thresholds", Hex()},
    {160, 8, "aux3_thresholds", "Aux 3 monitor thresholds", Hex()},
    {168, 8, "custom_thresholds", "Custom monitor thresholds", Hex()},
    TAVREL_THRESHOLD_FIELDS(176, "tx_power", "Tx power", "_mw", Quantity::TxPower),
    TAVREL_BIAS_THRESHOLDS(184),
    TAVREL_THRESHOLD_FIELDS(192, "rx_power", "Rx power", "_mw", Quantity::RxPower),
    {255, 1, "page02_checksum", "Page 02h checksum", Checksum(128, 254)},
};
#undef TAVREL_BIAS_THRESHOLDS

constexpr FieldEntry kPage02Unshown[] = {
    {200, 55, "reserved_200", "Reserved and custom", Reserved()},
};

constexpr FieldGroup kPage02Groups[] = {
    {"thresholds", kPage02Thresholds},
    {"unshown", kPage02Unshown},
};

// ---- Page 11h ----------------------------------------------------------

std::optional<Reading> LaneBias(const Context& context, const FieldEntry& field) {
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

constexpr FieldEntry kPage11Monitors[] = {
    TAVREL_LANES(154, "tx_power", "mw", "Transmit avg optical power", Measure(Quantity::TxPower)),
    TAVREL_LANES(170, "bias", "ma", "Laser tx bias current", Custom(LaneBias)),
    TAVREL_LANES(186, "rx_power", "mw", "Rcvr signal avg optical power",
                 Measure(Quantity::RxPower)),
};
#undef TAVREL_LANES

constexpr FieldEntry kPage11Unshown[] = {
    {128, 26, "lane_states_flags", "Data path states and lane flags", Reserved()},
    {202, 54, "lane_configuration", "Lane configuration status", Reserved()},
};

constexpr FieldGroup kPage11Groups[] = {
    {"diagnostics", kPage11Monitors},
    {"unshown", kPage11Unshown},
};

}  // namespace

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

}  // namespace fields

std::vector<DecodedField> DecodeCmis(const CmisPages& pages) {
  std::vector<DecodedField> out;
  // Page 01h says what one step of a bias register is worth; without it the
  // step is the standard's 2 uA.
  int biasScale = 1;
  constexpr std::size_t kScaleByte = fields::kLaneMonitorSupportOffset - 128;
  if (pages.page01.size() > kScaleByte) biasScale = 1 << ((pages.page01[kScaleByte] >> 3) & 0x03);
  using fields::DecodeGroups;
  DecodeGroups({.bytes = pages.lower}, fields::kLowerGroups, out);
  DecodeGroups({.bytes = pages.page00, .base = 128, .page = 0}, fields::kPage00Groups, out);
  DecodeGroups({.bytes = pages.page01, .base = 128, .page = 1}, fields::kPage01Groups, out);
  DecodeGroups({.bytes = pages.page02, .base = 128, .page = 2, .cmisBiasScale = biasScale},
               fields::kPage02Groups, out);
  DecodeGroups({.bytes = pages.page11, .base = 128, .page = 0x11, .cmisBiasScale = biasScale},
               fields::kPage11Groups, out);
  return out;
}

}  // namespace tavrel
