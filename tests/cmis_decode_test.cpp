/*
 * Checks the decoding of CMIS module memory in two ways: against tables of expected fields for
 * four shared dumps, and against images picked, altered or built to reach one rule. A dump is
 * loaded as one flat byte vector, PagesOf cuts it into page spans, DecodeCmis turns those into a
 * list of fields, and Find picks one out by key and page. Since the pages are views into the
 * vector, a test changes the bytes first and decodes afterwards. The last test leaves this path
 * and hands the raw image to DecodeCmisIdentity.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "memory/CmisIdentity.h"
#include "memory/FieldDecode.h"
#include "support/ModuleImages.h"

namespace tavrel::testing {
namespace {

// One expected field, written from the dump's bytes and CMIS's and
// SFF-8024's tables, not from the decoder: its text and, for a field that
// lists names, the names.
struct Row {
  // Key and page together select the field, so a row with the right key but the wrong page fails
  // as a missing field.
  std::string key;
  int page;  // -1: lower page
  // Compared as a whole string, so the raw hex value, the unit and the number of decimals are part
  // of the expectation.
  std::string text;
  // Order counts, because the lists are compared as vectors. The names are looked at when the
  // decoded value is a list; left empty for such a field, they demand an empty list.
  std::vector<std::string> names = {};
};

// Returns a pointer into the given vector, so it is good for as long as that vector lives and is
// not changed. The first match wins, and a field that was not decoded gives nullptr, which the
// tests use to check for absence as well as presence.
const DecodedField* Find(const std::vector<DecodedField>& fields, const std::string& key,
                         int page) {
  for (const DecodedField& field : fields) {
    if (field.key == key && field.page == page) return &field;
  }
  return nullptr;
}

// The pages of a dump, in the order the shared dumps keep them.
CmisPages PagesOf(const std::vector<std::uint8_t>& image) {
  // The image carries no page numbers of its own; which pages follow the lower one is worked out
  // from its length alone.
  const std::optional<std::vector<int>> pages = CmisImagePages(image.size());
  CmisPages split{.lower = Slice(image, 0, 128)};
  // With a length that matches no known layout, the lower page is still handed on and the upper
  // pages stay empty.
  if (!pages) return split;
  // The lower page takes the first 128 bytes, so the page at index i starts at 128 * (i + 1):
  // index 0 at 128, index 1 at 256.
  for (std::size_t i = 0; i < pages->size(); ++i) {
    // A page without a slot in CmisPages is passed over, but i still moves on, so the pages behind
    // it keep their right offsets.
    if (std::span<const std::uint8_t>* slot = CmisPageSlot(split, (*pages)[i])) {
      *slot = Slice(image, 128 * (i + 1), 128);
    }
  }
  // The slots are spans over the caller's bytes. The image must outlive the result, so pass a
  // named vector and not a temporary.
  return split;
}

struct DumpCase {
  // Becomes the last part of the test's name. GoogleTest takes letters, digits and underscores
  // there, which is why the file name, with its dashes and dot, cannot serve, and it must differ
  // from case to case.
  const char* name;
  const char* file;
  std::vector<Row> rows;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of DumpCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const DumpCase& c, std::ostream* os) {
  *os << c.file;
}

class CmisDumpTest : public ::testing::TestWithParam<DumpCase> {};

// Runs from the expected rows to the decoded fields: each row must have its field, while a decoded
// field that no row mentions is not looked at. A new field therefore needs a row of its own to be
// covered.
TEST_P(CmisDumpTest, DecodesEveryFieldAsTheStandardSays) {
  const std::vector<std::uint8_t> image = ModuleImage(GetParam().file);
  // Has to come before PagesOf, which slices the first 128 bytes without looking at the length.
  ASSERT_FALSE(image.empty());
  const std::vector<DecodedField> fields = DecodeCmis(PagesOf(image));
  for (const Row& row : GetParam().rows) {
    SCOPED_TRACE("field " + row.key);
    const DecodedField* field = Find(fields, row.key, row.page);
    // Ends the test for this dump at the first missing field, since the lines below dereference
    // the pointer; a wrong text or list lets the remaining rows run.
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text, row.text);
    // The value is a variant, and get_if gives nullptr when it holds something other than a name
    // list. Rows for numbers, texts and checksums thus skip the comparison of names.
    if (const auto* names = std::get_if<std::vector<std::string>>(&field->value)) {
      EXPECT_EQ(*names, row.names);
    }
  }
}

// Says in a row that the field is a list and that none of its flags is set. It must stay above
// kDumps: both are initialized at run time in the order they are written, and kDumps copies from
// it.
const std::vector<std::string> kNoNames = {};

// "Lane 1: <what>" .. "Lane 8: <what>", lanes 1..4 and 5..8 each alike.
std::vector<std::string> Lanes(const std::string& first4, const std::string& last4) {
  std::vector<std::string> names;
  for (int lane = 1; lane <= 8; ++lane) {
    // Lanes count from 1 as in the decoded names, so lane 4 still takes first4 and lane 5 is the
    // first to take last4.
    names.push_back("Lane " + std::to_string(lane) + ": " + (lane <= 4 ? first4 : last4));
  }
  return names;
}

// Some values show how the bytes are read. Module states 0x06 and 0x07 are both ModuleReady, as
// the state lies above bit 0 (0x06 >> 1 and 0x07 >> 1 are 3), and a clear bit 0 means the
// interrupt is asserted. Media lane info 0xf0 has bits 7 to 4 set and names lanes 8 down to 5.
// Optical power stands in mW and dBm: 10 * log10(2.1842) is 3.39, and zero power, which has no
// logarithm, reads LOW.
const DumpCase kDumps[] = {
    {"Amphenol",
     "qsfpdd-amphenol-ndyyyf-0001.hex",
     {
         {"identifier", -1, "0x18 (QSFP-DD)"},
         {"cmis_revision", -1, "0x30 (CMIS 3.0)"},
         {"memory_model",
          -1,
          "0x80",
          {"Flat memory (upper page 00h only)", "Management interface up to 400 kHz"}},
         {"module_state", -1, "0x01 (reserved)", {"reserved", "Interrupt not asserted"}},
         {"temperature_c", -1, "0.00 degrees C"},
         {"vcc_v", -1, "0.0000 V"},
         {"media_type", -1, "0x03 (Passive copper cables)"},
         {"application_1",
          -1,
          "400G CR8 (Ethernet Technology Consortium) / Copper cable (8 host lanes, 8 media lanes)",
          {"Host interface: 0x1d (400G CR8 (Ethernet Technology Consortium))",
           "Media interface: 0x01 (Copper cable)", "Host lanes: 8, media lanes: 8",
           "Host lane assignment options: 0x01"}},
         {"application_4",
          -1,
          "50GBASE-CR (Clause 136) / Copper cable (8 host lanes, 8 media lanes)",
          {"Host interface: 0x18 (50GBASE-CR (Clause 136))", "Media interface: 0x01 (Copper cable)",
           "Host lanes: 8, media lanes: 8", "Host lane assignment options: 0x01"}},
         {"application_8",
          -1,
          "25GBASE-CR CA-25G-L (Clause 110) / Copper cable (8 host lanes, 8 media lanes)",
          {"Host interface: 0x14 (25GBASE-CR CA-25G-L (Clause 110))",
           "Media interface: 0x01 (Copper cable)", "Host lanes: 8, media lanes: 8",
           "Host lane assignment options: 0x01"}},
         {"vendor_name", 0, "Amphenol"},
         {"vendor_oui", 0, "78:a7:14"},
         {"vendor_pn", 0, "NDYYYF-0001"},
         {"vendor_rev", 0, "D"},
         {"vendor_sn", 0, "APF19170018HMH"},
         {"date_code", 0, "2019-04-26"},
         {"clei_code", 0, ""},
         {"power_class", 0, "0x00 (Power class 1)"},
         {"max_power_w", 0, "0.25 W"},
         {"cable_length_m", 0, "1 m"},
         {"connector", 0, "0x23 (No separable connector)"},
         {"attenuation_5g_db", 0, "5 dB"},
         {"attenuation_7g_db", 0, "6 dB"},
         {"attenuation_12g9_db", 0, "11 dB"},
         {"attenuation_25g8_db", 0, "0 dB"},
         {"media_lane_info", 0, "0x00", kNoNames},
         {"cable_far_end", 0, "0x02 (far end configuration 2)"},
         {"media_technology", 0, "0x0a (Copper cable, unequalized)"},
         {"page00_checksum", 0, "0xa9 (valid)"},
     }},
    {"Innolight",
     "qsfpdd-innolight-t-dp4cnh-n00.hex",
     {
         {"memory_model",
          -1,
          "0x00",
          {"Paged memory (banks and pages)", "Management interface up to 400 kHz"}},
         {"module_state", -1, "0x06 (ModuleReady)", {"ModuleReady", "Interrupt asserted"}},
         {"temperature_c", -1, "59.84 degrees C"},
         {"vcc_v", -1, "3.2880 V"},
         {"media_type", -1, "0x02 (Optical interfaces: SMF)"},
         {"application_1",
          -1,
          "400GAUI-8 C2M (Annex 120E) / 400GBASE-DR4 (Clause 124) (8 host lanes, 4 media lanes)",
          {"Host interface: 0x11 (400GAUI-8 C2M (Annex 120E))",
           "Media interface: 0x1c (400GBASE-DR4 (Clause 124))", "Host lanes: 8, media lanes: 4",
           "Host lane assignment options: 0x01"}},
         {"vendor_name", 0, "INNOLIGHT"},
         {"vendor_oui", 0, "44:7c:7f"},
         {"vendor_pn", 0, "T-DP4CNH-N00"},
         {"vendor_rev", 0, "1B"},
         {"vendor_sn", 0, "INIBU8141290"},
         {"power_class", 0, "0xa0 (Power class 6)"},
         {"max_power_w", 0, "12 W"},
         {"cable_length_m", 0, "0 m"},
         {"connector", 0, "0x0c (MPO 1x12)"},
         {"cable_far_end", 0, "0x00 (far end unspecified)"},
         {"media_technology", 0, "0x06 (1310 nm EML)"},
         {"page00_checksum", 0, "0xa7 (valid)"},
     }},
    {"Cig",
     "qsfpdd-cig-trd5h20enf-lf000.hex",
     {
         {"cmis_revision", -1, "0x40 (CMIS 4.0)"},
         {"memory_model",
          -1,
          "0x04",
          {"Paged memory (banks and pages)", "Management interface up to 1 MHz"}},
         {"module_state", -1, "0x07 (ModuleReady)", {"ModuleReady", "Interrupt not asserted"}},
         {"temperature_c", -1, "47.72 degrees C"},
         {"vcc_v", -1, "3.3055 V"},
         {"active_firmware_version", -1, "3.4"},
         {"application_1",
          -1,
          "400GAUI-8 C2M (Annex 120E) / 400G-LR4-10 (8 host lanes, 4 media lanes)",
          {"Host interface: 0x11 (400GAUI-8 C2M (Annex 120E))",
           "Media interface: 0x1e (400G-LR4-10)", "Host lanes: 8, media lanes: 4",
           "Host lane assignment options: 0x01"}},
         {"application_2",
          -1,
          "400GAUI-8 C2M (Annex 120E) / 400GBASE-LR4-6 (Clause 151) (8 host lanes, 4 media lanes)",
          {"Host interface: 0x11 (400GAUI-8 C2M (Annex 120E))",
           "Media interface: 0x43 (400GBASE-LR4-6 (Clause 151))", "Host lanes: 8, media lanes: 4",
           "Host lane assignment options: 0x01"}},
         {"bank_select", -1, "0x00"},
         {"page_select", -1, "0x11"},
         {"vendor_name", 0, "CIG"},
         {"vendor_oui", 0, "00:0b:40"},
         {"vendor_pn", 0, "TRD5H20ENF-LF000"},
         {"vendor_rev", 0, "01"},
         {"vendor_sn", 0, "S22JB05RR"},
         {"date_code", 0, "2022-09-26"},
         {"connector", 0, "0x07 (LC)"},
         {"media_lane_info",
          0,
          "0xf0",
          {"Media lane 8 not supported", "Media lane 7 not supported", "Media lane 6 not supported",
           "Media lane 5 not supported"}},
         {"page00_checksum", 0, "0xd6 (valid)"},
         {"inactive_firmware_version", 1, "3.4"},
         {"hardware_version", 1, "2.0"},
         {"length_smf_km", 1, "10 km"},
         {"length_om4_m", 1, "0 m"},
         {"wavelength_nm", 1, "1301.00 nm"},
         {"wavelength_tolerance_nm", 1, "6.500 nm"},
         {"supported_pages",
          1,
          "0x24",
          {"Bank 0 only", "Diagnostic pages 13h-14h supported", "User page 03h supported"}},
         {"supported_module_monitors",
          1,
          "0x13",
          {"Aux 3 monitor supported", "Voltage monitor supported",
           "Temperature monitor supported"}},
         {"supported_lane_monitors",
          1,
          "0x07",
          {"Tx bias current multiplier 1", "Rx input power monitor supported",
           "Tx output power monitor supported", "Tx bias monitor supported"}},
         {"page01_checksum", 1, "0x99 (valid)"},
         {"temperature_high_alarm_c", 2, "75.00 degrees C"},
         {"temperature_low_alarm_c", 2, "-5.00 degrees C"},
         {"temperature_high_warning_c", 2, "70.00 degrees C"},
         {"vcc_high_alarm_v", 2, "3.6300 V"},
         {"vcc_low_alarm_v", 2, "2.9700 V"},
         {"tx_power_high_alarm_mw", 2, "4.0738 mW / 6.10 dBm"},
         {"tx_bias_high_alarm_ma", 2, "100.000 mA"},
         {"rx_power_high_alarm_mw", 2, "4.0738 mW / 6.10 dBm"},
         {"page02_checksum", 2, "0x7c (valid)"},
         {"tx_power_ch1_mw", 0x11, "2.1842 mW / 3.39 dBm"},
         {"tx_power_ch5_mw", 0x11, "0.0000 mW / LOW"},
         {"bias_ch1_ma", 0x11, "59.438 mA"},
         {"rx_power_ch1_mw", 0x11, "1.8458 mW / 2.66 dBm"},
         // Byte 145 (0xc2): aux 1 custom, aux 2 the TEC current, aux 3
         // the laser temperature, 0x3486 / 256 degrees.
         {"aux1_monitor", -1, "0x0000 (custom)"},
         {"aux2_monitor", -1, "0.00 % (TEC current)"},
         {"aux3_monitor", -1, "52.52 degrees C (laser temperature)"},
         {"modsel_wait_us", 1, "2048 us"},  // 0xf0: 16 x 2^7
         {"data_path_durations",
          1,
          "0x17 (DataPathDeinit: 1 ms to 5 ms, DataPathInit: 1 s to 5 s)",
          {"DataPathDeinit: 1 ms to 5 ms", "DataPathInit: 1 s to 5 s"}},
         {"module_characteristics",
          1,
          "0xc2",
          {"Cooled transmitter", "Tx input lanes 1-2, 3-4, 5-6 and 7-8 clocked apart",
           "Aux 3 monitors laser temperature", "Aux 2 monitors TEC current",
           "Aux 1 monitor is custom"}},
         {"case_temperature_max_c", 1, "70 degrees C"},
         {"case_temperature_min_c", 1, "0 degrees C"},
         {"operating_voltage_min_v", 1, "3.12 V"},
         {"detector_characteristics",
          1,
          "0x1a",
          {"PIN detector", "Rx output equalization peak-to-peak", "Rx power measured as average",
           "Rx LOS on average power", "Tx disable fast mode supported"}},
         {"supported_tx_flags",
          1,
          "0x07",
          {"Tx CDR loss of lock flag supported", "Tx LOS flag supported",
           "Tx fault flag supported"}},
         {"supported_rx_flags",
          1,
          "0x06",
          {"Rx CDR loss of lock flag supported", "Rx LOS flag supported"}},
         {"module_power_durations",
          1,
          "0x38 (ModulePwrDn: 10 ms to 50 ms, ModulePwrUp: 5 s to 10 s)",
          {"ModulePwrDn: 10 ms to 50 ms", "ModulePwrUp: 5 s to 10 s"}},
         {"media_lane_assignment_app2", 1, "0x01", {"Media lane 1"}},
         {"data_path_states", 0x11,
          "1 DPActivated, 2 DPActivated, 3 DPActivated, 4 DPActivated, 5 DPActivated, "
          "6 DPActivated, 7 DPActivated, 8 DPActivated",
          Lanes("DPActivated", "DPActivated")},
         {"tx_los_flags", 0x11, "0x00", kNoNames},
         {"config_status", 0x11,
          "1 ConfigSuccess, 2 ConfigSuccess, 3 ConfigSuccess, 4 ConfigSuccess, 5 ConfigSuccess, "
          "6 ConfigSuccess, 7 ConfigSuccess, 8 ConfigSuccess",
          Lanes("ConfigSuccess", "ConfigSuccess")},
     }},
    {"Juniper",
     "qsfpdd-juniper-1w1-740-079871.hex",
     {
         {"cmis_revision", -1, "0x30 (CMIS 3.0)"},
         {"memory_model",
          -1,
          "0x40",
          {"Paged memory (banks and pages)", "Stepped configuration only",
           "Management interface up to 400 kHz"}},
         {"temperature_c", -1, "33.12 degrees C"},
         {"vcc_v", -1, "3.3621 V"},
         {"application_1",
          -1,
          "CAUI-4 C2M (Annex 83E) / 100GBASE-LR4 (Clause 88) (4 host lanes, 4 media lanes)",
          {"Host interface: 0x0b (CAUI-4 C2M (Annex 83E))",
           "Media interface: 0x0d (100GBASE-LR4 (Clause 88))", "Host lanes: 4, media lanes: 4",
           "Host lane assignment options: 0x11"}},
         {"vendor_name", 0, "JUNIPER-1W1"},
         {"vendor_oui", 0, "20:1b:c9"},
         {"vendor_pn", 0, "740-079871"},
         {"vendor_sn", 0, "1W1CYAA9320FQ"},
         {"date_code", 0, "2024-08-08"},
         {"clei_code", 0, "INUIAFRAAA"},
         {"power_class", 0, "0x60 (Power class 4)"},
         {"max_power_w", 0, "8 W"},
         {"connector", 0, "0x25 (CS optical connector)"},
         {"media_technology", 0, "0x04 (1310 nm DFB)"},
         {"page00_checksum", 0, "0x74 (valid)"},
         {"wavelength_nm", 1, "1302.35 nm"},
         {"wavelength_tolerance_nm", 1, "1.050 nm"},
         {"supported_pages", 1, "0x04", {"Bank 0 only", "User page 03h supported"}},
         {"page01_checksum", 1, "0x93 (valid)"},
         {"temperature_high_alarm_c", 2, "76.00 degrees C"},
         {"temperature_low_warning_c", 2, "-3.00 degrees C"},
         {"vcc_high_alarm_v", 2, "3.6000 V"},
         {"tx_power_high_alarm_mw", 2, "3.5481 mW / 5.50 dBm"},
         {"tx_bias_high_alarm_ma", 2, "90.000 mA"},
         {"rx_power_high_alarm_mw", 2, "4.4668 mW / 6.50 dBm"},
         {"page02_checksum", 2, "0x87 (valid)"},
         {"tx_power_ch1_mw", 0x11, "1.5118 mW / 1.79 dBm"},
         {"tx_power_ch8_mw", 0x11, "1.6258 mW / 2.11 dBm"},
         {"bias_ch1_ma", 0x11, "46.638 mA"},
         {"rx_power_ch1_mw", 0x11, "1.2250 mW / 0.88 dBm"},
         // Byte 145 (0xa0): aux 2 and aux 3 both the laser temperature,
         // on the lower page and in the thresholds of page 02h.
         {"aux2_monitor", -1, "53.00 degrees C (laser temperature)"},
         {"aux3_monitor", -1, "53.04 degrees C (laser temperature)"},
         {"aux2_high_alarm", 2, "65.00 degrees C (laser temperature)"},
         {"aux3_low_alarm", 2, "35.00 degrees C (laser temperature)"},
         {"modsel_wait_us", 1, "1984 us"},  // 0xdf: 31 x 2^6
         {"module_characteristics",
          1,
          "0xa0",
          {"Cooled transmitter", "Tx input lanes 1-4 and 5-8 clocked apart",
           "Aux 3 monitors laser temperature", "Aux 2 monitors laser temperature",
           "Aux 1 monitor is custom"}},
         {"media_lane_assignment_app1", 1, "0x11", {"Media lane 1", "Media lane 5"}},
         // Two data paths of application 1, from lanes 1 and 5.
         {"active_data_paths", 0x11,
          "1 application 1, data path lane 1, explicit control; "
          "2 application 1, data path lane 1, explicit control; "
          "3 application 1, data path lane 1, explicit control; "
          "4 application 1, data path lane 1, explicit control; "
          "5 application 1, data path lane 5, explicit control; "
          "6 application 1, data path lane 5, explicit control; "
          "7 application 1, data path lane 5, explicit control; "
          "8 application 1, data path lane 5, explicit control",
          Lanes("application 1, data path lane 1, explicit control",
                "application 1, data path lane 5, explicit control")},
     }},
};

// The generated names end in the case's name, as in
// SharedDumps/CmisDumpTest.DecodesEveryFieldAsTheStandardSays/Cig, so one dump can be run alone
// with a filter.
INSTANTIATE_TEST_SUITE_P(SharedDumps, CmisDumpTest, ::testing::ValuesIn(kDumps),
                         [](const auto& info) { return std::string(info.param.name); });

// This dump uses two applications. Descriptors after the end of the list must give no field at
// all, rather than an empty one.
TEST(CmisDecodeTest, ApplicationListEndsAtTheFirstUnusedDescriptor) {
  const std::vector<std::uint8_t> image = ModuleImage("qsfpdd-cig-trd5h20enf-lf000.hex");
  ASSERT_FALSE(image.empty());
  const std::vector<DecodedField> fields = DecodeCmis(PagesOf(image));
  // Shows that the list does not end too early; without it, a decoder that finds no applications
  // would pass the loop below.
  EXPECT_NE(Find(fields, "application_2", -1), nullptr);
  for (const char* key : {"application_3", "application_4", "application_8"}) {
    EXPECT_EQ(Find(fields, key, -1), nullptr) << key;
  }
}

// Applications 9..15 lie on page 01h and continue the lower page's list:
// only a list that fills all eight descriptors there goes on.
TEST(CmisDecodeTest, ApplicationsNineToFifteenContinueTheLowerPagesList) {
  // Not const, because the descriptors are written into this copy of the dump.
  std::vector<std::uint8_t> image = ModuleImage("qsfpdd-cig-trd5h20enf-lf000.hex");
  // The exact length pins the layout the offsets below rely on: lower page at 0, page 00h at 128,
  // page 01h at 256.
  ASSERT_EQ(image.size(), 768u);
  // One descriptor is four bytes: host interface, media interface, lane counts and host lane
  // assignment options. The counts share a byte, so 0x84 reads as 8 host lanes and 4 media lanes.
  const std::uint8_t fr4[] = {0x11, 0x1D, 0x84, 0x01};  // 400GAUI-8 / 400GBASE-FR4
  // Upper page addresses start at 128, so byte 223 of the page stored at 256 is at image index 256
  // + 223 - 128 = 351.
  const std::size_t app9 = 256 + 223 - 128;
  std::copy(std::begin(fr4), std::end(fr4), image.begin() + app9);
  // A host interface of 0xFF marks a descriptor as unused. Set right behind application 9, it ends
  // the list there, which the check for application 10 at the end depends on.
  image[app9 + 4] = 0xFF;
  // The vector passed to Find is a temporary that is gone after this statement. That is enough
  // here, as the pointer is compared with nullptr and not followed.
  EXPECT_EQ(Find(DecodeCmis(PagesOf(image)), "application_9", 1), nullptr)
      << "the lower page's list ended at application 3";

  // The lower page's eight descriptors fill bytes 86 to 117. Applications 1 and 2 are in use
  // already, so the loop starts at 94 and copies application 1 into places 3 to 8, at 94, 98, 102,
  // 106, 110 and 114, leaving no unused entry to end the list.
  for (std::size_t offset = 86 + 8; offset < 86 + 32; offset += 4) {
    std::copy(image.begin() + 86, image.begin() + 90, image.begin() + offset);
  }
  // Decoded anew after the change and kept in a variable, since ninth points into this vector.
  const std::vector<DecodedField> fields = DecodeCmis(PagesOf(image));
  const DecodedField* ninth = Find(fields, "application_9", 1);
  ASSERT_NE(ninth, nullptr);
  EXPECT_EQ(ninth->text,
            "400GAUI-8 C2M (Annex 120E) / 400G-FR4 or 400GBASE-FR4 (Clause 151) (8 host lanes, 4 "
            "media lanes)");
  EXPECT_EQ(Find(fields, "application_10", 1), nullptr);
}

// Pages 04h and 12h of a tunable module, written from CMIS's tables: the
// grids and channel ranges it can take, and per lane the grid, channel and
// frequency it is on, its power target and the latched tuning flags.
TEST(CmisDecodeTest, TunableLaserPagesGiveGridChannelAndFrequency) {
  // Both pages start as zeros, so a field not written below decodes from zero bytes. Each vector
  // is one upper half page, with index 0 standing for address 128.
  std::vector<std::uint8_t> page04(128, 0), page12(128, 0);
  // Takes the address as CMIS counts it, from 128 to 255, and writes the bytes one after another
  // from there. Nothing checks the range, so offset plus the number of bytes must not pass 256.
  const auto put = [](std::vector<std::uint8_t>& page, int offset, std::vector<int> bytes) {
    for (const int byte : bytes) page[offset++ - 128] = static_cast<std::uint8_t>(byte);
  };
  put(page04, 128, {0x30});                    // 50 and 100 GHz grids
  // Two big-endian signed words, lowest channel first: 0xFFEE is 65518 - 65536 = -18, and 0x001E
  // is 30. On this grid a channel is 193.1 THz + n * 0.1 THz, which gives 191.3 and 196.1 THz.
  put(page04, 150, {0xFF, 0xEE, 0x00, 0x1E});  // 100 GHz: channels -18..30
  // A signed word in hundredths of a dBm: 0xFC18 is -1000, hence -10.00 dBm.
  put(page04, 198, {0xFC, 0x18});              // -10 dBm
  // The checksum is the low byte of the sum over addresses 128 to 254, stored at 255. The bytes
  // put above add up to 847, and 847 - 3 * 256 = 79, so 0x4F is stored. Any further put into
  // page04 has to come before this loop.
  std::uint8_t sum = 0;
  for (int i = 0; i < 127; ++i) sum = static_cast<std::uint8_t>(sum + page04[i]);
  page04[127] = sum;
  // The registers are arrays over the lanes, and lane 2 is used so that a wrong stride shows. It
  // lies one byte after lane 1 here, two bytes after it for the channel and the target power, and
  // four for the frequency.
  put(page12, 129, {0x51});                    // lane 2: 100 GHz grid, fine tuning on
  // 0xFFFD is -3, and 193.1 - 3 * 0.1 = 192.8 THz, the same frequency the laser frequency register
  // below gives directly.
  put(page12, 138, {0xFF, 0xFD});              // channel -3
  // A four-byte big-endian count of MHz: 0x0B7DE500 is 192800000.
  put(page12, 172, {0x0B, 0x7D, 0xE5, 0x00});  // 192 800 000 MHz
  // 0xFEA2 is 65186 - 65536 = -350, in hundredths of a dBm.
  put(page12, 202, {0xFE, 0xA2});              // -3.50 dBm
  put(page12, 223, {0x02});                    // tuning in progress
  put(page12, 232, {0x05});                    // invalid channel, tuning complete

  // The remaining pages stay empty, the lower one included, so these two must decode without help
  // from the others.
  const std::vector<DecodedField> fields = DecodeCmis({.page04 = page04, .page12 = page12});
  const Row rows[] = {
      {"grids_supported", 4, "0x30 0x00", {"100 GHz grid supported", "50 GHz grid supported"}},
      {"channels_100g", 4, "channels -18 to 30 (191.30000 to 196.10000 THz)"},
      {"output_power_min_dbm", 4, "-10.00 dBm"},
      {"grid_spacing_ch2", 0x12, "0x51 (100 GHz, fine tuning on)"},
      {"channel_ch2", 0x12, "-3 (192.80000 THz on the 100 GHz grid)"},
      {"laser_frequency_ch2_thz", 0x12, "192.800000 THz"},
      {"target_power_ch2_dbm", 0x12, "-3.50 dBm"},
      {"tuning_status_ch2", 0x12, "0x02", {"Tuning in progress"}},
      {"tuning_flags_ch2", 0x12, "0x05", {"Invalid channel number", "Tuning complete"}},
  };
  // The same comparison as for the dumps, with name lists again running from the high bit down:
  // 0x30 gives 100 GHz before 50 GHz.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    const DecodedField* field = Find(fields, row.key, row.page);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text, row.text);
    if (const auto* names = std::get_if<std::vector<std::string>>(&field->value)) {
      EXPECT_EQ(*names, row.names);
    }
  }
  // Following the pointer unchecked works because the loop above has already asserted that this
  // field is there.
  EXPECT_NE(Find(fields, "tuning_flags_ch2", 0x12)->label.find("latched"), std::string::npos);
  // The bit for this grid is clear in byte 128, so its zeroed channel range must not turn into a
  // field reading 0 to 0.
  EXPECT_EQ(Find(fields, "channels_75g", 4), nullptr) << "a grid the module does not have";
  ASSERT_NE(Find(fields, "page04_checksum", 4), nullptr);
  // std::get throws when the value holds another type, so this also pins that a checksum's value
  // is a bool, true when the stored sum matches.
  EXPECT_TRUE(std::get<bool>(Find(fields, "page04_checksum", 4)->value));
}

// The date bytes say 20190312: as CMIS reads YYMMDDLL that is no date, and
// what the module holds must still be there to see.
TEST(CmisDecodeTest, DateCodeKeepsTheModulesBytes) {
  const std::vector<std::uint8_t> image = ModuleImage("qsfpdd-innolight-t-dp4cnh-n00.hex");
  ASSERT_FALSE(image.empty());
  const std::vector<DecodedField> fields = DecodeCmis(PagesOf(image));
  // Read as YYMMDDLL, the digits give year 20, month 19, day 03 and lot 12, and there is no month
  // 19.
  const DecodedField* date = Find(fields, "date_code", 0);
  ASSERT_NE(date, nullptr);
  // Checks the value rather than the text: the eight characters must come through unchanged and
  // not be replaced by a guessed date.
  EXPECT_EQ(std::get<std::string>(date->value), "20190312");
}

// A byte changed under each checksum: only that page's checksum says so,
// with the sum the bytes now give.
TEST(CmisDecodeTest, FlippedByteBreaksOnlyItsPagesChecksum) {
  struct Flip {
    // Index into the whole dump, not an address within the page.
    std::size_t imageOffset;
    const char* key;
    int page;
  };
  // Each sum is that page's start plus the address less 128, and each byte lies in the range its
  // page's checksum covers. Page 00h is hit at byte 130, page 01h at 200 and page 02h at 140.
  const Flip flips[] = {{128 + 2, "page00_checksum", 0},
                        {256 + 200 - 128, "page01_checksum", 1},
                        {384 + 140 - 128, "page02_checksum", 2}};
  const std::vector<std::uint8_t> good = ModuleImage("qsfpdd-cig-trd5h20enf-lf000.hex");
  ASSERT_FALSE(good.empty());
  for (const Flip& flip : flips) {
    SCOPED_TRACE(flip.key);
    // A fresh copy for each round, so that the flips do not add up and exactly one page is wrong
    // at a time.
    std::vector<std::uint8_t> image = good;
    // Flipping bit 0 moves the byte by one up or down, so the 8-bit sum is certain to change.
    image[flip.imageOffset] ^= 0x01;
    const std::vector<DecodedField> fields = DecodeCmis(PagesOf(image));
    for (const Flip& other : flips) {
      const DecodedField* sum = Find(fields, other.key, other.page);
      ASSERT_NE(sum, nullptr);
      // Both loops refer to elements of the same array, so equal addresses mean the flipped page.
      // For it the expected value is false, for the other two true.
      EXPECT_EQ(std::get<bool>(sum->value), &other != &flip) << other.key;
      if (&other == &flip) {
        // The text must carry more than the verdict: it goes on to the sum computed from the
        // changed bytes.
        EXPECT_NE(sum->text.find("invalid, computed"), std::string::npos);
      }
    }
  }
}

TEST(CmisIdentityTest, DecodesThePage00TextsWhenTheChecksumHolds) {
  std::vector<std::uint8_t> image = ModuleImage("qsfpdd-cig-trd5h20enf-lf000.hex");
  // DecodeCmisIdentity gets a bare pointer and no length, so the lower page and page 00h, 256
  // bytes, must be known to be there.
  ASSERT_GE(image.size(), 256u);
  const DecodedIdentity decoded = DecodeCmisIdentity(image.data());
  ASSERT_EQ(decoded.fault, ChecksumFault::None);
  EXPECT_EQ(decoded.texts.vendorName, "CIG");
  EXPECT_EQ(decoded.texts.vendorPn, "TRD5H20ENF-LF000");
  EXPECT_EQ(decoded.texts.vendorRev, "01");
  EXPECT_EQ(decoded.texts.serialNumber, "S22JB05RR");
  // The identity keeps the date as the module stores it, YYMMDD, whereas the date_code field of
  // the same dump shows 2022-09-26.
  EXPECT_EQ(decoded.texts.dateCode, "220926");

  // The field's offset counts from the start of the image. The part number begins with T, so the X
  // changes the sum and leaves the stored checksum wrong until it is recomputed in place.
  image[kCmisVendorPnField.offset] = 'X';
  EXPECT_EQ(DecodeCmisIdentity(image.data()).fault, ChecksumFault::Page00);
  RecomputeCmisChecksum(image.data());
  EXPECT_EQ(DecodeCmisIdentity(image.data()).fault, ChecksumFault::None);
  // The lower page's live registers are no part of the checksum.
  image[14] ^= 0xFF;
  EXPECT_EQ(DecodeCmisIdentity(image.data()).fault, ChecksumFault::None);
}

}  // namespace
}  // namespace tavrel::testing
