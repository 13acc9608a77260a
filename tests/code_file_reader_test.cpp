/*
 * Runs ReadCodeFile on real entries in a temporary folder and checks its return value, length,
 * messages and destination bytes together. A table drives the main test: each row says what to put
 * on disk and which path to ask for, so the two names can differ in case. Sentinels placed in the
 * length and the destination beforehand reveal what the reader wrote. Smaller tests cover a path
 * without a dot and the rounding of lengths to size classes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "codefiles/CodeFileReader.h"
#include "support/CodeFiles.h"

namespace tavrel::testing {
namespace {

constexpr std::uint8_t kUntouched = 0xEE;
// No file has a negative length, so finding this value afterwards proves that the reader never
// assigned the length, not even zero.
constexpr int kLengthUntouched = -7;
constexpr const char* kNotBin = "文件后缀不是bin BIN Bin";
constexpr const char* kNoHex = "不支持.hex文件";

enum class OnDisk { File, Folder, Fifo, Nothing };

struct ReadCase {
  // Also becomes the gtest name of the case, so it must be unique in the table and hold only
  // letters, digits or underscores.
  const char* label;
  const char* diskName;  // what exists in the folder
  OnDisk kind;
  int bytes;              // size of the file on disk
  const char* askedName;  // the path handed to the reader, in the same folder
  bool succeeds;
  const char* message;  // "" when none may be shown
};

// gtest finds this overload by argument-dependent lookup and prints the label instead of the raw
// bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.label;
}

const ReadCase kReadCases[] = {
    {"Empty", "e.bin", OnDisk::File, 0, "e.bin", true, ""},
    {"Exactly128", "a.bin", OnDisk::File, 128, "a.bin", true, ""},
    {"Odd200", "a.bin", OnDisk::File, 200, "a.bin", true, ""},
    {"Odd300", "a.bin", OnDisk::File, 300, "a.bin", true, ""},
    {"Upper384", "a.BIN", OnDisk::File, 384, "a.BIN", true, ""},
    {"Capitalised512", "a.Bin", OnDisk::File, 512, "a.Bin", true, ""},
    {"TooLong513", "a.bin", OnDisk::File, 513, "a.bin", false, ""},
    {"FoundAsUpperCase", "U.BIN", OnDisk::File, 128, "U.bin", true, ""},
    {"MixedCaseRefused", "a.bIn", OnDisk::File, 128, "a.bIn", false, kNotBin},
    {"HexRefused", "a.hex", OnDisk::File, 128, "a.hex", false, kNoHex},
    {"UpperHexRefused", "a.HEX", OnDisk::File, 128, "a.HEX", false, kNoHex},
    {"CapitalisedHexIsJustNotBin", "a.Hex", OnDisk::File, 128, "a.Hex", false, kNotBin},
    {"DatRefused", "a.dat", OnDisk::File, 128, "a.dat", false, kNotBin},
    {"FolderNamedBin", "X.bin", OnDisk::Folder, 0, "X.bin", false, ""},
    // Opening a FIFO for reading would wait for a writer, for good.
    {"FifoNamedBin", "P.bin", OnDisk::Fifo, 0, "P.bin", false, ""},
    {"FifoFoundAsUpperCase", "P.BIN", OnDisk::Fifo, 0, "P.bin", false, ""},
    {"Missing", "other.bin", OnDisk::Nothing, 0, "none.bin", false, ""},
};

class ReadCodeFileTest : public ::testing::TestWithParam<ReadCase> {
 protected:
  TempFolder folder;
};

TEST_P(ReadCodeFileTest, ResultLengthMessageAndDestination) {
  const ReadCase& c = GetParam();
  const std::vector<std::uint8_t> contents = MakeCodeFile(c.bytes);
  if (c.kind == OnDisk::File) folder.Write(c.diskName, contents);
  if (c.kind == OnDisk::Folder) std::filesystem::create_directory(folder.path() / c.diskName);
  if (c.kind == OnDisk::Fifo) {
    ASSERT_EQ(::mkfifo(folder.File(c.diskName).c_str(), 0600), 0);
  }

  // The array is 88 bytes longer than the largest accepted file (512), so a read that runs over
  // lands in filled bytes and is seen below.
  std::array<std::uint8_t, 600> destination;
  destination.fill(kUntouched);
  int length = kLengthUntouched;
  std::vector<std::string> messages;
  const bool result =
      ReadCodeFile(folder.File(c.askedName), destination.data(), length,
                   [&messages](const std::string& text) { messages.push_back(text); });

  EXPECT_EQ(result, c.succeeds);
  // The whole list is compared, so a refusal with a text must report it exactly once, and a silent
  // one must report nothing.
  EXPECT_EQ(messages, std::string(c.message).empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{c.message});
  // A refused read counts as zero bytes: for TooLong513 the length must still be -7 and all 600
  // bytes still 0xEE. For Odd200, bytes 0 to 199 must match the file and 200 to 599 the filling.
  const int read = c.succeeds ? c.bytes : 0;
  EXPECT_EQ(length, c.succeeds ? c.bytes : kLengthUntouched);
  EXPECT_TRUE(std::equal(destination.begin(), destination.begin() + read, contents.begin()));
  EXPECT_TRUE(std::all_of(destination.begin() + read, destination.end(), [](std::uint8_t b) {
    return b == kUntouched;
  })) << "bytes behind the file must stay as they were";
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadCodeFileTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The path ends in the right three letters but has no dot before them, and is refused as having
// the wrong suffix.
TEST(ReadCodeFileExtensionTest, ShortPathIsJudgedWhole) {
  std::array<std::uint8_t, 512> destination{};
  int length = kLengthUntouched;
  std::vector<std::string> messages;
  EXPECT_FALSE(ReadCodeFile("bin", destination.data(), length,
                            [&messages](const std::string& text) { messages.push_back(text); }));
  EXPECT_EQ(messages, std::vector<std::string>{kNotBin});
}

TEST(SizeClassTest, LengthsFallIntoTheirClass) {
  // Pairs sit on both sides of each step: 383 still rounds down to 256, while 384 is a class of
  // its own.
  const std::pair<int, int> cases[] = {{0, 0},     {127, 0},   {128, 128}, {255, 128}, {256, 256},
                                       {383, 256}, {384, 384}, {511, 384}, {512, 512}};
  for (const auto& [length, sizeClass] : cases) {
    EXPECT_EQ(SizeClassOf(length), sizeClass) << length;
  }
}

}  // namespace
}  // namespace tavrel::testing
