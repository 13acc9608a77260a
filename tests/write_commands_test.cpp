/*
 * Drives the dialog's write commands against a simulated board and checks the requests sent, the
 * bytes the module then holds and the texts the operator sees. A typical case plugs a module in
 * with Plug, presses a button or calls a job step directly, and compares Transactions(board) with
 * a list of frames put together by helpers such as ChunkedWrites and ReadBack. googletest builds
 * the fixture anew for each test, but a loop inside a test shares one window and board. Such loops
 * therefore plug a new module per case and clear the recorded messages where they check them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "app/ControlIds.h"
#include "link/ProgrammerLink.h"
#include "operations/JobTime.h"
#include "platform/sim/DemoBench.h"
#include "support/BoardFrames.h"
#include "support/CodeFiles.h"
#include "support/DialogFixture.h"

namespace tavrel::testing {
namespace {

// Which device address takes the password depends on the type: the frame lists below expect A2h
// for "SFP" and "HP", and A0h for "XFP" and "QSFP".
const Frame kPasswordToA2 = PasswordFrame(kDeviceA2);
const Frame kPasswordToA0 = PasswordFrame(kDeviceA0);

class WriteCommandTest : public DialogFixture {
 protected:
  WriteCommandTest() {
    dialog.settings.saveTime = "0";
    // 5 is odd, so 256 bytes in a row hold each value once and a chunk written to the wrong place
    // differs from the right one. Byte 0 is 1, byte 50 is 251, and byte 51 wraps to 0.
    for (std::size_t i = 0; i < dialog.codeImage.size(); ++i) {
      dialog.codeImage[i] = static_cast<std::uint8_t>(i * 5 + 1);
    }
  }

  // Family and type are given apart because the type box is only text: tests plug an SFP module
  // under "HP", or under a type that does not exist. ShowImageSerial works on the dialog's current
  // code image, so a test that needs another image there has to change it before.
  void Plug(sim::ModuleFamily family, const std::string& type) {
    Insert(sim::SimulatedModule(family));
    SetModuleType(type);
    Connect();
    ShowImageSerial(dialog);
  }

  // Only the texts, in the order shown; captions and icons are left out. An empty result means
  // that no message box came up.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& message : window.messages) texts.push_back(message.text);
    return texts;
  }

  std::string Status() const { return window.GetText(ids::kStatusLine); }

  // The image must hold at least a half page from `from` on, as only the length of `memory` bounds
  // the comparison.
  bool ImageEquals(const sim::HalfPage& memory, int from) const {
    return std::equal(memory.begin(), memory.end(), dialog.codeImage.begin() + from);
  }
};

// ---- "Write A0"

struct WriteA0Case {
  const char* name;
  sim::ModuleFamily family;
  // The text of the type box, which need not name the family: "HP" is written to an SFP module.
  const char* type;
  std::vector<Frame> frames;
};

// googletest finds this overload by the argument's type and prints the name instead of the bytes
// of the struct.
void PrintTo(const WriteA0Case& c, std::ostream* os) {
  *os << c.name;
}

class WriteA0Test : public WriteCommandTest, public ::testing::WithParamInterface<WriteA0Case> {};

TEST_P(WriteA0Test, WritesThePartOfTheImageItsTypeHoldsAndProvesIt) {
  const WriteA0Case& c = GetParam();
  Plug(c.family, c.type);
  dialog.codeLength = 128;  // the loaded size makes no difference
  // An "HP" image holds zeros where the module keeps bytes of its own.
  if (std::string(c.type) == "HP") std::fill_n(dialog.codeImage.begin() + 146, 16, 0);

  window.Click(ids::kWriteA0);

  EXPECT_EQ(Transactions(board), c.frames);
  EXPECT_TRUE(Status().starts_with("A0码写入成功! 用时 ")) << Status();
  EXPECT_TRUE(Boxes().empty());
  const sim::SimulatedModule& module = board.module();
  // An SFP holds the image flat in A0h, so image byte n is module byte n. The paged families take
  // the first 128 image bytes into an upper page, so image byte 0 lands at module offset 128, in
  // page 1 for "XFP" and page 0 for "QSFP".
  if (c.family == sim::ModuleFamily::Sfp) {
    const auto a0 = module.Snapshot(kDeviceA0);
    EXPECT_TRUE(std::equal(a0.begin(), a0.end(), dialog.codeImage.begin()));
  } else {
    const std::uint8_t page = std::string(c.type) == "XFP" ? 1 : 0;
    EXPECT_TRUE(ImageEquals(module.UpperCopy(kDeviceA0, page), 0));
  }
}

// Each list is the whole expected traffic in order. For "SFP" the 256 bytes go out as 32 writes of
// 8 and are verified in 8 chunks of 32, then read back. "HP" differs by one frame, the single byte
// 1 written to A2h offset 122 after the image and before the verify. The paged types send 16
// writes of 8 from offset 128, and select their page before writing and again before verifying.
INSTANTIATE_TEST_SUITE_P(
    Types, WriteA0Test,
    ::testing::Values(WriteA0Case{"Sfp", sim::ModuleFamily::Sfp, "SFP",
                                  Concat({{kPasswordToA2},
                                          IdentityAtStart(),
                                          ChunkedWrites(kDeviceA0, 0, 256, 8),
                                          GuardedReads(kDeviceA0, 0, 8),
                                          ReadBack(kDeviceA0, 0, 256),
                                          ReadAgain(kDeviceA0, 0, 256),
                                          IdentityAtEnd()})},
                      WriteA0Case{"HpWithMarker", sim::ModuleFamily::Sfp, "HP",
                                  Concat({{kPasswordToA2},
                                          IdentityAtStart(),
                                          ChunkedWrites(kDeviceA0, 0, 256, 8),
                                          {{kWriteCmd, 1, kDeviceA2, 122, 1}},
                                          GuardedReads(kDeviceA0, 0, 8),
                                          ReadBack(kDeviceA0, 0, 256),
                                          ReadAgain(kDeviceA0, 0, 256),
                                          IdentityAtEnd()})},
                      WriteA0Case{"XfpPage1", sim::ModuleFamily::Xfp, "XFP",
                                  Concat({{kPasswordToA0},
                                          IdentityAtStart(1),
                                          ConfirmedSelect(1),
                                          ChunkedWrites(kDeviceA0, 128, 128, 8),
                                          ConfirmedSelect(1),
                                          GuardedReads(kDeviceA0, 128, 4),
                                          TableReadBack(1),
                                          ReadAgain(kDeviceA0, 128, 128),
                                          IdentityAtEnd(1)})},
                      WriteA0Case{"QsfpPage0", sim::ModuleFamily::Qsfp, "QSFP",
                                  Concat({{kPasswordToA0},
                                          IdentityAtStart(0),
                                          ConfirmedSelect(0),
                                          ChunkedWrites(kDeviceA0, 128, 128, 8),
                                          ConfirmedSelect(0),
                                          GuardedReads(kDeviceA0, 128, 4),
                                          TableReadBack(0),
                                          ReadAgain(kDeviceA0, 128, 128),
                                          IdentityAtEnd(0)})}),
    [](const auto& info) { return std::string(info.param.name); });

// Type names are matched exactly, so lower-case "sfp" is refused like an unknown or an empty type,
// although an SFP module is plugged in.
TEST_F(WriteCommandTest, WriteA0OfATypeThatCannotBeWrittenReportsFailure) {
  for (const char* type : {"sfp", "FOO", ""}) {
    SCOPED_TRACE(type);
    Plug(sim::ModuleFamily::Sfp, type);
    // The window lives through the loop, so a box of the case before would be counted again.
    window.messages.clear();

    window.Click(ids::kWriteA0);

    EXPECT_TRUE(Transactions(board).empty()) << "nothing is sent, not even the password";
    EXPECT_EQ(Boxes(), std::vector<std::string>{"A0 码写失败!"});
    EXPECT_EQ(Status(), "模块类型 \"" + std::string(type) + "\" 不能写码");
  }
}

// The time of a write on the board's clock, with the default SaveTime on
// a memory busy for 5 ms after each write: the fixed pause waits 100 ms after
// the password and after each of the 32 chunks, and its verify's 16 reads
// (each chunk confirmed by a second reply, the first read again at the end)
// take 1 ms each; fast writing waits only as long as the memory is busy and
// proves the write by the read-back alone, which needs no pause.
TEST_F(WriteCommandTest, WriteA0ShowsTheTimeItTookInEitherWriteMode) {
  // The fixed pause gives 100 ms for the password, 32 x 100 ms for the chunks and 16 ms of reads:
  // 3316 ms, shown as 3.32 s. Polling waits 32 x 5 = 160 ms for the chunks, shown as 0.16 s.
  const struct {
    bool polled;
    const char* status;
  } cases[] = {
      {false, "A0码写入成功! 用时 3.32 s"},
      {true, "A0码写入成功! 用时 0.16 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.polled ? "polled" : "fixed pause");
    sim::SimulatedModule module(sim::ModuleFamily::Sfp);
    // Timing is set before the module is moved into the board, which works on its own module from
    // then on.
    module.SetWriteTiming(sim::RealModuleWriteTiming());
    Insert(std::move(module));
    SetModuleType("SFP");
    Connect();
    // The fixture sets SaveTime to "0", which would leave the fixed pause nothing to wait for.
    dialog.settings.saveTime = "100";
    dialog.writeCyclePolling = c.polled;
    ShowImageSerial(dialog);
    window.Click(ids::kWriteA0);
    EXPECT_EQ(Status(), c.status);
  }
}

// The password entry is a write-only register: a module may read it back as
// zeros while the bytes written unlock it. Fast writing never takes that for
// a memory that drops writes: it keeps polling for the whole command, on
// every family, and the module holds the image.
TEST_F(WriteCommandTest, APasswordEntryThatReadsZeroKeepsFastWriting) {
  const struct {
    sim::ModuleFamily family;
    const char* type;
  } cases[] = {{sim::ModuleFamily::Sfp, "SFP"},
               {sim::ModuleFamily::Xfp, "XFP"},
               {sim::ModuleFamily::Qsfp, "QSFP"},
               {sim::ModuleFamily::QsfpDd, "QSFP-DD"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    sim::SimulatedModule module(c.family);
    module.SetWriteTiming(sim::RealModuleWriteTiming());
    module.SetWritePassword({0x12, 0x34, 0x56, 0x78});
    module.SetPasswordReadsZero(true);
    Insert(std::move(module));
    SetModuleType(c.type);
    Connect();
    dialog.settings.saveTime = "100";
    // The settings hold each password byte as two hex digits of text; these are the four bytes the
    // module was given above.
    dialog.settings.passwordBytes = {"12", "34", "56", "78"};
    dialog.writeCyclePolling = true;
    ShowImageSerial(dialog);
    window.Click(ids::kWriteA0);
    EXPECT_TRUE(Status().starts_with("A0码写入成功!")) << Status();
    // A good status alone would not tell the two write modes apart, since a write that fell back
    // to the fixed pause could succeed too.
    EXPECT_FALSE(dialog.writePacing.fixedFromNowOn) << "no fall-back to the fixed pause";
    // Asked of the simulated module itself, because a read through the link gives zeros here.
    EXPECT_EQ(board.module().passwordEntry(),
              (std::array<std::uint8_t, 4>{0x12, 0x34, 0x56, 0x78}));
  }
}

// Half of a hundredth goes up: 5 ms gives 0.01 and 715 ms gives 0.72, while 4 ms and 714 ms stay
// at 0.00 and 0.71. Longer times are not split into minutes, so 61234 ms is 61.23 s, and a
// negative time is shown as zero.
TEST(JobTimeText, SecondsWithTwoDecimalsRoundedHalfUp) {
  const struct {
    std::int64_t ms;
    const char* text;
  } cases[] = {
      {0, "写 码 成 功! 用时 0.00 s"},   {4, "写 码 成 功! 用时 0.00 s"},
      {5, "写 码 成 功! 用时 0.01 s"},   {714, "写 码 成 功! 用时 0.71 s"},
      {715, "写 码 成 功! 用时 0.72 s"}, {61234, "写 码 成 功! 用时 61.23 s"},
      {-20, "写 码 成 功! 用时 0.00 s"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithJobTime("写 码 成 功!", c.ms), c.text) << c.ms;
}

// Plug is not used because it would connect. The command must not look for a board by itself, so
// it fails at its first step, the password, though a board and a module are there.
TEST_F(WriteCommandTest, WriteA0UsesTheEarlierConnectionOnly) {
  Insert(sim::SimulatedModule(sim::ModuleFamily::Sfp));
  ShowImageSerial(dialog);

  window.Click(ids::kWriteA0);

  EXPECT_EQ(board.deviceCalls(), 0) << "no board search";
  EXPECT_EQ(Boxes(), std::vector<std::string>{"A0 码写失败!"});
  EXPECT_EQ(Status(), "输入密码时失败!");
}

TEST_F(WriteCommandTest, ALockedModuleTakesTheImageOnlyBehindItsPassword) {
  Plug(sim::ModuleFamily::Sfp, "SFP");
  board.module().SetWritePassword({0x12, 0x34, 0x56, 0x78});
  board.module().PowerUp();
  // Taken after the power-up, so it holds exactly what the refused write meets.
  const auto before = board.module().Snapshot(kDeviceA0);

  // Only the last byte is wrong. The password step does not notice that: the status below is the
  // failed A0 write, not the text of a failed password entry.
  dialog.settings.passwordBytes = {"12", "34", "56", "00"};
  window.Click(ids::kWriteA0);

  EXPECT_EQ(Boxes(), std::vector<std::string>{"A0 码写失败!"});
  EXPECT_EQ(Status(), "A0 write err!");
  EXPECT_EQ(board.module().Snapshot(kDeviceA0), before) << "the module keeps its bytes";
  // Shows that writes did reach the module and were refused there, so the unchanged bytes do not
  // come from a command that stopped early.
  EXPECT_GT(board.module().refusedWrites(), 0);

  // The same module stays plugged in, so this also shows that a refused attempt does not keep the
  // right password from working afterwards.
  window.messages.clear();
  dialog.settings.passwordBytes = {"12", "34", "56", "78"};
  window.Click(ids::kWriteA0);

  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(Status().starts_with("A0码写入成功! 用时 ")) << Status();
  const auto after = board.module().Snapshot(kDeviceA0);
  EXPECT_TRUE(std::equal(after.begin(), after.end(), dialog.codeImage.begin()));
}

TEST_F(WriteCommandTest, AFailedStepKeepsItsTextUnderTheBox) {
  Plug(sim::ModuleFamily::Sfp, "SFP");
  // Offset 64 is where the ninth chunk of 8 bytes starts (8 x 8), so the failure comes in the
  // middle of the image, after the password and eight chunks have gone through.
  board.InjectFault({.kind = sim::FaultKind::WriteNotTaken, .command = kWriteCmd, .offset = 64});

  window.Click(ids::kWriteA0);

  // The box names the command that failed, while the status line keeps the text of the step that
  // failed.
  EXPECT_EQ(Boxes(), std::vector<std::string>{"A0 码写失败!"});
  EXPECT_EQ(Status(), "A0 write err!");
}

// ---- The module-type box, the write address and "WriteOther"

TEST_F(WriteCommandTest, PickingAModuleTypeSetsTheWriteAddressTypingDoesNot) {
  // The order matters: "XFP" and "QSFP" both give Table2, so "SFP" stands between them and each
  // pick has to change the address.
  const struct {
    int entry;  // of "SFP", "XFP", "QSFP"
    const char* address;
  } picks[] = {{1, "Table2"}, {0, "A2High"}, {2, "Table2"}};
  for (const auto& pick : picks) {
    window.UserSelect(ids::kModuleType, pick.entry);
    EXPECT_EQ(window.GetText(ids::kWriteAddress), pick.address);
    EXPECT_EQ(dialog.moduleType, window.ComboEntryText(ids::kModuleType, pick.entry));
  }
  // Picking "SFP" would give A2High; the Table2 left by the last pick shows that typing leaves the
  // address alone.
  window.Type(ids::kModuleType, "SFP");
  EXPECT_EQ(window.GetText(ids::kWriteAddress), "Table2");
}

TEST_F(WriteCommandTest, TheWriteAddressOffersTheClearOfItsArea) {
  window.SetCheck(ids::kClearA0High, true);
  // One of the two clear boxes is enabled at a time. Table2 goes with the A2 one, so only A0High
  // offers the A0 clear.
  const struct {
    const char* address;
    bool a0Clear;
  } cases[] = {{"A0High", true}, {"A2High", false}, {"Table2", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // The position of the address in its drop-down list, since UserSelect picks by index.
    const int entry = std::string(c.address) == "A0High"   ? 0
                      : std::string(c.address) == "A2High" ? 1
                                                           : 2;
    window.UserSelect(ids::kWriteAddress, entry);
    EXPECT_EQ(window.IsEnabled(ids::kClearA0High), c.a0Clear);
    EXPECT_EQ(window.IsEnabled(ids::kClearA2High), !c.a0Clear);
    // The box was checked before the loop and must stay so even while it is disabled, so code that
    // reads it cannot take disabled for unchecked.
    EXPECT_TRUE(window.GetCheck(ids::kClearA0High)) << "check states stay";
  }
}

// kWriteOther is a toggle: the first click enables the three controls and the second disables
// them. kHighAuto is clicked in between, while it is enabled, and has to keep its check when it is
// disabled.
TEST_F(WriteCommandTest, WriteOtherEnablesItsControlsAndKeepsHighAutoChecked) {
  window.Click(ids::kWriteOther);
  for (int id : {ids::kWriteAddress, ids::kImportFile, ids::kHighAuto}) {
    EXPECT_TRUE(window.IsEnabled(id)) << id;
  }
  window.Click(ids::kHighAuto);
  window.Click(ids::kWriteOther);
  for (int id : {ids::kWriteAddress, ids::kImportFile, ids::kHighAuto}) {
    EXPECT_FALSE(window.IsEnabled(id)) << id;
  }
  EXPECT_TRUE(window.GetCheck(ids::kHighAuto));
}

// ---- "ImportFile"

std::vector<std::uint8_t> Bytes(int count, std::uint8_t first) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  // Values wrap after 255: Bytes(256, 1) starts with 1, has 129 at byte 128 and ends with 0. The
  // two halves of a 256-byte file therefore differ at each position, which tells which half was
  // loaded.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

// Overwrites the first bytes with FFh and keeps the size; leadBytes must not be larger than the
// file.
std::vector<std::uint8_t> WithBlankLead(std::vector<std::uint8_t> bytes, int leadBytes) {
  std::fill_n(bytes.begin(), leadBytes, std::uint8_t{0xFF});
  return bytes;
}

struct ImportCase {
  const char* name;
  bool folderMode;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  // The file the scripted dialog answers with; in folder mode it need not be the one that gets
  // loaded.
  const char* picked;
  int copiedFrom;  // file byte that lands in highImage[0]; -1: buffer stays zero
  const char* status;
};

void PrintTo(const ImportCase& c, std::ostream* os) {
  *os << c.name;
}

class ImportFileTest : public WriteCommandTest, public ::testing::WithParamInterface<ImportCase> {
 protected:
  TempFolder folder;
};

TEST_P(ImportFileTest, FillsTheHighPartBufferBySize) {
  const ImportCase& c = GetParam();
  // The import looks for a board before it opens the dialog.
  Insert(sim::SimulatedModule());
  for (const auto& [name, bytes] : c.files) folder.Write(name, bytes);
  window.Click(ids::kWriteOther);
  if (c.folderMode) window.Click(ids::kHighAuto);
  // Neither zero nor the start of a test file, so that a buffer left alone cannot pass for one
  // that was cleared or filled.
  dialog.highImage.fill(0xEE);
  window.openAnswers.push_back(FileChoice{folder.File(c.picked), 0});

  window.Click(ids::kImportFile);

  ASSERT_EQ(window.openRequests.size(), 1u);
  EXPECT_EQ(window.openRequests[0].title, "Open High file:");
  EXPECT_EQ(window.openRequests[0].filter,
            "Bin Files (*.bin)|*.bin|Dat Files (*.dat)|*.dat|Hex Files (*.hex)|*.hex||");
  EXPECT_EQ(window.GetText(ids::kImportPath), folder.File(c.picked)) << "the picked file";
  EXPECT_EQ(Status(), c.status);
  std::array<std::uint8_t, 128> expected{};
  if (c.copiedFrom >= 0) {
    // In folder mode the first file of the folder is loaded whatever was picked, so the expected
    // bytes come from files[0]; the single-file cases have just one file.
    const std::vector<std::uint8_t>& source =
        c.folderMode ? c.files[0].second : c.files.back().second;
    std::copy_n(source.begin() + c.copiedFrom, 128, expected.begin());
  }
  EXPECT_EQ(dialog.highImage, expected);
  if (c.folderMode) {
    EXPECT_EQ(dialog.highPartFolder, folder.text());
  }
}

// A 256-byte file gives its lower half unless its first 16 bytes are all FFh. With 15 of them byte
// 15 is still 16, so loading starts at file byte 0; with 16 it starts at byte 128, and
// highImage[0] becomes 129. Folder mode takes 128 bytes only, so a 256-byte first entry is an
// error there and leaves the buffer zero. A single file of another size, or one that cannot be
// read, leaves it zero as well.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ImportFileTest,
    ::testing::Values(
        ImportCase{"Single128", false, {{"h.bin", Bytes(128, 1)}}, "h.bin", 0, "载入文件成功"},
        ImportCase{"Single256LowerHalf",
                   false,
                   {{"h.bin", WithBlankLead(Bytes(256, 1), 15)}},
                   "h.bin",
                   0,
                   "载入文件成功"},
        ImportCase{"Single256BlankLeadGivesUpperHalf",
                   false,
                   {{"h.bin", WithBlankLead(Bytes(256, 1), 16)}},
                   "h.bin",
                   128,
                   "载入文件成功"},
        ImportCase{"SingleOtherSize",
                   false,
                   {{"h.bin", Bytes(384, 1)}},
                   "h.bin",
                   -1,
                   "文件既不是128字节也不是256字节"},
        ImportCase{"SingleUnreadable", false, {}, "missing.bin", -1, "载入文件失败"},
        ImportCase{"FolderLoadsTheFirstEntryNotThePick",
                   true,
                   {{"a.bin", Bytes(128, 1)}, {"b.bin", Bytes(128, 9)}},
                   "b.bin",
                   0,
                   "载入文件成功"},
        ImportCase{"FolderFirstEntryOfOtherSize",
                   true,
                   {{"a.bin", Bytes(256, 1)}, {"b.bin", Bytes(128, 9)}},
                   "b.bin",
                   -1,
                   "文件字节二人error"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WriteCommandTest, ImportFileWithoutABoardOrWithACancelDoesNothing) {
  window.Click(ids::kWriteOther);
  dialog.highImage.fill(0xEE);
  // Without a board the command stops at the message box, so no file dialog may be requested.
  board.Unplug();
  window.Click(ids::kImportFile);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Cannot find USB device!"});
  EXPECT_TRUE(window.openRequests.empty());

  board.PlugIn();
  // An explicit cancel. Unlike a file that fails to load, it must leave the buffer as it was, with
  // its EEh bytes.
  window.openAnswers.push_back(std::nullopt);
  window.Click(ids::kImportFile);
  EXPECT_EQ(window.openRequests.size(), 1u);
  EXPECT_EQ(dialog.highImage[0], 0xEE);
}

TEST_F(WriteCommandTest, WriteA0RefusesACodeFileOfAnotherFamilyBeforeSendingAnything) {
  Plug(sim::ModuleFamily::Xfp, "XFP");
  // The first byte of a code file is its identifier. The dialog compares it with the type box
  // before the password goes out, so the module sees no request at all.
  dialog.codeImage[0] = 0x03;  // SFP
  window.Click(ids::kWriteA0);

  EXPECT_TRUE(Transactions(board).empty());
  EXPECT_EQ(Status(), "码文件标识 0x03 (SFP) 与模块类型 XFP 不符");
  EXPECT_EQ(Boxes(), std::vector<std::string>{"A0 码写失败!"});
  EXPECT_EQ(dialog.lastFailure, FailureCause::TypeMismatch);
}

TEST_F(WriteCommandTest, WriteA0FailsWhereTheModuleDoesNotHoldTheImageAtTheEnd) {
  // XFP "Write A0": password, the identity's nine requests, select and
  // confirm, 16 chunks, select and confirm, 8 verify reads (4 chunks, each
  // confirmed); the read-back selects again with request 39.
  const auto blankXfp = [] { return sim::SimulatedModule(sim::ModuleFamily::Xfp); };
  // Adding up the steps above gives 1 + 9 + 2 + 16 + 2 + 8 = 38 requests, so 39 is the read-back's
  // select and 40 its confirmation. Swapped in at 39, the blank module takes the select and only
  // its data differ, from offset 128 on. Swapped in at 40, it has never seen the select, so the
  // confirmation fails. The first case lasts for the whole command because its fault has times =
  // -1.
  const struct {
    const char* name;
    sim::FaultRule fault;
    const char* status;
    FailureCause cause;
  } cases[] = {
      {"a flat memory that takes no select",
       {.kind = sim::FaultKind::WriteNotTaken, .command = kWriteCmd, .offset = 127, .times = -1},
       "select page err!",
       FailureCause::PageSelectFailed},
      {"swapped for a blank module before the read-back",
       {.kind = sim::FaultKind::ModuleSwapped, .atRequest = 39, .replacement = blankXfp},
       "Read back fail: A0 Table 1 offset 128",
       FailureCause::VerifyFailed},
      {"swapped for a blank module between the read-back's select and its confirmation",
       {.kind = sim::FaultKind::ModuleSwapped, .atRequest = 40, .replacement = blankXfp},
       "select page err!",
       FailureCause::PageSelectFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plug(sim::ModuleFamily::Xfp, "XFP");
    // Boxes() is compared as a whole below, so a box of the case before would make it fail.
    window.messages.clear();
    // An OK mark of an earlier module must not stand beside this failure.
    dialog.ShowMarks(CTavrelDlg::MarkState::Passed);
    // The table counts from the start of the command, but the board goes on counting over connects
    // and earlier cases. If 50 requests have gone before, request 39 becomes 89.
    sim::FaultRule rule = c.fault;
    if (rule.atRequest) rule.atRequest = board.requestCount() + *rule.atRequest;
    board.InjectFault(rule);

    window.Click(ids::kWriteA0);

    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(dialog.lastFailure, c.cause);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"A0 码写失败!"});
    EXPECT_FALSE(window.IsVisible(ids::kOkMark));
    // The fault with times = -1 would otherwise go on into the next case.
    board.ClearFaults();
  }
}

// ---- The job steps: WriteHighPart and ClearHighPart

struct HighPartCase {
  const char* address;
  // Empty where the address is refused: then nothing may be sent and the step returns false.
  std::vector<Frame> frames;
};

void PrintTo(const HighPartCase& c, std::ostream* os) {
  *os << c.address;
}

class WriteHighPartTest : public WriteCommandTest,
                          public ::testing::WithParamInterface<HighPartCase> {};

TEST_P(WriteHighPartTest, WritesTheBufferWhereTheAddressSays) {
  const HighPartCase& c = GetParam();
  Plug(sim::ModuleFamily::Sfp, "SFP");
  // Runs from 80h to FFh, so no two bytes are equal and none is zero.
  for (int i = 0; i < 128; ++i) dialog.highImage[i] = static_cast<std::uint8_t>(0x80 + i);
  window.SetText(ids::kWriteAddress, c.address);

  // Called directly rather than through a button, which is why the expected frames start without a
  // password and without identity reads.
  const bool written = dialog.WriteHighPart();

  EXPECT_EQ(written, !c.frames.empty());
  EXPECT_EQ(Transactions(board), c.frames);
  if (!written) {
    EXPECT_EQ(Status(), "Selection error!");
  }
}

// A step on its own reads back what it wrote.
std::vector<Frame> TableFrames(std::optional<std::uint8_t> page) {
  // No page means that no select is sent. Otherwise the select is repeated before the write, the
  // verify and the read-back, so that none of them relies on a page chosen earlier.
  const std::vector<Frame> select = page ? ConfirmedSelect(*page) : std::vector<Frame>{};
  return Concat({select, ChunkedWrites(kDeviceA0, 128, 128, 8), select,
                 GuardedReads(kDeviceA0, 128, 4), select, ReadBack(kDeviceA0, 128, 128),
                 ReadAgain(kDeviceA0, 128, 128)});
}

// The upper half of A2h is written without a page select.
const std::vector<Frame> kA2HighFrames =
    Concat({ChunkedWrites(kDeviceA2, 128, 128, 8), GuardedReads(kDeviceA2, 128, 4),
            ReadBack(kDeviceA2, 128, 128), ReadAgain(kDeviceA2, 128, 128)});

// Both spellings of the A0h and A2h areas lead to the same frames. Matching is exact, so "a2high"
// is refused, as is an empty address.
INSTANTIATE_TEST_SUITE_P(Addresses, WriteHighPartTest,
                         ::testing::Values(HighPartCase{"A0High", TableFrames(std::nullopt)},
                                           HighPartCase{"A0高位", TableFrames(std::nullopt)},
                                           HighPartCase{"A2High", kA2HighFrames},
                                           HighPartCase{"A2高位", kA2HighFrames},
                                           HighPartCase{"Table2", TableFrames(2)},
                                           HighPartCase{"a2high", {}}, HighPartCase{"", {}}),
                         [](const auto& info) {
                           // googletest allows only ASCII letters and digits in these names with
                           // safety, which the Chinese spellings do not meet, so the addresses
                           // that are accepted are named by their index, "0" to "4".
                           const std::string name = info.param.address;
                           if (name.empty()) return std::string("Empty");
                           if (name == "a2high") return std::string("LowerCase");
                           return std::to_string(info.index);
                         });

// With both boxes checked only the A0h area is cleared, and A2h keeps its bytes. The frame lists
// are those that WriteHighPart's test uses for other data, so it is the memory checks at the end
// that show the zeros.
TEST_F(WriteCommandTest, ClearHighPartZeroesTheCheckedAreaA0First) {
  const struct {
    bool a0;
    bool a2;
    std::vector<Frame> frames;
  } cases[] = {
      {true, true, TableFrames(std::nullopt)},
      {false, true, kA2HighFrames},
      {false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a0 << c.a2);
    Plug(sim::ModuleFamily::Sfp, "SFP");
    // Filled after Plug, which puts a new module in; 77h makes a cleared area differ from one left
    // alone.
    board.module().Upper(kDeviceA2, 0).fill(0x77);
    board.module().Upper(kDeviceA0, 0).fill(0x77);
    window.SetCheck(ids::kClearA0High, c.a0);
    window.SetCheck(ids::kClearA2High, c.a2);

    // Nothing checked counts as success too, with no request sent.
    EXPECT_TRUE(dialog.ClearHighPart());

    EXPECT_EQ(Transactions(board), c.frames);
    EXPECT_EQ(board.module().UpperCopy(kDeviceA0, 0)[0], c.a0 ? 0 : 0x77);
    EXPECT_EQ(board.module().UpperCopy(kDeviceA2, 0)[0], !c.a0 && c.a2 ? 0 : 0x77);
  }
}

}  // namespace
}  // namespace tavrel::testing
