#include "app/AppConfig.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "support/CodeFiles.h"

namespace tavrel {
namespace {

using Password = std::array<std::string, 4>;
using Readout = std::array<std::uint8_t, 4>;

TEST(AppConfigParse, ReadsEveryKey) {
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
  EXPECT_EQ(config.readoutPassword, (Readout{0x01, 0x23, 0xAB, 0xCD}));
  EXPECT_EQ(config.makerUrl, "https://example.com/tavrel#start");
  EXPECT_EQ(config.aboutNotice, "Copyright (C) 2026 Tavrel 开发者");
}

TEST(AppConfigParse, IgnoresWhatItDoesNotUnderstand) {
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
    EXPECT_EQ(config.readoutPassword, (Readout{0, 0, 0, 0})) << line;
  }
}

TEST(AppConfigParse, LaterLinesWin) {
  const AppConfig config = ParseAppConfig("password2 = 11\npassword2 = 22\npassword2 = bad\n");
  EXPECT_EQ(config.defaultPassword[1], "22");
}

TEST(AppConfigParse, WriteCyclePollingIsAYesOrNo) {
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
  const struct {
    std::size_t size;
    bool read;
  } cases[] = {{kMaxConfigFileBytes, true}, {kMaxConfigFileBytes + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string text = firstLine + std::string(c.size - firstLine.size(), '#');
    const std::string path = folder.Write("tavrel.conf", {text.begin(), text.end()});
    EXPECT_EQ(LoadAppConfig(path).makerUrl, c.read ? "https://example.com/tavrel" : "");
  }
}

}  // namespace
}  // namespace tavrel
