/*
 * Drives the main dialog through a fake window and a simulated board, and checks what each write
 * leaves in the production record. A test opens the dialog, loads code files as the serial number
 * list, then writes modules by the automatic mode or by the A0 button. The dialog reports to a
 * recorder held in memory, whose rows and spool the test reads back beside the status line, marks
 * and list position. Open has to come before any click, since it connects the window's events to
 * the dialog. Failures are set up beforehand through the recorder's two problem texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/ControlIds.h"
#include "operations/ProductionRecord.h"
#include "platform/sim/DemoBench.h"
#include "support/CodeFiles.h"
#include "support/DialogFixture.h"

namespace tavrel::testing {
namespace {

// A record in memory that can be told to fail. Away, it keeps rows in its
// spool; `rowProblem` fails its rows alone, spool and all.
class FakeRecorder final : public ProductionRecorder {
 public:
  struct Row {
    WrittenModule module;
    bool passed;
    std::string failure;
  };

  // Counts passed rows only, matched by key. An empty optional means the record could not be
  // asked, which differs from zero. `rowProblem` does not matter here: the count still works while
  // Add loses rows.
  std::optional<int> TimesWritten(const std::string& serialKey) override {
    if (!problem.empty()) return std::nullopt;
    return static_cast<int>(std::count_if(rows.begin(), rows.end(), [&](const Row& row) {
      return row.passed && row.module.serialKey == serialKey;
    }));
  }
  RowResult Add(const WrittenModule& module, bool passed, const std::string& failure) override {
    // Checked before `problem`, so with both set the row is lost and the spool does not grow
    // either.
    if (!rowProblem.empty()) return {RowOutcome::Lost, ""};
    if (!problem.empty()) {
      spooled.push_back({module, passed, failure});
      return {RowOutcome::Spooled, ""};
    }
    rows.push_back({module, passed, failure});
    return {RowOutcome::Stored, ""};
  }
  // No other bench shares this record: every claim succeeds.
  ClaimResult Claim(const SerialId&) override {
    return {problem.empty() ? ClaimOutcome::Claimed : ClaimOutcome::Unavailable, ""};
  }
  ClaimResult BeginWriting(const std::string&) override {
    return {problem.empty() ? ClaimOutcome::Claimed : ClaimOutcome::Unavailable, ""};
  }
  bool KeepClaims() override { return problem.empty(); }
  std::optional<std::map<std::string, ClaimResult>> WrittenOrHeld(
      const std::vector<SerialId>&) override {
    if (!problem.empty()) return std::nullopt;
    // Empty even when `rows` holds passed modules; earlier writes show only through TimesWritten
    // and Rows.
    return std::map<std::string, ClaimResult>();
  }
  std::optional<std::vector<ClaimEntry>> Claims() override {
    if (!problem.empty()) return std::nullopt;
    return std::vector<ClaimEntry>();
  }
  std::optional<ReleaseResult> ReleaseOnOperatorsWord(const std::string&,
                                                      const std::string&) override {
    // Unlike Release, this answers the same whether or not `problem` is set.
    return ReleaseResult{};
  }
  bool Release(const std::string&) override { return problem.empty(); }
  std::optional<int> ReleaseOwnStaleClaims() override {
    return problem.empty() ? std::optional<int>(0) : std::nullopt;
  }
  std::optional<std::vector<RecordRow>> Rows() override {
    if (!problem.empty()) return std::nullopt;
    std::vector<RecordRow> listed;
    for (const Row& row : rows) {
      // Fields of the listed row not set here keep their defaults. Spooled rows are not listed.
      RecordRow listedRow;
      listedRow.module = row.module;
      listedRow.passed = row.passed;
      listedRow.failure = row.failure;
      listed.push_back(listedRow);
    }
    return listed;
  }
  std::string Problem() const override { return problem.empty() ? rowProblem : problem; }

  // Stored rows in the order of the Add calls. A test may also put one in by hand to stand for an
  // earlier write.
  std::vector<Row> rows;
  std::vector<Row> spooled;
  // Not empty means the whole record is out of reach: queries give no answer and Add goes to the
  // spool.
  std::string problem;
  std::string rowProblem;
};

// The main dialog with a production record, opened as at start-up.
class ProductionRecordTest : public ::testing::Test {
 protected:
  void Open() {
    DialogServices services = deps.ServicesFor(window);
    // Has to be set before the dialog is built from these services.
    services.recorder = &recorder;
    dialog.emplace(services);
    // `emplace` destroys an earlier dialog, so the sink must be detached before Open is called a
    // second time.
    window.SetEventSink(&*dialog);
    dialog->OnInitDialog();
    // Set last, so that nothing OnInitDialog does to the settings can replace it.
    dialog->settings.saveTime = "0";
  }
  // Members are destroyed in reverse order, the dialog before the window. Without this the window
  // would outlive the object its sink points to.
  ~ProductionRecordTest() override { window.SetEventSink(nullptr); }

  // A folder of code files SN1..SNn, loaded as the SN folder.
  void LoadSnFolder(int files) {
    for (int i = 1; i <= files; ++i) {
      snFolder.Write("SN" + std::to_string(i) + ".bin",
                     MakeCodeFile(256, CodeFileIdentity{.partNumber = "PN-" + std::to_string(i),
                                                        .serialNumber = "SN" + std::to_string(i)}));
    }
    // The answer must be queued before the click that asks for it. At least one file is needed, or
    // SN1.bin would not exist. Entries sort as text, so from ten files on SN10 would come before
    // SN2.
    window.openAnswers.push_back(FileChoice{snFolder.File("SN1.bin"), 0});
    window.Click(ids::kLoadA0File);
  }

  // One round of the automatic mode on a freshly plugged module.
  void WriteAutomatically(sim::SimulatedModule module) {
    deps.board.InsertModule(std::move(module));
    window.Click(ids::kAutoWrite);
    window.FireTimer(ids::kAutoWriteTimer);
    // Taken before the second click ends the mode, so that it tells the result of the round
    // itself.
    okShown = window.IsVisible(ids::kOkMark);
    window.Click(ids::kAutoWrite);
  }

  // GetText gives only the latest text; the repaints also keep the earlier ones, in order, so a
  // test can check a line that was soon replaced.
  std::vector<std::string> StatusTexts() const {
    std::vector<std::string> texts;
    for (const auto& [id, text] : window.repaints) {
      if (id == ids::kStatusLine) texts.push_back(text);
    }
    return texts;
  }

  DialogDeps deps;
  FakeWindow window;
  FakeRecorder recorder;
  // Optional so that a test can set up the recorder before Open builds the dialog, and can build
  // it anew.
  std::optional<CTavrelDlg> dialog;
  TempFolder snFolder;
  bool okShown = false;
};

TEST_F(ProductionRecordTest, TheAutomaticJobRecordsEachModuleWithItsResult) {
  Open();
  LoadSnFolder(2);
  WriteAutomatically(sim::SimulatedModule());
  // A module locked with another password than the settings send.
  WriteAutomatically(sim::MakeDemoBenchModule("SFP", {1, 2, 3, 4}));

  ASSERT_EQ(recorder.rows.size(), 2u);
  const FakeRecorder::Row& passed = recorder.rows[0];
  EXPECT_TRUE(passed.passed);
  EXPECT_EQ(passed.module.serialNumber, "SN1");
  EXPECT_EQ(passed.module.vendorPn, "PN-1");
  EXPECT_EQ(passed.module.moduleType, "SFP");
  EXPECT_EQ(passed.module.codeFile, snFolder.File("SN1.bin"));
  EXPECT_EQ(passed.failure, "");

  const FakeRecorder::Row& failed = recorder.rows[1];
  EXPECT_FALSE(failed.passed);
  // The module does not hold SN2's image: the row names neither it nor its file.
  EXPECT_EQ(failed.module.serialNumber, "");
  EXPECT_EQ(failed.module.codeFile, "");
  // The failed module was the last one written, so the status line still holds its text.
  EXPECT_EQ(failed.failure, window.GetText(ids::kStatusLine));
  EXPECT_FALSE(failed.failure.empty());
}

// Both entries read "X", so the entry text cannot tell the files apart; the row has to follow the
// position in the list. The two names need a file system that tells upper from lower case.
TEST_F(ProductionRecordTest, EachRowNamesTheFileItsEntryLoaded) {
  Open();
  // Two entries "X": the first stands for X.bin, the second for X.BIN.
  snFolder.Write("X.bin", MakeCodeFile(256, CodeFileIdentity{.serialNumber = "SNA"}));
  snFolder.Write("X.BIN", MakeCodeFile(256, CodeFileIdentity{.serialNumber = "SNB"}));
  window.openAnswers.push_back(FileChoice{snFolder.File("X.bin"), 0});
  window.Click(ids::kLoadA0File);
  WriteAutomatically(sim::SimulatedModule());
  WriteAutomatically(sim::SimulatedModule());

  ASSERT_EQ(recorder.rows.size(), 2u);
  EXPECT_EQ(recorder.rows[0].module.serialNumber, "SNA");
  EXPECT_EQ(recorder.rows[0].module.codeFile, snFolder.File("X.bin"));
  EXPECT_EQ(recorder.rows[1].module.serialNumber, "SNB");
  EXPECT_EQ(recorder.rows[1].module.codeFile, snFolder.File("X.BIN"));
}

TEST_F(ProductionRecordTest, ARepeatedSerialNumberIsWarnedOfBeforeTheWriteWhichStillGoesAhead) {
  Open();
  // TimesWritten compares keys, so the earlier row needs the key made from the serial number. It
  // counts as one pass, hence the 1 in the expected warning.
  recorder.rows.push_back({{"SFP", "", "SN1", "", SerialKeyOfText("SN1")}, true, ""});
  LoadSnFolder(1);
  WriteAutomatically(sim::SimulatedModule());

  const std::vector<std::string> texts = StatusTexts();
  const auto warning = std::find(texts.begin(), texts.end(), RepeatedSerialText("SN1", 1));
  ASSERT_NE(warning, texts.end());
  // The search starts at the warning, so a success text shown only before it would not be found.
  EXPECT_NE(std::find_if(warning, texts.end(),
                         [](const std::string& text) { return text.starts_with("写 码 成 功!"); }),
            texts.end());
  // Byte 68 is the first of the serial number field, here the "S" of "SN1": the module was really
  // written.
  EXPECT_EQ(deps.board.module().Peek(0xA0, 68), 'S');
  EXPECT_EQ(recorder.rows.size(), 2u);
}

TEST_F(ProductionRecordTest, WriteA0RecordsTheWrittenImage) {
  Open();
  deps.board.InsertModule(sim::SimulatedModule());
  window.Click(ids::kReadA0);  // connects the board
  // Loaded after the read, because the read puts the module's own image into the dialog.
  LoadSnFolder(1);
  window.Click(ids::kWriteA0);
  ASSERT_TRUE(window.GetText(ids::kStatusLine).starts_with("A0码写入成功!"));
  ASSERT_EQ(recorder.rows.size(), 1u);
  EXPECT_TRUE(recorder.rows[0].passed);
  EXPECT_EQ(recorder.rows[0].module.serialNumber, "SN1");
}

TEST_F(ProductionRecordTest, AJobOfHighPartsAloneNamesNoCodeFileAndNoSerialNumber) {
  Open();
  LoadSnFolder(2);
  // With A0 unchecked, nothing from SN1.bin goes into the module, although that file is loaded.
  window.SetCheck(ids::kA0Check, false);
  window.SetCheck(ids::kClearA2High, true);
  WriteAutomatically(sim::SimulatedModule());

  ASSERT_TRUE(okShown) << window.GetText(ids::kStatusLine);
  ASSERT_EQ(recorder.rows.size(), 1u);
  const FakeRecorder::Row& row = recorder.rows[0];
  EXPECT_TRUE(row.passed);
  EXPECT_EQ(row.module.codeFile, "");
  EXPECT_EQ(row.module.serialNumber, "");
  EXPECT_EQ(row.module.vendorPn, "");
  // A passed row can carry text in `failure`: here it is a note, so `passed` alone tells the
  // result.
  EXPECT_EQ(row.failure, kHighPartsOnlyNote);
  EXPECT_EQ(recorder.TimesWritten(SerialKeyOfText("SN1")), 0);
}

TEST_F(ProductionRecordTest, ARecordThatFailsIsShownAndItsRowsWaitInTheSpool) {
  // Set before Open, so that the problem is already there when the dialog starts.
  recorder.problem = "/var/lib/tavrel/record.sqlite: unable to open database file";
  Open();
  EXPECT_EQ(window.GetText(ids::kStatusLine), RecordProblemText(recorder.problem));

  LoadSnFolder(1);
  WriteAutomatically(sim::SimulatedModule());
  EXPECT_TRUE(okShown);
  const std::string status = window.GetText(ids::kStatusLine);
  EXPECT_TRUE(status.starts_with("写 码 成 功!")) << status;
  EXPECT_NE(status.find("记录已暂存"), std::string::npos) << status;
  EXPECT_NE(status.find(recorder.problem), std::string::npos) << status;
  EXPECT_EQ(recorder.spooled.size(), 1u);
}

// A row neither stored nor spooled leaves no trace that the module was
// written: no OK mark, and the list stays on its serial number.
TEST_F(ProductionRecordTest, AWriteWhoseRowIsLostIsNoPass) {
  Open();
  LoadSnFolder(2);
  recorder.rowProblem = "disk full";
  WriteAutomatically(sim::SimulatedModule());
  EXPECT_FALSE(okShown);
  EXPECT_TRUE(window.IsVisible(ids::kFailMark));
  EXPECT_EQ(window.GetText(ids::kStatusLine), "生产记录未能保存, 未记为通过: disk full");
  EXPECT_EQ(dialog->lastFailure, FailureCause::NotRecorded);
  // Index 0 is still SN1, so the next module would get the same serial number.
  EXPECT_EQ(window.ComboSelectedIndex(ids::kSnList), 0);
}

// A row names the code file only when the written image is that file's
// bytes: an image edited since it was loaded, or read from a module, is not.
TEST_F(ProductionRecordTest, ARowNamesTheCodeFileOnlyWhenTheImageIsItsBytes) {
  const struct {
    const char* what;
    bool edited;
    bool writeA0;
  } cases[] = {
      {"automatic, as loaded", false, false},
      {"automatic, edited", true, false},
      {"写A0, as loaded", false, true},
      {"写A0, edited", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.rows.clear();
    // The window still points to the dialog of the previous case, which Open is about to destroy.
    window.SetEventSink(nullptr);
    Open();
    deps.board.InsertModule(sim::SimulatedModule());
    window.Click(ids::kReadA0);  // connects the board
    LoadSnFolder(1);
    // Only the part number changes. The row therefore still names SN1, while the image no longer
    // equals SN1.bin.
    if (c.edited) window.Type(ids::kVendorPn, "PN-EDITED");
    if (c.writeA0) {
      window.Click(ids::kWriteA0);
    } else {
      WriteAutomatically(sim::SimulatedModule());
    }
    ASSERT_EQ(recorder.rows.size(), 1u);
    EXPECT_TRUE(recorder.rows[0].passed) << window.GetText(ids::kStatusLine);
    EXPECT_EQ(recorder.rows[0].module.serialNumber, "SN1");
    EXPECT_EQ(recorder.rows[0].module.codeFile, c.edited ? "" : snFolder.File("SN1.bin"));
  }
}

}  // namespace
}  // namespace tavrel::testing
