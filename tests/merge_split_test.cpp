/*
 * Checks merging and splitting of code files on real temporary folders, through the dialog's
 * buttons and by calling the run functions with a host of their own. The chosen A0 low file sets
 * the source folder, and a run handles the sources found there, writing into the folder of the
 * path picked in the save dialog. A merged file is the source's first 128 bytes, then the A0 high
 * part or the source's own second block, then the A2 high part if one was chosen. A split writes a
 * source's A2 high part under a name taken from its leading text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/ControlIds.h"
#include "codefiles/CodeFileReader.h"
#include "codefiles/CodeFolder.h"
#include "codefiles/MergeSplit.h"
#include "support/CodeFiles.h"
#include "support/DialogFixture.h"

namespace tavrel::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_view_literals;

// A file that cannot be opened yields an empty vector, not an error, so a comparison with
// non-empty expected bytes fails on it.
Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Directory iteration has no fixed order; the set sorts the names for comparing. Subfolders and
// links are listed too, not just files.
std::set<std::string> FileNames(const TempFolder& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A 128-byte high part whose bytes differ from the filler of every source.
Bytes MarkedHighPart(std::uint8_t mark) {
  Bytes part(kHighPartBytes);
  // i stays below 128, so no two bytes of a part are equal and a shifted copy shows. The top bit
  // is that of the mark: 0xA0 gives bytes of 0x80 and up, 0x5A bytes below 0x80, so the two parts
  // cannot be confused.
  for (int i = 0; i < kHighPartBytes; ++i) part[static_cast<std::size_t>(i)] = mark ^ i;
  return part;
}

// A source of `length` bytes whose A2h high part begins with `text`.
Bytes SourceNamed(int length, std::string_view text) {
  Bytes file = MakeCodeFile(length);
  // A source of 512 bytes or more holds the part at 384 to 511, a shorter one at 256 to 383.
  // length must be at least 384, or the fill below would run past the end.
  const std::size_t highPart = length >= 512 ? 384 : 256;
  // Zeroed first, so that the text is followed by a zero byte and no filler ends up in the name.
  std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(highPart), kHighPartBytes, 0);
  std::copy(text.begin(), text.end(), file.begin() + static_cast<std::ptrdiff_t>(highPart));
  return file;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

class MergeSplitTest : public DialogFixture {
 protected:
  // The operator picks `path` in the open dialog of a choose button.
  void Choose(int button, const std::string& path) {
    // Queued first, because the dialog asks for the file while OnCommand is still running. With no
    // answer queued the choice counts as cancelled.
    window.openAnswers.push_back(FileChoice{path, 0});
    dialog.OnCommand(button);
  }
  // Chooses a source (and with it the source folder), and the high parts
  // given.
  void ChooseFiles(const std::string& source, const Bytes* a0High, const Bytes* a2High) {
    Choose(ids::kChooseA0Low, sources.File(source));
    // The high parts live in a folder of their own; beside the sources they would be scanned and
    // processed as sources.
    if (a0High != nullptr) Choose(ids::kChooseA0High, highs.Write("a0high.bin", *a0High));
    if (a2High != nullptr) Choose(ids::kChooseA2High, highs.Write("a2high.bin", *a2High));
  }
  // A merge or split run whose save dialog picks a file in `outputFolder`.
  void Run(int button, const std::string& outputFolder) {
    // Only the folder of the pick counts: outputs take their names from the sources or their
    // contents, and no picked.bin appears.
    window.saveAnswers.push_back(FileChoice{outputFolder + "/picked.bin", 0});
    dialog.OnCommand(button);
  }
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& message : window.messages) texts.push_back(message.text);
    return texts;
  }
  std::string Status() const { return window.GetText(ids::kStatusLine); }

  TempFolder sources;
  TempFolder highs;
  TempFolder outputs;
};

// ---- The merge

struct MergeCase {
  const char* label;
  bool a0High;
  bool a2High;
};

void PrintTo(const MergeCase& c, std::ostream* os) {
  *os << c.label;
}

class MergeLayoutTest : public MergeSplitTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(MergeLayoutTest, EachLoadableSourceBecomesAMergedFileOfTheSameName) {
  const MergeCase& c = GetParam();
  const std::vector<std::pair<std::string, int>> loadable = {
      {"S128", 128}, {"S200", 200}, {"S300", 300}, {"S384", 384}, {"S512", 512}};
  for (const auto& [name, length] : loadable) sources.Write(name + ".bin", MakeCodeFile(length));
  sources.Write("Short.bin", MakeCodeFile(100));
  // A dangling link is listed in the folder but cannot be opened. With the 100-byte file that
  // makes the two sources the message counts.
  std::filesystem::create_symlink(sources.path() / "nowhere", sources.path() / "Missing.bin");
  const Bytes a0High = MarkedHighPart(0xA0);
  const Bytes a2High = MarkedHighPart(0x5A);
  ChooseFiles("S128.bin", c.a0High ? &a0High : nullptr, c.a2High ? &a2High : nullptr);

  Run(ids::kMerge, outputs.text());

  std::vector<std::string> scanned;
  ScanCodeFolder(sources.text(), scanned);
  ASSERT_EQ(window.saveRequests.size(), 1u);
  EXPECT_EQ(window.saveRequests[0].title, "Save file:");
  EXPECT_EQ(window.saveRequests[0].filter,
            "Save Bin Files (*.bin)|*.bin|Save Hex Files (*.dat)|*.dat|Save Hex Files "
            "(*.hex)|*.hex||");
  EXPECT_EQ(window.saveRequests[0].initialName, scanned.front()) << "first in scan order";

  std::set<std::string> expectedNames;
  for (const auto& [name, length] : loadable) {
    SCOPED_TRACE(name);
    // Bytes a short source lacks are zero.
    Bytes source = MakeCodeFile(length);
    // For S200 without an A0 high part, the second block is its bytes 128 to 199 followed by 56
    // zeros.
    source.resize(512, 0);
    Bytes expected = Slice(source, 0, 128);
    // The chosen part replaces the source's second block; otherwise that block is copied, so an A2
    // part still starts at byte 256.
    const Bytes secondBlock = c.a0High ? a0High : Slice(source, 128, 128);
    expected.insert(expected.end(), secondBlock.begin(), secondBlock.end());
    if (c.a2High) expected.insert(expected.end(), a2High.begin(), a2High.end());
    EXPECT_EQ(ReadBytes(outputs.path() / (name + ".bin")), expected);
    expectedNames.insert(name + ".bin");
  }
  EXPECT_EQ(FileNames(outputs), expectedNames) << "nothing for the unloadable sources";
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"有 2 个源文件无法载入, 没有合并"});
  EXPECT_EQ(dialog.snNames, scanned);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MergeLayoutTest,
                         ::testing::Values(MergeCase{"A0HighOnly", true, false},
                                           MergeCase{"A2HighOnly", false, true},
                                           MergeCase{"Both", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(MergeSplitTest, MergeIntoAFolderThatIsGoneReportsEveryFile) {
  for (const char* name : {"S1.bin", "S2.bin", "S3.bin"}) sources.Write(name, MakeCodeFile(384));
  const Bytes a0High = MarkedHighPart(0xA0);
  ChooseFiles("S1.bin", &a0High, nullptr);

  Run(ids::kMerge, outputs.File("gone"));

  EXPECT_FALSE(std::filesystem::exists(outputs.path() / "gone"));
  // rfind with position 0 tests for a prefix. It stops at S because the scan order decides which
  // of the three names the status shows last.
  EXPECT_EQ(Status().rfind("无法写入 " + outputs.File("gone") + "/S", 0), 0u) << Status();
  // One box for the whole run, and a count of 3: a failed write does not end the loop.
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"有 3 个文件无法写入"});
}

// The tools without a window: what a run prints and which files it reads.
class PrintingHost final : public MergeSplitHost {
 public:
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  bool LoadCodeFile(const std::string& path, std::uint8_t* destination, int& length) override {
    return ReadCodeFile(path, destination, length,
                        [this](const std::string& text) { statuses.push_back(text); });
  }
  void ShowHexView(const std::uint8_t*, int) override {}

  std::vector<std::string> statuses;
};

// ---- Runs whose output folder is the source folder

enum class Tool { Merge, Split };

struct SameFolderCase {
  const char* label;
  Tool tool;
  bool withoutWindow;  // called as a run without a window calls it
  // The output folder as given, spelled from the source folder.
  std::string (*outputOf)(const TempFolder& sources, const TempFolder& elsewhere);
};

void PrintTo(const SameFolderCase& c, std::ostream* os) {
  *os << c.label;
}

std::string Itself(const TempFolder& sources, const TempFolder&) {
  return sources.text();
}
std::string WithTrailingSeparator(const TempFolder& sources, const TempFolder&) {
  return sources.text() + "/";
}
// Goes up and down again: for a folder /t/src this gives /t/src/../src, the same folder under
// another text.
std::string ThroughParent(const TempFolder& sources, const TempFolder&) {
  return sources.text() + "/../" + sources.path().filename().string();
}
// Creates the link as a side effect in elsewhere, which must not hold an entry of that name yet.
std::string ThroughLink(const TempFolder& sources, const TempFolder& elsewhere) {
  std::filesystem::create_directory_symlink(sources.path(), elsewhere.path() / "link");
  return elsewhere.File("link");
}

class SameFolderTest : public MergeSplitTest,
                       public ::testing::WithParamInterface<SameFolderCase> {};

TEST_P(SameFolderTest, RunIntoItsSourceFolderIsRefusedAndWritesNothing) {
  const SameFolderCase& c = GetParam();
  const std::map<std::string, Bytes> files = {{"S1.bin", SourceNamed(384, "SN1")},
                                              {"S2.BIN", SourceNamed(512, "SN2")}};
  for (const auto& [name, bytes] : files) sources.Write(name, bytes);
  const Bytes a0High = MarkedHighPart(0xA0);
  const std::string output = c.outputOf(sources, outputs);
  const std::string refusal = "输出文件夹就是源文件夹, 没有写入任何文件";

  if (c.withoutWindow) {
    CodeFileImage image{};
    std::uint16_t codeLength = 0;
    std::string name;
    std::vector<std::string> names;
    // buffers refers to the four locals above, which must outlive it; the scan fills names through
    // it.
    const MergeSplitBuffers buffers{image, codeLength, name, names};
    // Were the scan to find nothing, a run would write nothing either and the checks below would
    // mean little.
    ASSERT_TRUE(ScanSources(buffers, sources.text()));
    PrintingHost host;
    const RunReport report =
        c.tool == Tool::Merge
            ? MergeSources(host, buffers, {sources.text(), output, a0High.data(), nullptr})
            : SplitSources(host, buffers, sources.text(), output);
    EXPECT_EQ(report.written, 0);
    EXPECT_EQ(RunProblems(report), refusal) << "a run that wrote nothing is no success";
    EXPECT_EQ(host.statuses, std::vector<std::string>{refusal});
  } else {
    ChooseFiles("S1.bin", &a0High, nullptr);
    Run(c.tool == Tool::Merge ? ids::kMerge : ids::kSplit, output);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{refusal});
    EXPECT_EQ(Status(), refusal);
  }

  std::set<std::string> names;
  for (const auto& [name, bytes] : files) {
    // Compared byte by byte, since a merge would keep the name S1.bin and change just the
    // contents; the name list below catches split outputs.
    EXPECT_EQ(ReadBytes(sources.path() / name), bytes) << name;
    names.insert(name);
  }
  EXPECT_EQ(FileNames(sources), names);
}

// The spellings show that folders are compared by what they resolve to, not by their text.
INSTANTIATE_TEST_SUITE_P(
    Spellings, SameFolderTest,
    ::testing::Values(
        SameFolderCase{"Merge", Tool::Merge, false, Itself},
        SameFolderCase{"Split", Tool::Split, false, Itself},
        SameFolderCase{"MergeTrailingSeparator", Tool::Merge, false, WithTrailingSeparator},
        SameFolderCase{"SplitThroughParent", Tool::Split, false, ThroughParent},
        SameFolderCase{"MergeThroughLink", Tool::Merge, false, ThroughLink},
        SameFolderCase{"MergeWithoutWindow", Tool::Merge, true, Itself},
        SameFolderCase{"MergeWithoutWindowThroughParent", Tool::Merge, true, ThroughParent},
        SameFolderCase{"SplitWithoutWindowThroughLink", Tool::Split, true, ThroughLink}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(MergeSplitTest, OutputFolderBesideTheSourcesIsNoSameFolder) {
  // A sibling whose name starts like the source folder's is another folder.
  const std::string sibling = sources.text() + "-out";
  sources.Write("S1.bin", MakeCodeFile(384));
  const Bytes a0High = MarkedHighPart(0xA0);
  ChooseFiles("S1.bin", &a0High, nullptr);
  std::filesystem::create_directory(sibling);

  Run(ids::kMerge, sibling);

  EXPECT_TRUE(window.messages.empty());
  EXPECT_EQ(ReadBytes(std::filesystem::path(sibling) / "S1.bin").size(), 256u);
  // The sibling is no TempFolder, so the test has to remove it itself.
  std::filesystem::remove_all(sibling);
}

// ---- A folder holding X.bin and X.BIN

TEST_F(MergeSplitTest, NamesThatDifferInTheExtensionsCaseAreTwoSources) {
  const Bytes lower = SourceNamed(384, "LOWER");
  const Bytes upper = SourceNamed(512, "UPPER");
  // Needs a file system that tells case apart; elsewhere the second write would replace the first
  // file.
  sources.Write("X.bin", lower);
  sources.Write("X.BIN", upper);
  const Bytes a0High = MarkedHighPart(0xA0);
  ChooseFiles("X.bin", &a0High, nullptr);

  Run(ids::kMerge, outputs.text());

  EXPECT_EQ(FileNames(outputs), (std::set<std::string>{"X.bin", "X.BIN"}));
  // Each output keeps the extension of its source, case included, so neither overwrites the other.
  for (const auto& [name, source] : {std::pair{"X.bin", lower}, {"X.BIN", upper}}) {
    Bytes expected = Slice(source, 0, 128);
    expected.insert(expected.end(), a0High.begin(), a0High.end());
    EXPECT_EQ(ReadBytes(outputs.path() / name), expected) << name;
  }

  TempFolder splitOutputs;
  // Uses the source folder chosen for the merge. Here the names come from the contents, and both
  // outputs end in .bin although one source ends in .BIN.
  Run(ids::kSplit, splitOutputs.text());

  EXPECT_EQ(FileNames(splitOutputs), (std::set<std::string>{"LOWER.bin", "UPPER.bin"}));
  EXPECT_EQ(ReadBytes(splitOutputs.path() / "UPPER.bin"), Slice(upper, 384, 128));
  EXPECT_TRUE(window.messages.empty()) << "no name collision";
}

struct RefusedRun {
  const char* label;
  int button;
  bool sourceChosen;
  const char* box;
};

void PrintTo(const RefusedRun& c, std::ostream* os) {
  *os << c.label;
}

class RefusedRunTest : public MergeSplitTest, public ::testing::WithParamInterface<RefusedRun> {};

TEST_P(RefusedRunTest, RunWithoutItsFilesOnlySaysSo) {
  const RefusedRun& c = GetParam();
  sources.Write("S1.bin", MakeCodeFile(384));
  if (c.sourceChosen) Choose(ids::kChooseA0Low, sources.File("S1.bin"));
  // Run queues a save answer that must stay unasked for: the refusal comes before the save dialog.
  Run(c.button, outputs.text());
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.box});
  EXPECT_TRUE(window.saveRequests.empty());
  EXPECT_TRUE(FileNames(outputs).empty());
}

// The two merge texts differ, so the order of checks shows: the source first, then the high parts.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRunTest,
    ::testing::Values(RefusedRun{"MergeWithoutSource", ids::kMerge, false, "请选择A0Low文件"},
                      RefusedRun{"MergeWithoutHighParts", ids::kMerge, true,
                                 "请选择A0 或者A2 high文件"},
                      RefusedRun{"SplitWithoutSource", ids::kSplit, false, "请选择文件"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- The split

struct NameCase {
  const char* label;
  // A string_view with the sv suffix keeps its length past a zero byte; a plain literal would end
  // at the first one.
  std::string_view highPart;  // leading bytes; the rest of the part is zero
  std::string_view name;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.label;
}

class SplitNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SplitNameTest, NameComesFromTheHighPartsLeadingText) {
  const NameCase& c = GetParam();
  HighPart part{};
  std::copy(c.highPart.begin(), c.highPart.end(), part.begin());
  EXPECT_EQ(SplitOutputName(part.data()), c.name);
}

// The rows fix the order of steps: the text ends at the first zero or after ten bytes, then
// trailing white space goes, then separators and control characters become underscores. ABCDEFGHI
// XY is cut to ABCDEFGHI and a space, then trimmed to nine letters. Names that end up empty become
// one underscore, and the dots of . and .. are replaced too, so neither can name a folder. GBK
// bytes pass unchanged.
INSTANTIATE_TEST_SUITE_P(
    Rules, SplitNameTest,
    ::testing::Values(NameCase{"ZeroFirstByteIsNoHiddenFile", "\0SN1"sv, "_"},
                      NameCase{"OnlyWhiteSpace", " \t ", "_"},
                      NameCase{"UpToTheFirstZero", "SN1\0SN2"sv, "SN1"},
                      NameCase{"TenByteCut", "ABCDEFGHIJKL", "ABCDEFGHIJ"},
                      NameCase{"TrailingWhiteSpace", "SN1 \t\n\v\f\r", "SN1"},
                      NameCase{"WhiteSpaceBeforeTheCut", "ABCDEFGHI XY", "ABCDEFGHI"},
                      NameCase{"InnerSpaceKept", "SN 1", "SN 1"},
                      NameCase{"GbkBytesKept", "SN\xB0\xA1\xB0\xA1", "SN\xB0\xA1\xB0\xA1"},
                      NameCase{"ParentFolder", "../evil", ".._evil"},
                      NameCase{"Separator", "a/b", "a_b"}, NameCase{"RootOnly", "/", "_"},
                      NameCase{"Backslash", "a\\b", "a_b"},
                      NameCase{"ControlCharacters",
                               "a\x01"
                               "b\x1B"
                               "c\x7F"
                               "d",
                               "a_b_c_d"},
                      NameCase{"Dot", ".", "_"}, NameCase{"DotDot", "..", "__"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(MergeSplitTest, SplitWritesEachHighPartIntoTheOutputFolderAndCountsEqualNames) {
  const Bytes plain = SourceNamed(384, "SN1  ");
  // Taken as it stands this name would leave the output folder; the slash turned into an
  // underscore keeps it inside.
  const Bytes evil = SourceNamed(512, "../evil");
  sources.Write("A.bin", plain);
  sources.Write("B.BIN", evil);
  const Bytes sameFirst = SourceNamed(384, "SAME");
  const Bytes sameSecond = SourceNamed(512, "SAME");
  sources.Write("C.bin", sameFirst);
  sources.Write("D.bin", sameSecond);
  Choose(ids::kChooseA0Low, sources.File("A.bin"));

  Run(ids::kSplit, outputs.text());

  EXPECT_EQ(FileNames(outputs), (std::set<std::string>{"SN1.bin", ".._evil.bin", "SAME.bin"}));
  EXPECT_EQ(ReadBytes(outputs.path() / "SN1.bin"), Slice(plain, 256, 128));
  EXPECT_EQ(ReadBytes(outputs.path() / ".._evil.bin"), Slice(evil, 384, 128));
  // The later of the two in scan order wins.
  const auto& scanned = dialog.snNames;
  const bool secondLater = std::find(scanned.begin(), scanned.end(), "D") >
                           std::find(scanned.begin(), scanned.end(), "C");
  EXPECT_EQ(ReadBytes(outputs.path() / "SAME.bin"),
            secondLater ? Slice(sameSecond, 384, 128) : Slice(sameFirst, 256, 128));
  EXPECT_FALSE(std::filesystem::exists(outputs.path().parent_path() / "evil.bin"));
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"有 1 个文件与前面的文件同名, 覆盖了前面的文件"});
}

TEST_F(MergeSplitTest, SplitReportsAnOutputThatCannotBeWritten) {
  sources.Write("A.bin", SourceNamed(384, "OK"));
  sources.Write("B.bin", SourceNamed(384, "BLOCKED"));
  // A folder in the place of the output makes the write fail whatever rights the tests run with,
  // which removed write permission would not do for root.
  std::filesystem::create_directory(outputs.path() / "BLOCKED.bin");
  Choose(ids::kChooseA0Low, sources.File("A.bin"));

  Run(ids::kSplit, outputs.text());

  EXPECT_EQ(ReadBytes(outputs.path() / "OK.bin"), Slice(SourceNamed(384, "OK"), 256, 128));
  EXPECT_TRUE(std::filesystem::is_directory(outputs.path() / "BLOCKED.bin"));
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"有 1 个文件无法写入"});
}

TEST(SplitSourcesTest, StopsAtASourceWithoutHighPartKeepingEarlierOutputs) {
  TempFolder sources;
  TempFolder outputs;
  const Bytes first = SourceNamed(384, "FIRST");
  sources.Write("A.bin", first);
  // 300 bytes end inside the block from 256 to 383, so there is no whole high part to write. A
  // merge takes such a source, as it needs no more than the first 256 bytes.
  sources.Write("B.bin", MakeCodeFile(300));
  sources.Write("C.bin", SourceNamed(512, "THIRD"));
  CodeFileImage image{};
  std::uint16_t codeLength = 0;
  std::string name;
  // Given by hand and not scanned, to fix the order: one source before the failing one and one
  // after it. Names carry no extension.
  std::vector<std::string> names = {"A", "B", "C"};
  PrintingHost host;

  const RunReport report =
      SplitSources(host, {image, codeLength, name, names}, sources.text(), outputs.text());

  EXPECT_TRUE(report.stopped);
  EXPECT_EQ(report.written, 1);
  EXPECT_EQ(name, "B");
  EXPECT_EQ(host.statuses, std::vector<std::string>{"载入文件错误,文件为256字节"});
  // No THIRD.bin: the source after the failure is not split, and FIRST.bin is not taken back.
  EXPECT_EQ(FileNames(outputs), std::set<std::string>{"FIRST.bin"});
  EXPECT_EQ(ReadBytes(outputs.path() / "FIRST.bin"), Slice(first, 256, 128));
  // Callers have to look at stopped as well, because the problem text is empty here.
  EXPECT_EQ(RunProblems(report), "") << "the loader's text says why the run stopped";
}

// ---- Choosing the files

TEST_F(MergeSplitTest, ChooseA0LowShowsAnOpenablePathAndKeepsAnyPickedPath) {
  const std::string picked = sources.Write("S1.dat", MakeCodeFile(384));
  Choose(ids::kChooseA0Low, picked);
  ASSERT_EQ(window.openRequests.size(), 1u);
  EXPECT_EQ(window.openRequests[0].title, "Open file:");
  EXPECT_EQ(window.openRequests[0].filter, "Bin Files (*.bin)|*.bin|Dat Files (*.dat)|*.dat");
  EXPECT_EQ(window.openRequests[0].initialName, "");
  EXPECT_EQ(dialog.a0LowPath, picked);
  EXPECT_EQ(window.GetText(ids::kA0LowPathLabel), picked);
  EXPECT_TRUE(window.messages.empty());

  dialog.OnCommand(ids::kChooseA0Low);  // cancelled
  EXPECT_EQ(dialog.a0LowPath, picked);

  const std::string missing = sources.File("missing.bin");
  Choose(ids::kChooseA0Low, missing);
  // S1.dat is a file, so no folder can exist or be made below it; this gives another message than
  // a file that is merely absent.
  const std::string underAFile = sources.File("S1.dat") + "/sub/S1.bin";
  Choose(ids::kChooseA0Low, underAFile);

  // The path follows the last pick even if it cannot be opened, whereas the label keeps the last
  // one that could.
  EXPECT_EQ(dialog.a0LowPath, underAFile);
  EXPECT_EQ(window.GetText(ids::kA0LowPathLabel), picked);
  ASSERT_EQ(window.messages.size(), 2u);
  EXPECT_EQ(window.messages[0].text, "文件打开失败!");
  EXPECT_EQ(window.messages[1].text, "文件不存在!");
  for (const auto& message : window.messages) EXPECT_EQ(message.icon, MessageIcon::Warning);
}

enum class Target { A0High, A2High };

struct HighChoiceCase {
  const char* label;
  Target target;
  const char* fileName;  // "" for a path whose folder cannot be made
  int bytes;
  bool accepted;
  bool labelShowsPath;
  const char* status;  // "" when untouched
  const char* box;     // "" when none
};

void PrintTo(const HighChoiceCase& c, std::ostream* os) {
  *os << c.label;
}

class HighChoiceTest : public MergeSplitTest,
                       public ::testing::WithParamInterface<HighChoiceCase> {};

TEST_P(HighChoiceTest, ChooseStoresThePathAndTakesOnlyExactHighParts) {
  const HighChoiceCase& c = GetParam();
  const Bytes file = MarkedHighPart(0x33);
  Bytes content = file;
  content.resize(static_cast<std::size_t>(c.bytes), 0x44);
  // A path below a plain file stands for a folder that cannot be made, as mkdir fails there for
  // every user.
  const std::string path = *c.fileName == '\0' ? highs.Write("file", content) + "/sub/h.bin"
                                               : highs.Write(c.fileName, content);
  // Filled with a value to recognise, so that a refused file which was copied even in part shows
  // up below.
  dialog.codeImage.fill(0xEE);
  dialog.highImage.fill(0xEE);
  dialog.a2Image.fill(0xEE);
  const int button = c.target == Target::A0High ? ids::kChooseA0High : ids::kChooseA2High;
  const int label = c.target == Target::A0High ? ids::kA0HighPathLabel : ids::kA2HighPathLabel;

  Choose(button, path);

  ASSERT_EQ(window.openRequests.size(), 1u);
  EXPECT_EQ(window.openRequests[0].title, "Open file:");
  EXPECT_EQ(window.openRequests[0].filter, "Bin Files (*.bin)|*.bin|Dat Files (*.dat)|*.dat");
  EXPECT_EQ(c.target == Target::A0High ? dialog.a0HighPath : dialog.a2HighPath, path);
  EXPECT_EQ(window.GetText(label), c.labelShowsPath ? path : "");
  EXPECT_EQ(Status(), c.status);
  EXPECT_EQ(MessageTexts(),
            *c.box == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.box});

  const Bytes untouched(kHighPartBytes, 0xEE);
  const bool intoA0 = c.accepted && c.target == Target::A0High;
  const bool intoA2 = c.accepted && c.target == Target::A2High;
  // An accepted A0 part goes to two places, highImage and bytes 128 to 255 of codeImage.
  EXPECT_EQ(Bytes(dialog.highImage.begin(), dialog.highImage.end()), intoA0 ? file : untouched);
  EXPECT_EQ(Bytes(dialog.codeImage.begin() + 128, dialog.codeImage.begin() + 256),
            intoA0 ? file : untouched);
  EXPECT_EQ(Bytes(dialog.a2Image.begin(), dialog.a2Image.begin() + 128), intoA2 ? file : untouched);
  // An A2 part fills only the first half; the second half must stay as it was.
  EXPECT_EQ(Bytes(dialog.a2Image.begin() + 128, dialog.a2Image.end()), untouched);
}

// The rows set length and extension apart: the .dat file has the right 128 bytes and is refused
// for its extension alone, while BIN in capitals passes. A wrong length sets the status line, a
// wrong extension opens a box.
INSTANTIATE_TEST_SUITE_P(
    Cases, HighChoiceTest,
    ::testing::Values(
        HighChoiceCase{"A0Exact", Target::A0High, "h.bin", 128, true, true, "载入文件成功", ""},
        HighChoiceCase{"A2Exact", Target::A2High, "h.BIN", 128, true, true, "载入文件成功", ""},
        HighChoiceCase{"A0Longer", Target::A0High, "h.bin", 200, false, false, "文件不是128字节",
                       ""},
        HighChoiceCase{"A2Shorter", Target::A2High, "h.bin", 127, false, false, "文件不是128字节",
                       ""},
        HighChoiceCase{"A0DatRefused", Target::A0High, "h.dat", 128, false, true, "",
                       "文件后缀不是bin BIN Bin"},
        HighChoiceCase{"A2FolderCannotBeMade", Target::A2High, "", 128, false, false, "",
                       "文件不存在!"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tavrel::testing
