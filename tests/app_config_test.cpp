/*
 * Turns configuration text and files into an AppConfig and compares the fields that result. The
 * Parse tests hand literal text to ParseAppConfig; the Load tests give LoadAppConfig a path,
 * either in a temporary folder or in the source tree. Both look at two results: the values, which
 * stay at their built-in defaults when a line is rejected, and the list of problems, which tells
 * the reader what was not used.
 */
#include "app/AppConfig.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/CodeFiles.h"

namespace tavrel {
namespace {

using Password = std::array<std::string, 4>;
using Readout = std::array<std::uint8_t, 4>;

TEST(AppConfigParse, ReadsEveryKey) {
  // The text mixes what editors leave behind: a byte order mark, CRLF and LF endings, tabs and
  // blanks around key and value. The # after "FF " starts a comment, while the # inside the URL
  // belongs to the value.
  const AppConfig config = ParseAppConfig(
      "\xEF\xBB\xBF# installed values\n"
      "password1 = 5A\n"
      "password2=b1\r\n"
      "  password3 =\t07  \n"
      "password4 = FF # the last byte\n"
      "readout_password = 0123ABcd\n"
      "maker_url = https://example.com/tavrel#start\n"
      "about_notice = Copyright (C) 2026 Tavrel 开发者\n");

  EXPECT_EQ(config.defaultPassword, (Password{"5A", "b1", "07", "FF"}));
  // Eight hexadecimal digits of either case become four bytes in the order written, whereas the
  // default password above keeps its digits as text, "b1" in lower case included.
  EXPECT_EQ(config.readoutPassword, (Readout{0x01, 0x23, 0xAB, 0xCD}));
  EXPECT_EQ(config.makerUrl, "https://example.com/tavrel#start");
  EXPECT_EQ(config.aboutNotice, "Copyright (C) 2026 Tavrel 开发者");
}

TEST(AppConfigParse, IgnoresWhatItDoesNotUnderstand) {
  // Near misses of valid lines: too few or too many digits, a non-hexadecimal digit, an unknown or
  // capitalised key, no equals sign, no key. "0x123456" has the right length of eight, but x is
  // not a hexadecimal digit.
  const char* lines[] = {
      "password1 = 0",
      "password1 = 123",
      "password1 = GG",
      "password5 = 11",
      "Password1 = 11",
      "# password1 = 11",
      "password1 11",
      "= 11",
      "readout_password = 1234567",
      "readout_password = 1234567G",
      "readout_password = 0x123456",
  };
  for (const char* line : lines) {
    const AppConfig config = ParseAppConfig(line);
    EXPECT_EQ(config.defaultPassword, (Password{"00", "00", "00", "00"})) << line;
    // All four bytes stay zero even for "1234567G", whose first seven digits are good: a rejected
    // value leaves no part of itself behind.
    EXPECT_EQ(config.readoutPassword, (Readout{0, 0, 0, 0})) << line;
  }
}

// What is not used is said, line by line, so that an administrator's
// "password1 = zz" is no silent 00; a password's value is never repeated.
TEST(AppConfigParse, NamesEveryLineItCannotUseWithoutAPasswordsValue) {
  const AppConfig config = ParseAppConfig(
      "# comment\n"
      "password1 = zz\n"
      "readout_password = 1234567\n"
      "password2 = 5A\n"
      "bench = 3\n"
      "write_without_record = maybe\n"
      "just words\n"
      "claim_takeover_minutes = 0\n");
  EXPECT_EQ(
      config.problems,
      (std::vector<std::string>{
          "line 2: password1: not two hexadecimal digits; the built-in value is used",
          "line 3: readout_password: not eight hexadecimal digits; the built-in value is used",
          "line 5: bench = 3: no such key, ignored",
          "line 6: write_without_record = maybe: not yes or no; the built-in value is used",
          "line 7: not a \"key = value\" line, ignored",
          "line 8: claim_takeover_minutes = 0: not a whole number of minutes from 1 to 10080; "
          "the production record is refused until it is mended",
      }));
  // A key is recorded with its line when its value was accepted; the rejected keys do not appear
  // here.
  EXPECT_EQ(config.keyLines, (std::map<std::string, int>{{"password2", 4}}));
  EXPECT_TRUE(ParseAppConfig("password1 = 00\n\n# note\n").problems.empty());
}

TEST(AppConfigLoad, AFileThatCannotBeUsedIsAProblemAMissingOneIsNot) {
  testing::TempFolder folder;
  std::filesystem::create_directory(folder.path() / "dir.conf");
  // An absent file is a normal installation without settings, hence no problem; a folder under the
  // file's name is reported.
  EXPECT_TRUE(LoadAppConfig(folder.File("none.conf")).problems.empty());
  const AppConfig folderConfig = LoadAppConfig(folder.File("dir.conf"));
  ASSERT_EQ(folderConfig.problems.size(), 1u);
  EXPECT_EQ(folderConfig.problems[0],
            folder.File("dir.conf") + ": not a regular file; the built-in values are used");
  const std::string path =
      folder.Write("t.conf", {'p', 'a', 's', 's', 'w', 'o', 'r', 'd', '3', '=', 'x', '\n'});
  const AppConfig fileConfig = LoadAppConfig(path);
  EXPECT_EQ(fileConfig.sourcePath, path);
  ASSERT_EQ(fileConfig.problems.size(), 1u);
  EXPECT_TRUE(fileConfig.problems[0].starts_with(path + " line 1: password3:"));
}

TEST(AppConfigParse, LaterLinesWin) {
  // "bad" is not two hexadecimal digits, so the third line is rejected and the value of the
  // second, the last valid one, stays.
  const AppConfig config = ParseAppConfig("password2 = 11\npassword2 = 22\npassword2 = bad\n");
  EXPECT_EQ(config.defaultPassword[1], "22");
}

TEST(AppConfigParse, WriteCyclePollingIsAYesOrNo) {
  // An unusable word changes nothing: "fast" alone leaves the default false, and "maybe" after a
  // valid yes leaves true.
  const struct {
    const char* text;
    bool polled;
  } cases[] = {
      {"", false},
      {"write_cycle_polling = yes", true},
      {"write_cycle_polling = on", true},
      {"write_cycle_polling = no", false},
      {"write_cycle_polling = fast", false},
      {"write_cycle_polling = yes\nwrite_cycle_polling = maybe", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseAppConfig(c.text).writeCyclePolling, c.polled) << c.text;
  }
}

TEST(AppConfigLoad, MissingFileGivesNeutralDefaults) {
  const AppConfig config = LoadAppConfig(TAVREL_SOURCE_DIR "/config/no-such-file.conf");
  EXPECT_EQ(config.defaultPassword, (Password{"00", "00", "00", "00"}));
  EXPECT_EQ(config.readoutPassword, (Readout{0, 0, 0, 0}));
  EXPECT_TRUE(config.makerUrl.empty());
  EXPECT_TRUE(config.aboutNotice.empty());
  EXPECT_FALSE(config.writeCyclePolling) << "without a file the fixed pause stays";
}

TEST(AppConfigLoad, InstalledFileGivesItsValues) {
  // Reads the configuration file of the source tree itself, so changing one of these values there
  // means changing it here as well.
  const AppConfig config = LoadAppConfig(TAVREL_SOURCE_DIR "/config/tavrel.conf");
  EXPECT_EQ(config.defaultPassword, (Password{"00", "00", "00", "00"}));
  EXPECT_EQ(config.readoutPassword, (Readout{0, 0, 0, 0}));
  EXPECT_EQ(config.makerUrl, "https://example.com/tavrel");
  EXPECT_EQ(config.aboutNotice, "Copyright (C) 2026 Tavrel developers");
  EXPECT_TRUE(config.writeCyclePolling) << "the installed file turns fast writing on";
}

TEST(AppConfigLoad, FileLargerThanTheLimitIsNotRead) {
  testing::TempFolder folder;
  const std::string firstLine = "maker_url = https://example.com/tavrel\n";
  // The limit is inclusive: a file of exactly kMaxConfigFileBytes is read, one byte more and none
  // of its values arrive.
  const struct {
    std::size_t size;
    bool read;
  } cases[] = {{kMaxConfigFileBytes, true}, {kMaxConfigFileBytes + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // The padding follows the line break and so forms one long comment line; the two files differ
    // in size, not in meaning.
    std::string text = firstLine + std::string(c.size - firstLine.size(), '#');
    const std::string path = folder.Write("tavrel.conf", {text.begin(), text.end()});
    EXPECT_EQ(LoadAppConfig(path).makerUrl, c.read ? "https://example.com/tavrel" : "");
  }
}

}  // namespace
}  // namespace tavrel
