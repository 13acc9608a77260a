// `decode` reads a code file by the module standards' rules, the short
// identity decode and `decode --all` alike: the bytes that switch another
// field's meaning, dates that name no day, files of no code-file size and a
// --type that the identifier contradicts.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/CliFixture.h"
#include "memory/CmisIdentity.h"
#include "memory/IdentityBlock.h"
#include "platform/cli/ExitCodes.h"

namespace tavrel::cli {
namespace {

constexpr std::uint8_t kSfp = 0x03;
constexpr std::uint8_t kQsfp28 = 0x11;
constexpr std::uint8_t kQsfpDd = 0x18;
constexpr std::uint8_t kOsfp = 0x19;

// An identity block (SFP A0h 0..127 or a QSFP's page 00h, which a code file
// keeps at offset 0: module byte 128 + k is block byte k) with the bytes
// given, a vendor name and the date code, checksums valid.
std::vector<std::uint8_t> Block(std::uint8_t identifier,
                                const std::vector<std::pair<int, std::uint8_t>>& bytes,
                                const std::string& date = "250603", int length = 128) {
  std::vector<std::uint8_t> block(static_cast<std::size_t>(length), 0);
  block[0] = identifier;
  WriteTextField(block.data(), kVendorNameField.offset, kVendorNameField.width, "TAVREL");
  WriteTextField(block.data(), kDateCodeField.offset, kDateCodeField.width, date);
  for (const auto& [offset, value] : bytes) block[static_cast<std::size_t>(offset)] = value;
  RecomputeChecksums(block.data());
  return block;
}

// A CMIS code image (lower page and page 00h) with a vendor name and the
// date code, its page 00h checksum valid.
std::vector<std::uint8_t> CmisImage(std::uint8_t identifier, const std::string& date = "250603") {
  std::vector<std::uint8_t> image(kCmisIdentityImageBytes, 0);
  image[0] = identifier;
  image[128] = identifier;
  WriteTextField(image.data(), kCmisVendorNameField.offset, kCmisVendorNameField.width, "TAVREL");
  WriteTextField(image.data(), kCmisDateCodeField.offset, kCmisDateCodeField.width, date);
  RecomputeCmisChecksum(image.data());
  return image;
}

// QSFP page 00h byte n as an offset of the block.
constexpr int Page00(int module) {
  return module - 128;
}

struct RuleCase {
  const char* name;
  std::vector<std::uint8_t> file;
  std::vector<std::string> options;
  int exitCode;
  // Expected members of the identity object (a JSON text each), or of the
  // document when the decode is refused.
  std::vector<std::pair<std::string, std::string>> expected;
};

const json kNull = nullptr;

std::vector<RuleCase> Cases() {
  return {
      {"SfpBelow25GReadsByte12",
       Block(kSfp, {{12, 103}, {60, 0x05}, {61, 0x1E}, {14, 10}}),
       {},
       kExitOk,
       {{"bit_rate_mbd", "10300"},
        {"wavelength_nm", "1310"},
        {"length_km", "10"},
        {"copper_cable", "false"},
        {"date", "\"2025-06-03\""}}},
      {"Sfp25GReadsByte66In250MBd",
       Block(kSfp, {{12, 0xFF}, {66, 103}, {60, 0x05}, {61, 0x1E}}),
       {},
       kExitOk,
       {{"bit_rate_mbd", "25750"}, {"bit_rate_100mbps", "257.5"}, {"bit_rate", "\"25750 MBd\""}}},
      {"Qsfp25GReadsByte222In250MBd",
       Block(kQsfp28, {{Page00(140), 0xFF}, {Page00(222), 103}}),
       {},
       kExitOk,
       {{"bit_rate_mbd", "25750"}}},
      // A passive cable (byte 8 bit 2) has no laser: bytes 60..61 are its
      // compliance, byte 18 its length in metres.
      {"SfpPassiveCopperHasNoWavelength",
       Block(kSfp, {{8, 0x04}, {60, 0x01}, {18, 3}, {12, 103}}),
       {},
       kExitOk,
       {{"wavelength_nm", "null"},
        {"wavelength", "null"},
        {"copper_cable", "true"},
        {"length_copper_m", "3"},
        {"length_om4_m", "null"}}},
      {"SfpOpticalOm4InTensOfMetres",
       Block(kSfp, {{18, 40}, {60, 0x03}, {61, 0x52}}),
       {},
       kExitOk,
       {{"length_om4_m", "400"}, {"length_copper_m", "null"}, {"wavelength_nm", "850"}}},
      // Transmitter technology 0xA0: copper cable, unequalized. Bytes 186..187
      // are attenuations; byte 146 the cable's length in metres.
      {"QsfpCopperCable",
       Block(kQsfp28, {{Page00(147), 0xA0}, {Page00(186), 5}, {Page00(187), 8}, {Page00(146), 3}}),
       {},
       kExitOk,
       {{"wavelength_nm", "null"},
        {"copper_cable", "true"},
        {"length_copper_m", "3"},
        {"length_om4_m", "null"}}},
      // SFF-8636: an optical module counts OM4 in units of 2 m.
      {"QsfpOpticalOm4InTwoMetres",
       Block(kQsfp28,
             {{Page00(147), 0x00}, {Page00(146), 50}, {Page00(186), 0x42}, {Page00(187), 0x68}}),
       {},
       kExitOk,
       {{"length_om4_m", "100"}, {"length_copper_m", "null"}, {"wavelength_nm", "850.0"}}},
      {"DateThatNamesNoDay",
       Block(kSfp, {}, "251331"),
       {},
       kExitOk,
       {{"date_code", "\"251331\""}, {"date", "null"}}},
      {"DateOfAMissingLeapDay", Block(kSfp, {}, "230229"), {}, kExitOk, {{"date", "null"}}},
      {"LeapDay", Block(kSfp, {}, "240229"), {}, kExitOk, {{"date", "\"2024-02-29\""}}},
      {"SizeBetweenCodeFileSizes",
       Block(kSfp, {}, "250603", 300),
       {},
       kExitFailed,
       {{"error_code", "\"file_unreadable\""}}},
      {"TypeThatTheIdentifierContradicts",
       Block(kSfp, {{60, 0x05}, {61, 0x1E}}),
       {"--type", "QSFP"},
       kExitFailed,
       {{"error_code", "\"type_mismatch\""}, {"family", "\"SFP\""}}},
      {"HpIsAnSfp", Block(kSfp, {}), {"--type", "HP"}, kExitOk, {{"date", "\"2025-06-03\""}}},
      // CMIS names no bit rate and keeps its wavelength on page 01h; its
      // date follows the same rule.
      {"CmisDateAndNoBitRate",
       CmisImage(kQsfpDd),
       {},
       kExitOk,
       {{"date", "\"2025-06-03\""},
        {"bit_rate", "null"},
        {"wavelength", "null"},
        {"length", "null"},
        {"vendor_name", "\"TAVREL\""}}},
      {"CmisDateThatNamesNoDay", CmisImage(kQsfpDd, "251331"), {}, kExitOk, {{"date", "null"}}},
      // Lower page byte 85, the media type: 03h a passive copper cable, 01h
      // optical multimode.
      {"CmisPassiveCopperCable",
       [] {
         std::vector<std::uint8_t> image = CmisImage(kQsfpDd);
         image[85] = 0x03;
         return image;
       }(),
       {},
       kExitOk,
       {{"copper_cable", "true"}}},
      {"CmisOpticalModule",
       [] {
         std::vector<std::uint8_t> image = CmisImage(kQsfpDd);
         image[85] = 0x01;
         return image;
       }(),
       {},
       kExitOk,
       {{"copper_cable", "false"}}},
      {"CmisTypesShareOneLayout",
       CmisImage(kOsfp),
       {"--type", "QSFP-DD"},
       kExitOk,
       {{"date", "\"2025-06-03\""}}},
      {"CmisImageAsQsfp",
       CmisImage(kQsfpDd),
       {"--type", "QSFP"},
       kExitFailed,
       {{"error_code", "\"type_mismatch\""}, {"family", "\"QSFP-DD\""}}},
  };
}

class DecodeRules : public CliTest {};

TEST_F(DecodeRules, TheStandardsDecideHowBytesRead) {
  std::vector<std::string> identityKeys;
  for (const RuleCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string file = folder.Write(std::string(c.name) + ".bin", c.file);
    std::vector<std::string> args = c.options;
    for (const char* arg : {"decode", "--json"}) args.emplace_back(arg);
    args.push_back(file);
    const CliRun run = Run(args);
    ASSERT_EQ(run.code, c.exitCode) << run.out << run.err;
    const json document = run.Document();
    if (c.exitCode != kExitOk) {
      EXPECT_TRUE(document.contains("error")) << run.out;
      for (const auto& [key, value] : c.expected) {
        EXPECT_EQ(document.value(key, json()), json::parse(value)) << key;
      }
      continue;
    }
    const json& identity = document["identity"];
    for (const auto& [key, value] : c.expected) {
      EXPECT_EQ(identity.value(key, json("<missing>")), json::parse(value)) << key;
    }
    // One set of keys whatever the module holds.
    std::vector<std::string> keys;
    for (const auto& item : identity.items()) keys.push_back(item.key());
    if (identityKeys.empty()) identityKeys = keys;
    EXPECT_EQ(keys, identityKeys);
  }
}

// The full decode lists the same keys for every module of a layout; the
// meaning its switching byte rules out has a null value and no text line.
TEST_F(DecodeRules, FullDecodeKeysStayPerLayout) {
  const auto keysOf = [this](const std::vector<std::uint8_t>& block, const char* name) {
    const CliRun run = Run({"decode", "--all", "--json", folder.Write(name, block)});
    EXPECT_EQ(run.code, kExitOk) << run.out;
    std::vector<std::string> keys;
    const json document = run.Document();
    for (const json& field : document["fields"]) keys.push_back(field["key"]);
    return keys;
  };
  EXPECT_EQ(keysOf(Block(kSfp, {{18, 40}}), "optical.bin"),
            keysOf(Block(kSfp, {{8, 0x04}, {18, 3}, {12, 0xFF}, {66, 103}}), "dac.bin"));
  EXPECT_EQ(keysOf(Block(kQsfp28, {{Page00(146), 50}}), "qsfp-optical.bin"),
            keysOf(Block(kQsfp28, {{Page00(147), 0xA0}}), "qsfp-copper.bin"));

  const CliRun text = Run({"decode", "--all", folder.Write("text.bin", Block(kSfp, {{8, 0x04}}))});
  EXPECT_EQ(text.out.find("Laser wavelength"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Passive Cu cmplnce."), std::string::npos) << text.out;
}

}  // namespace
}  // namespace tavrel::cli
