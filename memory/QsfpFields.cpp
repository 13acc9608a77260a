// SFF-8636: the QSFP lower page, upper page 00h (identity) and upper page 03h
// (thresholds).

#include <cstdio>

#include "memory/FieldDecode.h"
#include "memory/FieldTable.h"

namespace tavrel {
namespace fields {
namespace {

// ---- Lower page ------------------------------------------------------------

constexpr CodeName kRevisionCompliance[] = {
    {0x00, "revision not specified"},
    {0x01, "SFF-8436 Rev 4.8 or earlier"},
    {0x02, "SFF-8436 Rev 4.8 or earlier, with bytes 186-189 as in SFF-8636"},
    {0x03, "SFF-8636 Rev 1.3 or earlier"},
    {0x04, "SFF-8636 Rev 1.4"},
    {0x05, "SFF-8636 Rev 1.5"},
    {0x06, "SFF-8636 Rev 2.0"},
    {0x07, "SFF-8636 Rev 2.5, 2.6 and 2.7"},
    {0x08, "SFF-8636 Rev 2.8, 2.9 and 2.10"},
};

// A name states what a set bit means. IntL is active low, which is why bit 1 set reads as "not
// asserted".
constexpr BitName kStatus[] = {
    {0, 2, "Flat memory (no upper pages)"},
    {0, 1, "IntL not asserted"},
    {0, 0, "Data not ready"},
};

// Serves both the flags in byte 3 and their masks in byte 100, so a change here alters both
// fields. In the mask a set bit means that the named flag is masked, not that the signal is lost.
constexpr BitName kLossOfSignal[] = {
    {0, 7, "Tx4 LOS"}, {0, 6, "Tx3 LOS"}, {0, 5, "Tx2 LOS"}, {0, 4, "Tx1 LOS"},
    {0, 3, "Rx4 LOS"}, {0, 2, "Rx3 LOS"}, {0, 1, "Rx2 LOS"}, {0, 0, "Rx1 LOS"},
};

// Shared by byte 4 and its mask, byte 101. The upper half holds equalizer faults and the lower
// half transmitter faults, channel 4 first in each: 0x11 names the two faults of Tx1.
constexpr BitName kTxFault[] = {
    {0, 7, "Tx4 adaptive EQ fault"},
    {0, 6, "Tx3 adaptive EQ fault"},
    {0, 5, "Tx2 adaptive EQ fault"},
    {0, 4, "Tx1 adaptive EQ fault"},
    {0, 3, "Tx4 fault"},
    {0, 2, "Tx3 fault"},
    {0, 1, "Tx2 fault"},
    {0, 0, "Tx1 fault"},
};

// Shared by byte 5 and its mask, byte 102.
constexpr BitName kLossOfLock[] = {
    {0, 7, "Tx4 CDR LOL"}, {0, 6, "Tx3 CDR LOL"}, {0, 5, "Tx2 CDR LOL"}, {0, 4, "Tx1 CDR LOL"},
    {0, 3, "Rx4 CDR LOL"}, {0, 2, "Rx3 CDR LOL"}, {0, 1, "Rx2 CDR LOL"}, {0, 0, "Rx1 CDR LOL"},
};

// Bit 0 is no temperature flag but shares byte 6 with them, so it shows under the same field. Bits
// 3..1 have no name here. Mask byte 103 uses the table too.
constexpr BitName kTemperatureFlags[] = {
    {0, 7, "Module temperature high alarm"},   {0, 6, "Module temperature low alarm"},
    {0, 5, "Module temperature high warning"}, {0, 4, "Module temperature low warning"},
    {0, 0, "Initialization complete"},
};

constexpr BitName kVoltageFlags[] = {
    {0, 7, "Module voltage high alarm"},
    {0, 6, "Module voltage low alarm"},
    {0, 5, "Module voltage high warning"},
    {0, 4, "Module voltage low warning"},
};

// Two channels a byte, four flags a channel.
#define TAVREL_CHANNEL_FLAGS(byte, first, second, what)                                    \
  {byte, 7, first " " what " high alarm"}, {byte, 6, first " " what " low alarm"},         \
      {byte, 5, first " " what " high warning"}, {byte, 4, first " " what " low warning"}, \
      {byte, 3, second " " what " high alarm"}, {byte, 2, second " " what " low alarm"},   \
      {byte, 1, second " " what " high warning"}, {                                        \
    byte, 0, second " " what " low warning"                                                \
  }

// The byte index counts from the start of the field, module byte 9. Channels rise while bits fall:
// "Rx3 power low warning" is index 1, bit 4, which is bit 4 of module byte 10.
constexpr BitName kRxPowerFlags[] = {
    TAVREL_CHANNEL_FLAGS(0, "Rx1", "Rx2", "power"),
    TAVREL_CHANNEL_FLAGS(1, "Rx3", "Rx4", "power"),
};
// Read at bytes 11..12 for the flags and again at page 03h bytes 244..245 for their masks. The
// names must therefore fit both uses.
constexpr BitName kTxBiasFlags[] = {
    TAVREL_CHANNEL_FLAGS(0, "Tx1", "Tx2", "bias"),
    TAVREL_CHANNEL_FLAGS(1, "Tx3", "Tx4", "bias"),
};
// Has the same two uses as the bias table: flags at bytes 13..14, masks at page 03h bytes
// 246..247.
constexpr BitName kTxPowerFlags[] = {
    TAVREL_CHANNEL_FLAGS(0, "Tx1", "Tx2", "power"),
    TAVREL_CHANNEL_FLAGS(1, "Tx3", "Tx4", "power"),
};
#undef TAVREL_CHANNEL_FLAGS

// Channel n sits at bit n - 1, so 0x05 names Tx3 and Tx1.
constexpr BitName kTxDisable[] = {
    {0, 3, "Tx4 disabled"},
    {0, 2, "Tx3 disabled"},
    {0, 1, "Tx2 disabled"},
    {0, 0, "Tx1 disabled"},
};

// Bits 1 and 0 have to be read together: the low power setting takes effect when the override is
// set, and otherwise the LPMode pin decides. So 0x03 forces low power, while 0x02 by itself does
// not.
constexpr BitName kPowerControl[] = {
    {0, 3, "High power class 8 enabled"},
    {0, 2, "High power class 5-7 enabled"},
    {0, 1, "Power set to low power mode"},
    {0, 0, "Power override"},
};

// Here a set bit is the working state, unlike the flag tables above, where it reports a fault:
// 0xF0 means that the Tx CDRs are on and the Rx CDRs are bypassed.
constexpr BitName kCdrControl[] = {
    {0, 7, "Tx4 CDR on"}, {0, 6, "Tx3 CDR on"}, {0, 5, "Tx2 CDR on"}, {0, 4, "Tx1 CDR on"},
    {0, 3, "Rx4 CDR on"}, {0, 2, "Rx3 CDR on"}, {0, 1, "Rx2 CDR on"}, {0, 0, "Rx1 CDR on"},
};

// A row gives the first module byte, the width in bytes, the key, the label and the decoder. Keys
// are looked up by text elsewhere, as SummarizeIdentity does for page 00h, so renaming one
// compiles but leaves its reader without a value.
constexpr FieldEntry kLowerStatus[] = {
    {0, 1, "identifier", "Identifier", Code(kIdentifierCodes)},
    {1, 1, "revision_compliance", "Revision compliance", Code(kRevisionCompliance)},
    {2, 1, "status", "Status", Bits(kStatus)},
};

// The two-byte rows pack four channels, two to a byte. Byte 8 is left out here because it is
// listed as reserved in kLowerUnshown.
constexpr FieldEntry kLowerFlags[] = {
    {3, 1, "los_flags", "Loss of signal", Bits(kLossOfSignal)},
    {4, 1, "tx_fault_flags", "Tx fault", Bits(kTxFault)},
    {5, 1, "cdr_lol_flags", "CDR loss of lock", Bits(kLossOfLock)},
    {6, 1, "temperature_flags", "Module temperature flags", Bits(kTemperatureFlags)},
    {7, 1, "vcc_flags", "Module voltage flags", Bits(kVoltageFlags)},
    {9, 2, "rx_power_flags", "Rx power flags", Bits(kRxPowerFlags)},
    {11, 2, "tx_bias_flags", "Tx bias flags", Bits(kTxBiasFlags)},
    {13, 2, "tx_power_flags", "Tx power flags", Bits(kTxPowerFlags)},
};

// Receive power is OMA or average power as page 00h byte 220 says; the
// label tells which when that page came along.
constexpr int kFirstRxPowerOffset = 34;
// A module address, not an index into the page 00h block; DecodeQsfp subtracts 128 before using
// it.
constexpr int kDiagnosticTypeOffset = 220;
// Bit 3, the same bit that kQsfpDiagnosticType names as average power; the two have to stay in
// step.
constexpr std::uint8_t kAveragePowerBit = 0x08;

// Takes number, unit and dBm from the standard conversion and changes nothing but the label. The
// flag has three states: average power, OMA, or empty when page 00h did not reach byte 220, in
// which case the neutral label of the table row stands.
std::optional<Reading> ReceivedPower(const Context& context, const FieldEntry& field) {
  Measurement m = StandardMeasure(context, Quantity::RxPower, context.Word(field.offset));
  // Designated initializers have to follow the order in which the struct declares its members, so
  // these cannot be reordered freely.
  Reading reading{
      .text = std::move(m.text), .value = m.value, .unit = std::move(m.unit), .dbm = m.dbm};
  if (context.qsfpAveragePower) {
    // The channel comes from the address: byte 38 gives (38 - 34) / 2 + 1 = 3.
    reading.label =
        (*context.qsfpAveragePower ? "Rcvr signal avg optical power" : "Rcvr signal OMA") +
        std::string(" (Channel ") + std::to_string((field.offset - kFirstRxPowerOffset) / 2 + 1) +
        ")";
  }
  return reading;
}

// The receive power rows need ReceivedPower because their label depends on page 00h. They must
// stay two bytes apart from byte 34 on, or the channel number worked out from the offset goes
// wrong.
constexpr FieldEntry kLowerMonitors[] = {
    {22, 2, "temperature_c", "Module temperature", Measure(Quantity::Temperature)},
    {26, 2, "vcc_v", "Module voltage", Measure(Quantity::Vcc)},
    {34, 2, "rx_power_ch1_mw", "Rcvr signal power (Channel 1)", Custom(ReceivedPower)},
    {36, 2, "rx_power_ch2_mw", "Rcvr signal power (Channel 2)", Custom(ReceivedPower)},
    {38, 2, "rx_power_ch3_mw", "Rcvr signal power (Channel 3)", Custom(ReceivedPower)},
    {40, 2, "rx_power_ch4_mw", "Rcvr signal power (Channel 4)", Custom(ReceivedPower)},
    {42, 2, "bias_ch1_ma", "Laser tx bias current (Channel 1)", Measure(Quantity::Bias)},
    {44, 2, "bias_ch2_ma", "Laser tx bias current (Channel 2)", Measure(Quantity::Bias)},
    {46, 2, "bias_ch3_ma", "Laser tx bias current (Channel 3)", Measure(Quantity::Bias)},
    {48, 2, "bias_ch4_ma", "Laser tx bias current (Channel 4)", Measure(Quantity::Bias)},
    {50, 2, "tx_power_ch1_mw", "Transmit avg optical power (Channel 1)",
     Measure(Quantity::TxPower)},
    {52, 2, "tx_power_ch2_mw", "Transmit avg optical power (Channel 2)",
     Measure(Quantity::TxPower)},
    {54, 2, "tx_power_ch3_mw", "Transmit avg optical power (Channel 3)",
     Measure(Quantity::TxPower)},
    {56, 2, "tx_power_ch4_mw", "Transmit avg optical power (Channel 4)",
     Measure(Quantity::TxPower)},
};

// Masks reuse the tables of the flags they belong to, 97 bytes further on: the flags in 3..7 have
// their masks in 100..104. The propagation delay counts in units of 10 ns, so a raw 5 stands for
// 50 ns.
constexpr FieldEntry kLowerControls[] = {
    {86, 1, "tx_disable", "Tx disable", Bits(kTxDisable)},
    {87, 1, "rx_rate_select", "Rx rate select", Hex()},
    {88, 1, "tx_rate_select", "Tx rate select", Hex()},
    {89, 4, "rx_application_select", "Rx application select", Hex()},
    {93, 1, "power_control", "Power control", Bits(kPowerControl)},
    {94, 4, "tx_application_select", "Tx application select", Hex()},
    {98, 1, "cdr_control", "CDR control", Bits(kCdrControl)},
    {99, 1, "signal_configuration", "LPMode/TxDis, IntL/LOSL configuration", Hex()},
    {100, 1, "los_mask", "Loss of signal mask", Bits(kLossOfSignal)},
    {101, 1, "tx_fault_mask", "Tx fault mask", Bits(kTxFault)},
    {102, 1, "cdr_lol_mask", "CDR loss of lock mask", Bits(kLossOfLock)},
    {103, 1, "temperature_mask", "Module temperature mask", Bits(kTemperatureFlags)},
    {104, 1, "vcc_mask", "Module voltage mask", Bits(kVoltageFlags)},
    {108, 2, "propagation_delay_ns", "Propagation delay", Number(10, "ns")},
    {110, 1, "advanced_low_power_mode", "Advanced low power mode / min voltage", Hex()},
    {111, 2, "pci_express", "PCI Express", Hex()},
    {113, 1, "far_near_end_implementation", "Far end / near end implementation", Hex()},
    {127, 1, "page_select", "Page select", Hex()},
};

// These rows fill the gaps between the other lower-page groups, so that together they cover bytes
// 0..127 once, without overlap. When a field is added or widened, the row here that held its bytes
// has to shrink. The password row spans the four change bytes and the four entry bytes, which
// begin at 123.
constexpr FieldEntry kLowerUnshown[] = {
    {8, 1, "reserved_8", "Reserved", Reserved()},
    {15, 4, "reserved_15", "Reserved", Reserved()},
    {19, 3, "vendor_specific_19", "Vendor specific", VendorSpecific()},
    {24, 2, "reserved_24", "Reserved", Reserved()},
    {28, 2, "reserved_28", "Reserved", Reserved()},
    {30, 4, "vendor_specific_30", "Vendor specific", VendorSpecific()},
    {58, 24, "reserved_58", "Reserved channel monitors", Reserved()},
    {82, 4, "reserved_82", "Reserved", Reserved()},
    {105, 2, "vendor_specific_105", "Vendor specific masks", VendorSpecific()},
    {107, 1, "reserved_107", "Reserved", Reserved()},
    {114, 5, "reserved_114", "Reserved", Reserved()},
    {119, 8, "password", "Password change and entry", VendorSpecific()},
};

// A table takes part in decoding only through its entry here; a new table that is not listed would
// go unread.
constexpr FieldGroup kLowerGroups[] = {
    {"status", kLowerStatus},     {"flags", kLowerFlags},     {"diagnostics", kLowerMonitors},
    {"controls", kLowerControls}, {"unshown", kLowerUnshown},
};

// ---- Upper page 00h ------------------------------------------------------

constexpr CodeName kPowerClasses[] = {
    {0, "Power Class 1 (1.5 W max.)"},
    {1, "Power Class 2 (2.0 W max.)"},
    {2, "Power Class 3 (2.5 W max.)"},
    {3, "Power Class 4 (3.5 W max.)"},
};

// Code 0 has no row on purpose: it means that no higher class applies, and the empty name makes
// ExtendedIdentifier fall back to kPowerClasses.
constexpr CodeName kHighPowerClasses[] = {
    {1, "Power Class 5 (4.0 W max.)"},
    {2, "Power Class 6 (4.5 W max.)"},
    {3, "Power Class 7 (5.0 W max.)"},
};

// Turns one byte into a list of statements. 0xCE has low bits 2, so it reads as Power Class 6,
// then CDR present in Tx (bit 3) and in Rx (bit 2).
std::optional<Reading> ExtendedIdentifier(const Context& context, const FieldEntry& field) {
  const std::uint8_t byte = context.Byte(field.offset);
  std::vector<std::string> names;
  const std::string_view high = NameOf(kHighPowerClasses, byte & 0x03);
  // A class from the low two bits outranks bits 7..6, which would otherwise report a lower class:
  // 0xCE would read as Class 4. With the low bits 0, as in 0x80, bits 7..6 give 2, Class 3.
  names.emplace_back(high.empty() ? NameOf(kPowerClasses, byte >> 6) : high);
  if (byte & 0x20) names.emplace_back("Power Class 8 implemented");
  if (byte & 0x10) names.emplace_back("CLEI code present in Page 02h");
  // The CDR statements appear for either state of their bit, whereas Class 8 and CLEI are
  // mentioned just when set.
  names.emplace_back(byte & 0x08 ? "CDR present in Tx" : "No CDR in Tx");
  names.emplace_back(byte & 0x04 ? "CDR present in Rx" : "No CDR in Rx");
  return Reading{.text = HexByte(byte), .value = std::move(names)};
}

// Bytes 131..138; byte 0 of the field is byte 131.
constexpr BitName kComplianceCodes[] = {
    {0, 7, "10G/40G/100G Ethernet: extended compliance (byte 192)"},
    {0, 6, "10G Ethernet: 10G Base-LRM"},
    {0, 5, "10G Ethernet: 10G Base-LR"},
    {0, 4, "10G Ethernet: 10G Base-SR"},
    {0, 3, "40G Ethernet: 40G Base-CR4"},
    {0, 2, "40G Ethernet: 40G Base-SR4"},
    {0, 1, "40G Ethernet: 40G Base-LR4"},
    {0, 0, "40G Ethernet: 40G Active Cable (XLPPI)"},
    {1, 2, "SONET: OC-48, long reach"},
    {1, 1, "SONET: OC-48, intermediate reach"},
    {1, 0, "SONET: OC-48, short reach"},
    {2, 7, "SAS 24.0 Gbps"},
    {2, 6, "SAS 12.0 Gbps"},
    {2, 5, "SAS 6.0 Gbps"},
    {2, 4, "SAS 3.0 Gbps"},
    {3, 3, "Ethernet: 1000BASE-T"},
    {3, 2, "Ethernet: 1000BASE-CX"},
    {3, 1, "Ethernet: 1000BASE-LX"},
    {3, 0, "Ethernet: 1000BASE-SX"},
    {4, 7, "FC: very long distance (V)"},
    {4, 6, "FC: short distance (S)"},
    {4, 5, "FC: intermediate distance (I)"},
    {4, 4, "FC: long distance (L)"},
    {4, 3, "FC: medium distance (M)"},
    {4, 1, "FC: Longwave laser (LC)"},
    {4, 0, "FC: Electrical inter-enclosure (EL)"},
    {5, 7, "FC: Electrical intra-enclosure (EL)"},
    {5, 6, "FC: Shortwave laser w/o OFC (SN)"},
    {5, 5, "FC: Shortwave laser with OFC (SL)"},
    {5, 4, "FC: Longwave laser (LL)"},
    {6, 7, "FC: Twin Axial Pair (TW)"},
    {6, 6, "FC: Twisted Pair (TP)"},
    {6, 5, "FC: Miniature Coax (MI)"},
    {6, 4, "FC: Video Coax (TV)"},
    {6, 3, "FC: Multimode, 62.5um (M6)"},
    {6, 2, "FC: Multimode, 50um (M5)"},
    {6, 1, "FC: Multimode, 50um (OM3)"},
    {6, 0, "FC: Single Mode (SM)"},
    {7, 7, "FC: 1200 MBytes/sec"},
    {7, 6, "FC: 800 MBytes/sec"},
    {7, 5, "FC: 1600 MBytes/sec"},
    {7, 4, "FC: 400 MBytes/sec"},
    {7, 3, "FC: 3200 MBytes/sec"},
    {7, 2, "FC: 200 MBytes/sec"},
    {7, 0, "FC: 100 MBytes/sec"},
};

// SFP modules number some encodings differently (0x04 is Manchester there, SONET Scrambled here),
// so this table cannot be shared with the SFP map.
constexpr CodeName kQsfpEncodings[] = {
    {0x00, "unspecified"}, {0x01, "8B/10B"},          {0x02, "4B/5B"},
    {0x03, "NRZ"},         {0x04, "SONET Scrambled"}, {0x05, "64B/66B"},
    {0x06, "Manchester"},  {0x07, "256B/257B"},       {0x08, "PAM4"},
};

constexpr BitName kExtendedRateSelect[] = {
    {0, 1, "Rate select version 2"},
    {0, 0, "Rate select version 1"},
};

constexpr BitName kInfinibandCodes[] = {
    {0, 5, "Infiniband: HDR"}, {0, 4, "Infiniband: EDR"}, {0, 3, "Infiniband: FDR"},
    {0, 2, "Infiniband: QDR"}, {0, 1, "Infiniband: DDR"}, {0, 0, "Infiniband: SDR"},
};

// The byte index counts from module byte 193: index 2, bit 4, "Tx_DISABLE implemented", is bit 4
// of byte 195.
constexpr BitName kQsfpOptions[] = {
    {0, 6, "LPMode/TxDis input signal configurable"},
    {0, 5, "IntL/RxLOSL output signal configurable"},
    {0, 4, "Tx input adaptive equalizers freeze capable"},
    {0, 3, "Tx input equalizers auto-adaptive capable"},
    {0, 2, "Tx input equalizers fixed-programmable settings"},
    {0, 1, "Rx output emphasis fixed-programmable settings"},
    {0, 0, "Rx output amplitude fixed-programmable settings"},
    {1, 7, "Tx CDR On/Off control implemented"},
    {1, 6, "Rx CDR On/Off control implemented"},
    {1, 5, "Tx CDR Loss of Lock flag implemented"},
    {1, 4, "Rx CDR Loss of Lock flag implemented"},
    {1, 3, "Rx Squelch Disable implemented"},
    {1, 2, "Rx Output Disable implemented"},
    {1, 1, "Tx Squelch Disable implemented"},
    {1, 0, "Tx Squelch implemented"},
    {2, 7, "Memory page 02h provided"},
    {2, 6, "Memory page 01h provided"},
    {2, 5, "Rate select implemented"},
    {2, 4, "Tx_DISABLE implemented"},
    {2, 3, "Tx_FAULT implemented"},
    {2, 2, "Tx Squelch reduces average power"},
    {2, 1, "Tx Loss of Signal implemented"},
    {2, 0, "Pages 20h-21h implemented"},
};

// Bit 3 clear adds no name, although it carries meaning too: received power is then measured as
// OMA.
constexpr BitName kQsfpDiagnosticType[] = {
    {0, 5, "Temperature monitoring implemented"},
    {0, 4, "Supply voltage monitoring implemented"},
    {0, 3, "Received power measurement type: average power"},
    {0, 2, "Transmitter power measurement supported"},
};

constexpr BitName kQsfpEnhancedOptions[] = {
    {0, 4, "Initialization Complete Flag implemented"},
    {0, 3, "Rate selection implemented"},
    {0, 2, "Application select table supported"},
};

// Used twice: QsfpBitRateNominal takes the rate from this byte when byte 140 is full, and the
// compliance table also lists the byte as a field of its own.
constexpr int kExtendedBitRateOffset = 222;

// Scales byte 140 by 100 MBd: 103 gives 10300 MBd. When the byte is 0xFF and byte 222 holds 103,
// the result is 103 * 250 = 25750 MBd.
std::optional<Reading> QsfpBitRateNominal(const Context& context, const FieldEntry& field) {
  const std::uint8_t raw = context.Byte(field.offset);
  // Above 25.4 GBd the byte reads 0xFF and byte 222 holds the rate.
  if (raw == 0xFF && context.Has(kExtendedBitRateOffset, 1)) {
    const int mbd = context.Byte(kExtendedBitRateOffset) * 250;
    char text[32];
    std::snprintf(text, sizeof text, "%d MBd", mbd);
    return Reading{.text = text, .value = std::int64_t{mbd}, .unit = "MBd"};
  }
  char text[32];
  std::snprintf(text, sizeof text, "%d MBd", raw * 100);
  // The value has to be a 64-bit integer: the summary's Whole accepts no other type for the bit
  // rate, so a double would leave that entry empty.
  return Reading{.text = text, .value = std::int64_t{raw * 100}, .unit = "MBd"};
}

// SFF-8636 byte 146: an optical module's reach on OM4 in units of 2 m, a
// copper cable's length in metres (byte 147 says which).
std::optional<Reading> LengthOm4OrCopper(const Context& context, const FieldEntry& field) {
  const std::uint8_t raw = context.Byte(field.offset);
  // Formats the raw byte for either unit; the scale is 2 for OM4 and 1 for a cable.
  const auto metres = [raw](int scale) {
    char text[32];
    // 0xFF stands for a length beyond what the byte can count, so the text gives the largest
    // countable length as a lower bound: "> 508 m" on OM4, "> 254 m" for a cable.
    if (raw == 0xFF) {
      std::snprintf(text, sizeof text, "> %d m", 254 * scale);
    } else {
      std::snprintf(text, sizeof text, "%d m", raw * scale);
    }
    return std::string(text);
  };
  // Starts out absent, so that an optical module still lists the copper key, without a value.
  Reading copper = Absent("length_copper_m", "Length (Copper or Active cable)");
  if (IsCopperCable(context)) {
    // This reading needs its own key and label, because those of the table row belong to the OM4
    // length.
    copper = Reading{.text = metres(1),
                     .value = std::int64_t{raw},
                     .unit = "m",
                     .key = "length_copper_m",
                     .label = "Length (Copper or Active cable)"};
    // As in Either, the length that does not apply stays the outer reading, which keeps OM4 first
    // and copper second for both kinds of module.
    Reading fibre = Absent(field.key, field.label);
    fibre.alongside.push_back(std::move(copper));
    return fibre;
  }
  // A raw 50 becomes 100 m. No key is set here, as the row's own key, length_om4_m, is the right
  // one.
  Reading fibre{.text = metres(2), .value = std::int64_t{raw * 2}, .unit = "m"};
  fibre.alongside.push_back(std::move(copper));
  return fibre;
}

// 0 means the default of 70 degrees C.
std::optional<Reading> MaxCaseTemperature(const Context& context, const FieldEntry& field) {
  const std::uint8_t raw = context.Byte(field.offset);
  const int celsius = raw == 0 ? 70 : raw;
  char text[32];
  std::snprintf(text, sizeof text, "%d degrees C", celsius);
  return Reading{.text = text, .value = std::int64_t{celsius}, .unit = "C"};
}

// From here on the offsets lie in 128..255, while the block handed in starts at index 0; the base
// of 128 that DecodeQsfp passes bridges the two.
constexpr FieldEntry kPage00Identity[] = {
    {128, 1, "page00_identifier", "Identifier (page 00h)", Code(kIdentifierCodes)},
    {129, 1, "extended_identifier", "Extended identifier", Custom(ExtendedIdentifier)},
    {130, 1, "connector", "Connector", Code(kConnectorCodes)},
};

// Grouped by meaning, not by address: bytes 164, 192 and 222 stand far from the run 131..141. Byte
// 222 is listed in its own right even when it already supplies the nominal bit rate above.
constexpr FieldEntry kPage00Compliance[] = {
    {131, 8, "transceiver_codes", "Transceiver type", Bits(kComplianceCodes)},
    {139, 1, "encoding", "Encoding", Code(kQsfpEncodings)},
    {140, 1, "bit_rate_nominal_mbd", "BR, Nominal", Custom(QsfpBitRateNominal)},
    {141, 1, "extended_rate_select", "Extended rate select compliance", Bits(kExtendedRateSelect)},
    {164, 1, "infiniband_codes", "Extended module codes", Bits(kInfinibandCodes)},
    {192, 1, "extended_compliance", "Transceiver type (extended)", Code(kExtendedComplianceCodes)},
    {222, 1, "bit_rate_nominal_250_mbd", "BR, Nominal (units of 250 MBd)", Number(250, "MBd")},
};

// Units differ by row: kilometres for SMF, 2 m steps for OM3, 1 m steps for OM2 and OM1, so a raw
// 150 is 300 m on OM3 but 150 m on OM2. SummarizeIdentity finds the SMF, OM4 and copper lengths by
// key.
constexpr FieldEntry kPage00Lengths[] = {
    {142, 1, "length_smf_km", "Length (SMF,km)", Length(1, "km")},
    {143, 1, "length_om3_m", "Length (OM3 50um)", Length(2, "m")},
    {144, 1, "length_om2_m", "Length (OM2 50um)", Length(1, "m")},
    {145, 1, "length_om1_m", "Length (OM1 62.5um)", Length(1, "m")},
    {146, 1, "length_om4_m", "Length (OM4 50um)", Custom(LengthOm4OrCopper)},
};

// The revision is two bytes wide because the wavelength starts right behind it at 186;
// RevisionWidth gives the same width for paged types. Byte 164, between vendor name and OUI,
// belongs to the compliance group.
constexpr FieldEntry kPage00Vendor[] = {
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

constexpr FieldEntry kPage00Options[] = {
    {193, 3, "options", "Option values", Bits(kQsfpOptions)},
    {220, 1, "diagnostic_monitoring_type", "Diagnostic monitoring type", Bits(kQsfpDiagnosticType)},
    {221, 1, "enhanced_options", "Enhanced options", Bits(kQsfpEnhancedOptions)},
};

// Both ends of a range are included. 128..190 are block bytes 0..62 with their sum at 128 + 63 =
// 191, and 192..222 are block bytes 64..94 with theirs at 128 + 95 = 223. Bytes 224..255 fall
// under neither sum, so changing them needs no new checksum.
constexpr FieldEntry kPage00Checksums[] = {
    {191, 1, "cc_base", "CC_BASE", Checksum(128, 190)},
    {223, 1, "cc_ext", "CC_EXT", Checksum(192, 222)},
};

// Completes page 00h: with the groups above, bytes 128..255 are covered once each.
constexpr FieldEntry kPage00Unshown[] = {
    {224, 32, "vendor_specific", "Vendor specific", VendorSpecific()},
};

constexpr FieldGroup kPage00Groups[] = {
    {"identity", kPage00Identity}, {"compliance", kPage00Compliance},
    {"lengths", kPage00Lengths},   {"vendor", kPage00Vendor},
    {"options", kPage00Options},   {"checksums", kPage00Checksums},
    {"unshown", kPage00Unshown},
};

// ---- Upper page 03h --------------------------------------------------------
constexpr FieldEntry kPage03Thresholds[] = {
    TAVREL_THRESHOLD_FIELDS(128, "temperature", "Module temperature", "_c", Quantity::Temperature),
    TAVREL_THRESHOLD_FIELDS(144, "vcc", "Module voltage", "_v", Quantity::Vcc),
    TAVREL_THRESHOLD_FIELDS(176, "rx_power", "Laser rx power", "_mw", Quantity::RxPower),
    TAVREL_THRESHOLD_FIELDS(184, "bias", "Laser bias current", "_ma", Quantity::Bias),
    TAVREL_THRESHOLD_FIELDS(192, "tx_power", "Laser output power", "_mw", Quantity::TxPower),
};

// Has the bit layout of kRxPowerFlags, counted here from page 03h byte 242. Being a separate
// table, it has to be changed along with the other one if the layout changes.
constexpr BitName kRxPowerMasks[] = {
    {0, 7, "Rx1 power high alarm"},   {0, 6, "Rx1 power low alarm"},
    {0, 5, "Rx1 power high warning"}, {0, 4, "Rx1 power low warning"},
    {0, 3, "Rx2 power high alarm"},   {0, 2, "Rx2 power low alarm"},
    {0, 1, "Rx2 power high warning"}, {0, 0, "Rx2 power low warning"},
    {1, 7, "Rx3 power high alarm"},   {1, 6, "Rx3 power low alarm"},
    {1, 5, "Rx3 power high warning"}, {1, 4, "Rx3 power low warning"},
    {1, 3, "Rx4 power high alarm"},   {1, 2, "Rx4 power low alarm"},
    {1, 1, "Rx4 power high warning"}, {1, 0, "Rx4 power low warning"},
};

// The bias and transmit power masks borrow the flag tables of the lower page, so their names read
// like flags; the label of the row is what marks them as masks.
constexpr FieldEntry kPage03Controls[] = {
    {224, 1, "max_tx_equalization_rx_emphasis", "Max Tx equalization / Rx emphasis", Hex()},
    {225, 1, "rx_output_capabilities", "Rx output emphasis and amplitude support", Hex()},
    {234, 2, "tx_input_equalization", "Tx input equalization", Hex()},
    {236, 2, "rx_output_emphasis", "Rx output emphasis", Hex()},
    {238, 2, "rx_output_amplitude", "Rx output amplitude", Hex()},
    {240, 1, "squelch_disable", "Rx/Tx squelch disable", Hex()},
    {241, 1, "output_disable_eq_freeze", "Rx output disable / Tx adaptive EQ freeze", Hex()},
    {242, 2, "rx_power_masks", "Rx power masks", Bits(kRxPowerMasks)},
    {244, 2, "tx_bias_masks", "Tx bias masks", Bits(kTxBiasFlags)},
    {246, 2, "tx_power_masks", "Tx power masks", Bits(kTxPowerFlags)},
};

// Fills the gaps that thresholds and controls leave on page 03h. The rows need not follow address
// order: 226 stands before 200.
constexpr FieldEntry kPage03Unshown[] = {
    {136, 8, "reserved_136", "Reserved", Reserved()},
    {152, 8, "reserved_152", "Reserved", Reserved()},
    {160, 16, "vendor_specific_160", "Vendor specific thresholds", VendorSpecific()},
    {226, 8, "reserved_226", "Reserved", Reserved()},
    {200, 8, "reserved_200", "Reserved", Reserved()},
    {208, 16, "vendor_specific_208", "Vendor specific thresholds", VendorSpecific()},
    {248, 8, "reserved_248", "Reserved", Reserved()},
};

constexpr FieldGroup kPage03Groups[] = {
    {"thresholds", kPage03Thresholds},
    {"controls", kPage03Controls},
    {"unshown", kPage03Unshown},
};

}  // namespace

// The span points at a constant table that lives as long as the program, so callers may keep it.
// The tables have internal linkage, and accessors like this one are how other source files reach
// them.
std::span<const FieldGroup> QsfpLowerGroups() {
  return kLowerGroups;
}

std::span<const FieldGroup> QsfpPage00Groups() {
  return kPage00Groups;
}

std::span<const FieldGroup> QsfpPage03Groups() {
  return kPage03Groups;
}

}  // namespace fields

// Decodes lower page, page 00h and page 03h in that order into one list. Each span starts at the
// first byte of its own part, so page00[0] is module byte 128. A caller that holds the identity
// page alone passes an empty lower span, as QsfpIdentity does.
std::vector<DecodedField> DecodeQsfp(std::span<const std::uint8_t> lower,
                                     std::span<const std::uint8_t> page00,
                                     std::span<const std::uint8_t> page03) {
  std::vector<DecodedField> out;
  std::optional<bool> averagePower;
  // Byte 220 is index 92, so the page has to hold at least 93 bytes. With fewer the option stays
  // empty, which is different from false: false would label the receive power as OMA.
  if (page00.size() > fields::kDiagnosticTypeOffset - 128) {
    averagePower = (page00[fields::kDiagnosticTypeOffset - 128] & fields::kAveragePowerBit) != 0;
  }
  // Byte 220 of page 00h has to be read before this call, although that page is decoded after it,
  // because the receive power labels depend on it.
  fields::DecodeGroups({.bytes = lower, .qsfpAveragePower = averagePower}, fields::kLowerGroups,
                       out);
  // The page number matters beyond bookkeeping: IsCopper and DeviceTechnology recognise a QSFP by
  // page 0. Any other number would select the XFP transmitter names and read a cable's attenuation
  // as a wavelength.
  fields::DecodeGroups({.bytes = page00, .base = 128, .page = 0}, fields::kPage00Groups, out);
  fields::DecodeGroups({.bytes = page03, .base = 128, .page = 3}, fields::kPage03Groups, out);
  return out;
}

}  // namespace tavrel
