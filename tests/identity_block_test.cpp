/*
 * Fixes how the identity block of an optical module is read and written: its checksums, texts and
 * one-byte numbers. The module type selects the width of the revision and the place and unit of
 * the wavelength. DecodeFields judges the checksums before it gives texts, so a block built here
 * for decoding gets its bytes through Put and then its sums through WithChecksums. Images of real
 * modules run through the same functions.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "memory/IdentityBlock.h"
#include "memory/ModuleType.h"
#include "support/ModuleImages.h"

namespace tavrel::testing {
namespace {

using Block = std::array<std::uint8_t, kIdentityBlockSize>;

// Adds no terminator or padding and does not check the range, so offset plus length must stay
// within the block. A zero byte in the middle needs a std::string built with its length, because a
// plain literal ends at its first zero.
void Put(Block& block, int offset, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    block[offset + i] = static_cast<std::uint8_t>(bytes[i]);
  }
}

// Works on a copy, so the caller must take the result. Call it after the last Put: a later change
// leaves the sums stale, and DecodeFields would answer with a fault.
Block WithChecksums(Block block) {
  RecomputeChecksums(block.data());
  return block;
}

// ---- Module types --------------------------------------------------------

TEST(ModuleTypeTest, FamiliesAreExactTexts) {
  struct Case {
    const char* type;
    bool sfp;
    bool paged;
    int revisionWidth;
    // QSFP answers 0, which is a real page and must not be mistaken for "no page".
    std::optional<std::uint8_t> identityPage;
  };
  // A text that matches no family, such as "sfp" or "SFP " with a blank, still gets the four-byte
  // revision; two bytes are the exception for the paged types.
  const Case cases[] = {
      {"SFP", true, false, 4, std::nullopt},
      {"HP", true, false, 4, std::nullopt},
      {"XFP", false, true, 2, 1},
      {"QSFP", false, true, 2, 0},
      {"sfp", false, false, 4, std::nullopt},
      {"xfp", false, false, 4, std::nullopt},
      {"SFP ", false, false, 4, std::nullopt},
      {"", false, false, 4, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("type '") + c.type + "'");
    EXPECT_EQ(IsSfpFamily(c.type), c.sfp);
    EXPECT_EQ(IsPagedFamily(c.type), c.paged);
    EXPECT_EQ(RevisionWidth(c.type), c.revisionWidth);
    EXPECT_EQ(IdentityPage(c.type), c.identityPage);
  }
}

// ---- Checksums -----------------------------------------------------------

TEST(ChecksumTest, SumsWrapAndCoverTheirOwnRangesOnly) {
  Block block{};
  for (int i = 0; i < 63; ++i) block[i] = 0xFF;  // 63 x 255 = 0x3EC1
  block[63] = 0x77;                              // not part of CC_EXT
  // 0x80 + 0x81 = 0x101, of which 0x01 is kept. Taking in byte 63 would give 0x78 and byte 96
  // would give 0x56, so a range that is too wide shows.
  block[64] = 0x80;
  block[94] = 0x81;
  block[96] = 0x55;  // past CC_EXT
  EXPECT_EQ(CcBase(block.data()), 0xC1);
  EXPECT_EQ(CcExt(block.data()), 0x01);

  RecomputeChecksums(block.data());
  EXPECT_EQ(block[kCcBaseOffset], 0xC1);
  EXPECT_EQ(block[kCcExtOffset], 0x01);
  EXPECT_EQ(CheckChecksums(block.data()), ChecksumFault::None);
}

TEST(ChecksumTest, BaseIsJudgedBeforeExtension) {
  struct Case {
    const char* name;
    // Added to the correct stored sum, so 1 is sure to spoil it: even 0xFF wraps to 0x00.
    int baseError;
    int extError;
    ChecksumFault expected;
  };
  const Case cases[] = {
      {"both good", 0, 0, ChecksumFault::None},
      {"base wrong", 1, 0, ChecksumFault::CcBase},
      {"extension wrong", 0, 1, ChecksumFault::CcExt},
      {"both wrong", 1, 1, ChecksumFault::CcBase},
  };
  Block good{};
  Put(good, 20, "VENDOR");
  Put(good, 68, "SN0001");
  good = WithChecksums(good);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block block = good;
    block[kCcBaseOffset] = static_cast<std::uint8_t>(block[kCcBaseOffset] + c.baseError);
    block[kCcExtOffset] = static_cast<std::uint8_t>(block[kCcExtOffset] + c.extError);
    EXPECT_EQ(CheckChecksums(block.data()), c.expected);
  }
}

TEST(ChecksumTest, RealModulesAreJudgedAsPublished) {
  struct Case {
    const char* file;
    std::size_t identityOffset;  // where the identity block starts in the file
    ChecksumFault expected;
  };
  const Case cases[] = {
      {"sfp-flexoptix-a0a2.hex", 0, ChecksumFault::None},
      {"sfp-oem-lr-a0a2.hex", 0, ChecksumFault::None},
      {"sfp-brocade-a0.hex", 0, ChecksumFault::None},
      {"sfp-finisar-a0low.hex", 0, ChecksumFault::None},
      {"sfp-qstar-a0low.hex", 0, ChecksumFault::None},
      {"sfp-oem-sr-badccbase-a0a2.hex", 0, ChecksumFault::CcBase},
      {"qsfp28-fs-lower-upper00-03.hex", 128, ChecksumFault::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<std::uint8_t> image = ModuleImage(c.file);
    // The check reads through a bare pointer that carries no length, so a short image must end the
    // test here.
    ASSERT_GE(image.size(), c.identityOffset + kIdentityBlockSize);
    EXPECT_EQ(CheckChecksums(image.data() + c.identityOffset), c.expected);
  }
}

// ---- Display texts -------------------------------------------------------

TEST(DisplayTextTest, CutAtZeroAndTrimmedAtTheEnd) {
  struct Case {
    const char* name;
    std::string bytes;  // put at offset 20
    std::string expected;
  };
  const Case cases[] = {
      {"all zero", std::string(16, '\0'), ""},
      {"16 letters fill the field", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
      {"the field ends at its width", "ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOP"},
      {"zero byte at 25", std::string("ABCDE\0GHIJ", 10), "ABCDE"},
      {"trailing spaces", "ACME            ", "ACME"},
      {"tabs and line breaks", "ACME \t\r\n", "ACME"},
      {"inner and leading spaces stay", "  A B   ", "  A B"},
      {"bytes above 0x7F kept", "\xC4\xA3\xFF\x80 ", "\xC4\xA3\xFF\x80"},
      {"only blanks", "   \t", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block block{};
    Put(block, 20, c.bytes.substr(0, 16));
    // 36 is 20 + 16, the first byte behind the field: "QRS" lands there, and a read that ignored
    // the width would show it.
    if (c.bytes.size() > 16) Put(block, 36, c.bytes.substr(16));  // bytes past the field
    EXPECT_EQ(DisplayText(block.data(), 20, 16), c.expected);
  }
}

TEST(WavelengthTextTest, LayoutFollowsTheModuleType) {
  struct Case {
    const char* name;
    const char* type;
    std::array<std::uint8_t, 5> bytes58to62;
    const char* expected;
  };
  // SFP takes whole nanometres from bytes 60..61, high byte first, and hundredths from byte 62:
  // 0x051E is 1310, and 255 adds 2.55, which carries to 1312.55. The paged types count 0.05 nm
  // steps in bytes 58..59: 0x797C is 31100, hence 1555.00. The lower-case row fills both places,
  // so the result tells which layout was used.
  const Case cases[] = {
      {"SFP whole and hundredths", "SFP", {0, 0, 0x05, 0x1E, 55}, "1310.55"},
      {"SFP byte 62 = 255", "SFP", {0, 0, 0x05, 0x1E, 255}, "1312.55"},
      {"HP decodes as SFP", "HP", {0, 0, 0x05, 0x1E, 0}, "1310.00"},
      {"XFP 0.05 nm units", "XFP", {0x79, 0x7C, 0, 0, 0}, "1555.00"},  // 1555 x 20
      {"QSFP odd count", "QSFP", {0x65, 0xBF, 0, 0, 0}, "1302.35"},    // 26047 x 0.05
      {"lower-case xfp decodes as SFP", "xfp", {0x79, 0x7C, 0x05, 0x1E, 0}, "1310.00"},
      {"zero", "SFP", {0, 0, 0, 0, 0}, "0.00"},
      {"largest SFP value", "SFP", {0, 0, 0xFF, 0xFF, 255}, "65537.55"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block block{};
    std::copy(c.bytes58to62.begin(), c.bytes58to62.end(), block.begin() + 58);
    EXPECT_EQ(WavelengthText(block.data(), c.type), c.expected);
  }
}

// ---- Whole decode --------------------------------------------------------

TEST(DecodeFieldsTest, DecodesEveryFieldOfAGoodBlock) {
  struct Case {
    const char* name;
    const char* type;
    Block block;
    IdentityTexts expected;
  };
  // Five rows share this block and differ only in type: the revision starts at byte 56 and is four
  // bytes wide, or two for the paged types, which leaves "1.".
  Block revision{};
  Put(revision, 56, "1.0A");
  revision = WithChecksums(revision);
  Block zeroAt25{};
  Put(zeroAt25, 20, std::string("ABCDE\0GHIJKLMNOP", 16));
  zeroAt25 = WithChecksums(zeroAt25);
  Block full{};
  // Bytes 12 and 14 come out as plain decimal numbers, bit rate and length, with no unit applied.
  full[12] = 103;
  full[14] = 255;
  Put(full, 20, "ABCDEFGHIJKLMNOP");
  Put(full, 40, "PN-1            ");
  Put(full, 68, "SN12345678901234");
  Put(full, 84, "240521  ");
  full[60] = 0x05;
  full[61] = 0x1E;
  full[62] = 255;
  full = WithChecksums(full);

  // The all-zero block counts as good because the sum of zeros matches the stored zeros.
  const Case cases[] = {
      {"all zero", "SFP", Block{}, {"", "", "", "", "", "0", "0.00", "0"}},
      {"revision SFP", "SFP", revision, {"", "", "1.0A", "", "", "0", "0.00", "0"}},
      {"revision HP", "HP", revision, {"", "", "1.0A", "", "", "0", "0.00", "0"}},
      {"revision lower-case sfp", "sfp", revision, {"", "", "1.0A", "", "", "0", "0.00", "0"}},
      // Bytes 58..59 are the paged wavelength: "0A" is 0x30 0x41 = 12353 x 0.05.
      {"revision XFP", "XFP", revision, {"", "", "1.", "", "", "0", "617.65", "0"}},
      {"revision QSFP", "QSFP", revision, {"", "", "1.", "", "", "0", "617.65", "0"}},
      {"zero byte at 25", "SFP", zeroAt25, {"ABCDE", "", "", "", "", "0", "0.00", "0"}},
      {"every field",
       "SFP",
       full,
       {"ABCDEFGHIJKLMNOP", "PN-1", "", "SN12345678901234", "240521", "103", "1312.55", "255"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedIdentity decoded = DecodeFields(c.block.data(), c.type);
    ASSERT_EQ(decoded.fault, ChecksumFault::None);
    const IdentityTexts& t = decoded.texts;
    EXPECT_EQ(t.vendorName, c.expected.vendorName);
    EXPECT_EQ(t.vendorPn, c.expected.vendorPn);
    EXPECT_EQ(t.vendorRev, c.expected.vendorRev);
    EXPECT_EQ(t.serialNumber, c.expected.serialNumber);
    EXPECT_EQ(t.dateCode, c.expected.dateCode);
    EXPECT_EQ(t.bitRate, c.expected.bitRate);
    EXPECT_EQ(t.wavelength, c.expected.wavelength);
    EXPECT_EQ(t.length, c.expected.length);
  }
}

TEST(DecodeFieldsTest, RealModulesDecodeAsTheirLabelsSay) {
  const std::vector<std::uint8_t> sfp = ModuleImage(kFlexoptixSfp);
  const std::vector<std::uint8_t> qsfp = ModuleImage(kFsQsfp28);
  ASSERT_EQ(sfp.size(), 512u);
  ASSERT_EQ(qsfp.size(), 640u);

  const IdentityTexts s = DecodeFields(sfp.data(), "SFP").texts;
  EXPECT_EQ(s.vendorName, "FLEXOPTIX");
  EXPECT_EQ(s.vendorPn, "P.B1696.10.DA");
  EXPECT_EQ(s.vendorRev, "A");
  EXPECT_EQ(s.serialNumber, "F79B5KH");
  EXPECT_EQ(s.dateCode, "191218");
  EXPECT_EQ(s.bitRate, "103");
  EXPECT_EQ(s.wavelength, "1330.00");
  EXPECT_EQ(s.length, "10");

  // The identity of a QSFP module is upper page 00h; its two revision bytes
  // are followed by the wavelength, which must not leak into the revision.
  const IdentityTexts q = DecodeFields(qsfp.data() + 128, "QSFP").texts;
  EXPECT_EQ(q.vendorName, "FS");
  EXPECT_EQ(q.vendorPn, "QSFP28-IR4-100G");
  EXPECT_EQ(q.vendorRev, "A1");
  EXPECT_EQ(q.serialNumber, "C1812155461");
  EXPECT_EQ(q.dateCode, "190110");
  EXPECT_EQ(q.bitRate, "255");
  // This is a count of 26047 (0x65BF) in bytes 58..59, right behind the revision; a four-byte
  // revision would have taken in 0x65, the letter "e".
  EXPECT_EQ(q.wavelength, "1302.35");
  EXPECT_EQ(q.length, "2");
}

TEST(DecodeFieldsTest, ChecksumFaultGivesNoTexts) {
  const std::vector<std::uint8_t> image = ModuleImage(kBadCcBaseSfp);
  ASSERT_GE(image.size(), 128u);
  const DecodedIdentity decoded = DecodeFields(image.data(), "SFP");
  // Callers have to look at the fault: an empty name alone could also come from a good block whose
  // name field is zero.
  EXPECT_EQ(decoded.fault, ChecksumFault::CcBase);
  EXPECT_EQ(decoded.texts.vendorName, "");
}

// ---- Writing fields ------------------------------------------------------

TEST(WriteFieldTest, TextFieldsAreSpacePaddedAndCutToTheirWidth) {
  struct Case {
    const char* name;
    int width;
    std::string text;
    std::string expected;  // the field bytes
  };
  // Padding is blanks, not zeros, so even an empty text overwrites the whole field.
  const Case cases[] = {
      {"short", 16, "ABC", "ABC             "},
      {"exact", 4, "1.0A", "1.0A"},
      {"too long", 16, "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP"},
      {"two-byte revision", 2, "1.0A", "1."},
      {"empty", 8, "", "        "},
      {"high bytes", 4, "\xC4\xE3", "\xC4\xE3  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block block;
    // 0xEE is neither a blank nor a zero, so a byte that the write left alone can be told from one
    // it filled.
    block.fill(0xEE);
    WriteTextField(block.data(), 20, c.width, c.text);
    EXPECT_EQ(std::string(block.begin() + 20, block.begin() + 20 + c.width), c.expected);
    EXPECT_EQ(block[19], 0xEE);
    EXPECT_EQ(block[20 + c.width], 0xEE) << "no terminator after the field";
  }
}

TEST(WriteFieldTest, NumbersKeepTheirLowEightBits) {
  struct Case {
    const char* text;
    std::uint8_t expected;
  };
  // Reading stops at the first character that cannot belong to a whole number, so "1e3" gives 1,
  // and a text without a number gives 0. Then the low byte is kept: 300 = 256 + 44 gives 44.
  // 99999999999 is 0x174876E7FF, whose low byte is 255; a parse that stopped at the largest int,
  // 0x7FFFFFFF, would give the same.
  const Case cases[] = {
      {"103", 103},  {"300", 44}, {"-1", 255}, {"abc", 0}, {"", 0},
      {"  12x", 12}, {"+7", 7},   {"256", 0},  {"1e3", 1}, {"99999999999", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    Block block;
    block.fill(0xEE);
    WriteNumberField(block.data(), 12, c.text);
    EXPECT_EQ(block[12], c.expected);
    EXPECT_EQ(block[11], 0xEE);
    EXPECT_EQ(block[13], 0xEE);
  }
}

}  // namespace
}  // namespace tavrel::testing
