/*
 * Runs the dialog's two automatic writing modes against a simulated board and module, without a
 * real window or clock. A test plugs a module, loads code files or fills the image directly, then
 * fires the mode's timer by hand or calls the job itself. It then compares the frames the board
 * recorded, the module's memory, the status line, the OK and fail marks and the place in the
 * serial number list. Records are cleared just before the step under test where its exact frames
 * matter, and a module counts as pulled once a timer tick has found the socket empty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/ControlIds.h"
#include "memory/IdentityBlock.h"
#include "operations/ModuleIdentityCheck.h"
#include "support/BoardFrames.h"
#include "support/CodeFiles.h"
#include "support/DialogFixture.h"

namespace tavrel::testing {
namespace {

constexpr std::uint8_t kA0 = 0xA0;
constexpr std::uint8_t kA2 = 0xA2;
const Frame kPasswordToA2 = PasswordFrame(kA2);
const Frame kPasswordToA0 = PasswordFrame(kA0);
// Reads eight bytes from the start of A0h. A timer tick sends this to find out whether a module is
// there, so frames equal to it are a tick's own and not part of a job.
const Frame kProbe{kReadCmd, 8, kA0, 0};

// Keeps the status line's texts in the order they were painted, including those overwritten within
// the same tick, which Status() can no longer show.
std::vector<std::string> Texts(const std::vector<std::pair<int, std::string>>& repaints) {
  std::vector<std::string> texts;
  for (const auto& [id, text] : repaints) {
    if (id == ids::kStatusLine) texts.push_back(text);
  }
  return texts;
}

class AutoWriteTest : public DialogFixture {
 protected:
  // Without a save time the InitTime is what remains of the waiting, which keeps the reported
  // duration predictable, 0.30 s for an InitTime of 300 ms.
  AutoWriteTest() { dialog.settings.saveTime = "0"; }

  std::string Status() const { return window.GetText(ids::kStatusLine); }
  bool OkShown() const { return window.IsVisible(ids::kOkMark); }
  bool FailShown() const { return window.IsVisible(ids::kFailMark); }
  std::string SelectedSn() const {
    return window.ComboEntryText(ids::kSnList, window.ComboSelectedIndex(ids::kSnList));
  }

  // A folder of code files SN1..SNn with their serial numbers in them.
  void LoadSnFolder(int files, int bytes = 256) {
    // File names count from 1 but snFiles from 0: snFiles[0] is the content of SN1.bin.
    for (int i = 1; i <= files; ++i) {
      CodeFileIdentity identity;
      identity.serialNumber = "SN" + std::to_string(i);
      snFiles.push_back(MakeCodeFile(bytes, identity));
      snFolder.Write("SN" + std::to_string(i) + ".bin", snFiles.back());
    }
    // The answer has to be queued before the click, because the click is what opens the file
    // choice that takes it.
    window.openAnswers.push_back(FileChoice{snFolder.File("SN1.bin"), 0});
    window.Click(ids::kLoadA0File);
    // A failed ASSERT leaves this helper, not the test that called it; the test would run on with
    // the wrong image.
    ASSERT_EQ(dialog.codeLength, bytes);
  }

  // Pages never written read as zero, so a module plugged here and left alone shows 256 zeros in
  // ModuleA0().
  void PlugBlank(sim::ModuleFamily family = sim::ModuleFamily::Sfp) {
    board.InsertModule(sim::SimulatedModule(family));
  }

  // A0h of the plugged SFP module.
  std::vector<std::uint8_t> ModuleA0() const {
    const auto a0 = board.module().Snapshot(kA0);
    return {a0.begin(), a0.end()};
  }

  // The fixed-384 button is hidden in the window, so it is reached directly.
  void ClickFixed384() { dialog.OnCommand(ids::kFixed384); }

  void Start() {
    // The button toggles, so the mode must be stopped when this is called; on a running mode the
    // click would stop it and the assertion below would fail.
    window.Click(ids::kAutoWrite);
    ASSERT_TRUE(window.TimerRunning(ids::kAutoWriteTimer));
  }

  TempFolder snFolder;
  std::vector<std::vector<std::uint8_t>> snFiles;
};

// ---- The image table ------------------------------------------------------------

struct ImageCase {
  const char* name;
  int codeLength;
  const char* type;
  // With this set, a 384-byte image puts 128 instead of 256 bytes into A0h, while the upper half
  // of A2h is written as before.
  bool notWriteA0High;
  sim::ModuleFamily family;
  std::vector<Frame> frames;  // after the password
  const char* failure;        // nullptr when the job succeeds
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages;
// otherwise it would dump the struct's bytes.
void PrintTo(const ImageCase& c, std::ostream* os) {
  *os << c.name;
}

// One 128-byte upper page of a paged module: sixteen writes of 8 bytes, then the verify. The page
// is selected again before the verify, so that it does not lean on the selection made for the
// writes.
std::vector<Frame> TableFrames(std::uint8_t page) {
  return Concat({ConfirmedSelect(page), ChunkedWrites(kA0, 128, 128, 8), ConfirmedSelect(page),
                 GuardedReads(kA0, 128, 4)});
}

// Both blocks written, verified and, at the job's end, read back.
std::vector<Frame> BothBlocks(int a0Bytes) {
  // Both blocks are written before either is verified. A module that goes bad during the A2h
  // writes is therefore noticed first by the A0h verify. The eight and four verify chunks are each
  // read twice, which makes 16 + 8 requests.
  return Concat({ChunkedWrites(kA0, 0, a0Bytes, 8), ChunkedWrites(kA2, 128, 128, 8),
                 GuardedReads(kA0, 0, 8), GuardedReads(kA2, 128, 4), ReadBack(kA0, 0, a0Bytes),
                 ReadBack(kA2, 128, 128), ReadAgain(kA2, 128, 128)});
}

// Writes the single byte 1 to A2h offset 122, just below the password and page-select registers at
// 123..127. The HP row expects it between the last A0h chunk and the verify.
const Frame kHpMarkerA0{kWriteCmd, 1, kA2, 122, 1};

// Frames leave out the password and identity reads, which the test adds around them. XFP images go
// to pages 1 and 2, QSFP images to pages 0 and 2. A type such as "Foo" is refused for no 384-byte
// image here, whereas "sfp" in lower case is refused for 128 bytes. The 512-byte row sends the
// same frames as the 384-byte one; the difference lies in the image bytes used.
const ImageCase kImageCases[] = {
    {"Sfp128", 128, "SFP", false, sim::ModuleFamily::Sfp,
     Concat({ChunkedWrites(kA0, 0, 128, 8), GuardedReads(kA0, 0, 8), ReadBack(kA0, 0, 128),
             ReadAgain(kA0, 0, 128)}),
     nullptr},
    {"Hp128", 128, "HP", false, sim::ModuleFamily::Sfp,
     Concat({ChunkedWrites(kA0, 0, 128, 8),
             {kHpMarkerA0},
             GuardedReads(kA0, 0, 8),
             ReadBack(kA0, 0, 128),
             ReadAgain(kA0, 0, 128)}),
     nullptr},
    {"Xfp128", 128, "XFP", false, sim::ModuleFamily::Xfp,
     Concat({TableFrames(1), TableReadBack(1), ReadAgain(kA0, 128, 128)}), nullptr},
    {"Qsfp128", 128, "QSFP", false, sim::ModuleFamily::Qsfp,
     Concat({TableFrames(0), TableReadBack(0), ReadAgain(kA0, 128, 128)}), nullptr},
    {"Typed128WritesNothing",
     128,
     "sfp",
     false,
     sim::ModuleFamily::Sfp,
     {},
     "128 字节的码文件不能写入模块类型 \"sfp\""},
    {"Sfp256", 256, "SFP", false, sim::ModuleFamily::Sfp,
     Concat({ChunkedWrites(kA0, 0, 256, 8), GuardedReads(kA0, 0, 8), ReadBack(kA0, 0, 256),
             ReadAgain(kA0, 0, 256)}),
     nullptr},
    {"Xfp256", 256, "XFP", false, sim::ModuleFamily::Xfp,
     Concat({TableFrames(1), TableFrames(2), TableReadBack(1), TableReadBack(2),
             ReadAgain(kA0, 128, 128)}),
     nullptr},
    {"Qsfp256", 256, "QSFP", false, sim::ModuleFamily::Qsfp,
     Concat({TableFrames(0), TableFrames(2), TableReadBack(0), TableReadBack(2),
             ReadAgain(kA0, 128, 128)}),
     nullptr},
    {"Hp256WritesNothing",
     256,
     "HP",
     false,
     sim::ModuleFamily::Sfp,
     {},
     "256 字节的码文件不能写入模块类型 \"HP\""},
    {"Sfp384", 384, "SFP", false, sim::ModuleFamily::Sfp, BothBlocks(256), nullptr},
    {"Sfp384NotWriteA0High", 384, "SFP", true, sim::ModuleFamily::Sfp,
     Concat({ChunkedWrites(kA0, 0, 128, 8), ChunkedWrites(kA2, 128, 128, 8),
             GuardedReads(kA0, 0, 8), GuardedReads(kA2, 128, 4), ReadBack(kA0, 0, 128),
             ReadBack(kA2, 128, 128), ReadAgain(kA2, 128, 128)}),
     nullptr},
    {"Typed384", 384, "Foo", false, sim::ModuleFamily::Sfp, BothBlocks(256), nullptr},
    {"Sfp512", 512, "SFP", false, sim::ModuleFamily::Sfp, BothBlocks(256), nullptr},
    {"NoFileLoaded", 0, "SFP", false, sim::ModuleFamily::Sfp, {}, "Number ERR"},
};

class ImageTableTest : public AutoWriteTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ImageTableTest, WritesAndVerifiesInTheTablesOrder) {
  const ImageCase& c = GetParam();
  // The simulated family and the module type in the dialog are set separately: the family decides
  // how the memory is paged, the type which steps the job takes.
  board.InsertModule(sim::SimulatedModule(c.family));
  SetModuleType(c.type);
  dialog.settings.notWriteA0High = c.notWriteA0High;
  dialog.codeLength = static_cast<std::uint16_t>(c.codeLength);
  // Steps of 3 repeat only after 256 bytes, so a chunk sent from a wrong place within a block
  // shows. Neighbouring 128-byte blocks differ too: byte 0 is 1, and byte 128 is 385 mod 256 =
  // 129.
  for (std::size_t i = 0; i < dialog.codeImage.size(); ++i) {
    dialog.codeImage[i] = static_cast<std::uint8_t>(i * 3 + 1);
  }
  if (std::string(c.type) == "HP") std::fill_n(dialog.codeImage.begin() + 146, 16, 0);
  // Has to follow the type and the image fill, since the serial number is taken from the image at
  // the place the type keeps it.
  ShowImageSerial(dialog);
  Connect();

  // Called directly rather than through the timer, so no probe comes before the password in the
  // recorded frames.
  const bool written = dialog.RunAutoWriteJob();

  // SFP modules take the password at A2h, the paged families at A0h.
  const bool paged = c.family != sim::ModuleFamily::Sfp;
  // Between the password and the steps, and after the read-back, the
  // module's identity is read (the type's, none for a type outside the
  // families).
  const std::optional<IdentitySpot> spot = IdentitySpotOf(c.type);
  const std::vector<Frame> first = spot ? IdentityAtStart(spot->page) : std::vector<Frame>{};
  const std::vector<Frame> last =
      spot && c.failure == nullptr ? IdentityAtEnd(spot->page) : std::vector<Frame>{};
  // Compares the whole sequence, so an extra, absent or reordered frame fails the row. A refused
  // row may still send the password and the first identity read, but no write.
  EXPECT_EQ(Transactions(board),
            Concat({{paged ? kPasswordToA0 : kPasswordToA2}, first, c.frames, last}));
  EXPECT_EQ(written, c.failure == nullptr);
  if (c.failure == nullptr) {
    // The text ends with the time taken, which depends on the row, so the beginning alone is
    // compared.
    EXPECT_TRUE(Status().starts_with("写 码 成 功! 用时 ")) << Status();
  } else {
    EXPECT_EQ(Status(), c.failure);
  }
  EXPECT_EQ(clock.pauses.front(), 300) << "InitTime first";
  if (c.codeLength == 512) {
    const auto a2 = board.module().Snapshot(kA2);
    // The upper half of A2h comes from image bytes 384..511, not from 256..383. The fill pattern
    // tells them apart: byte 384 is 1153 mod 256 = 129, byte 256 is 769 mod 256 = 1.
    EXPECT_TRUE(std::equal(a2.begin() + 128, a2.end(), dialog.codeImage.begin() + 384));
  }
}

// The row names become part of the test names, so they must be unique and hold nothing but
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, ImageTableTest, ::testing::ValuesIn(kImageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The auto-write mode --------------------------------------------------------

// A file cut short loads nothing: the mode writes nothing into the next
// module and names the file's length, not only a size without steps.
TEST_F(AutoWriteTest, AnEntryCutShortIsNeverWrittenAndItsLengthIsShown) {
  PlugBlank();
  LoadSnFolder(2, 384);
  std::vector<std::uint8_t> cut = snFiles[1];
  // The file is cut after the folder was loaded, so the list still offers SN2 and the error comes
  // when the entry is selected and its file read again. One byte short of 384 is enough.
  cut.resize(383);
  snFolder.Write("SN2.bin", cut);
  window.UserSelect(ids::kSnList, 1);
  EXPECT_EQ(Status(), "载入文件错误,码文件长度 383 字节, 不是 128/256/384/512 字节");
  EXPECT_EQ(dialog.codeLength, 0);
  // The mode starts although no image is loaded; the refusal comes with the tick that finds a
  // module.
  Start();

  window.FireTimer(ids::kAutoWriteTimer);

  EXPECT_EQ(Status(), "码文件长度 383 字节, 不是 128/256/384/512 字节, 未写码");
  EXPECT_EQ(dialog.lastFailure, FailureCause::BadCodeFile);
  EXPECT_TRUE(FailShown());
  // The blank module is still all zeros, so not even the first chunk was sent to it.
  EXPECT_EQ(ModuleA0(), std::vector<std::uint8_t>(256, 0));
  EXPECT_EQ(SelectedSn(), "SN2") << "the list stays where it was";
}

TEST_F(AutoWriteTest, WritesEachInsertedModuleOnceAndMovesTheSnListOn) {
  PlugBlank();
  LoadSnFolder(3);
  Start();
  EXPECT_EQ(window.GetText(ids::kAutoWrite), "写码中...");
  // The controls that could change the image or use the board are locked while the mode runs; the
  // high part list and the password check stay usable.
  for (int id : {ids::kSnList, ids::kReadA0, ids::kWriteA0, ids::kVendorName, ids::kFixed384}) {
    EXPECT_FALSE(window.IsEnabled(id)) << id;
  }
  EXPECT_TRUE(window.IsEnabled(ids::kHighPartList));
  EXPECT_TRUE(window.IsEnabled(ids::kPwdCheck));

  // The module in the socket at the start is written at the first tick.
  board.ClearRecords();
  clock.pauses.clear();
  window.FireTimer(ids::kAutoWriteTimer);
  // The first probe is answered and the mode is armed, so the job begins in the same tick.
  EXPECT_EQ(Transactions(board).front(), kProbe);
  EXPECT_EQ(ModuleA0(), snFiles[0]);
  EXPECT_TRUE(Status().starts_with("写 码 成 功! 用时 ")) << Status();
  EXPECT_TRUE(OkShown());
  EXPECT_EQ(window.GetText(ids::kOkMark), "OK");
  EXPECT_FALSE(FailShown());
  // The list moves on as part of the successful job, so the next file is ready before the next
  // module arrives.
  EXPECT_EQ(SelectedSn(), "SN2");
  EXPECT_TRUE(window.TimerRunning(ids::kAutoWriteTimer)) << "restarted after the job";

  // Still in: the tick probes twice and does nothing.
  board.ClearRecords();
  window.FireTimer(ids::kAutoWriteTimer);
  // After a job the mode is no longer armed. The first probe finds a module that needs no writing,
  // the second asks whether it has been pulled; both are answered, so nothing changes.
  EXPECT_EQ(Transactions(board), (std::vector<Frame>{kProbe, kProbe}));
  EXPECT_TRUE(OkShown());

  // Pulled: the tick says so, hides the marks and waits for the next one.
  board.PullModule();
  // This tick arms the mode again. A module swapped between two ticks would not be noticed as a
  // new one, which is why the tests fire the timer on the empty socket.
  window.FireTimer(ids::kAutoWriteTimer);
  EXPECT_EQ(Status(), "Not connected module");
  EXPECT_FALSE(OkShown());
  EXPECT_FALSE(FailShown());

  PlugBlank();
  window.FireTimer(ids::kAutoWriteTimer);
  EXPECT_EQ(ModuleA0(), snFiles[1]);
  EXPECT_EQ(SelectedSn(), "SN3");

  window.Click(ids::kAutoWrite);
  EXPECT_EQ(window.GetText(ids::kAutoWrite), "开始自动写码");
  EXPECT_FALSE(window.TimerRunning(ids::kAutoWriteTimer));
  EXPECT_FALSE(dialog.armed);
  EXPECT_TRUE(window.IsEnabled(ids::kSnList));
  EXPECT_TRUE(window.IsEnabled(ids::kFixed384));
}

TEST_F(AutoWriteTest, TheEnglishCaptionStartsAndStopsAsWell) {
  // The click goes by the button's present caption: "AutoWirte" starts the mode in English,
  // "Writing..." stops it, and a caption it does not know does neither. The text has to match
  // exactly as spelled.
  window.SetText(ids::kAutoWrite, "AutoWirte");
  window.Click(ids::kAutoWrite);
  EXPECT_EQ(window.GetText(ids::kAutoWrite), "Writing...");
  window.Click(ids::kAutoWrite);
  EXPECT_EQ(window.GetText(ids::kAutoWrite), "AutoWirte");
  window.SetText(ids::kAutoWrite, "other");
  window.Click(ids::kAutoWrite);
  EXPECT_FALSE(window.TimerRunning(ids::kAutoWriteTimer));
}

TEST_F(AutoWriteTest, AModuleAnsweringOnlyTheSecondProbeIsNeitherWrittenNorPulled) {
  PlugBlank();
  LoadSnFolder(2);
  Start();
  // The fault hits the first probe alone. A job needs the first probe answered and a pulled module
  // needs the second one unanswered, so a single bad reply leads to neither.
  board.InjectFault({.kind = sim::FaultKind::BadStatus, .command = kReadCmd, .offset = 0});
  board.ClearRecords();
  window.SetText(ids::kStatusLine, "before");

  window.FireTimer(ids::kAutoWriteTimer);

  EXPECT_EQ(Transactions(board), (std::vector<Frame>{kProbe, kProbe}));
  EXPECT_EQ(Status(), "before");
  EXPECT_TRUE(dialog.armed) << "still waiting to write it";
}

TEST_F(AutoWriteTest, TheOneFileOfAFolderIsWrittenToEveryModule) {
  PlugBlank();
  LoadSnFolder(1);
  Start();
  for (int module = 0; module < 2; ++module) {
    // Cleared for each module, so the last two texts below belong to this job and not to the one
    // before.
    window.repaints.clear();
    clock.pauses.clear();
    window.FireTimer(ids::kAutoWriteTimer);
    EXPECT_EQ(ModuleA0(), snFiles[0]);
    const std::vector<std::string> texts = Texts(window.repaints);
    ASSERT_GE(texts.size(), 2u);
    // The completion text is painted first and then covered by the success text, so it can be
    // found in the repaints but not in the status line.
    EXPECT_EQ(texts[texts.size() - 2], "SN Write complete!");
    EXPECT_TRUE(texts.back().starts_with("写 码 成 功! 用时 ")) << texts.back();
    EXPECT_EQ(clock.pauses.back(), 200);
    EXPECT_EQ(SelectedSn(), "SN1");
    board.PullModule();
    // The tick on the empty socket arms the mode for the module plugged next; without it the
    // second round would write nothing.
    window.FireTimer(ids::kAutoWriteTimer);
    PlugBlank();
  }
}

TEST_F(AutoWriteTest, AnEmptySnListCompletesEveryJob) {
  PlugBlank();
  // Sets a length without loading a file, which leaves the serial number list empty while the job
  // still has an image to write.
  dialog.codeLength = 256;
  Start();
  window.FireTimer(ids::kAutoWriteTimer);
  EXPECT_TRUE(OkShown());
  EXPECT_NE(std::find(window.repaints.begin(), window.repaints.end(),
                      std::pair<int, std::string>{ids::kStatusLine, "SN Write complete!"}),
            window.repaints.end());
}

TEST_F(AutoWriteTest, AFailedJobShowsTheFailMarkAndLeavesTheListsWhereTheyAre) {
  const struct {
    const char* name;
    sim::FaultRule fault;
    const char* status;
  } cases[] = {
      {"chunk",
       {.kind = sim::FaultKind::BadStatus, .command = kWriteCmd, .offset = 64, .times = 2},
       "WritingA0 64 byte err!"},
      {"write not taken",
       {.kind = sim::FaultKind::WriteNotTaken, .command = kWriteCmd, .offset = 200},
       "A0 write err!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlugBlank();
    // The cases share one fixture, so the folder is loaded once; a second load would append its
    // files to snFiles again.
    if (snFiles.empty()) LoadSnFolder(2);
    window.Click(ids::kAutoWrite);
    board.InjectFault(c.fault);

    window.FireTimer(ids::kAutoWriteTimer);

    EXPECT_EQ(Status(), c.status);
    EXPECT_TRUE(FailShown());
    EXPECT_EQ(window.GetText(ids::kFailMark), "fail");
    EXPECT_FALSE(OkShown());
    EXPECT_EQ(SelectedSn(), "SN1");
    // Not retried while it stays in.
    board.ClearRecords();
    window.FireTimer(ids::kAutoWriteTimer);
    // Two probes and nothing else: a failed module is treated like a written one until it has been
    // pulled.
    EXPECT_EQ(Transactions(board).size(), 2u);
    window.Click(ids::kAutoWrite);
    board.ClearFaults();
  }
}

TEST_F(AutoWriteTest, A0AndHighAutoGiveEveryModuleItsImageAndTheNextHighPart) {
  TempFolder highFolder;
  std::vector<std::vector<std::uint8_t>> highFiles;
  for (int i = 1; i <= 2; ++i) {
    // Each high part is one repeated byte, 0x10 for H1 and 0x20 for H2, so the module's upper A2h
    // half tells which file it received.
    highFiles.emplace_back(128, static_cast<std::uint8_t>(0x10 * i));
    highFolder.Write("H" + std::to_string(i) + ".bin", highFiles.back());
  }
  PlugBlank();
  LoadSnFolder(3);
  window.Click(ids::kWriteOther);
  window.Click(ids::kHighAuto);
  window.openAnswers.push_back(FileChoice{highFolder.File("H2.bin"), 0});
  window.Click(ids::kImportFile);
  // H2.bin was chosen, but the image loaded is that of H1: the high parts start with the first
  // file of the folder.
  ASSERT_EQ(dialog.highImage[0], 0x10);
  Start();

  for (int module = 0; module < 3; ++module) {
    SCOPED_TRACE(module);
    window.FireTimer(ids::kAutoWriteTimer);
    EXPECT_TRUE(OkShown()) << Status();
    EXPECT_EQ(ModuleA0(), snFiles[static_cast<std::size_t>(module)]) << "the whole image";
    const sim::HalfPage a2High = board.module().UpperCopy(kA2, 0);
    // Two high parts serve three modules, so the list starts over: H1, H2, H1. The three serial
    // number files are used once each.
    EXPECT_TRUE(std::equal(a2High.begin(), a2High.end(), highFiles[module % 2].begin()));
    board.PullModule();
    window.FireTimer(ids::kAutoWriteTimer);
    PlugBlank();
  }
}

TEST_F(AutoWriteTest, AStopClickStopsEvenWithoutTheBoardAStartNeedsIt) {
  PlugBlank();
  Start();
  // Takes away the board itself, not just the module. Stopping must still work then, or the
  // controls locked by the mode would stay locked.
  board.Unplug();
  window.Click(ids::kAutoWrite);
  EXPECT_EQ(window.GetText(ids::kAutoWrite), "开始自动写码");
  EXPECT_TRUE(window.IsEnabled(ids::kReadA0)) << "the operator gets the controls back";
  EXPECT_FALSE(window.TimerRunning(ids::kAutoWriteTimer));

  // The same click as a start is refused without a board, so caption and timer stay as they were.
  window.Click(ids::kAutoWrite);
  EXPECT_EQ(window.GetText(ids::kAutoWrite), "开始自动写码");
  EXPECT_FALSE(window.TimerRunning(ids::kAutoWriteTimer));
}

TEST_F(AutoWriteTest, TheMonitorAndTheAutoWriteModeStopEachOther) {
  PlugBlank();
  window.Click(ids::kMonitor);
  ASSERT_TRUE(window.TimerRunning(ids::kMonitorTimer));

  Start();
  EXPECT_FALSE(window.TimerRunning(ids::kMonitorTimer));
  EXPECT_EQ(window.GetText(ids::kMonitor), "实时监控");

  // The monitor suspends the mode: no polling, caption and locks stay.
  window.Click(ids::kMonitor);
  // Starting the monitor ends the polling but not the mode itself, so the next click on the button
  // is a stop and releases the locks instead of starting again.
  EXPECT_FALSE(window.TimerRunning(ids::kAutoWriteTimer));
  EXPECT_EQ(window.GetText(ids::kAutoWrite), "写码中...");
  EXPECT_FALSE(window.IsEnabled(ids::kReadA0));
  window.Click(ids::kAutoWrite);
  EXPECT_EQ(window.GetText(ids::kAutoWrite), "开始自动写码");
  EXPECT_TRUE(window.IsEnabled(ids::kReadA0));
}

TEST_F(AutoWriteTest, UncheckingEverythingLeavesAJobOfThePasswordOnly) {
  PlugBlank();
  // Without the A0h check no block is left to write, which counts as a success and not as a
  // failure.
  window.SetCheck(ids::kA0Check, false);
  Connect();
  EXPECT_TRUE(dialog.RunAutoWriteJob());
  // The module's identity is still read at the start and at the end.
  EXPECT_EQ(Transactions(board), Concat({{kPasswordToA2}, IdentityAtStart(), IdentityAtEnd()}));
  // InitTime, on the board's clock (SaveTime is 0 here).
  EXPECT_EQ(Status(), "写 码 成 功! 用时 0.30 s");
}

// ---- Readiness after power-up ------------------------------------------------------

// A module that powers up for 120 ms (silent for the first half, then saying
// it is not ready and dropping writes), inserted as the job starts. Fast
// writing begins as soon as the module says it is ready, each family by its
// own sign; the fixed pause waits InitTime. An InitTime shorter than the
// module's start-up ends the wait all the same: the job then fails, never
// succeeds over a module that dropped its writes.
TEST_F(AutoWriteTest, FastWritingStartsWhenTheModuleSaysItIsReady) {
  constexpr int kReadyAfterMs = 120;
  struct Poke {
    std::uint8_t device;
    std::uint8_t offset;
    std::uint8_t value;
  };
  // SFP and XFP report an identifier of 0 while not ready, so these modules must hold their real
  // identifier beforehand; a blank one would look not ready for ever. QSFP and CMIS modules have a
  // status byte of their own and can stay blank. The image identifier matches the type, as a job
  // of another family would be refused.
  const struct {
    const char* name;
    sim::ModuleFamily family;
    const char* type;
    std::uint8_t imageIdentifier;
    std::vector<Poke> held;  // what the module holds before the job
  } modules[] = {
      {"SFP with diagnostics (Data_Ready_Bar)",
       sim::ModuleFamily::Sfp,
       "SFP",
       0x03,
       {{kA0, 0, 0x03}, {kA0, 92, 0x68}}},
      {"SFP without diagnostics", sim::ModuleFamily::Sfp, "SFP", 0x03, {{kA0, 0, 0x03}}},
      {"XFP", sim::ModuleFamily::Xfp, "XFP", 0x06, {{kA0, 0, 0x06}}},
      {"QSFP (Data_Not_Ready)", sim::ModuleFamily::Qsfp, "QSFP", 0x0D, {}},
      {"CMIS (module state)", sim::ModuleFamily::QsfpDd, "QSFP-DD", 0x18, {}},
  };
  // Polled with an InitTime of 300, the job must end between 120 ms, when the module is ready, and
  // 299 ms, before the fixed pause would. With an InitTime of 50 the module is still in its silent
  // first 60 ms. 100000 sets no practical upper bound.
  const struct {
    bool polled;
    const char* initTime;
    bool written;
    int leastMs;
    int mostMs;
  } modes[] = {
      {true, "300", true, kReadyAfterMs, 299},
      {false, "300", true, 300, 100000},
      {true, "50", false, 0, 100000},
  };
  LoadSnFolder(1);
  for (const auto& module : modules) {
    for (const auto& mode : modes) {
      SCOPED_TRACE(::testing::Message() << module.name << (mode.polled ? ", polled" : ", fixed")
                                        << ", InitTime " << mode.initTime);
      SetModuleType(module.type);
      dialog.codeImage[0] = module.imageIdentifier;
      // The serial number where this type keeps it, as the box shows it.
      ShowImageSerial(dialog);
      Connect();
      dialog.writeCyclePolling = mode.polled;
      dialog.settings.initTime = mode.initTime;
      sim::SimulatedModule inserted(module.family);
      for (const Poke& poke : module.held) inserted.Poke(poke.device, poke.offset, poke.value);
      inserted.SetReadyAfterMs(kReadyAfterMs);
      // Inserted last, after the image and the settings are in place, so that the module's
      // start-up and the measured time begin together.
      Insert(std::move(inserted));
      const std::int64_t started = clock.NowMs();
      // The job alone: no end of the SN list after it.
      EXPECT_EQ(dialog.WriteAutoJob(), mode.written) << Status();
      const std::int64_t tookMs = clock.NowMs() - started;
      EXPECT_GE(tookMs, mode.leastMs);
      EXPECT_LE(tookMs, mode.mostMs);
    }
  }
}

// ---- The fixed-384 mode ---------------------------------------------------------

TEST_F(AutoWriteTest, Fixed384WritesOnly384ByteImages) {
  PlugBlank();
  LoadSnFolder(1, 256);
  // The loaded image has 256 bytes, so the mode starts but its first tick refuses the job.
  // Starting it also locks the auto-write button; the second click releases it.
  ClickFixed384();
  EXPECT_EQ(window.GetText(ids::kFixed384), "下载中...");
  EXPECT_TRUE(dialog.fixed384);
  EXPECT_FALSE(window.IsEnabled(ids::kAutoWrite));

  window.FireTimer(ids::kFixed384Timer);

  EXPECT_EQ(Status(), "Number 不正常");
  EXPECT_TRUE(FailShown());
  ClickFixed384();
  EXPECT_EQ(window.GetText(ids::kFixed384), "写384位固定SN");
  EXPECT_FALSE(dialog.fixed384);
  EXPECT_TRUE(window.IsEnabled(ids::kAutoWrite));
}

TEST_F(AutoWriteTest, Fixed384CompletesOnceAndNeverStartsTheListOver) {
  PlugBlank();
  LoadSnFolder(2, 384);
  window.Click(ids::kMonitor);  // runs beside this mode
  ClickFixed384();
  int monitorTicksUnderBox = 0;
  // Runs while the message box is open. Firing the monitor's timer there counts whether it is
  // still running, which shows that the box does not hold up the other mode.
  window.duringModal = [&] { monitorTicksUnderBox += window.FireTimer(ids::kMonitorTimer); };

  std::vector<std::string> written;
  std::vector<bool> marked;
  for (int module = 0; module < 4; ++module) {
    window.FireTimer(ids::kFixed384Timer);
    marked.push_back(OkShown());
    // Reads the 16 characters of the serial number at A0h offset 68 while the module is still in
    // its socket; a blank module gives an empty text.
    written.push_back(DisplayText(board.module().Snapshot(kA0).data(), 68, 16));
    board.PullModule();
    window.FireTimer(ids::kFixed384Timer);
    EXPECT_EQ(Status(), "未连接模块");
    PlugBlank();
  }
  std::vector<std::string> boxes;
  for (const auto& message : window.messages) boxes.push_back(message.text);
  // Four modules pass but one box appears: the end of the list is announced with the second module
  // and not again for the two left blank.
  EXPECT_EQ(boxes, std::vector<std::string>{"SN Write complete"});
  EXPECT_EQ(monitorTicksUnderBox, 1) << "timers keep firing under the box";
  // After the last entry the further modules are left blank.
  EXPECT_EQ(written, (std::vector<std::string>{"SN1", "SN2", "", ""}));
  EXPECT_EQ(marked, (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(dialog.lastFailure, FailureCause::FolderUsedUp);
}

// ---- A folder written to its end -------------------------------------------------

TEST_F(AutoWriteTest, AfterTheLastFileOfSeveralNoFurtherModuleIsWritten) {
  PlugBlank();
  LoadSnFolder(2);
  Start();
  // Uses up both files, with a tick on the empty socket after each module, so that the third
  // module plugged is a new one to the mode.
  for (int module = 0; module < 2; ++module) {
    window.FireTimer(ids::kAutoWriteTimer);
    ASSERT_TRUE(OkShown()) << Status();
    board.PullModule();
    window.FireTimer(ids::kAutoWriteTimer);
    PlugBlank();
  }
  board.ClearRecords();

  window.FireTimer(ids::kAutoWriteTimer);

  // The probe finds a module to write, and the used-up folder ends the tick there, before the
  // password or another frame is sent.
  EXPECT_EQ(Transactions(board), std::vector<Frame>{kProbe}) << "the module is left as it is";
  EXPECT_EQ(ModuleA0(), std::vector<std::uint8_t>(256, 0));
  EXPECT_EQ(Status(), "SN Write complete!");
  EXPECT_FALSE(OkShown());
  EXPECT_TRUE(FailShown());
  EXPECT_EQ(dialog.lastFailure, FailureCause::FolderUsedUp);
  // Stopped and started again, the folder is still used up.
  window.Click(ids::kAutoWrite);
  // Being used up belongs to the loaded folder and not to the running mode, so a restart does not
  // clear it. Otherwise a second module would receive a serial number already given away.
  Start();
  window.FireTimer(ids::kAutoWriteTimer);
  EXPECT_EQ(ModuleA0(), std::vector<std::uint8_t>(256, 0));
  EXPECT_EQ(Status(), "SN Write complete!");
  // Choosing an entry again is the operator's decision to write it.
  window.Click(ids::kAutoWrite);
  // Selecting an entry by hand clears the used-up state, and the chosen entry, here the first, is
  // written again.
  window.UserSelect(ids::kSnList, 0);
  Start();
  window.FireTimer(ids::kAutoWriteTimer);
  EXPECT_EQ(ModuleA0(), snFiles[0]);
}

TEST_F(AutoWriteTest, AStoppedModeLeavesTheMarkAsItWas) {
  PlugBlank();
  LoadSnFolder(2);
  Start();
  window.FireTimer(ids::kAutoWriteTimer);
  ASSERT_TRUE(OkShown());
  window.Click(ids::kAutoWrite);
  EXPECT_TRUE(OkShown());
  EXPECT_FALSE(FailShown());

  ClickFixed384();
  board.module().Poke(kA0, 0, 0x06);  // an XFP identifier in an SFP-typed module
  // The module was written by the other mode and has not been pulled since, yet this mode tries it
  // at its first tick and fails.
  window.FireTimer(ids::kFixed384Timer);
  ASSERT_TRUE(FailShown());
  ClickFixed384();
  EXPECT_TRUE(FailShown());
  EXPECT_FALSE(OkShown());
}

// ---- Families --------------------------------------------------------------------

TEST_F(AutoWriteTest, AnIdentifierOfAnotherFamilyFailsTheJobBeforeAnythingIsSent) {
  // Rows where the image or the module names another family expect a refusal. Blank identifiers
  // 0x00 and 0xFF and unknown ones such as 0x42 do not block the job, and 0x0D with 0x0C passes
  // because both belong to QSFP.
  const struct {
    const char* name;
    const char* type;
    std::uint8_t imageIdentifier;
    std::uint8_t moduleIdentifier;
    const char* status;  // nullptr: the job writes
  } cases[] = {
      {"SFP image, XFP box", "XFP", 0x03, 0x00, "码文件标识 0x03 (SFP) 与模块类型 XFP 不符"},
      {"QSFP28 image, SFP box", "SFP", 0x11, 0x00, "码文件标识 0x11 (QSFP) 与模块类型 SFP 不符"},
      {"XFP module, HP box", "HP", 0x03, 0x06, "模块标识 0x06 (XFP) 与模块类型 HP 不符"},
      {"SFP module, QSFP box", "QSFP", 0x0D, 0x0B, "模块标识 0x0B (SFP) 与模块类型 QSFP 不符"},
      {"blank image and module", "XFP", 0x00, 0xFF, nullptr},
      {"unknown identifiers", "QSFP", 0x42, 0x99, nullptr},
      {"QSFP+ into QSFP", "QSFP", 0x0D, 0x0C, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The simulated memory follows the type in the dialog, so the identifier bytes are what
    // differs from a matching module.
    board.InsertModule(sim::SimulatedModule(std::string(c.type) == "QSFP" ? sim::ModuleFamily::Qsfp
                                            : std::string(c.type) == "XFP"
                                                ? sim::ModuleFamily::Xfp
                                                : sim::ModuleFamily::Sfp));
    board.module().Poke(kA0, 0, c.moduleIdentifier);
    SetModuleType(c.type);
    dialog.codeLength = 128;
    dialog.codeImage.fill(0);
    dialog.codeImage[0] = c.imageIdentifier;
    ShowImageSerial(dialog);
    Connect();
    // The job compares the identifier known from a probe, so the probe has to come first. Its
    // frame is then cleared, and the empty record below shows that the job itself sent nothing.
    ASSERT_TRUE(dialog.ProbeModule());
    board.ClearRecords();

    const bool written = dialog.RunAutoWriteJob();

    EXPECT_EQ(written, c.status == nullptr) << Status();
    if (c.status != nullptr) {
      EXPECT_EQ(Status(), c.status);
      EXPECT_EQ(dialog.lastFailure, FailureCause::TypeMismatch);
      EXPECT_TRUE(Transactions(board).empty());
    }
  }
}

// ---- The read-back at the job's end ------------------------------------------------

TEST_F(AutoWriteTest, TheReadBackCatchesWhatTheStepsOwnVerifiesCannot) {
  // SFP 384: the password, the identity read twice, 32 + 16 chunks, 16 + 8
  // verify reads (each chunk confirmed); the read-back starts with request 76.
  constexpr int kReadBackStart = 76;
  const auto locked = [] {
    sim::SimulatedModule module;
    // Locked, the module acknowledges writes and keeps its memory. The job sends its password as
    // the first request, so a module that arrives at request 42 gets none; the remaining chunks
    // seem to succeed and the A0h verify finds zeros.
    module.SetWritePassword({9, 9, 9, 9});
    return module;
  };
  const struct {
    const char* name;
    std::vector<sim::FaultRule> faults;  // at requests counted from the job's first
    const char* status;
  } cases[] = {
      {"swapped for a blank module before the read-back",
       {{.kind = sim::FaultKind::ModuleSwapped,
         .atRequest = kReadBackStart,
         .replacement = [] { return sim::SimulatedModule(); }}},
       "Read back fail: A0 offset 0"},
      {"swapped for a locked module during the A2h writes",
       {{.kind = sim::FaultKind::ModuleSwapped, .atRequest = 42, .replacement = locked}},
       "A0 write err!"},
      // Late replies from the second A2h verify read on: a verify that took
      // each reply as its chunk would compare each chunk of the uniform high
      // part with the one before, and the last one, never taken, with
      // nothing. Its reads are confirmed by a second reply, so the verify
      // itself finds the chunk.
      {"replies one behind over an A2h chunk that was not taken",
       {{.kind = sim::FaultKind::WriteNotTaken, .atRequest = 51},
        {.kind = sim::FaultKind::RepliesOneBehind, .atRequest = 69}},
       "A2High Verify fail!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    board.InsertModule(sim::SimulatedModule());
    SetModuleType("SFP");
    dialog.codeLength = 384;
    // A0h counts up; the A2h high part is one byte throughout.
    for (std::size_t i = 0; i < dialog.codeImage.size(); ++i) {
      // Byte 0 is 1, so a blank module differs from the image at the very first offset, as the
      // first case expects. The uniform 0x5A makes neighbouring A2h chunks look alike, which the
      // late replies of the last case depend on.
      dialog.codeImage[i] = static_cast<std::uint8_t>(i < 256 ? i + 1 : 0x5A);
    }
    ShowImageSerial(dialog);
    Connect();
    // Taken by copy because the request number is changed: the cases count from the job's start,
    // the board from its own first request. With 10 requests made so far, 76 becomes 86.
    for (sim::FaultRule rule : c.faults) {
      rule.atRequest = board.requestCount() + *rule.atRequest;
      board.InjectFault(rule);
    }
    EXPECT_FALSE(dialog.RunAutoWriteJob());
    EXPECT_EQ(Status(), c.status);
    EXPECT_NE(dialog.lastFailure, FailureCause::None);
    // A rule left over would strike in the next case, which runs on the same board.
    board.ClearFaults();
  }
}

}  // namespace
}  // namespace tavrel::testing
