/*
 * Runs module memory images through the SFP, XFP and QSFP decoders and compares the decoded fields
 * with texts written out by hand. Images come from stored dumps through ModuleImage, or are built
 * byte by byte where a case needs a particular combination. A decoder turns byte spans into a list
 * of DecodedField, and ExpectRows looks up the expected rows in that list by key, so the order of
 * the fields does not matter and fields without a row go unchecked. Separate tests cover checksum
 * ranges, the byte layout of each memory map, the uniqueness of keys and the rendered text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "memory/FieldDecode.h"
#include "memory/IdentityBlock.h"
#include "support/ModuleImages.h"

namespace tavrel::testing {
namespace {

// One expected field: its text and, for a bit field, the names of the set
// bits (an empty list when none is set). Written from the bytes of each image
// and the standards' tables, not from the decoder.
struct Row {
  // Must match DecodedField::key exactly; it is the only thing that ties a row to a decoded field.
  std::string key;
  std::string text;
  // The default lets a plain field be written as two strings. On a bit field the same default
  // claims that no bit is set, so leaving the names out there is a real expectation and not a
  // skipped check.
  std::vector<std::string> names = {};
};

// Linear search that returns the first field with the key, or null when there is none. The pointer
// refers into the caller's vector, so it must not be used after that vector is changed or
// destroyed. Tests use the null result as well, to prove that a field was left out of a decode.
const DecodedField* Find(const std::vector<DecodedField>& fields, const std::string& key) {
  for (const DecodedField& field : fields) {
    if (field.key == key) return &field;
  }
  return nullptr;
}

// Checks a chosen subset: a decoded field that no row names is ignored, so an extra field cannot
// fail here. The comparison of the text always runs for a field that is found, and the comparison
// of bit names runs only when its value holds a list.
void ExpectRows(const std::vector<DecodedField>& fields, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    // Adds the key to each failure message in this round of the loop; without it a mismatch would
    // show two texts and not say which row they belong to.
    SCOPED_TRACE("field " + row.key);
    const DecodedField* field = Find(fields, row.key);
    // A fatal assertion in a helper returns from the helper alone. The rows after an absent key
    // are not checked, while the calling test carries on with its next statement.
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text, row.text);
    // The decoded value decides whether names are compared, not the row. Names given for a field
    // whose value is a number or a string are therefore never looked at. The vectors are compared
    // in order, and the expected lists run from the highest bit down: option byte 0x1a has bits 4,
    // 3 and 1 set and gives TX_DISABLE, TX_FAULT, RX_LOS.
    if (const auto* names = std::get_if<std::vector<std::string>>(&field->value)) {
      EXPECT_EQ(*names, row.names);
    }
  }
}

// Builds the text expected for a matching checksum when the sum is known only at run time, as in
// the XFP test. 0x87 gives "0x87 (valid)", 12 characters and the terminator, well inside the
// buffer; the zero padding keeps small sums at two digits.
std::string ValidSum(std::uint8_t sum) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%02x (valid)", sum);
  return text;
}

// Takes the first 256 bytes, or the whole image when it is shorter. A 512-byte dump gives 256
// bytes and a 128-byte dump gives 128, so the same helper serves the dumps that stop after the
// lower half. The span only views the vector, which must outlive it.
std::span<const std::uint8_t> A0(const std::vector<std::uint8_t>& image) {
  return Slice(image, 0, std::min<std::size_t>(image.size(), 256));
}

// The diagnostics page follows A0h directly in a combined dump, at bytes 256 to 511. Unlike A0
// this does not adapt to the image's size, so the image has to hold at least 512 bytes;
// SfpA2ImageTest asserts that before it calls this.
std::span<const std::uint8_t> A2(const std::vector<std::uint8_t>& image) {
  return Slice(image, 256, 256);
}

// ---- SFP identity (A0h) ------------------------------------------------------

struct SfpImageCase {
  // Handed to ModuleImage as it stands, to pick the dump to load.
  const char* file;
  // Not a full list for each module: later entries mostly name what sets them apart, such as
  // copper length, external calibration or a second compliance code.
  std::vector<Row> a0;
};

// Holds no state of its own; it exists so that each entry of the table runs as a separate test and
// one module's failure does not hide another's.
class SfpA0ImageTest : public ::testing::TestWithParam<SfpImageCase> {};

TEST_P(SfpA0ImageTest, DecodesEveryIdentityField) {
  const std::vector<std::uint8_t> image = ModuleImage(GetParam().file);
  // Stops here when no bytes were loaded; otherwise the test would go on to report absent keys,
  // which would point at the decoder instead of at the image.
  ASSERT_FALSE(image.empty());
  ExpectRows(DecodeSfpA0(A0(image)), GetParam().a0);
}

// Each entry pairs a dump with the rows expected from its A0h page; a new entry becomes a new test
// through ValuesIn below. Bit names must be listed from high bit to low and byte by byte. For
// example, enhanced options 0xfa has bits 7, 6, 5, 4, 3 and 1 set, which gives the six names in
// the last entry.
const SfpImageCase kSfpImages[] = {
    {"sfp-flexoptix-a0a2.hex",
     {
         {"identifier", "0x03 (SFP)"},
         {"extended_identifier",
          "0x04 (GBIC/SFP function is defined by two-wire interface ID only)"},
         {"connector", "0x07 (LC)"},
         {"transceiver_codes",
          "0x20 0x00 0x00 0x00 0x00 0x00 0x00 0x00",
          {"10G Ethernet: 10G Base-LR"}},
         {"encoding", "0x06 (64B/66B)"},
         {"bit_rate_nominal_mbd", "10300 MBd"},
         {"rate_identifier", "0x00 (unspecified)"},
         {"length_smf_km", "10 km"},
         {"length_smf_m", "10000 m"},
         {"length_om2_m", "0 m"},
         {"length_om1_m", "0 m"},
         {"length_om4_m", "0 m"},
         {"length_om3_m", "0 m"},
         {"vendor_name", "FLEXOPTIX"},
         {"extended_compliance", "0x00 (unspecified)"},
         {"vendor_oui", "00:02:c9"},
         {"vendor_pn", "P.B1696.10.DA"},
         {"vendor_rev", "A"},
         {"wavelength_nm", "1330 nm"},
         {"fibre_channel_speed_2", "0x00", {}},
         {"cc_base", "0x87 (valid)"},
         {"options",
          "0x00 0x1a",
          {"TX_DISABLE implemented", "TX_FAULT implemented", "RX_LOS implemented"}},
         {"bit_rate_max_percent", "0% above nominal"},
         {"bit_rate_min_percent", "0% below nominal"},
         {"vendor_sn", "F79B5KH"},
         {"date_code", "2019-12-18"},
         {"diagnostic_monitoring_type",
          "0x68",
          {"Digital diagnostic monitoring implemented", "Internally calibrated",
           "Received power measurement type: average power"}},
         {"enhanced_options",
          "0xb0",
          {"Alarm/warning flags implemented for all monitored quantities",
           "Soft TX_FAULT monitoring implemented", "Soft RX_LOS monitoring implemented"}},
         {"sff8472_compliance", "0x03 (SFF-8472 Rev 10.2)"},
         {"cc_ext", "0x8b (valid)"},
     }},
    {"sfp-oem-lr-a0a2.hex",
     {
         {"transceiver_codes",
          "0x20 0x00 0x00 0x00 0x00 0x00 0x00 0x00",
          {"10G Ethernet: 10G Base-LR"}},
         {"bit_rate_nominal_mbd", "10300 MBd"},
         {"length_smf_km", "10 km"},
         {"length_smf_m", "10000 m"},
         {"vendor_name", "OEM"},
         {"vendor_oui", "00:17:6a"},
         {"vendor_pn", "SFP-10GB-LR"},
         {"vendor_rev", "B4"},
         {"wavelength_nm", "1310 nm"},
         {"cc_base", "0x4f (valid)"},
         {"vendor_sn", "YAOY1060"},
         {"date_code", "2015-07-03"},
         {"enhanced_options",
          "0xf0",
          {"Alarm/warning flags implemented for all monitored quantities",
           "Soft TX_DISABLE control and monitoring implemented",
           "Soft TX_FAULT monitoring implemented", "Soft RX_LOS monitoring implemented"}},
         {"cc_ext", "0xee (valid)"},
     }},
    // A 1000BASE-T module: byte 18 counts copper metres, the wavelength is 0
    // and there are no diagnostics.
    {"sfp-brocade-a0.hex",
     {
         {"connector", "0x00 (unknown or unspecified)"},
         {"transceiver_codes", "0x00 0x00 0x00 0x08 0x00 0x00 0x00 0x00", {"Ethernet: 1000BASE-T"}},
         {"encoding", "0x01 (8B/10B)"},
         {"bit_rate_nominal_mbd", "1300 MBd"},
         {"length_copper_m", "100 m"},
         {"vendor_name", "BROCADE"},
         {"vendor_oui", "00:05:1e"},
         {"vendor_pn", "57-1000042-02"},
         {"vendor_rev", ""},
         {"wavelength_nm", "0 nm"},
         {"cc_base", "0x13 (valid)"},
         {"options", "0x00 0x12", {"TX_DISABLE implemented", "RX_LOS implemented"}},
         {"vendor_sn", "F78TVUM"},
         {"date_code", "2018-11-21"},
         {"diagnostic_monitoring_type", "0x00", {}},
         {"sff8472_compliance", "0x00 (digital diagnostics not included or undefined)"},
         {"cc_ext", "0xa1 (valid)"},
     }},
    // Only the first 128 bytes were published; a Fibre Channel and GbE
    // multimode module with external calibration.
    {"sfp-finisar-a0low.hex",
     {
         {"transceiver_codes",
          "0x00 0x00 0x00 0x01 0x20 0x40 0x0c 0x05",
          {"Ethernet: 1000BASE-SX", "FC: intermediate distance (I)",
           "FC: Shortwave laser w/o OFC (SN)", "FC: Multimode, 62.5um (M6)",
           "FC: Multimode, 50um (M5, M5E)", "FC: 200 MBytes/sec", "FC: 100 MBytes/sec"}},
         {"encoding", "0x01 (8B/10B)"},
         {"bit_rate_nominal_mbd", "2100 MBd"},
         {"length_om2_m", "300 m"},
         {"length_om1_m", "150 m"},
         {"vendor_name", "FINISAR CORP."},
         {"vendor_oui", "00:90:65"},
         {"vendor_pn", "FTRJ8519P1BNL-J2"},
         {"vendor_rev", "A"},
         {"wavelength_nm", "850 nm"},
         {"cc_base", "0xaf (valid)"},
         {"vendor_sn", "P8N1UF0"},
         {"date_code", "2005-11-25"},
         {"diagnostic_monitoring_type",
          "0x58",
          {"Digital diagnostic monitoring implemented", "Externally calibrated",
           "Received power measurement type: average power"}},
         {"enhanced_options",
          "0x90",
          {"Alarm/warning flags implemented for all monitored quantities",
           "Soft RX_LOS monitoring implemented"}},
         {"sff8472_compliance", "0x01 (SFF-8472 Rev 9.3)"},
         {"cc_ext", "0x5b (valid)"},
     }},
    {"sfp-qstar-a0low.hex",
     {
         {"transceiver_codes",
          "0x00 0x00 0x00 0x02 0x82 0x00 0x01 0x00",
          {"Ethernet: 1000BASE-LX", "FC: very long distance (V)", "FC: Longwave laser (LC)",
           "FC: Single Mode (SM)"}},
         {"bit_rate_nominal_mbd", "1300 MBd"},
         {"length_smf_km", "20 km"},
         {"length_smf_m", "0 m"},
         {"vendor_name", "Q-STAR"},
         {"vendor_oui", "00:00:00"},
         {"vendor_pn", "BYCL-442C3"},
         {"vendor_rev", "SB"},
         {"wavelength_nm", "1550 nm"},
         {"bit_rate_max_percent", "5% above nominal"},
         {"bit_rate_min_percent", "5% below nominal"},
         {"vendor_sn", "W1204162310001"},
         {"date_code", "2012-04-19"},
         {"cc_ext", "0xb1 (valid)"},
     }},
    {"sfp-oem-sr-badccbase-a0a2.hex",
     {
         {"transceiver_codes",
          "0x10 0x00 0x00 0x01 0x00 0x00 0x00 0x00",
          {"10G Ethernet: 10G Base-SR", "Ethernet: 1000BASE-SX"}},
         {"rate_identifier", "0x02 (SFF-8431 (8/4/2G Rx Rate_Select only))"},
         {"length_om2_m", "80 m"},
         {"length_om1_m", "30 m"},
         {"length_om3_m", "300 m"},
         {"vendor_name", "OEMOEMOEMOEMOEMO"},
         {"vendor_oui", "00:8b:21"},
         {"vendor_pn", "SFP-10G-SR-IT"},
         {"wavelength_nm", "850 nm"},
         {"options",
          "0x00 0x3a",
          {"RATE_SELECT implemented", "TX_DISABLE implemented", "TX_FAULT implemented",
           "RX_LOS implemented"}},
         {"vendor_sn", "WQ160412A115"},
         {"enhanced_options",
          "0xfa",
          {"Alarm/warning flags implemented for all monitored quantities",
           "Soft TX_DISABLE control and monitoring implemented",
           "Soft TX_FAULT monitoring implemented", "Soft RX_LOS monitoring implemented",
           "Soft RATE_SELECT control and monitoring implemented",
           "Soft Rate Select control implemented per SFF-8431"}},
     }},
};

// A TEST_P body runs only through an instantiation like this one. No name generator is given, so
// the tests are numbered by position in the table, and inserting an entry in the middle renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(RealModules, SfpA0ImageTest, ::testing::ValuesIn(kSfpImages));

// Fields whose meaning another byte switches, on an otherwise empty A0h.
struct SwitchedFieldCase {
  // Shown through SCOPED_TRACE, as all the cases share one test.
  const char* name;
  // Pairs of byte offset in A0h and value to store there. Offsets must lie in 0 to 255, since the
  // array is indexed without a bounds check.
  std::vector<std::pair<int, std::uint8_t>> bytes;
  std::vector<Row> rows;
};

// Each case sets only the bytes that matter. In the first, byte 12 holds 0xFF because one byte in
// units of 100 MBd ends at 25400; the rate then comes from byte 66 in units of 250 MBd, so 0x68 =
// 104 gives 104 x 250 = 26000 MBd. Byte 18 = 3 reads as 3 m when byte 8 marks a cable, and as 3 x
// 10 = 30 m of OM4 fibre otherwise. In byte 16, 0xFF means more than 254 x 10 = 2540 m.
TEST(SfpA0SwitchedFieldTest, AnotherByteDecidesHowAFieldReads) {
  const SwitchedFieldCase cases[] = {
      {"above 25.4 GBd byte 66 is the nominal rate and byte 67 its range",
       {{12, 0xFF}, {66, 0x68}, {67, 0x02}},
       {{"bit_rate_nominal_mbd", "26000 MBd"},
        {"bit_rate_nominal_250_mbd", "26000 MBd"},
        {"bit_rate_range_percent", "+/- 2% around nominal"}}},
      {"a passive cable names its compliance instead of a wavelength",
       {{8, 0x04}, {60, 0x01}, {18, 3}},
       {{"cable_compliance", "0x01 0x00", {"SFF-8431 Appendix E"}}, {"length_copper_m", "3 m"}}},
      {"an active cable has limiting compliances too",
       {{8, 0x08}, {60, 0x0C}},
       {{"cable_compliance", "0x0c 0x00", {"FC-PI-4 Limiting", "SFF-8431 Limiting"}}}},
      {"fibre counts byte 18 in tens of metres",
       {{18, 3}},
       {{"length_om4_m", "30 m"}, {"wavelength_nm", "0 nm"}}},
      {"255 stands for any longer reach",
       {{14, 0xFF}, {16, 0xFF}},
       {{"length_smf_km", "> 254 km"}, {"length_om2_m", "> 2540 m"}}},
  };
  for (const SwitchedFieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Created anew and zeroed for each case, so that a byte set by one case, such as the cable
    // bits in byte 8, cannot change how the next one reads.
    std::array<std::uint8_t, 256> a0{};
    for (const auto& [offset, value] : c.bytes) a0[offset] = value;
    ExpectRows(DecodeSfpA0(a0), c.rows);
  }
}

// ---- SFP diagnostics (A2h) -----------------------------------------------------

struct SfpDiagnosticsCase {
  // Has to name a dump that holds both A0h and A2h, 512 bytes in all; the dumps cut off after 128
  // bytes cannot be used here.
  const char* file;
  std::vector<Row> a2;
};

// Kept apart from SfpA0ImageTest because only some of the dumps include a diagnostics page.
class SfpA2ImageTest : public ::testing::TestWithParam<SfpDiagnosticsCase> {};

TEST_P(SfpA2ImageTest, DecodesThresholdsValuesAndFlags) {
  const std::vector<std::uint8_t> image = ModuleImage(GetParam().file);
  // An exact size rather than a minimum: the A2 slice needs bytes 256 to 511, and a dump of
  // another length would mean that its pages are not laid out as A0 and A2 assume.
  ASSERT_EQ(image.size(), 512u);
  // A0h goes in as well because its byte 92 governs how A2h is read: whether the calibration
  // constants apply, and whether received power is average power or OMA.
  const std::vector<DecodedField> fields = DecodeSfpA2(A2(image), A0(image));
  ExpectRows(fields, GetParam().a2);
  // Internally calibrated: the constants are not part of the decode.
  EXPECT_EQ(Find(fields, "rx_power_cal_4"), nullptr);
}

// Raw counts become units before they are compared: temperature is signed in 1/256 degree, so low
// limits such as -25.00 work, while voltage is unsigned in 100 uV, so 3.6 V is 36000, beyond what
// a signed 16-bit number holds. Bias counts 2 uA and power 0.1 uW. The dBm figure is 10 x
// log10(mW): 0.1000 mW gives -10.00, and a single count, 0.0001 mW, still gives -40.00. Only a
// power of zero is listed as LOW.
const SfpDiagnosticsCase kSfpDiagnostics[] = {
    {"sfp-flexoptix-a0a2.hex",
     {
         {"temperature_high_alarm_c", "90.00 degrees C"},
         {"temperature_low_alarm_c", "-25.00 degrees C"},
         {"temperature_high_warning_c", "85.00 degrees C"},
         {"temperature_low_warning_c", "-20.00 degrees C"},
         {"vcc_high_alarm_v", "3.6000 V"},
         {"vcc_low_alarm_v", "3.0000 V"},
         {"vcc_high_warning_v", "3.5000 V"},
         {"vcc_low_warning_v", "3.0500 V"},
         {"bias_high_alarm_ma", "90.000 mA"},
         {"bias_low_alarm_ma", "2.000 mA"},
         {"bias_high_warning_ma", "80.000 mA"},
         {"bias_low_warning_ma", "3.000 mA"},
         {"tx_power_high_alarm_mw", "1.7783 mW / 2.50 dBm"},
         {"tx_power_low_alarm_mw", "0.1995 mW / -7.00 dBm"},
         {"tx_power_high_warning_mw", "1.4125 mW / 1.50 dBm"},
         {"tx_power_low_warning_mw", "0.2512 mW / -6.00 dBm"},
         {"rx_power_high_alarm_mw", "1.2589 mW / 1.00 dBm"},
         {"rx_power_low_alarm_mw", "0.0251 mW / -16.00 dBm"},
         {"rx_power_high_warning_mw", "1.1220 mW / 0.50 dBm"},
         {"rx_power_low_warning_mw", "0.0316 mW / -15.00 dBm"},
         {"cc_dmi", "0x70 (valid)"},
         {"temperature_c", "25.54 degrees C"},
         {"vcc_v", "3.2545 V"},
         {"bias_ma", "27.872 mA"},
         {"tx_power_mw", "0.6361 mW / -1.96 dBm"},
         {"rx_power_mw", "0.5518 mW / -2.58 dBm"},
         {"status_control", "0x00", {}},
         {"alarm_flags", "0x00 0x00", {}},
         {"warning_flags", "0x00 0x00", {}},
     }},
    // No light at the receiver: the power reads LOW, and the module says so
    // in its state and its low alarm and warning.
    {"sfp-oem-lr-a0a2.hex",
     {
         {"temperature_low_alarm_c", "-10.00 degrees C"},
         {"vcc_high_alarm_v", "3.6300 V"},
         {"vcc_low_alarm_v", "2.9700 V"},
         {"vcc_high_warning_v", "3.4600 V"},
         {"vcc_low_warning_v", "3.1300 V"},
         {"bias_high_alarm_ma", "100.000 mA"},
         {"bias_low_warning_ma", "4.000 mA"},
         {"tx_power_high_alarm_mw", "1.3464 mW / 1.29 dBm"},
         {"tx_power_low_alarm_mw", "0.1267 mW / -8.97 dBm"},
         {"tx_power_low_warning_mw", "0.1584 mW / -8.00 dBm"},
         {"rx_power_high_alarm_mw", "2.0000 mW / 3.01 dBm"},
         {"rx_power_low_alarm_mw", "0.0158 mW / -18.01 dBm"},
         {"rx_power_high_warning_mw", "1.0000 mW / 0.00 dBm"},
         {"cc_dmi", "0xb7 (valid)"},
         {"temperature_c", "34.54 degrees C"},
         {"vcc_v", "3.2893 V"},
         {"bias_ma", "35.994 mA"},
         {"tx_power_mw", "0.5171 mW / -2.86 dBm"},
         {"rx_power_mw", "0.0000 mW / LOW"},
         {"status_control", "0x02", {"RX_LOS state"}},
         {"alarm_flags", "0x00 0x40", {"Laser rx power low alarm"}},
         {"warning_flags", "0x00 0x40", {"Laser rx power low warning"}},
     }},
    {"sfp-oem-sr-badccbase-a0a2.hex",
     {
         {"temperature_high_alarm_c", "80.00 degrees C"},
         {"temperature_low_warning_c", "0.00 degrees C"},
         {"vcc_low_warning_v", "3.1000 V"},
         {"bias_high_alarm_ma", "15.000 mA"},
         {"bias_low_alarm_ma", "1.000 mA"},
         {"tx_power_high_alarm_mw", "1.5849 mW / 2.00 dBm"},
         {"tx_power_low_alarm_mw", "0.1000 mW / -10.00 dBm"},
         {"tx_power_low_warning_mw", "0.1259 mW / -9.00 dBm"},
         {"rx_power_low_alarm_mw", "0.0100 mW / -20.00 dBm"},
         {"rx_power_high_warning_mw", "0.7943 mW / -1.00 dBm"},
         {"rx_power_low_warning_mw", "0.0126 mW / -19.00 dBm"},
         {"cc_dmi", "0x2d (valid)"},
         {"temperature_c", "44.35 degrees C"},
         {"vcc_v", "3.3034 V"},
         {"bias_ma", "10.126 mA"},
         {"tx_power_mw", "0.5970 mW / -2.24 dBm"},
         {"rx_power_mw", "0.0001 mW / -40.00 dBm"},
         {"alarm_flags", "0x00 0x40", {"Laser rx power low alarm"}},
     }},
};

// Only the modules in kSfpDiagnostics run here, although the suite shares its instantiation name
// with the A0h tests; the fixture name keeps the two apart.
INSTANTIATE_TEST_SUITE_P(RealModules, SfpA2ImageTest, ::testing::ValuesIn(kSfpDiagnostics));

// Looks at the typed members behind the text, which ExpectRows does not compare for numbers.
// 0.5171 mW gives 10 x log10(0.5171) = -2.864 dBm. Zero has no logarithm, so the receive power
// keeps the number 0.0 and leaves dbm empty, which the text shows as LOW.
TEST(SfpDiagnosticsTest, PowersAreNumbersWithDbmOrBelowRange) {
  const std::vector<std::uint8_t> image = ModuleImage("sfp-oem-lr-a0a2.hex");
  const std::vector<DecodedField> fields = DecodeSfpA2(A2(image), A0(image));
  const DecodedField* tx = Find(fields, "tx_power_mw");
  // Fatal, because the lines after it dereference the pointer.
  ASSERT_NE(tx, nullptr);
  EXPECT_DOUBLE_EQ(std::get<double>(tx->value), 0.5171);
  EXPECT_EQ(tx->unit, "mW");
  // Must be fatal too: the next line reads the optional, which is undefined when it is empty.
  ASSERT_TRUE(tx->dbm.has_value());
  EXPECT_NEAR(*tx->dbm, -2.864, 0.001);
  const DecodedField* rx = Find(fields, "rx_power_mw");
  ASSERT_NE(rx, nullptr);
  EXPECT_DOUBLE_EQ(std::get<double>(rx->value), 0.0);
  EXPECT_FALSE(rx->dbm.has_value());
  // A0h byte 92 says the module measures average power, not OMA.
  EXPECT_EQ(rx->label, "Receiver signal average optical power");
}

// An externally calibrated module: thresholds and live values both go
// through the constants (slope 8.8, signed offset, Rx power polynomial).
TEST(SfpDiagnosticsTest, ExternalCalibrationAppliesToThresholdsAndValues) {
  std::array<std::uint8_t, 256> a0{};
  a0[92] = 0x58;  // diagnostics, externally calibrated, average power
  std::array<std::uint8_t, 256> a2{};
  // Writes big-endian bytes at an A2h offset. std::copy checks no bounds, so the offset plus the
  // number of bytes must stay within 256.
  auto put = [&a2](int offset, std::initializer_list<std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), a2.begin() + offset);
  };
  // A threshold, which takes the same temperature slope and offset as the live value: 80 C raw
  // plus the 1 C offset is expected as 81.00.
  put(0, {0x50, 0x00});               // temperature high alarm, raw 80 C
  // The receive power constants are 32-bit IEEE floats, high byte first, unlike the slopes below,
  // which are 8.8 fixed point: 0x40000000 is 2.0, whereas 0x0200 in a slope is 2.0.
  put(68, {0x40, 0x00, 0x00, 0x00});  // Rx_PWR(1) = 2.0
  put(72, {0x41, 0x20, 0x00, 0x00});  // Rx_PWR(0) = 10.0
  put(76, {0x02, 0x00, 0x00, 0x00});  // Tx_I slope 2.0, offset 0
  put(80, {0x00, 0x80, 0x00, 0x00});  // Tx_PWR slope 0.5, offset 0
  put(84, {0x01, 0x00, 0x01, 0x00});  // T slope 1.0, offset +256 (1 C)
  // The offset is a signed 16-bit count: 0xfc18 is 64536 unsigned, which is -1000 in two's
  // complement. Read as unsigned it would add more than 6 V.
  put(88, {0x01, 0x00, 0xfc, 0x18});  // V slope 1.0, offset -1000 (-0.1 V)
  put(96, {0x19, 0x00});              // 25 C raw
  put(98, {0x80, 0xe8});              // 33000 raw
  put(100, {0x13, 0x88});             // 5000 raw
  put(102, {0x27, 0x10});             // 10000 raw
  put(104, {0x03, 0xe8});             // 1000 raw

  ExpectRows(DecodeSfpA2(a2, a0), {
                                      {"temperature_high_alarm_c", "81.00 degrees C"},
                                      {"rx_power_cal_1", "2"},
                                      {"rx_power_cal_0", "10"},
                                      {"tx_current_slope", "2"},
                                      {"tx_power_slope", "0.5"},
                                      {"temperature_offset", "256"},
                                      {"vcc_offset", "-1000"},
                                      {"temperature_c", "26.00 degrees C"},
                                      {"vcc_v", "3.2000 V"},
                                      {"bias_ma", "20.000 mA"},
                                      {"tx_power_mw", "0.5000 mW / -3.01 dBm"},
                                      {"rx_power_mw", "0.2010 mW / -6.97 dBm"},
                                  });
}

// ---- Checksums -------------------------------------------------------------------

TEST(ChecksumFieldTest, AWrongChecksumIsShownAndDecodingGoesOn) {
  const std::vector<std::uint8_t> image = ModuleImage("sfp-oem-sr-badccbase-a0a2.hex");
  const std::vector<DecodedField> fields = DecodeSfpA0(A0(image));
  const DecodedField* ccBase = Find(fields, "cc_base");
  ASSERT_NE(ccBase, nullptr);
  EXPECT_EQ(ccBase->text, "0x24 (invalid, computed 0xc7)");
  // The value is a boolean verdict, not the sum. Comparing with a whole FieldValue checks both the
  // type it holds and its content, so a number 0 would not pass for false.
  EXPECT_EQ(ccBase->value, FieldValue(false));
  // Everything after the bad sum is still there.
  ExpectRows(fields, {
                         {"options",
                          "0x00 0x3a",
                          {"RATE_SELECT implemented", "TX_DISABLE implemented",
                           "TX_FAULT implemented", "RX_LOS implemented"}},
                         {"vendor_sn", "WQ160412A115"},
                         // This real module's date code names month 16.
                         {"date_code", "151610 (not a valid date)"},
                         {"sff8472_compliance", "0x03 (SFF-8472 Rev 10.2)"},
                         {"cc_ext", "0x3b (valid)"},
                     });
}

// Lowers one byte at the edge of a range and sees which sum changes. The base sum covers bytes 0
// to 62 and is stored at 63; the extended sum covers 64 to 94 and is stored at 95. Both keep only
// the low eight bits, so one less in a covered byte gives one less in the computed sum: 0x87
// becomes 0x86, 0x8b becomes 0x8a.
TEST(ChecksumFieldTest, EachSumCoversItsOwnRange) {
  const std::vector<std::uint8_t> image = ModuleImage("sfp-flexoptix-a0a2.hex");
  struct Case {
    // Offset of the byte that is lowered by one; no single bit is flipped.
    int flipped;
    const char* ccBase;
    const char* ccExt;
  };
  const Case cases[] = {
      {0, "0x87 (invalid, computed 0x86)", "0x8b (valid)"},
      {62, "0x87 (invalid, computed 0x86)", "0x8b (valid)"},
      {64, "0x87 (valid)", "0x8b (invalid, computed 0x8a)"},
      {94, "0x87 (valid)", "0x8b (invalid, computed 0x8a)"},
      {96, "0x87 (valid)", "0x8b (valid)"},  // vendor specific, under no sum
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("byte " + std::to_string(c.flipped));
    // A fresh copy for each case, so that the changes do not add up and the loaded image stays as
    // it was.
    std::vector<std::uint8_t> a0(image.begin(), image.begin() + 256);
    // The subtraction happens in int and the cast wraps it back. Bytes 62 and 64 are 0x00 in this
    // module and become 0xff, which adds 255 to the sum and so still lowers it by one modulo 256.
    a0[c.flipped] = static_cast<std::uint8_t>(a0[c.flipped] - 1);
    ExpectRows(DecodeSfpA0(a0), {{"cc_base", c.ccBase}, {"cc_ext", c.ccExt}});
  }
}

// ---- QSFP (SFF-8636) -------------------------------------------------------------

TEST(QsfpFieldTest, DecodesLowerPageIdentityAndThresholds) {
  const std::vector<std::uint8_t> image = ModuleImage(kFsQsfp28);
  // The slices below reach byte 639, so the dump must be exactly five blocks of 128 bytes.
  ASSERT_EQ(image.size(), 640u);
  const std::vector<DecodedField> fields =
      DecodeQsfp(Slice(image, 0, 128), Slice(image, 128, 128), Slice(image, 512, 128));
  // Multi-byte bit fields run from the first byte's high bit to the last byte's low bit. The
  // options 0x07 0xff 0xde have 3 + 8 + 6 set bits, hence 17 names. Some values are not a bit
  // each: in device technology 0x44 the high four bits choose "1310 nm DFB" and bit 2 adds "cooled
  // transmitter", and the text repeats both names in brackets.
  ExpectRows(
      fields,
      {
          // Lower page
          {"identifier", "0x11 (QSFP28)"},
          {"revision_compliance", "0x07 (SFF-8636 Rev 2.5, 2.6 and 2.7)"},
          {"status", "0x02", {"IntL not asserted"}},
          {"los_flags", "0x00", {}},
          {"tx_fault_flags", "0x00", {}},
          {"temperature_flags", "0x00", {}},
          {"rx_power_flags", "0x00 0x00", {}},
          {"temperature_c", "28.59 degrees C"},
          {"vcc_v", "3.3209 V"},
          {"rx_power_ch1_mw", "1.7258 mW / 2.37 dBm"},
          {"rx_power_ch2_mw", "1.2744 mW / 1.05 dBm"},
          {"rx_power_ch3_mw", "1.1138 mW / 0.47 dBm"},
          {"rx_power_ch4_mw", "1.1990 mW / 0.79 dBm"},
          {"bias_ch1_ma", "34.432 mA"},
          {"bias_ch2_ma", "33.408 mA"},
          {"bias_ch3_ma", "36.736 mA"},
          {"bias_ch4_ma", "35.456 mA"},
          {"tx_power_ch1_mw", "1.1468 mW / 0.59 dBm"},
          {"tx_power_ch2_mw", "1.1665 mW / 0.67 dBm"},
          {"tx_power_ch3_mw", "1.2332 mW / 0.91 dBm"},
          {"tx_power_ch4_mw", "1.2189 mW / 0.86 dBm"},
          {"power_control", "0x01", {"Power override"}},
          // Upper page 00h
          {"page00_identifier", "0x11 (QSFP28)"},
          {"extended_identifier",
           "0xcc",
           {"Power Class 4 (3.5 W max.)", "CDR present in Tx", "CDR present in Rx"}},
          {"connector", "0x07 (LC)"},
          {"transceiver_codes",
           "0x80 0x00 0x00 0x00 0x00 0x00 0x00 0x00",
           {"10G/40G/100G Ethernet: extended compliance (byte 192)"}},
          {"encoding", "0x05 (64B/66B)"},
          {"bit_rate_nominal_mbd", "26000 MBd"},
          {"extended_rate_select", "0x00", {}},
          {"length_smf_km", "2 km"},
          {"length_om3_m", "0 m"},
          {"device_technology",
           "0x44 (1310 nm DFB, cooled transmitter)",
           {"1310 nm DFB", "cooled transmitter"}},
          {"vendor_name", "FS"},
          {"vendor_oui", "00:02:c9"},
          {"vendor_pn", "QSFP28-IR4-100G"},
          {"vendor_rev", "A1"},
          {"wavelength_nm", "1302.35 nm"},
          {"wavelength_tolerance_nm", "1.030 nm"},
          {"max_case_temperature_c", "70 degrees C"},
          {"cc_base", "0xfb (valid)"},
          {"extended_compliance", "0x03 (100GBASE-LR4 or 25GBASE-LR)"},
          {"options",
           "0x07 0xff 0xde",
           {"Tx input equalizers fixed-programmable settings",
            "Rx output emphasis fixed-programmable settings",
            "Rx output amplitude fixed-programmable settings", "Tx CDR On/Off control implemented",
            "Rx CDR On/Off control implemented", "Tx CDR Loss of Lock flag implemented",
            "Rx CDR Loss of Lock flag implemented", "Rx Squelch Disable implemented",
            "Rx Output Disable implemented", "Tx Squelch Disable implemented",
            "Tx Squelch implemented", "Memory page 02h provided", "Memory page 01h provided",
            "Tx_DISABLE implemented", "Tx_FAULT implemented", "Tx Squelch reduces average power",
            "Tx Loss of Signal implemented"}},
          {"vendor_sn", "C1812155461"},
          {"date_code", "2019-01-10"},
          {"diagnostic_monitoring_type",
           "0x0c",
           {"Received power measurement type: average power",
            "Transmitter power measurement supported"}},
          {"enhanced_options", "0x10", {"Initialization Complete Flag implemented"}},
          {"bit_rate_nominal_250_mbd", "26000 MBd"},
          {"cc_ext", "0xbc (valid)"},
          // Upper page 03h
          {"temperature_high_alarm_c", "80.00 degrees C"},
          {"temperature_low_alarm_c", "-10.00 degrees C"},
          {"temperature_high_warning_c", "75.00 degrees C"},
          {"temperature_low_warning_c", "-5.00 degrees C"},
          {"vcc_high_alarm_v", "3.7000 V"},
          {"vcc_low_alarm_v", "2.9040 V"},
          {"vcc_high_warning_v", "3.5952 V"},
          {"vcc_low_warning_v", "3.0024 V"},
          {"rx_power_high_alarm_mw", "2.8184 mW / 4.50 dBm"},
          {"rx_power_low_alarm_mw", "0.0355 mW / -14.50 dBm"},
          {"rx_power_high_warning_mw", "2.2387 mW / 3.50 dBm"},
          {"rx_power_low_warning_mw", "0.0562 mW / -12.50 dBm"},
          {"bias_high_alarm_ma", "75.000 mA"},
          {"bias_low_alarm_ma", "10.000 mA"},
          {"bias_high_warning_ma", "70.000 mA"},
          {"bias_low_warning_ma", "15.000 mA"},
          {"tx_power_high_alarm_mw", "2.8183 mW / 4.50 dBm"},
          {"tx_power_low_alarm_mw", "0.1412 mW / -8.50 dBm"},
          {"tx_power_high_warning_mw", "2.2387 mW / 3.50 dBm"},
          {"tx_power_low_warning_mw", "0.1778 mW / -7.50 dBm"},
      });
  // Page 00h byte 220 says the receivers measure average power, not OMA.
  EXPECT_EQ(Find(fields, "rx_power_ch4_mw")->label, "Rcvr signal avg optical power (Channel 4)");
}

// The third page is optional. Leaving it out must drop the threshold fields altogether rather than
// show zeros, while the lower page and page 00h are still decoded; one key of each is looked up to
// prove that.
TEST(QsfpFieldTest, WithoutPage03ThereAreNoThresholds) {
  const std::vector<std::uint8_t> image = ModuleImage(kFsQsfp28);
  const std::vector<DecodedField> fields = DecodeQsfp(Slice(image, 0, 128), Slice(image, 128, 128));
  EXPECT_NE(Find(fields, "rx_power_ch1_mw"), nullptr);
  EXPECT_NE(Find(fields, "cc_ext"), nullptr);
  EXPECT_EQ(Find(fields, "rx_power_high_alarm_mw"), nullptr);
  // Goes beyond the one key above: no field may claim page 3 when that page was not supplied. The
  // key is printed to name the culprit.
  for (const DecodedField& field : fields) EXPECT_NE(field.page, 3) << field.key;
}

// A copper cable's wavelength bytes hold its attenuation.
TEST(QsfpFieldTest, CopperCableShowsAttenuationInsteadOfWavelength) {
  // Holds only the upper half of the address space, so each index below is the documented address
  // less 128; address 147 is element 19.
  std::array<std::uint8_t, 128> page00{};
  page00[147 - 128] = 0xA0;  // copper cable, unequalized
  // Four attenuations in dB, for 2.5, 5, 7 and 12.9 GHz in that order. On an optical module the
  // same four bytes carry the wavelength and its tolerance.
  page00[186 - 128] = 5;
  page00[187 - 128] = 8;
  page00[188 - 128] = 11;
  page00[189 - 128] = 16;
  // An empty lower page is accepted; only fields from page 00h are looked up afterwards.
  const std::vector<DecodedField> fields = DecodeQsfp({}, page00);
  ExpectRows(
      fields,
      {{"device_technology", "0xa0 (copper cable, unequalized)", {"copper cable, unequalized"}},
       {"copper_attenuation_2g5_5g", "5 dB at 2.5 GHz, 8 dB at 5 GHz"},
       {"copper_attenuation_7g_12g9", "11 dB at 7 GHz, 16 dB at 12.9 GHz"}});
  // The wavelength's key stays, without a value.
  const DecodedField* wavelength = Find(fields, "wavelength_nm");
  // An absent value differs from an absent field: the field must be found, with its flag set and
  // its value left at the default, so code that reads by key still meets the same key on copper
  // and optical modules.
  ASSERT_NE(wavelength, nullptr);
  EXPECT_TRUE(wavelength->absent);
  EXPECT_EQ(wavelength->value, FieldValue());
}

// ---- XFP (INF-8077i) ----------------------------------------------------------------

// No XFP dump has been published with its diagnostics, so this one is made up
// byte by byte; its checksums are made valid the way a writer would.
TEST(XfpFieldTest, DecodesIdentityAndDiagnostics) {
  std::array<std::uint8_t, 128> lower{};
  std::array<std::uint8_t, 128> page01{};
  // Takes addresses as the module numbers them, 0 to 127 for the lower page and 128 to 255 for the
  // upper one. The remainder folds both into a 128-byte array: address 139 goes to element 11. A
  // run of values must not cross the end of its page.
  auto put = [](auto& bytes, int offset, std::initializer_list<std::uint8_t> values) {
    std::copy(values.begin(), values.end(), bytes.begin() + (offset % 128));
  };
  put(lower, 0, {0x06});
  put(lower, 2, {0x4b, 0x00});    // temperature high alarm 75 C
  put(lower, 80, {0x80, 0x00});   // temperature high alarm flag
  put(lower, 96, {0x1e, 0x00});   // 30 C
  put(lower, 100, {0x13, 0x88});  // 5000 x 2 uA
  put(lower, 102, {0x27, 0x10});  // 1 mW
  put(lower, 104, {0x03, 0xe8});  // 0.1 mW
  // The two auxiliary readings have no fixed unit. Their type sits in the other page, at address
  // 222: in 0x76 the high four bits make AUX1 the 3.3 V supply and the low four make AUX2 the 5 V
  // supply, so both are scaled as voltages.
  put(lower, 106, {0x80, 0xe8});  // AUX1: 33000 x 100 uV
  put(lower, 108, {0xc3, 0x50});  // AUX2: 50000 x 100 uV
  put(page01, 128, {0x06, 0x90, 0x07, 0x40});
  put(page01, 139, {0x90, 0x63, 0x6b, 0x0a});
  put(page01, 147,
      {0x40, 'A', 'C', 'M', 'E', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '});
  put(page01, 186, {0x66, 0x58, 0x00, 0x14, 0x46});
  put(page01, 192, {0x4b, 0x0a, 0x00, 0x00});
  // Eleven bytes from address 212: an eight-character date code padded with spaces, the monitoring
  // type, a zero and the auxiliary types. The run ends at 222, just before the extended checksum
  // at 223.
  put(page01, 212, {'0', '9', '0', '3', '1', '5', ' ', ' ', 0x08, 0x00, 0x76});
  // Has to come after the last write to page01, as a later change to a covered byte would make the
  // stored sums disagree. The results land in elements 63 and 95, where ValidSum picks them up for
  // the expected rows below.
  RecomputeChecksums(page01.data());

  ExpectRows(DecodeXfp(lower, page01),
             {
                 {"identifier", "0x06 (XFP)"},
                 {"temperature_high_alarm_c", "75.00 degrees C"},
                 {"alarm_flags", "0x80 0x00", {"Module temperature high alarm"}},
                 {"temperature_c", "30.00 degrees C"},
                 {"bias_ma", "10.000 mA"},
                 {"tx_power_mw", "1.0000 mW / 0.00 dBm"},
                 {"rx_power_mw", "0.1000 mW / -10.00 dBm"},
                 {"aux1", "3.3000 V"},
                 {"aux2", "5.0000 V"},
                 {"page01_identifier", "0x06 (XFP)"},
                 {"extended_identifier",
                  "0x90",
                  {"Power Level 3 (3.5 W max.)", "CDR", "TX reference clock not required"}},
                 {"connector", "0x07 (LC)"},
                 {"transceiver_codes",
                  "0x40 0x00 0x00 0x00 0x00 0x00 0x00 0x00",
                  {"10G Ethernet: 10GBASE-LR"}},
                 {"encoding", "0x90", {"64B/66B", "NRZ"}},
                 {"bit_rate_min_mbd", "9900 MBd"},
                 {"bit_rate_max_mbd", "10700 MBd"},
                 {"length_smf_km", "10 km"},
                 {"device_technology", "0x40 (1310 nm DFB)", {"1310 nm DFB"}},
                 {"vendor_name", "ACME"},
                 {"wavelength_nm", "1310.00 nm"},
                 {"wavelength_tolerance_nm", "0.100 nm"},
                 {"max_case_temperature_c", "70 degrees C"},
                 {"cc_base", ValidSum(page01[63])},
                 {"cc_ext", ValidSum(page01[95])},
                 {"max_power_dissipation_mw", "1500 mW"},
                 {"max_power_down_dissipation_mw", "100 mW"},
                 {"date_code", "2009-03-15"},
                 {"diagnostic_monitoring_type",
                  "0x08",
                  {"Received power measurement type: average power"}},
                 {"aux_monitoring",
                  "0x76 (AUX1: +3.3 V supply voltage, AUX2: +5 V supply voltage)",
                  {"AUX1: +3.3 V supply voltage", "AUX2: +5 V supply voltage"}},
             });
}

// ---- Every byte of every map -------------------------------------------------------

struct MapCase {
  // Also becomes the end of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  MemoryMap map;
  // Address of the map's first byte. Upper pages start at 128, as their fields are laid out by
  // module address and not by position within the page.
  int first;
  // One past the last address, so a map covers first up to but not including end.
  int end;
};

// Needs no image: it examines the decoder's field tables, so a layout mistake shows up even in
// bytes that no dump happens to exercise.
class MapLayoutTest : public ::testing::TestWithParam<MapCase> {};

// A field left out of a table leaves a gap; a wrong offset or width makes
// two fields overlap. Reserved and vendor-specific areas are named too.
TEST_P(MapLayoutTest, EveryByteLiesInExactlyOneField) {
  std::vector<FieldExtent> extents = MapLayout(GetParam().map);
  // The walk below relies on rising offsets, which the order of the returned list need not
  // provide.
  std::sort(extents.begin(), extents.end(),
            [](const FieldExtent& a, const FieldExtent& b) { return a.offset < b.offset; });
  // The address where the next field has to begin. If a field ends at 12 and the next begins at
  // 13, byte 12 is a gap; if it begins at 11, the two overlap. Either way the offset differs from
  // this value.
  int next = GetParam().first;
  for (const FieldExtent& extent : extents) {
    EXPECT_EQ(extent.offset, next) << "before " << extent.key;
    // A field of width zero would slip through the offset check, since it neither leaves a gap nor
    // overlaps anything.
    EXPECT_GT(extent.width, 0) << extent.key;
    // Continues from the field actually found, not from the expected place, so one gap is reported
    // once instead of failing all the fields after it.
    next = extent.offset + extent.width;
  }
  // Catches what the loop cannot: a table that stops early, is empty, or runs past the end of the
  // page.
  EXPECT_EQ(next, GetParam().end);
}

INSTANTIATE_TEST_SUITE_P(AllMaps, MapLayoutTest,
                         ::testing::Values(MapCase{"SfpA0", MemoryMap::SfpA0, 0, 256},
                                           MapCase{"SfpA2", MemoryMap::SfpA2, 0, 256},
                                           MapCase{"XfpLower", MemoryMap::XfpLower, 0, 128},
                                           MapCase{"XfpPage01", MemoryMap::XfpPage01, 128, 256},
                                           MapCase{"QsfpLower", MemoryMap::QsfpLower, 0, 128},
                                           MapCase{"QsfpPage00", MemoryMap::QsfpPage00, 128, 256},
                                           MapCase{"QsfpPage03", MemoryMap::QsfpPage03, 128, 256}),
                         [](const ::testing::TestParamInfo<MapCase>& info) {
                           // Replaces the default numbering, so a failure names its map, such as
                           // SfpA0 or QsfpPage03.
                           return std::string(info.param.name);
                         });

// JSON needs one key per field; the text column needs labels that fit it.
TEST(MapLayoutTest, KeysAreUniqueAndLabelsFitTheColumn) {
  const std::vector<std::uint8_t> sfp = ModuleImage(kFlexoptixSfp);
  const std::vector<std::uint8_t> qsfp = ModuleImage(kFsQsfp28);
  // Zeros are enough here, because keys and labels are examined and not values. The one array
  // stands in for both pages.
  std::array<std::uint8_t, 128> xfp{};
  const std::vector<std::vector<DecodedField>> decodes = {
      DecodeSfpA0(A0(sfp)), DecodeSfpA2(A2(sfp), A0(sfp)),
      DecodeQsfp(Slice(qsfp, 0, 128), Slice(qsfp, 128, 128), Slice(qsfp, 512, 128)),
      DecodeXfp(xfp, xfp)};
  for (const std::vector<DecodedField>& fields : decodes) {
    std::vector<std::string> keys;
    for (const DecodedField& field : fields) {
      keys.push_back(field.key);
      EXPECT_LE(field.label.size(), 41u) << field.label;
    }
    // Sorting brings equal keys next to each other, which is the only arrangement adjacent_find
    // detects; reaching the end means that there were no duplicates.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
  }
}

// ---- Text ---------------------------------------------------------------------------

TEST(RenderFieldsTextTest, OneFieldALineAndOneLineASetBit) {
  const std::vector<DecodedField> fields = {
      {.key = "identifier", .label = "Identifier", .text = "0x03 (SFP)", .value = std::int64_t{3}},
      {.key = "options",
       .label = "Option values",
       .text = "0x00 0x12",
       .value = std::vector<std::string>{"TX_DISABLE implemented", "RX_LOS implemented"}},
  };
  EXPECT_EQ(RenderFieldsText(fields),
            "\tIdentifier                                : 0x03 (SFP)\n"
            "\tOption values                             : 0x00 0x12\n"
            "\tOption values                             : TX_DISABLE implemented\n"
            "\tOption values                             : RX_LOS implemented\n");
}

}  // namespace
}  // namespace tavrel::testing
