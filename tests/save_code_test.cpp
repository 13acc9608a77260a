/*
 * Runs the save-code button from click to file against a simulated board and checks the bus
 * frames, the bytes on disk, the message boxes and the status line. A test puts a module on the
 * board, sets the module type and queues the answers for the save dialog or the replace question
 * before it clicks, since the click takes them from those queues. The later tests inject a fault
 * on the bus and check which box and status text the read-out ends with.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "app/ControlIds.h"
#include "support/BoardFrames.h"
#include "support/CodeFiles.h"
#include "support/DialogFixture.h"
#include "support/ModuleImages.h"

namespace tavrel::testing {
namespace {

constexpr std::uint8_t kA0 = 0xA0;
constexpr std::uint8_t kA2 = 0xA2;

// A file that cannot be opened reads as an empty vector, so a missing file shows up as a mismatch
// in size or content.
std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first part may be a full 256-byte device snapshot or a 128-byte half page, hence the
// template: an SFP file becomes 256 + 128 = 384 bytes, a paged one 128 + 128 = 256.
template <class Bytes>
std::vector<std::uint8_t> Join(const Bytes& first, const sim::HalfPage& second) {
  std::vector<std::uint8_t> joined(first.begin(), first.end());
  joined.insert(joined.end(), second.begin(), second.end());
  return joined;
}

// A real SFP with a user page: A2h page 1 gets a pattern, page 0 another, so
// that the file shows which page was read.
sim::SimulatedModule SfpWithUserPage(const char* fixture) {
  const std::vector<std::uint8_t> image = ModuleImage(fixture);
  sim::SimulatedModule module =
      sim::SimulatedModule::FromSfpImage(Slice(image, 0, 256), Slice(image, 256, 256));
  for (int i = 0; i < 128; ++i) module.Upper(kA2, 1)[i] = static_cast<std::uint8_t>(0x40 + i);
  return module;
}

sim::SimulatedModule XfpWithTable2() {
  sim::SimulatedModule module = sim::MakeDemoModule("XFP");
  for (int i = 0; i < 128; ++i) module.Upper(kA0, 2)[i] = static_cast<std::uint8_t>(0x80 + i);
  return module;
}

class SaveCodeTest : public DialogFixture {
 protected:
  SaveCodeTest() {
    config.readoutPassword = {0x0A, 0x0B, 0x0C, 0x0D};
    // Notes the status line as it stands while a box is open, so that SaveFailureTest can tell
    // that the box comes before the new status text.
    window.duringModal = [this] { statusUnderBoxes.push_back(Status()); };
  }

  std::string Status() const { return window.GetText(ids::kStatusLine); }

  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& message : window.messages) texts.push_back(message.text);
    return texts;
  }

  // Answers the save dialog with `name` in the folder and the filter entry.
  std::string AnswerSave(const std::string& name, int filter = 0) {
    // Both the queued answer and the returned path lack the extension. The dialog code adds it
    // from the filter, 0 for .bin and 1 for .dat, so callers look for target + ".bin".
    window.saveAnswers.push_back(FileChoice{folder.File(name), filter});
    return folder.File(name);
  }

  TempFolder folder;
  std::vector<std::string> statusUnderBoxes;
};

TEST_F(SaveCodeTest, SfpFileIsA0ThenTheA2HighHalfOfPage1) {
  Insert(SfpWithUserPage(kFlexoptixSfp));
  const auto a0 = board.module().Snapshot(kA0);
  const sim::HalfPage userPage = board.module().UpperCopy(kA2, 1);
  SetModuleType("SFP");
  const std::string target = AnswerSave("module");

  window.Click(ids::kSaveCode);

  // Between the reads of the module's identity, which leave A2h as it is.
  EXPECT_EQ(Transactions(board), Concat({IdentityAtStart(),
                                         GuardedReads(kA0, 0, 8),
                                         {{kWriteCmd, 4, kA2, 123}},
                                         ConfirmedSelect(1, kA2),
                                         GuardedReads(kA2, 128, 4),
                                         {PageStillSelected(kA2)},
                                         IdentityAtEnd()}));
  EXPECT_EQ(board.module().passwordEntry(), config.readoutPassword)
      << "the configured read-out password";
  EXPECT_EQ(board.module().SelectedPage(kA2), 1) << "left on page 1";
  // Eight A0h chunks of 32 bytes read twice give the 16, four A2h chunks read twice the 8. The 10
  // ms pauses lie between, where the password and the page select go out.
  std::vector<int> pauses(2 + 16, 1);  // 1 ms after each read
  pauses.insert(pauses.end(), {10, 10, 10});
  pauses.insert(pauses.end(), 8 + 2, 1);
  EXPECT_EQ(clock.pauses, pauses);

  ASSERT_EQ(window.saveRequests.size(), 1u);
  EXPECT_EQ(window.saveRequests[0].title, "Save file:");
  EXPECT_EQ(window.saveRequests[0].filter,
            "Save Bin Files (*.bin)|*.bin|Save Hex Files (*.dat)|*.dat");
  EXPECT_EQ(window.saveRequests[0].initialName, window.GetText(ids::kSnList));
  EXPECT_FALSE(window.saveRequests[0].initialName.empty()) << "the module's serial number";
  EXPECT_EQ(FileBytes(target + ".bin"), Join(a0, userPage));
  EXPECT_TRUE(Boxes().empty()) << "no message confirms the save";
  EXPECT_EQ(window.GetText(ids::kVendorName), "FLEXOPTIX") << "the module is decoded";
}

// XFP keeps its identity on page 1 and QSFP on page 0, so identityPage drives both the expected
// frames and the expected file.
TEST_F(SaveCodeTest, PagedFilesAreTheIdentityPageThenTable2) {
  const struct {
    const char* type;
    sim::SimulatedModule module;
    std::uint8_t identityPage;
  } cases[] = {
      {"XFP", XfpWithTable2(), 1},
      {"QSFP",
       sim::SimulatedModule::FromPagedImage(sim::ModuleFamily::Qsfp, ModuleImage(kFsQsfp28)), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Insert(c.module);
    SetModuleType(c.type);
    const std::string target = AnswerSave(c.type);

    window.Click(ids::kSaveCode);

    // Both pages are read through the same offsets 128 to 255, so their read frames are identical
    // and just the select before them differs. That the right page came back is proved by the file
    // bytes below.
    const std::vector<Frame> pageReads = Concat({GuardedReads(kA0, 128, 4), {PageStillSelected()}});
    // Between the reads of the module's identity; Table 2 is selected again
    // and its first chunk read once more, confirmed.
    EXPECT_EQ(Transactions(board),
              Concat({IdentityAtStart(c.identityPage), ConfirmedSelect(c.identityPage), pageReads,
                      ConfirmedSelect(2), pageReads, IdentityAtEnd(c.identityPage),
                      ConfirmedSelect(2), GuardedReads(kA0, 128, 1)}));
    EXPECT_EQ(FileBytes(target + ".bin"), Join(board.module().UpperCopy(kA0, c.identityPage),
                                               board.module().UpperCopy(kA0, 2)));
    EXPECT_EQ(board.module().SelectedPage(kA0), 2);
  }
}

TEST_F(SaveCodeTest, TheChosenFilterAddsItsExtensionWhateverTheNameEndsIn) {
  Insert(SfpWithUserPage(kFlexoptixSfp));
  SetModuleType("SFP");
  // The answers are used up in order, one for each click: first the .dat entry, then the .bin
  // entry on a name that already ends in .bin.
  const std::string dat = AnswerSave("a", 1);
  const std::string bin = AnswerSave("b.bin", 0);
  window.Click(ids::kSaveCode);
  window.Click(ids::kSaveCode);
  EXPECT_EQ(FileBytes(dat + ".dat").size(), 384u);
  // The .dat entry is labelled as hex, yet its file holds the same raw bytes as the .bin one.
  EXPECT_EQ(FileBytes(dat + ".dat"), FileBytes(bin + ".bin"));
  EXPECT_TRUE(std::filesystem::exists(folder.File("b.bin.bin")));
}

TEST_F(SaveCodeTest, AChecksumErrorIsShownAndTheFileStillSaved) {
  Insert(SfpWithUserPage(kBadCcBaseSfp));
  SetModuleType("SFP");
  // A marker: if the module with the bad checksum were decoded into the window, this text would be
  // replaced.
  window.SetText(ids::kVendorName, "EARLIER");
  const std::string target = AnswerSave("bad");

  window.Click(ids::kSaveCode);

  // The save's own end, with the checksum error kept beside it.
  EXPECT_EQ(Status(), "码文件已保存: " + target + ".bin  (CC_BASE(0x3F) 错误)");
  EXPECT_EQ(window.GetText(ids::kVendorName), "EARLIER");
  EXPECT_EQ(FileBytes(target + ".bin").size(), 384u);
}

TEST_F(SaveCodeTest, ATypeThatReadsNothingOffersNoSave) {
  // Types are matched by case, so "sfp" is refused like an unknown type, and that before a frame
  // goes out.
  for (const char* type : {"HP", "sfp", "FOO"}) {
    SCOPED_TRACE(type);
    Insert(SfpWithUserPage(kFlexoptixSfp));
    SetModuleType(type);

    window.Click(ids::kSaveCode);

    EXPECT_TRUE(Transactions(board).empty());
    EXPECT_TRUE(window.saveRequests.empty()) << "no file of zeros under the module's name";
    EXPECT_EQ(Status(), "模块类型 \"" + std::string(type) + "\" 不能读出码文件");
  }
}

TEST_F(SaveCodeTest, CancelWritesNothingAndNoBoardShowsTheBox) {
  Insert(SfpWithUserPage(kFlexoptixSfp));
  SetModuleType("SFP");
  window.saveAnswers.push_back(std::nullopt);
  window.Click(ids::kSaveCode);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

  dialog.link.boardConnected = false;
  board.Unplug();
  window.Click(ids::kSaveCode);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Cannot find USB device!"});
  EXPECT_EQ(window.saveRequests.size(), 1u);
}

TEST_F(SaveCodeTest, AFileThatCannotBeWrittenIsReportedAndTheTargetKept) {
  Insert(SfpWithUserPage(kFlexoptixSfp));
  SetModuleType("SFP");
  // A folder that does not exist, a target that a file cannot replace, and
  // a name longer than the file system takes.
  window.saveAnswers.push_back(FileChoice{folder.File("missing/module"), 0});
  // The answer "taken" becomes taken.bin, which is this folder. It exists, so the replace question
  // comes first and the write fails after the yes.
  std::filesystem::create_directory(folder.File("taken.bin"));
  window.saveAnswers.push_back(FileChoice{folder.File("taken"), 0});
  window.yesNoAnswers.push_back(true);  // replace it

  window.Click(ids::kSaveCode);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"码文件保存失败!"});
  EXPECT_EQ(Status(), "无法写入 " + folder.File("missing/module") + ".bin");

  window.Click(ids::kSaveCode);
  EXPECT_EQ(Boxes().size(), 2u);
  EXPECT_TRUE(std::filesystem::is_directory(folder.File("taken.bin")));
  // The one entry is the folder taken.bin; neither failed save left a file, and the missing folder
  // was not created.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file left behind";

  window.saveAnswers.push_back(FileChoice{folder.File(std::string(300, 'n')), 0});
  window.Click(ids::kSaveCode);
  EXPECT_EQ(Boxes().size(), 3u);
}

TEST_F(SaveCodeTest, AnExistingFileUnderTheWrittenNameIsReplacedOnlyWhenTheOperatorSaysSo) {
  Insert(SfpWithUserPage(kFlexoptixSfp));
  SetModuleType("SFP");
  const std::vector<std::uint8_t> earlier(384, 0x11);
  const std::string target = folder.Write("TVD1.bin", earlier);
  // Refusal comes first because it leaves the earlier bytes in place for the second pass; after a
  // replacement the comparison with them would no longer mean anything.
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    // The dialog saw "TVD1", which does not exist, so it asked nothing.
    window.saveAnswers.push_back(FileChoice{folder.File("TVD1"), 0});
    window.yesNoAnswers.push_back(replace);

    window.Click(ids::kSaveCode);

    EXPECT_EQ(window.questions.back(), target + " 已存在。\n要替换它吗?");
    EXPECT_EQ(FileBytes(target) == earlier, !replace);
  }
}

// ---- Failures of the read-out

struct SaveFailureCase {
  const char* name;
  const char* type;
  sim::FaultRule fault;
  const char* box;  // "" for none
  // Kept apart from the box text because the two can differ: for A2h one has a space in "A2 High"
  // and the other has none.
  const char* status;
};

void PrintTo(const SaveFailureCase& c, std::ostream* os) {
  *os << c.name;
}

// Offsets given here are the first byte of a request: with 32-byte chunks 64 is the third chunk of
// A0h, and 192 the third of an upper half (128, 160, 192).
sim::FaultRule FailAt(std::uint8_t command, std::uint8_t device, std::uint8_t offset) {
  return {
      .kind = sim::FaultKind::BadStatus, .command = command, .device = device, .offset = offset};
}

class SaveFailureTest : public SaveCodeTest,
                        public ::testing::WithParamInterface<SaveFailureCase> {};

TEST_P(SaveFailureTest, EndsAtTheFailureWithItsBoxThenItsStatus) {
  const SaveFailureCase& c = GetParam();
  // The QSFP row runs on the XFP module as well: the type set in the window, not the module,
  // decides which page is read first.
  Insert(std::string(c.type) == "SFP" ? SfpWithUserPage(kFlexoptixSfp) : XfpWithTable2());
  SetModuleType(c.type);
  window.SetText(ids::kStatusLine, "before");
  board.InjectFault(c.fault);
  AnswerSave("never");

  window.Click(ids::kSaveCode);

  const std::string box = c.box;
  EXPECT_EQ(Boxes(), box.empty() ? std::vector<std::string>{} : std::vector<std::string>{box});
  if (!box.empty()) {
    EXPECT_EQ(statusUnderBoxes, std::vector<std::string>{"before"});
  }
  EXPECT_EQ(Status(), c.status);
  EXPECT_TRUE(window.saveRequests.empty());
}

// A failed page select opens a box for XFP but not for SFP, where the password failure opens none
// either; there the status line alone reports it.
INSTANTIATE_TEST_SUITE_P(
    Failures, SaveFailureTest,
    ::testing::Values(
        SaveFailureCase{"SfpA0Read", "SFP", FailAt(kReadCmd, kA0, 64), "A0读出失败!",
                        "A0读出失败!"},
        SaveFailureCase{"SfpPassword", "SFP", FailAt(kWriteCmd, kA2, 123), "", "输入密码时失败!"},
        SaveFailureCase{"SfpPageSelect", "SFP", FailAt(kWriteCmd, kA2, 127), "", "切表失败!"},
        SaveFailureCase{"SfpA2HighRead", "SFP", FailAt(kReadCmd, kA2, 192), "A2 High读出失败!",
                        "A2High读出失败!"},
        SaveFailureCase{"XfpPageSelect", "XFP", FailAt(kWriteCmd, kA0, 127), "选择页失败!",
                        "选择页失败!"},
        SaveFailureCase{"XfpPage1Read", "XFP", FailAt(kReadCmd, kA0, 160), "A0 Table1读出失败!",
                        "A0 Table1读出失败!"},
        SaveFailureCase{"QsfpPage0Read", "QSFP", FailAt(kReadCmd, kA0, 224), "A0 Table0读出失败!",
                        "A0 Table0读出失败!"}),
    [](const auto& info) { return std::string(info.param.name); });

// The fault is placed by request number because pages 1 and 2 are read through the same offsets: a
// rule for offset 128 would already strike on page 1.
TEST_F(SaveCodeTest, ATable2ReadFailureNamesTable2) {
  Insert(XfpWithTable2());
  SetModuleType("XFP");
  // The identity's nine requests (its page byte twice, page 1 selected and
  // confirmed, its bytes twice, the page byte, page 0 selected again and
  // confirmed), then select and confirm, eight reads, the page read again,
  // select and confirm: request 23 is the first read of page 2.
  board.InjectFault({.kind = sim::FaultKind::BadStatus, .atRequest = 23});
  AnswerSave("never");

  window.Click(ids::kSaveCode);

  EXPECT_EQ(Boxes(), std::vector<std::string>{"A0 Table2读出失败!"});
  EXPECT_EQ(Status(), "A0 Table2读出失败!");
}

}  // namespace
}  // namespace tavrel::testing
