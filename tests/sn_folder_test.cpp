/*
 * Drives the handling of code files from the folder on disk to what the operator sees. Temporary
 * folders are filled with generated files, folders or a FIFO, and the names found there are
 * scanned, sorted and put in lists, from which the dialog loads a file into its image buffers.
 * Early tests call the scan and path functions directly; the later ones act on a scripted window
 * and then compare list entries, status line, text pane, grid and image bytes. Nearly every dialog
 * test depends on its files being written before the click or list fill that scans the folder.
 * Generated files carry chosen serial numbers, so a test can tell which file was read.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/ControlIds.h"
#include "app/EntryOrder.h"
#include "codefiles/CodeFolder.h"
#include "memory/HexView.h"
#include "memory/IdentityBlock.h"
#include "support/CodeFiles.h"
#include "support/DialogFixture.h"

namespace tavrel::testing {
namespace {

// GBK bytes of "啊": not UTF-8, as names written by the production PCs are.
const std::string kGbkName = "SN\xB0\xA1";

// The code file behind a folder entry: its serial number is its base name.
std::vector<std::uint8_t> EntryFile(const std::string& entry, int bytes) {
  // The serial number stops at the first dot, so "SN1.bin" gives "SN1". "X.bin" and "X.BIN" would
  // get identical contents here, which is why the tests on equal names write their files
  // differently.
  CodeFileIdentity identity;
  identity.serialNumber = entry.substr(0, entry.find('.'));
  return MakeCodeFile(bytes, identity);
}

// Files, or folders for entries ending in '/'.
void MakeEntries(const TempFolder& folder, const std::vector<std::string>& entries,
                 int bytes = 128) {
  for (const std::string& entry : entries) {
    // Entries must not be empty, since back() is undefined on an empty string. The trailing slash
    // is cut off before the folder is created, and `bytes` plays no part for folders.
    if (entry.back() == '/') {
      std::filesystem::create_directory(folder.path() / entry.substr(0, entry.size() - 1));
    } else {
      folder.Write(entry, EntryFile(entry, bytes));
    }
  }
}

// Inserts into an empty list, so a scan result can be compared without relying on the order in
// which the file system returns its entries.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::vector<std::string> sorted;
  InsertSorted(sorted, std::move(names));
  return sorted;
}

// Gives one grid row as text. The caller must provide 16 readable bytes; each becomes two
// upper-case digits with a leading zero, so 10 becomes "0A", and the third char of `cell` holds
// the terminator.
std::vector<std::string> HexCells(const std::uint8_t* bytes) {
  std::vector<std::string> cells;
  for (int i = 0; i < 16; ++i) {
    char cell[3];
    std::snprintf(cell, sizeof cell, "%02X", bytes[i]);
    cells.emplace_back(cell);
  }
  return cells;
}

// ---- The folder scan

TEST(ScanCodeFolderTest, ListsBinAndUpperBinEntriesOnly) {
  TempFolder folder;
  // An extension counts in all lower or all upper case, so "C.Bin" and "d.bIn" drop out, as does
  // "f.bin.txt", where .bin is not at the end. "X.bin/" is a folder and is still listed: the scan
  // goes by name, and the load has to cope. The expected a, B, X also shows that sorting ignores
  // case; plain byte order would put "a" last.
  MakeEntries(folder, {"B.bin", "a.BIN", "C.Bin", "d.bIn", "e.dat", "f.bin.txt", "X.bin/", "Y/"});
  std::vector<std::string> names;
  ScanCodeFolder(folder.text(), names);
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{"a", "B", "X"}));
}

TEST(ScanCodeFolderTest, AppendsAndAddsNothingForNoFolder) {
  TempFolder folder;
  MakeEntries(folder, {"A.bin"});
  // The entry already in the vector shows that a scan adds to its output instead of replacing it.
  // An empty path and a folder that does not exist both leave the vector as it was.
  std::vector<std::string> names{"kept"};
  ScanCodeFolder("", names);
  ScanCodeFolder(folder.File("missing"), names);
  EXPECT_EQ(names, std::vector<std::string>{"kept"});
  ScanCodeFolder(folder.text(), names);
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "A"}));
}

TEST(ScanCodeFolderTest, FolderAndPathOfAPickedFile) {
  // The edge cases are the root, which keeps its slash, a bare file name, which has no folder, and
  // a path ending in a slash, which loses just that slash.
  const std::pair<const char*, const char*> folders[] = {
      {"/data/sn/SN1.bin", "/data/sn"}, {"/SN1.bin", "/"}, {"SN1.bin", ""}, {"/data/", "/data"}};
  for (const auto& [picked, folder] : folders) EXPECT_EQ(FolderOfPath(picked), folder) << picked;
  EXPECT_EQ(CodeFilePath("/data/sn", "SN1"), "/data/sn/SN1.bin");
  // Joining to the root must not double the slash.
  EXPECT_EQ(CodeFilePath("/", "SN1"), "/SN1.bin");
}

// ---- The SN list and its loaders on the main dialog

class SnFolderTest : public DialogFixture {
 protected:
  // "Load A0 file" with the operator picking `pickedPath`.
  void LoadA0File(const std::string& pickedPath) {
    // The answer has to be queued before the click, because the click opens the file dialog and
    // takes it from there. A click with no answer queued counts as a cancel.
    window.openAnswers.push_back(FileChoice{pickedPath, 0});
    window.Click(ids::kLoadA0File);
  }
  std::string Status() const { return window.GetText(ids::kStatusLine); }
  int TextPaneRows() const {
    // The pane text holds one line break more than it has data rows, hence the minus one: 128
    // bytes make 8 rows and 9 line breaks.
    const std::string text = window.GetText(ids::kTextPane);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n')) - 1;
  }
  // Cleared as a failed load leaves it: zeros, apart from the spaces and
  // checksums that decoding the empty image writes back.
  void ExpectClearedImage() {
    EXPECT_EQ(dialog.codeLength, 0);
    std::array<std::uint8_t, 512> cleared{};
    // Pairs of offset and width of the text fields that are written back as spaces: bytes 20 to
    // 35, 40 to 55, 56 to 59 and 84 to 91.
    for (auto [offset, width] : {std::pair{20, 16}, {40, 16}, {56, 4}, {84, 8}}) {
      std::fill_n(cleared.begin() + offset, width, std::uint8_t{' '});
    }
    // Must follow the fill, since the spaces count towards the checksums.
    RecomputeChecksums(cleared.data());
    EXPECT_EQ(dialog.codeImage, cleared);
    EXPECT_EQ(window.GetText(ids::kVendorName), "");
  }

  TempFolder folder;
};

struct ListCase {
  const char* label;
  // The last entry is the one the operator picks in the test.
  std::vector<std::string> entries;
  std::vector<std::string> listed;  // in the list's order
};

// GoogleTest finds this overload through the namespace of its argument, so it must stay in the
// same namespace as the type. It makes failure messages show the label.
void PrintTo(const ListCase& c, std::ostream* os) {
  *os << c.label;
}

// In the second case the names differ first at their third character, and '1' < '2' < '9' puts
// SN10 ahead of sn2 and SN9. Comparing by number would put SN10 last, and comparing with case
// would put sn2 last.
const ListCase kListCases[] = {
    {"ExtensionsAndCase", {"B.bin", "a.BIN", "C.Bin"}, {"a", "B"}},
    {"NumbersCharacterByCharacter", {"SN9.bin", "SN10.bin", "sn2.bin"}, {"SN10", "sn2", "SN9"}},
};

class SnListOrderTest : public SnFolderTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(SnListOrderTest, LoadA0FileListsSortedAndLoadsTheFirstEntryWhateverWasPicked) {
  const ListCase& c = GetParam();
  MakeEntries(folder, c.entries);

  // Picks the last entry, which is never the one loaded. In the first case that is "C.Bin", which
  // the list does not even contain, and "a" is loaded; in the second it is "sn2.bin", and "SN10"
  // is loaded.
  LoadA0File(folder.File(c.entries.back()));

  EXPECT_EQ(window.ComboEntries(ids::kSnList), c.listed);
  EXPECT_EQ(window.ComboSelectedIndex(ids::kSnList), 0);
  EXPECT_EQ(dialog.snFolder, folder.text());
  EXPECT_EQ(dialog.snName, c.listed.front());
  // The name from the folder and the text in the list's box have different sources. They agree
  // here because EntryFile uses the base name as the serial number.
  EXPECT_EQ(window.GetText(ids::kSnList), c.listed.front()) << "the decoded serial number";
  EXPECT_EQ(Status(), "载入文件成功");
  EXPECT_EQ(dialog.codeLength, 128);
  // An assertion that stops the test, because the next lines index element 0.
  ASSERT_EQ(window.openRequests.size(), 1u);
  EXPECT_EQ(window.openRequests[0].title, "Open A0 file:");
  EXPECT_EQ(window.openRequests[0].filter,
            "Bin Files (*.bin)|*.bin|Dat Files (*.dat)|*.dat|Hex Files (*.hex)|*.hex||");
  EXPECT_TRUE(window.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SnListOrderTest, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Each file carries its own name as its serial number, so a load shows
// which file it read.
struct SameNameCase {
  const char* label;
  std::vector<std::string> files;
  // Compared after sorting, so just the texts and how often each occurs matter.
  std::vector<std::string> listed;
};

void PrintTo(const SameNameCase& c, std::ostream* os) {
  *os << c.label;
}

// These folders need a file system that tells upper from lower case; elsewhere "X.bin" and "X.BIN"
// would be one file.
const SameNameCase kSameNameCases[] = {
    {"BothCases", {"X.bin", "X.BIN"}, {"X", "X"}},
    {"UpperFirstOnDisk", {"X.BIN", "X.bin"}, {"X", "X"}},
    {"NameCaseBetween", {"X.bin", "x.bin", "X.BIN"}, {"X", "x", "X"}},
    {"UpperOnly", {"X.BIN", "Y.bin"}, {"X", "Y"}},
};

class SameNameTest : public SnFolderTest, public ::testing::WithParamInterface<SameNameCase> {
 protected:
  void WriteFiles(const std::vector<std::string>& files, int bytes) {
    for (const std::string& file : files) {
      CodeFileIdentity identity;
      // The whole file name, extension included, becomes the serial number. That keeps "X.bin" and
      // "X.BIN" apart although both are listed as "X".
      identity.serialNumber = file;
      folder.Write(file, MakeCodeFile(bytes, identity));
    }
  }
};

TEST_P(SameNameTest, EachEntryOfTheSnListLoadsItsOwnFile) {
  const SameNameCase& c = GetParam();
  // 384 bytes is the one length that both loaders in the loop below accept.
  WriteFiles(c.files, 384);
  LoadA0File(folder.File(c.files.front()));
  // Entries that show the same text are in no particular order among
  // themselves; together they must read every file once.
  std::vector<std::string> entries = window.ComboEntries(ids::kSnList);
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> listed = c.listed;
  std::sort(listed.begin(), listed.end());
  ASSERT_EQ(entries, listed);

  // The same list is walked with both loaders. The fixed-384 loader keeps some fields from the
  // image before it, but the serial number still comes from the file, so it identifies the file in
  // both passes.
  for (const bool fixed384 : {false, true}) {
    SCOPED_TRACE(fixed384 ? "fixed-384 loader" : "loader");
    dialog.fixed384 = fixed384;
    std::vector<std::string> loaded;
    for (int entry = 0; entry < window.ComboCount(ids::kSnList); ++entry) {
      window.UserSelect(ids::kSnList, entry);
      // After a load the box shows the decoded serial number, such as "X.BIN", while the entry and
      // snName remain "X". Collecting the box text therefore records which file was really read.
      loaded.push_back(window.GetText(ids::kSnList));
      EXPECT_EQ(dialog.snName, window.ComboEntryText(ids::kSnList, entry));
    }
    std::sort(loaded.begin(), loaded.end());
    std::vector<std::string> files = c.files;
    std::sort(files.begin(), files.end());
    EXPECT_EQ(loaded, files);
  }
}

TEST_P(SameNameTest, EachEntryOfTheHighPartListLoadsItsOwnFile) {
  const SameNameCase& c = GetParam();
  WriteFiles(c.files, 128);
  dialog.FillHighPartList(folder.text());

  // A set drops repeated images. The files differ in their serial numbers, so the set reaches the
  // number of files just when no file was missed; two entries reading the same file would leave it
  // one short.
  std::set<std::vector<std::uint8_t>> loaded;
  for (int entry = 0; entry < window.ComboCount(ids::kHighPartList); ++entry) {
    // Selecting here is followed by an explicit load call, unlike the SN list, where the
    // operator's selection itself triggers the load.
    window.ComboSelect(ids::kHighPartList, entry);
    ASSERT_TRUE(dialog.LoadSelectedHighPart(folder.text()));
    loaded.emplace(dialog.highImage.begin(), dialog.highImage.end());
  }
  EXPECT_EQ(loaded.size(), c.files.size());
}

INSTANTIATE_TEST_SUITE_P(Folders, SameNameTest, ::testing::ValuesIn(kSameNameCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The name must pass from scan to list to file open byte for byte; a conversion that expects UTF-8
// would fail on it or alter it. The test needs a file system that accepts such bytes in names.
TEST_F(SnFolderTest, NameThatIsNotUtf8ListsAndLoads) {
  CodeFileIdentity identity;
  identity.serialNumber = "GBK1";
  const std::vector<std::uint8_t> file = MakeCodeFile(256, identity);
  folder.Write(kGbkName + ".bin", file);

  LoadA0File(folder.File(kGbkName + ".bin"));

  EXPECT_EQ(window.ComboEntries(ids::kSnList), std::vector<std::string>{kGbkName});
  EXPECT_EQ(dialog.snName, kGbkName);
  EXPECT_EQ(Status(), "载入文件成功");
  EXPECT_TRUE(std::equal(file.begin(), file.end(), dialog.codeImage.begin()));
}

TEST_F(SnFolderTest, MissingBoardIsReportedAndTheFileLoadsAllTheSame) {
  MakeEntries(folder, {"SN1.bin"});
  // Unplugged before the load, so the load itself meets the missing board. It must report this in
  // exactly one message and still finish with its success status.
  board.Unplug();
  LoadA0File(folder.File("SN1.bin"));
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text, "Cannot find USB device!");
  EXPECT_EQ(Status(), "载入文件成功");
  EXPECT_EQ(dialog.codeLength, 128);
}

TEST_F(SnFolderTest, CancelledPickKeepsTheLoadedFolder) {
  MakeEntries(folder, {"SN1.bin"});
  LoadA0File(folder.File("SN1.bin"));
  // A copy of the array, not a reference, so the comparison after the cancelled click can detect a
  // change.
  const auto image = dialog.codeImage;
  window.Click(ids::kLoadA0File);  // no answer scripted: the operator cancels
  EXPECT_EQ(dialog.codeImage, image);
  EXPECT_EQ(dialog.codeLength, 128);
  EXPECT_EQ(window.ComboEntries(ids::kSnList), std::vector<std::string>{"SN1"});
}

TEST_F(SnFolderTest, FolderWithoutCodeFilesSaysSoAndShowsTheClearedImage) {
  MakeEntries(folder, {"SN1.bin"});
  LoadA0File(folder.File("SN1.bin"));
  // Makes sure a vendor name was on screen, since otherwise the empty text checked further down
  // would prove nothing.
  ASSERT_NE(window.GetText(ids::kVendorName), "");
  TempFolder empty;
  // The folder holds a file that can be picked but none that the scan lists, so the pick succeeds
  // and the list ends up empty with no selection.
  MakeEntries(empty, {"notes.dat"});
  LoadA0File(empty.File("notes.dat"));
  EXPECT_EQ(window.ComboCount(ids::kSnList), 0);
  EXPECT_EQ(window.ComboSelectedIndex(ids::kSnList), -1);
  EXPECT_EQ(Status(), "文件夹中没有 .bin 码文件");
  EXPECT_EQ(dialog.codeLength, 0);
  // The previous file's identity must not stay on screen over the image
  // that "Write A0" would now send.
  EXPECT_EQ(window.GetText(ids::kVendorName), "");
  // The cleared image must still decode without a checksum fault, which zeros and spaces do once
  // their checksums have been recomputed.
  const DecodedIdentity decoded = DecodeFields(dialog.codeImage.data(), "SFP");
  EXPECT_EQ(decoded.fault, ChecksumFault::None);
  EXPECT_EQ(decoded.texts.vendorName, "");
  for (int row = 0; row < 16; ++row) {
    for (int column = 0; column < 16; ++column) {
      // The grid has to follow the image for its first 256 bytes, 16 rows of 16, so that it shows
      // what the buffer now holds and nothing of the previous file.
      EXPECT_EQ(window.GridRow(row)[column], HexCellText(dialog.codeImage[16 * row + column]));
    }
  }
}

// Ties a file length to the two views of it. Loading through the button shows 128 bytes of a
// 384-byte file from 256 on and of a 512-byte file from 384 on, whereas 128-byte and 256-byte
// files are shown whole from 0.
struct ViewCase {
  int fileBytes;
  int codeLength;
  int shownFrom;  // first image byte in grid row 0 after "Load A0 file"
  int paneRows;   // rows of the text pane after "Load A0 file"
};

void PrintTo(const ViewCase& c, std::ostream* os) {
  *os << c.fileBytes << " bytes";
}

class SnFileViewTest : public SnFolderTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(SnFileViewTest, LoadShowsItsSizeClassAndASelectionShows256Bytes) {
  const ViewCase& c = GetParam();
  const std::vector<std::uint8_t> file = MakeCodeFile(c.fileBytes);
  folder.Write("SN1.bin", file);

  LoadA0File(folder.File("SN1.bin"));

  EXPECT_EQ(Status(), "载入文件成功");
  EXPECT_EQ(dialog.codeLength, c.codeLength);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), dialog.codeImage.begin()))
      << "all bytes read stay in the image, also those beyond the size class";
  EXPECT_EQ(TextPaneRows(), c.paneRows);
  EXPECT_EQ(window.GridRow(0), HexCells(file.data() + c.shownFrom));
  // Row 7 starts 7 * 16 = 112 bytes into the view and is the last row of a 128-byte part. For 384
  // bytes it covers 368 to 383, so the read ends exactly with the file.
  EXPECT_EQ(window.GridRow(7), HexCells(file.data() + c.shownFrom + 112));

  // Selects the entry that is already loaded. The file is the same but the view changes: a
  // selection shows the image from byte 0, whatever the size class.
  window.UserSelect(ids::kSnList, 0);

  std::array<std::uint8_t, 256> shown{};
  // A 128-byte file fills rows 0 to 7 and leaves zeros in rows 8 to 15. Of a 512-byte file the
  // first 256 bytes are shown, while codeLength stays 512.
  std::copy_n(file.begin(), std::min(c.fileBytes, 256), shown.begin());
  EXPECT_EQ(TextPaneRows(), 16);
  for (int row = 0; row < 16; ++row) {
    EXPECT_EQ(window.GridRow(row), HexCells(shown.data() + row * 16)) << "row " << row;
  }
  EXPECT_EQ(dialog.codeLength, c.codeLength);
}

INSTANTIATE_TEST_SUITE_P(SizeClasses, SnFileViewTest,
                         ::testing::Values(ViewCase{128, 128, 0, 8}, ViewCase{256, 256, 0, 16},
                                           ViewCase{384, 384, 256, 8}, ViewCase{512, 512, 384, 8}),
                         [](const auto& info) { return std::to_string(info.param.fileBytes); });

enum class Entry { File, Folder, Fifo };

struct FailedLoadCase {
  const char* label;
  Entry kind;
  // Has no effect for a folder or a FIFO.
  int bytes;
  int corruptOffset;  // -1: checksums valid
  const char* status;
};

void PrintTo(const FailedLoadCase& c, std::ostream* os) {
  *os << c.label;
}

// The lengths sit just outside the limits (127 and 513) or between the sizes. Offset 10 lies in
// the bytes summed for the checksum at 0x3F and offset 70 in those for 0x5F, so each corrupt file
// breaks exactly one of them.
const FailedLoadCase kFailedLoads[] = {
    {"TooShort", Entry::File, 127, -1, "载入文件错误,文件小于128字节"},
    // Lengths between the sizes: a file cut short would be written as far as
    // its size class reaches and pass as whole.
    {"Odd200", Entry::File, 200, -1, "载入文件错误,码文件长度 200 字节, 不是 128/256/384/512 字节"},
    {"A2hHighPartCutShort", Entry::File, 383, -1,
     "载入文件错误,码文件长度 383 字节, 不是 128/256/384/512 字节"},
    {"TooLong", Entry::File, 513, -1, "载入文件错误1"},
    {"FolderNamedBin", Entry::Folder, 0, -1, "载入文件错误1"},
    {"FifoNamedBin", Entry::Fifo, 0, -1, "载入文件错误1"},
    {"BadCcBase", Entry::File, 256, 10, "CC_BASE(0x3F) 错误"},
    {"BadCcExt", Entry::File, 384, 70, "CC_EXT(0x5F) 错误"},
};

class SnFileFailureTest : public SnFolderTest,
                          public ::testing::WithParamInterface<FailedLoadCase> {};

TEST_P(SnFileFailureTest, FailedLoadReportsAndClearsTheImage) {
  const FailedLoadCase& c = GetParam();
  TempFolder good;
  MakeEntries(good, {"SN1.bin"});
  LoadA0File(good.File("SN1.bin"));  // something loaded that the failure must clear
  if (c.kind == Entry::Folder) {
    std::filesystem::create_directory(folder.path() / "SN2.bin");
  } else if (c.kind == Entry::Fifo) {
    // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would wait for
    // good. The loader has to report an error without hanging.
    ASSERT_EQ(::mkfifo(folder.File("SN2.bin").c_str(), 0600), 0);
  } else {
    std::vector<std::uint8_t> file = MakeCodeFile(c.bytes);
    // Adding one to a single byte always changes a sum taken modulo 256, so the stored checksum
    // can no longer match.
    if (c.corruptOffset >= 0) ++file[static_cast<std::size_t>(c.corruptOffset)];
    folder.Write("SN2.bin", file);
  }

  LoadA0File(folder.File("SN2.bin"));

  // The second load replaces the list from the good folder, and the entry stays listed even though
  // loading it failed.
  EXPECT_EQ(window.ComboEntries(ids::kSnList), std::vector<std::string>{"SN2"});
  EXPECT_EQ(Status(), c.status);
  ExpectClearedImage();
  EXPECT_TRUE(window.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SnFileFailureTest, ::testing::ValuesIn(kFailedLoads),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- The fixed-384 loader

class KeepingIdentityTest : public SnFolderTest {
 protected:
  // The operator's set-up: a loaded 384-byte file, then typed fields.
  void SetUpOperatorFields() {
    CodeFileIdentity first;
    first.serialNumber = "A0";
    // "A0" must sort ahead of the other files in the folder, because the button loads the first
    // entry. The other files must already exist at this point, since the click scans the folder.
    folder.Write("A0.bin", MakeCodeFile(384, first));
    LoadA0File(folder.File("A0.bin"));
    // Typed after the load, which fills these fields from the file and would overwrite them.
    window.Type(ids::kVendorName, "OPERATOR");
    window.Type(ids::kVendorPn, "OP-PN-1");
    window.Type(ids::kVendorRev, "B2");
    window.Type(ids::kDate, "251231");
    window.Type(ids::kBitRate, "250");
    window.Type(ids::kLength, "40");
    dialog.fixed384 = true;
  }
};

TEST_F(KeepingIdentityTest, OperatorFieldsSurviveWhileTheRestComesFromEachFile) {
  CodeFileIdentity fromFile;
  fromFile.vendorName = "FILEVENDOR";
  for (const char* serial : {"A1", "A2"}) {
    fromFile.serialNumber = serial;
    folder.Write(std::string(serial) + ".bin", MakeCodeFile(384, fromFile));
  }
  SetUpOperatorFields();
  // Taken after typing and before the first selection, as the reference for the operator's bytes.
  // The selections below change the dialog's own image.
  const auto operatorImage = dialog.codeImage;

  // Entry 0 is A0, so entry 1 is A1 and entry 2 is A2. Going through two files shows that the
  // fields also survive a second load.
  for (int entry : {1, 2}) {
    window.UserSelect(ids::kSnList, entry);

    fromFile.serialNumber = "A" + std::to_string(entry);
    std::vector<std::uint8_t> expected = MakeCodeFile(384, fromFile);
    // Lays the bytes of the six typed fields over the contents of the selected file. The checksums
    // are recomputed last because both sums cover some of these bytes.
    for (auto [offset, width] : {std::pair{12, 1}, {14, 1}, {20, 16}, {40, 16}, {56, 4}, {84, 8}}) {
      std::copy_n(operatorImage.begin() + offset, width, expected.begin() + offset);
    }
    RecomputeChecksums(expected.data());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), dialog.codeImage.begin()))
        << "entry " << entry;
    EXPECT_EQ(dialog.codeLength, 384);
    EXPECT_EQ(window.GetText(ids::kVendorName), "OPERATOR");
    EXPECT_EQ(window.GetText(ids::kSnList), fromFile.serialNumber);
  }
}

TEST_F(KeepingIdentityTest, RefusesFilesOfAnyLengthBut384Bytes) {
  // 256 and 512 are valid for the ordinary loader and must still be refused here; 383 and 400 fall
  // on either side of the required length.
  for (int bytes : {256, 383, 400, 512}) {
    SCOPED_TRACE(bytes);
    // Written before the set-up call, whose click scans the folder. "B" sorts after "A0" and so
    // becomes entry 1.
    folder.Write("B.bin", MakeCodeFile(bytes));
    SetUpOperatorFields();
    window.UserSelect(ids::kSnList, 1);
    EXPECT_EQ(Status(), "载入文件错误,文件不是384字节");
    // A refused file also wipes the operator's fields; they are kept just across loads that
    // succeed.
    ExpectClearedImage();
  }
}

// ---- The high-part list

struct HighPartCase {
  const char* label;
  std::vector<std::string> entries;  // "name/" is a folder
  int bytes;                         // of every file
  bool loads;
  // Holds for failed loads too: a 100-byte file leaves its 100 bytes followed by zeros, and a
  // 200-byte or 256-byte file leaves its first 128.
  int copied;          // leading file bytes in the high-part buffer
  const char* status;  // "" when the status line stays untouched
};

void PrintTo(const HighPartCase& c, std::ostream* os) {
  *os << c.label;
}

const HighPartCase kHighPartCases[] = {
    {"EmptyList", {}, 0, false, 0, ""},
    {"Exactly128", {"H2.bin", "H1.bin"}, 128, true, 128, ""},
    {"Odd200", {"H1.bin"}, 200, false, 128, "载入文件len错误"},
    {"Only100", {"H1.bin"}, 100, false, 100, "载入文件len错误"},
    {"Full256", {"H1.bin"}, 256, false, 128, "载入文件len错误"},
    {"Unreadable", {"H1.bin/"}, 0, false, 0, "载入文件错误1"},
};

class HighPartListTest : public SnFolderTest, public ::testing::WithParamInterface<HighPartCase> {};

TEST_P(HighPartListTest, FillThenLoadTheSelectedEntry) {
  const HighPartCase& c = GetParam();
  MakeEntries(folder, c.entries, c.bytes);
  dialog.codeLength = 256;
  // A fill that neither the files nor a cleared buffer would leave throughout, so stale bytes show
  // up. Even with an empty list the load has to zero the buffer.
  dialog.highImage.fill(0xEE);

  dialog.FillHighPartList(folder.text());
  // No entry is selected in between, so this relies on the fill having selected the first one.
  // With "H2.bin" written before "H1.bin", that must be H1.
  const bool loaded = dialog.LoadSelectedHighPart(folder.text());

  EXPECT_EQ(window.ComboCount(ids::kHighPartList), static_cast<int>(c.entries.size()));
  // The names kept by the dialog must match the visible entries in number, also when the list is
  // empty.
  EXPECT_EQ(dialog.highPartNames.size(), c.entries.size());
  EXPECT_EQ(loaded, c.loads);
  EXPECT_EQ(dialog.codeLength, 256) << "the code image's size class belongs to the SN list";
  EXPECT_EQ(Status(), c.status);
  std::array<std::uint8_t, 128> expected{};
  if (c.copied > 0) {
    EXPECT_EQ(dialog.highPartName, "H1") << "the alphabetically first entry";
    std::copy_n(EntryFile("H1.bin", c.bytes).begin(), c.copied, expected.begin());
  }
  // Compares all 128 bytes, so the zeros behind a short file are checked along with the copied
  // part.
  EXPECT_EQ(dialog.highImage, expected);
  EXPECT_TRUE(window.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, HighPartListTest, ::testing::ValuesIn(kHighPartCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tavrel::testing
