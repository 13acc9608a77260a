#include <gtest/gtest.h>

#include <cstdint>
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
  std::string key;
  int page;  // -1: lower page
  std::string text;
  std::vector<std::string> names = {};
};

const DecodedField* Find(const std::vector<DecodedField>& fields, const std::string& key,
                         int page) {
  for (const DecodedField& field : fields) {
    if (field.key == key && field.page == page) return &field;
  }
  return nullptr;
}

// The pages of a dump, in the order the shared dumps keep them.
CmisPages PagesOf(const std::vector<std::uint8_t>& image) {
  const std::optional<std::vector<int>> pages = CmisImagePages(image.size());
  CmisPages split{.lower = Slice(image, 0, 128)};
  if (!pages) return split;
  for (std::size_t i = 0; i < pages->size(); ++i) {
    const std::span<const std::uint8_t> page = Slice(image, 128 * (i + 1), 128);
    if ((*pages)[i] == 0x00) split.page00 = page;
    if ((*pages)[i] == 0x01) split.page01 = page;
    if ((*pages)[i] == 0x02) split.page02 = page;
    if ((*pages)[i] == 0x11) split.page11 = page;
  }
  return split;
}

struct DumpCase {
  const char* name;
  const char* file;
  std::vector<Row> rows;
};

void PrintTo(const DumpCase& c, std::ostream* os) {
  *os << c.file;
}

class CmisDumpTest : public ::testing::TestWithParam<DumpCase> {};

TEST_P(CmisDumpTest, DecodesEveryFieldAsTheStandardSays) {
  const std::vector<std::uint8_t> image = ModuleImage(GetParam().file);
  ASSERT_FALSE(image.empty());
  const std::vector<DecodedField> fields = DecodeCmis(PagesOf(image));
  for (const Row& row : GetParam().rows) {
    SCOPED_TRACE("field " + row.key);
    const DecodedField* field = Find(fields, row.key, row.page);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text, row.text);
    if (const auto* names = std::get_if<std::vector<std::string>>(&field->value)) {
      EXPECT_EQ(*names, row.names);
    }
  }
}

const std::vector<std::string> kNoNames = {};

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
     }},
};

INSTANTIATE_TEST_SUITE_P(SharedDumps, CmisDumpTest, ::testing::ValuesIn(kDumps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CmisDecodeTest, ApplicationListEndsAtTheFirstUnusedDescriptor) {
  const std::vector<std::uint8_t> image = ModuleImage("qsfpdd-cig-trd5h20enf-lf000.hex");
  ASSERT_FALSE(image.empty());
  const std::vector<DecodedField> fields = DecodeCmis(PagesOf(image));
  EXPECT_NE(Find(fields, "application_2", -1), nullptr);
  for (const char* key : {"application_3", "application_4", "application_8"}) {
    EXPECT_EQ(Find(fields, key, -1), nullptr) << key;
  }
}

// The date bytes say 20190312: as CMIS reads YYMMDDLL that is no date, and
// what the module holds must still be there to see.
TEST(CmisDecodeTest, DateCodeKeepsTheModulesBytes) {
  const std::vector<std::uint8_t> image = ModuleImage("qsfpdd-innolight-t-dp4cnh-n00.hex");
  ASSERT_FALSE(image.empty());
  const std::vector<DecodedField> fields = DecodeCmis(PagesOf(image));
  const DecodedField* date = Find(fields, "date_code", 0);
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(std::get<std::string>(date->value), "20190312");
}

// A byte changed under each checksum: only that page's checksum says so,
// with the sum the bytes now give.
TEST(CmisDecodeTest, FlippedByteBreaksOnlyItsPagesChecksum) {
  struct Flip {
    std::size_t imageOffset;
    const char* key;
    int page;
  };
  const Flip flips[] = {{128 + 2, "page00_checksum", 0},
                        {256 + 200 - 128, "page01_checksum", 1},
                        {384 + 140 - 128, "page02_checksum", 2}};
  const std::vector<std::uint8_t> good = ModuleImage("qsfpdd-cig-trd5h20enf-lf000.hex");
  ASSERT_FALSE(good.empty());
  for (const Flip& flip : flips) {
    SCOPED_TRACE(flip.key);
    std::vector<std::uint8_t> image = good;
    image[flip.imageOffset] ^= 0x01;
    const std::vector<DecodedField> fields = DecodeCmis(PagesOf(image));
    for (const Flip& other : flips) {
      const DecodedField* sum = Find(fields, other.key, other.page);
      ASSERT_NE(sum, nullptr);
      EXPECT_EQ(std::get<bool>(sum->value), &other != &flip) << other.key;
      if (&other == &flip) {
        EXPECT_NE(sum->text.find("invalid, computed"), std::string::npos);
      }
    }
  }
}

TEST(CmisIdentityTest, DecodesThePage00TextsWhenTheChecksumHolds) {
  std::vector<std::uint8_t> image = ModuleImage("qsfpdd-cig-trd5h20enf-lf000.hex");
  ASSERT_GE(image.size(), 256u);
  const DecodedIdentity decoded = DecodeCmisIdentity(image.data());
  ASSERT_EQ(decoded.fault, ChecksumFault::None);
  EXPECT_EQ(decoded.texts.vendorName, "CIG");
  EXPECT_EQ(decoded.texts.vendorPn, "TRD5H20ENF-LF000");
  EXPECT_EQ(decoded.texts.vendorRev, "01");
  EXPECT_EQ(decoded.texts.serialNumber, "S22JB05RR");
  EXPECT_EQ(decoded.texts.dateCode, "220926");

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
