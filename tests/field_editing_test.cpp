#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/ControlIds.h"
#include "memory/HexView.h"
#include "memory/IdentityBlock.h"
#include "support/DialogFixture.h"

namespace tavrel::testing {
namespace {

constexpr std::uint8_t kUntouched = 0xEE;

class FieldEditingTest : public DialogFixture {
 protected:
  // Every byte starts with a value no edit writes, so stray writes show.
  FieldEditingTest() { dialog.codeImage.fill(kUntouched); }

  std::string ImageBytes(int offset, int width) const {
    return std::string(dialog.codeImage.begin() + offset,
                       dialog.codeImage.begin() + offset + width);
  }

  void ExpectChecksumsHoldAndAreShown() {
    EXPECT_EQ(CheckChecksums(dialog.codeImage.data()), ChecksumFault::None);
    EXPECT_EQ(window.GridRow(3)[15], HexCellText(dialog.codeImage[kCcBaseOffset]));
    EXPECT_EQ(window.GridRow(5)[15], HexCellText(dialog.codeImage[kCcExtOffset]));
  }
};

TEST_F(FieldEditingTest, TypingWritesTheFieldIntoTheCodeImage) {
  struct Case {
    const char* name;
    const char* moduleType;
    int control;
    std::string typed;
    int offset;
    std::string expected;  // bytes of the code image from `offset`
  };
  const Case cases[] = {
      {"vendor name ABC", "SFP", ids::kVendorName, "ABC", 20, "ABC             \xEE"},
      {"vendor name of 20 characters", "SFP", ids::kVendorName, "ABCDEFGHIJKLMNOPQRST", 20,
       "ABCDEFGHIJKLMNOP\xEE"},
      {"part number", "SFP", ids::kVendorPn, "TVR-1", 40, "TVR-1           \xEE"},
      {"SFP revision takes four", "SFP", ids::kVendorRev, "1.0A", 56, "1.0A\xEE"},
      {"XFP revision takes two", "XFP", ids::kVendorRev, "1.0A", 56, "1.\xEE\xEE"},
      {"QSFP revision takes two", "QSFP", ids::kVendorRev, "B", 56, "B \xEE\xEE"},
      {"lower-case xfp revision takes four", "xfp", ids::kVendorRev, "1.0A", 56, "1.0A\xEE"},
      {"cleared date", "SFP", ids::kDate, "", 84, "        \xEE"},
      {"bit rate 300", "SFP", ids::kBitRate, "300", 12, "\x2C\xEE"},
      {"bit rate -1", "SFP", ids::kBitRate, "-1", 12, "\xFF\xEE"},
      {"bit rate abc", "SFP", ids::kBitRate, "abc", 12, std::string("\0\xEE", 2)},
      {"length 40", "SFP", ids::kLength, "40", 14, "\x28\xEE"},
      {"serial number typed", "SFP", ids::kSnList, "SN42", 68, "SN42            \xEE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialog.codeImage.fill(kUntouched);
    SetModuleType(c.moduleType);
    window.Type(c.control, c.typed);

    EXPECT_EQ(ImageBytes(c.offset, static_cast<int>(c.expected.size())), c.expected);
    EXPECT_EQ(window.GetText(c.control), c.typed) << "the box keeps what was typed";
    ExpectChecksumsHoldAndAreShown();
  }
}

TEST_F(FieldEditingTest, BoxesWithoutAnEditHandlerLeaveTheImageAlone) {
  const auto before = dialog.codeImage;

  window.Type(ids::kWavelength, "1550.00");
  // Text the program puts into the serial-number box is no edit, also when
  // it arrives as a change notification.
  window.SetText(ids::kSnList, "SN9999");
  dialog.OnIdentityFieldChange(ids::kSnList);

  EXPECT_EQ(dialog.codeImage, before);
}

class DecodeIdentityTest : public FieldEditingTest {
 protected:
  using Block = std::array<std::uint8_t, kIdentityBlockSize>;

  static Block Identity(std::string_view vendorName, std::string_view serial) {
    Block block{};
    std::copy(vendorName.begin(), vendorName.end(), block.begin() + 20);
    std::copy(serial.begin(), serial.end(), block.begin() + 68);
    block[12] = 103;
    block[60] = 0x05;
    block[61] = 0x1E;
    RecomputeChecksums(block.data());
    return block;
  }
};

TEST_F(DecodeIdentityTest, FillsTheControlsAndWritesTheEditedFieldsBack) {
  Block block = Identity(std::string("ABCDE\0XYZ", 9), "SN0001");
  block[56] = '1';
  block[57] = '\t';
  RecomputeChecksums(block.data());

  ASSERT_TRUE(dialog.DecodeIdentity(block.data()));

  EXPECT_EQ(window.GetText(ids::kVendorName), "ABCDE");
  EXPECT_EQ(window.GetText(ids::kVendorRev), "1");
  EXPECT_EQ(window.GetText(ids::kSnList), "SN0001");
  EXPECT_EQ(window.GetText(ids::kBitRate), "103");
  EXPECT_EQ(window.GetText(ids::kWavelength), "1310.00");
  EXPECT_EQ(window.GetText(ids::kLength), "0");
  // Each set box ran its handler: what follows the zero byte or the tab is
  // now spaces, and the checksums match.
  EXPECT_EQ(ImageBytes(20, 16), "ABCDE           ");
  EXPECT_EQ(ImageBytes(56, 4), "1   ");
  EXPECT_EQ(dialog.codeImage[12], 103);
  EXPECT_EQ(ImageBytes(84, 8), "        ");
  ExpectChecksumsHoldAndAreShown();
  // The serial-number box reacts to typing only.
  EXPECT_EQ(ImageBytes(68, 16), std::string(16, '\xEE'));
}

TEST_F(DecodeIdentityTest, ChecksumFailureChangesNoControlAndNoByte) {
  const struct {
    const char* name;
    int corrupt;
    const char* status;
  } cases[] = {
      {"CC_BASE", kCcBaseOffset, "CC_BASE(0x3F) 错误"},
      {"CC_EXT", kCcExtOffset, "CC_EXT(0x5F) 错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window.SetText(ids::kVendorName, "BEFORE");
    const auto imageBefore = dialog.codeImage;
    Block block = Identity("NEW", "SN0002");
    ++block[c.corrupt];
    const Block blockBefore = block;

    EXPECT_FALSE(dialog.DecodeIdentity(block.data()));

    EXPECT_EQ(window.GetText(ids::kStatusLine), c.status);
    EXPECT_EQ(window.GetText(ids::kVendorName), "BEFORE");
    EXPECT_EQ(window.GetText(ids::kSnList), "");
    EXPECT_EQ(dialog.codeImage, imageBefore);
    EXPECT_EQ(block, blockBefore);
  }
}

// The module's text is code page 936. Each byte that starts no character
// shows as U+FFFD and is written back as it came; typed text becomes code
// page 936, and a character it lacks is left out.
TEST_F(DecodeIdentityTest, TextIsCodePage936BothWaysAndUndecodableBytesStay) {
  struct Case {
    const char* name;
    std::string moduleText;  // vendor name bytes in the module
    std::string shown;
    std::string typed;       // typed into the emptied box afterwards
    std::string typedBytes;  // the field's bytes then, before the padding
  };
  const Case cases[] = {
      {"euro sign", "\x80", "€", "€", "\x80"},
      {"GB18030's euro sign is no character here", "\xA2\xE3", "\uFFFD\uFFFD", "x€", "x\x80"},
      {"common Chinese", "\xB9\xE2\xC4\xA3\xBF\xE9", "光模块", "光模块",
       "\xB9\xE2\xC4\xA3\xBF\xE9"},
      {"GB18030 four-byte sequence", "\x81\x30\x81\x30", "\uFFFD0\uFFFD0", "A\u0080B", "AB"},
      {"lone lead byte", "SN\x81", "SN\uFFFD", "SN\uFFFD1", "SN1"},
      {"lead byte and 0xFF", "\xC4\xE3\xBA\xC3 \x81\xFF", "你好 \uFFFD\uFFFD", "你好",
       "\xC4\xE3\xBA\xC3"},
      {"ASCII", "TAVREL-1", "TAVREL-1", "OTHER 2", "OTHER 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Block block = Identity(c.moduleText, "");

    ASSERT_TRUE(dialog.DecodeIdentity(block.data()));

    EXPECT_EQ(window.GetText(ids::kVendorName), c.shown);
    std::string padded = c.moduleText;
    padded.resize(16, ' ');
    EXPECT_EQ(ImageBytes(20, 16), padded) << "every byte goes back as it came";
    ExpectChecksumsHoldAndAreShown();

    window.Type(ids::kVendorName, "");
    window.Type(ids::kVendorName, c.typed);

    std::string typed = c.typedBytes;
    typed.resize(16, ' ');
    EXPECT_EQ(ImageBytes(20, 16), typed);
  }
}

// The module's text is shown first, as after "读A0"; then the operator edits
// the box. Only what was typed is encoded, as GBK; every byte the operator
// did not touch keeps its value.
TEST_F(DecodeIdentityTest, EditOfAFieldHoldingNonAsciiBytesChangesOnlyWhatWasTyped) {
  struct Case {
    const char* name;
    const char* moduleType;
    int control;
    int offset;
    int width;
    std::string moduleText;  // the field's bytes in the module
    std::string typed;       // the box's whole text after the edit
    std::string expected;    // the field's bytes afterwards
  };
  const Case cases[] = {
      {"a letter typed after GBK", "SFP", ids::kVendorName, 20, 16, "\xC4\xE3\xBA\xC3", "你好X",
       "\xC4\xE3\xBA\xC3X           "},
      {"a letter typed between undecodable bytes", "SFP", ids::kVendorPn, 40, 16, "A\x81\xFF",
       "A\uFFFDZ\uFFFD", "A\x81Z\xFF            "},
      {"the first character deleted", "SFP", ids::kVendorName, 20, 16, "\xC4\xE3\xBA\xC3\xFF",
       "好\uFFFD", "\xBA\xC3\xFF             "},
      {"typed Chinese is stored as GBK", "SFP", ids::kDate, 84, 8, "", "中文",
       "\xD6\xD0\xCE\xC4    "},
      {"a character outside code page 936 is left out", "SFP", ids::kDate, 84, 8, "1", "1😀",
       "1       "},
      {"a character that does not fit is left out whole", "SFP", ids::kVendorRev, 56, 4, "1.0",
       "1.0中", "1.0 "},
      {"the same in the two-byte XFP revision", "XFP", ids::kVendorRev, 56, 2, "A", "A中", "A "},
      {"serial number typed after an undecodable byte", "SFP", ids::kSnList, 68, 16, "SN\xFF",
       "SN\uFFFD1", "SN\xFF\x31            "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetModuleType(c.moduleType);
    Block block{};
    std::copy(c.moduleText.begin(), c.moduleText.end(), block.begin() + c.offset);
    if (std::string_view(c.moduleType) == "XFP") {
      block[58] = 0x79;  // the XFP wavelength right behind the revision
      block[59] = 0x18;
    }
    RecomputeChecksums(block.data());
    ASSERT_TRUE(dialog.DecodeIdentity(block.data()));
    const std::string behindField = ImageBytes(c.offset + c.width, 2);

    window.Type(c.control, c.typed);

    EXPECT_EQ(ImageBytes(c.offset, c.width), c.expected);
    EXPECT_EQ(ImageBytes(c.offset + c.width, 2), behindField);
    EXPECT_EQ(window.GetText(c.control), c.typed) << "the box keeps what was typed";
    ExpectChecksumsHoldAndAreShown();
  }
}

}  // namespace
}  // namespace tavrel::testing
