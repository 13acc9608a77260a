/*
 * Checks how the settings texts become numbers and how the settings dialog shows, edits and stores
 * them. The record keeps texts as typed; the conversion functions turn them into a pause, a chunk
 * size or a password byte, and bring bad input into range instead of refusing it. The dialog is
 * attached to a fake window, filled from the record by OnInitDialog, and writes back to the record
 * on OK. A test that needs another record changes it before Open.
 */
#include "app/Settings.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <limits>
#include <string>

#include "app/CSetDlg.h"
#include "app/ControlIds.h"
#include "app/DialogTemplates.h"
#include "support/FakeDialogWindow.h"

namespace tavrel {
namespace {

constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::uint32_t kUintMax = std::numeric_limits<std::uint32_t>::max();

// Blanks and one sign are skipped, then digits are taken up to the first other character: "12ab"
// gives 12, and "- 5" gives 0 because the blank after the sign ends the number. Values out of
// range stop at the nearest limit instead of wrapping.
TEST(SettingsConversion, SignedDecimal) {
  const struct {
    const char* text;
    std::int32_t expected;
  } cases[] = {
      {"300", 300},
      {" \t42", 42},
      {"+7", 7},
      {"-15", -15},
      {"12ab", 12},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"- 5", 0},
      {"2147483647", kIntMax},
      {"2147483648", kIntMax},
      {"99999999999999999999999", kIntMax},
      {"-2147483648", kIntMin},
      {"-99999999999", kIntMin},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SignedDecimal(c.text), c.expected) << '"' << c.text << '"';
  }
}

// A minus sign wraps modulo 2^32, so "-5" gives 0xFFFFFFFB, while a number too large gives the
// maximum whatever its sign. A 0x prefix counts in base 16 alone: in base 10, "0x10" stops at the
// x and gives 0.
TEST(SettingsConversion, UnsignedConvert) {
  const struct {
    const char* text;
    int base;
    std::uint32_t expected;
  } cases[] = {
      {"8", 10, 8},
      {"  +9", 10, 9},
      {"1f", 10, 1},
      {"0x10", 10, 0},
      {"", 10, 0},
      {"4294967295", 10, kUintMax},
      {"4294967296", 10, kUintMax},
      {"-1", 10, kUintMax},
      {"-5", 10, 0xFFFFFFFBu},
      {"-99999999999", 10, kUintMax},  // overflow wins over the sign
      {"ff", 16, 0xFF},
      {"0x1F", 16, 0x1F},
      {"0X1f", 16, 0x1F},
      {"-0x10", 16, 0xFFFFFFF0u},
      {"12g", 16, 0x12},
      {"g", 16, 0},
      {"0x", 16, 0},
      {"0xg", 16, 0},
      {"FFFFFFFF", 16, kUintMax},
      {"100000000", 16, kUintMax},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnsignedConvert(c.text, c.base), c.expected) << '"' << c.text << "\" base " << c.base;
  }
}

struct TextCase {
  const char* text;
  int expected;
};

// Text without a number gives 0, like a negative one; 60000 passes unchanged and 60001 is already
// cut to the maximum.
TEST(SettingsConversion, PauseIsClampedToZeroAndTheMaximum) {
  const TextCase cases[] = {
      {"100", 100},
      {"0", 0},
      {"-5", 0},
      {"abc", 0},
      {"", 0},
      {"60000", 60000},
      {"60001", kMaxPauseMs},
      {"99999999999", kMaxPauseMs},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PauseFromText(c.text), c.expected) << '"' << c.text << '"';
  }
}

// The range is 1 to 59. Five header bytes and 59 data bytes fill a 64-byte frame, and 0 would move
// nothing.
TEST(SettingsConversion, ChunkStaysWithinOneRequestFrame) {
  const TextCase cases[] = {
      {"8", 8}, {"1", 1},   {"0", 1},   {"", 1},
      {"x", 1}, {"59", 59}, {"60", 59}, {"-1", 59},  // the unsigned conversion makes it huge
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChunkFromText(c.text), c.expected) << '"' << c.text << '"';
  }
}

// "123" is 0x123, of which 0x23 is kept; "-1" wraps to 0xFFFFFFFF and leaves 0xFF.
TEST(SettingsConversion, PasswordByteIsTheLowByteOfTheHexValue) {
  const TextCase cases[] = {
      {"00", 0x00},  {"5A", 0x5A}, {"5a", 0x5A}, {"0x7f", 0x7F},
      {"123", 0x23}, {"G1", 0x00}, {"", 0x00},   {"-1", 0xFF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PasswordByteFromText(c.text), c.expected) << '"' << c.text << '"';
  }
}

// The dialog opened on a Settings record holding the start-up defaults.
class SettingsDialogTest : public ::testing::Test {
 protected:
  SettingsDialogTest() {
    settings.initTime = "300";
    settings.saveTime = "100";
    settings.writeByte = "8";
    settings.passwordBytes = {"12", "34", "56", "78"};
  }

  // Kept out of the constructor so that a test can change the record or the window first. A
  // failing ASSERT returns from Open alone, not from the calling test.
  void Open() {
    dialog.Attach(window);
    ASSERT_TRUE(dialog.OnInitDialog());
  }

  Settings settings;
  CSetDlg dialog{settings};
  testing::FakeDialogWindow window{SettingsDialogTemplate()};
};

TEST_F(SettingsDialogTest, OpeningShowsTheRecordWithTheBoxUncheckedAndFocusOnOk) {
  // Record and control both say checked, yet the box must open unchecked: this setting is not
  // shown from the record.
  settings.notWriteA0High = true;
  window.SetCheck(ids::kNotWriteA0High, true);
  Open();

  EXPECT_EQ(window.GetText(ids::kPassword1), "12");
  EXPECT_EQ(window.GetText(ids::kPassword2), "34");
  EXPECT_EQ(window.GetText(ids::kPassword3), "56");
  EXPECT_EQ(window.GetText(ids::kPassword4), "78");
  EXPECT_EQ(window.GetText(ids::kSaveTime), "100");
  EXPECT_EQ(window.GetText(ids::kInitTime), "300");
  EXPECT_EQ(window.GetText(ids::kWriteByte), "8");
  EXPECT_FALSE(window.GetCheck(ids::kNotWriteA0High));
  EXPECT_EQ(window.FocusedControl(), ids::kSetOk);
  EXPECT_FALSE(window.endResult.has_value());
}

struct InputAidCase {
  const char* name;
  int box;
  const char* keys;  // typed after tabbing into the box; '\b' is backspace
  const char* expectedText;
  int expectedFocus;
  bool focusedTextSelected;
};

// Listed by name, so that test names stay short and stable.
void PrintTo(const InputAidCase& c, std::ostream* os) {
  *os << c.name;
}

class PasswordInputAidTest : public SettingsDialogTest,
                             public ::testing::WithParamInterface<InputAidCase> {};

TEST_P(PasswordInputAidTest, TypingIntoAPasswordBox) {
  const InputAidCase& c = GetParam();
  Open();
  // Tabbing in selects the box's text, so the first key replaces the start-up value: "7" leaves
  // "7", not "127".
  window.Tab(c.box);
  window.Type(c.keys);

  EXPECT_EQ(window.GetText(c.box), c.expectedText);
  EXPECT_EQ(window.FocusedControl(), c.expectedFocus);
  EXPECT_EQ(window.IsAllSelected(c.expectedFocus), c.focusedTextSelected);
}

// A second hex digit moves on to the next box and selects its text. A last character that is not
// hex turns the whole text into a selected "0", so "5x" loses its 5 too. The fourth box has no
// next one, so it goes on taking characters.
INSTANTIATE_TEST_SUITE_P(
    SettingsDialog, PasswordInputAidTest,
    ::testing::Values(
        InputAidCase{"TwoDigitsMoveOnFrom1014", ids::kPassword1, "ab", "ab", ids::kPassword2, true},
        InputAidCase{"TwoDigitsMoveOnFrom1015", ids::kPassword2, "0F", "0F", ids::kPassword3, true},
        InputAidCase{"TwoDigitsMoveOnFrom1016", ids::kPassword3, "9c", "9c", ids::kPassword4, true},
        InputAidCase{"OneDigitStays", ids::kPassword1, "7", "7", ids::kPassword1, false},
        InputAidCase{"LetterXBecomesZero", ids::kPassword2, "x", "0", ids::kPassword2, true},
        InputAidCase{"NonHexAfterADigitBecomesZero", ids::kPassword3, "5x", "0", ids::kPassword3,
                     true},
        InputAidCase{"DeletedTextBecomesZero", ids::kPassword1, "\b", "0", ids::kPassword1, true},
        InputAidCase{"LastBoxKeepsThreeCharacters", ids::kPassword4, "abc", "abc", ids::kPassword4,
                     false},
        InputAidCase{"LastBoxStillRefusesANonHexEnd", ids::kPassword4, "abz", "0", ids::kPassword4,
                     true}),
    [](const ::testing::TestParamInfo<InputAidCase>& info) { return info.param.name; });

TEST_F(SettingsDialogTest, OnlyTheLastCharacterIsChecked) {
  Open();
  // The text ends in a hex digit, so the x before it stays; "5x" would become "0".
  window.SetText(ids::kPassword4, "x5");  // as after pasting
  EXPECT_EQ(window.GetText(ids::kPassword4), "x5");
}

TEST_F(SettingsDialogTest, CancelStoresNothing) {
  Open();
  window.SetText(ids::kSaveTime, "250");
  window.SetText(ids::kPassword1, "AA");
  window.Click(ids::kNotWriteA0High);
  window.Click(ids::kSetCancel);

  EXPECT_EQ(window.endResult, ids::kSetCancel);
  EXPECT_EQ(settings.saveTime, "100");
  EXPECT_EQ(settings.passwordBytes[0], "12");
  EXPECT_FALSE(settings.notWriteA0High);
}

TEST_F(SettingsDialogTest, OkStoresEveryBoxAsItStands) {
  Open();
  window.SetText(ids::kSaveTime, "250");
  window.SetText(ids::kInitTime, "soon");  // the readers deal with such texts
  window.SetText(ids::kWriteByte, "16");
  window.SetText(ids::kPassword1, "a1");
  window.SetText(ids::kPassword2, "B2");
  window.SetText(ids::kPassword3, "c");
  window.SetText(ids::kPassword4, "1234");
  window.Click(ids::kNotWriteA0High);
  window.Click(ids::kSetOk);

  EXPECT_EQ(window.endResult, ids::kSetOk);
  EXPECT_EQ(settings.saveTime, "250");
  EXPECT_EQ(settings.initTime, "soon");
  EXPECT_EQ(settings.writeByte, "16");
  // The texts are stored as typed, without change of case or length; reading "1234" as a password
  // byte would then take 0x34.
  EXPECT_EQ(settings.passwordBytes, (std::array<std::string, 4>{"a1", "B2", "c", "1234"}));
  EXPECT_TRUE(settings.notWriteA0High);
}

TEST_F(SettingsDialogTest, OkAfterReopeningClearsNotWriteA0High) {
  Open();
  window.Click(ids::kNotWriteA0High);
  window.Click(ids::kSetOk);
  ASSERT_TRUE(settings.notWriteA0High);

  // Every opening creates the window anew.
  testing::FakeDialogWindow reopened{SettingsDialogTemplate()};
  dialog.Attach(reopened);
  ASSERT_TRUE(dialog.OnInitDialog());
  EXPECT_FALSE(reopened.GetCheck(ids::kNotWriteA0High));
  // Pressing OK without touching the box stores its unchecked state over the earlier true; the
  // texts pass through unchanged.
  reopened.Click(ids::kSetOk);

  EXPECT_FALSE(settings.notWriteA0High);
  EXPECT_EQ(settings.saveTime, "100");
}

}  // namespace
}  // namespace tavrel
