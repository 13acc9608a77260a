#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ControlIds.h"
#include "operations/ProductionRecord.h"
#include "operations/SerialClaims.h"
#include "platform/sim/DemoBench.h"
#include "support/CodeFiles.h"
#include "support/DialogFixture.h"

namespace tavrel::testing {
namespace {

constexpr const char* kHere = "bench-1";

// A record shared with other benches, in memory: what they hold and have
// written is set by the test, and it can be taken away and brought back.
// Its rows end claims and are fenced by them as the record's are.
class SharedRecord final : public ProductionRecorder {
 public:
  // The tests name serial numbers by their text; the dialog keys them by
  // their bytes, which the fake learns as they come by.
  std::optional<int> TimesWritten(const std::string& serialKey) override {
    if (away) return std::nullopt;
    return written.count(textOfKey[serialKey]) != 0 ? 1 : 0;
  }
  RowResult Add(const WrittenModule& module, bool passed, const std::string& failure) override {
    if (seeAtRow) seeAtRow();
    if (away) {
      // The claim stays: nobody else takes the serial number meanwhile.
      if (spoolBroken) return {RowOutcome::Lost, ""};
      spooled.push_back({module, passed, failure});
      return {RowOutcome::Spooled, ""};
    }
    const std::string claimed =
        module.claimKey.empty() ? module.serialNumber : textOfKey[module.claimKey];
    const auto holder = held.find(claimed);
    const bool ours = holder != held.end() && holder->second == kHere;
    if (passed && !module.claimKey.empty() && !ours) {
      const std::string taker = holder == held.end() ? "" : holder->second;
      rows.push_back({module, false, ClaimLostText(taker)});
      return {RowOutcome::ClaimLost, taker};
    }
    rows.push_back({module, passed, failure});
    if (passed && !module.serialNumber.empty()) written.emplace(module.serialNumber, kHere);
    if (ours) held.erase(holder);
    return {RowOutcome::Stored, ""};
  }
  ClaimResult Claim(const SerialId& serial) override {
    const std::string& serialNumber = serial.text;
    textOfKey[serial.key] = serialNumber;
    claims.push_back(serialNumber);
    if (away) return {ClaimOutcome::Unavailable, ""};
    if (takenAfterLook.first == serialNumber) held[serialNumber] = takenAfterLook.second;
    if (const auto it = written.find(serialNumber); it != written.end()) {
      return {ClaimOutcome::AlreadyWritten, it->second};
    }
    if (const auto it = held.find(serialNumber); it != held.end() && it->second != kHere) {
      return {ClaimOutcome::HeldByAnotherBench, it->second};
    }
    held[serialNumber] = kHere;
    return {ClaimOutcome::Claimed, ""};
  }
  ClaimResult BeginWriting(const std::string& serialKey) override {
    if (beforeBegin) std::exchange(beforeBegin, nullptr)();
    begun.push_back(textOfKey[serialKey]);
    if (away) return {ClaimOutcome::Unavailable, ""};
    const auto it = held.find(textOfKey[serialKey]);
    if (it == held.end() || it->second != kHere) {
      return {ClaimOutcome::HeldByAnotherBench, it == held.end() ? "" : it->second};
    }
    if (afterBegin) std::exchange(afterBegin, nullptr)();
    return {ClaimOutcome::Claimed, ""};
  }
  bool KeepClaims() override {
    keptAt.push_back(clock != nullptr ? clock->NowMs() : 0);
    return !away;
  }
  std::optional<std::map<std::string, ClaimResult>> WrittenOrHeld(
      const std::vector<SerialId>& serials) override {
    std::vector<std::string> serialNumbers;
    for (const SerialId& serial : serials) {
      textOfKey[serial.key] = serial.text;
      serialNumbers.push_back(serial.text);
    }
    asked.push_back(serialNumbers);
    if (away) return std::nullopt;
    std::map<std::string, ClaimResult> taken;
    for (const SerialId& serial : serials) {
      if (const auto it = written.find(serial.text); it != written.end()) {
        taken[serial.key] = {ClaimOutcome::AlreadyWritten, it->second};
      } else if (const auto it = held.find(serial.text); it != held.end() && it->second != kHere) {
        taken[serial.key] = {ClaimOutcome::HeldByAnotherBench, it->second};
      }
    }
    return taken;
  }
  bool Release(const std::string& serialKey) override {
    if (away) return false;
    const std::string serialNumber = textOfKey[serialKey];
    if (held.count(serialNumber) != 0 && held[serialNumber] == kHere) held.erase(serialNumber);
    return true;
  }
  std::optional<std::vector<ClaimEntry>> Claims() override {
    return away ? std::nullopt : std::optional(std::vector<ClaimEntry>());
  }
  std::optional<ReleaseResult> ReleaseOnOperatorsWord(const std::string&,
                                                      const std::string&) override {
    return ReleaseResult{};
  }
  std::optional<int> ReleaseOwnStaleClaims() override { return 0; }
  std::optional<std::vector<RecordRow>> Rows() override { return std::nullopt; }
  std::string Problem() const override { return away ? "server closed the connection" : ""; }

  struct Row {
    WrittenModule module;
    bool passed;
    std::string failure;
  };
  std::map<std::string, std::string> written;  // serial number -> bench
  std::map<std::string, std::string> held;     // serial number -> bench
  std::vector<std::string> claims;
  std::vector<std::string> begun;  // the serial numbers whose writing began
  std::map<std::string, std::string> textOfKey;
  std::vector<std::vector<std::string>> asked;  // what each look ahead asked about
  // Held by that bench from the first claim on, after the look ahead.
  std::pair<std::string, std::string> takenAfterLook;
  // What other benches and the network do once as the writing begins
  // (before the record answers, after it), and a look at the window as each
  // row comes.
  std::function<void()> beforeBegin;
  std::function<void()> afterBegin;
  std::function<void()> seeAtRow;
  std::vector<Row> rows;
  std::vector<Row> spooled;
  std::vector<std::int64_t> keptAt;  // when each heartbeat came, on `clock`
  Clock* clock = nullptr;
  bool away = false;
  bool spoolBroken = false;
};

// A window that notes each entry the program selects in the SN list: the
// automatic mode loads every entry it selects.
class SelectionNotingWindow final : public FakeWindow {
 public:
  void ComboSelect(int id, int index) override {
    if (id == ids::kSnList) snSelections.push_back(index);
    FakeWindow::ComboSelect(id, index);
  }
  std::vector<int> snSelections;
};

// The automatic mode of a bench that claims its serial numbers in a record
// it shares with other benches.
class ClaimModeTest : public ::testing::Test {
 protected:
  ~ClaimModeTest() override { window.SetEventSink(nullptr); }

  void Open() {
    DialogServices services = deps.ServicesFor(window);
    services.recorder = &record;
    services.recordNotice = recordNotice;
    record.clock = &deps.clock;
    dialog.emplace(services);
    window.SetEventSink(&*dialog);
    dialog->OnInitDialog();
    dialog->settings.saveTime = "0";
  }

  // A folder of code files SN1..SNn, loaded as the SN folder.
  // A new start for one case of a table: an empty record, the window opened
  // again, SN1 and SN2 loaded.
  void OpenAfreshWithTwoFiles() {
    record = SharedRecord();
    window.SetEventSink(nullptr);
    Open();
    LoadSnFolder(2);
  }

  void LoadSnFolder(int files, int bytes = 256) {
    for (int i = 1; i <= files; ++i) {
      const std::string serial = "SN" + std::to_string(i);
      snFolder.Write(serial + ".bin",
                     MakeCodeFile(bytes, CodeFileIdentity{.serialNumber = serial}));
    }
    window.openAnswers.push_back(FileChoice{snFolder.File("SN1.bin"), 0});
    window.Click(ids::kLoadA0File);
  }

  void StartWithModule(sim::SimulatedModule module) {
    deps.board.InsertModule(std::move(module));
    window.Click(ids::kAutoWrite);
  }

  // The serial number the plugged module holds (its identity field).
  std::string ModuleSerial() const {
    std::string serial;
    for (int i = 68; i < 84; ++i) {
      const char c =
          static_cast<char>(deps.board.module().Peek(0xA0, static_cast<std::uint8_t>(i)));
      if (c == ' ' || c == '\0' || static_cast<unsigned char>(c) == 0xFF) break;
      serial += c;
    }
    return serial;
  }

  std::string Status() const { return window.GetText(ids::kStatusLine); }
  std::string SelectedSn() const {
    const int selected = window.ComboSelectedIndex(ids::kSnList);
    return selected < 0 ? "" : window.ComboEntryText(ids::kSnList, selected);
  }

  DialogDeps deps;
  SelectionNotingWindow window;
  SharedRecord record;
  std::string recordNotice;
  std::optional<CTavrelDlg> dialog;
  TempFolder snFolder;
};

TEST_F(ClaimModeTest, SerialNumbersWrittenOrHeldElsewhereArePassedOverWithTheirBench) {
  Open();
  LoadSnFolder(4);
  record.written["SN1"] = "bench-2";
  record.held["SN2"] = "bench-3";
  StartWithModule(sim::SimulatedModule());
  window.FireTimer(ids::kAutoWriteTimer);

  // Still readable once the job has ended.
  EXPECT_EQ(Status().find("写 码 成 功!"), 0u) << Status();
  EXPECT_NE(Status().find("  跳过 SN1: 已写入 (bench-2); SN2: bench-3 正在写"), std::string::npos)
      << Status();
  EXPECT_TRUE(window.IsVisible(ids::kOkMark)) << Status();
  EXPECT_EQ(ModuleSerial(), "SN3");
  EXPECT_EQ(record.claims, std::vector<std::string>{"SN3"});
  ASSERT_EQ(record.rows.size(), 1u);
  EXPECT_EQ(record.rows[0].module.serialNumber, "SN3");
  EXPECT_EQ(record.rows[0].module.codeFile, snFolder.File("SN3.bin"));
  EXPECT_EQ(record.held.count("SN3"), 0u);  // the pass row ended the claim
  EXPECT_EQ(SelectedSn(), "SN4");
}

TEST_F(ClaimModeTest, AFolderWhoseOtherSerialNumbersAreAllTakenLeavesTheModuleAsItIs) {
  Open();
  LoadSnFolder(3);
  record.written["SN2"] = "bench-2";
  record.held["SN3"] = "bench-3";
  StartWithModule(sim::SimulatedModule());
  window.FireTimer(ids::kAutoWriteTimer);  // SN1
  ASSERT_EQ(ModuleSerial(), "SN1");

  deps.board.PullModule();
  window.FireTimer(ids::kAutoWriteTimer);
  deps.board.InsertModule(sim::SimulatedModule());
  window.FireTimer(ids::kAutoWriteTimer);
  EXPECT_EQ(ModuleSerial(), "");
  EXPECT_EQ(dialog->lastFailure, FailureCause::FolderUsedUp);
  EXPECT_EQ(Status(), "SN Write complete!  跳过 SN2: 已写入 (bench-2); SN3: bench-3 正在写");
  EXPECT_TRUE(window.IsVisible(ids::kFailMark));
  EXPECT_FALSE(window.IsVisible(ids::kOkMark));
  EXPECT_EQ(record.rows.size(), 1u);
}

TEST_F(ClaimModeTest, NothingIsWrittenWhileTheRecordIsAwayAndTheBenchGoesOnOnceItAnswers) {
  Open();
  LoadSnFolder(2);
  record.away = true;
  StartWithModule(sim::SimulatedModule());
  window.FireTimer(ids::kAutoWriteTimer);
  window.FireTimer(ids::kAutoWriteTimer);  // and again, the same module
  EXPECT_EQ(ModuleSerial(), "");
  EXPECT_EQ(Status(), RecordAwayText("server closed the connection"));
  EXPECT_EQ(dialog->lastFailure, FailureCause::RecordUnavailable);
  EXPECT_FALSE(window.IsVisible(ids::kOkMark));
  EXPECT_TRUE(window.TimerRunning(ids::kAutoWriteTimer));
  EXPECT_EQ(SelectedSn(), "SN1");

  record.away = false;
  window.FireTimer(ids::kAutoWriteTimer);
  EXPECT_TRUE(window.IsVisible(ids::kOkMark)) << Status();
  EXPECT_EQ(ModuleSerial(), "SN1");
  EXPECT_EQ(SelectedSn(), "SN2");
}

TEST_F(ClaimModeTest, ABenchAllowedToGoOnWithoutTheRecordSaysSoOnEachWrite) {
  deps.config.writeWithoutRecord = true;
  Open();
  LoadSnFolder(2);
  record.away = true;
  StartWithModule(sim::SimulatedModule());
  window.FireTimer(ids::kAutoWriteTimer);
  EXPECT_TRUE(window.IsVisible(ids::kOkMark)) << Status();
  EXPECT_EQ(ModuleSerial(), "SN1");
  EXPECT_NE(Status().find(UnclaimedWriteText()), std::string::npos) << Status();
}

TEST_F(ClaimModeTest, AFailedWriteGivesItsSerialNumberBack) {
  Open();
  LoadSnFolder(2);
  // Locked with another password than the settings send.
  StartWithModule(sim::MakeDemoBenchModule("SFP", {1, 2, 3, 4}));
  window.FireTimer(ids::kAutoWriteTimer);
  ASSERT_TRUE(window.IsVisible(ids::kFailMark));
  EXPECT_EQ(record.claims, std::vector<std::string>{"SN1"});
  EXPECT_TRUE(record.held.empty());
  ASSERT_EQ(record.rows.size(), 1u);
  EXPECT_FALSE(record.rows[0].passed);
  EXPECT_EQ(SelectedSn(), "SN1");
}

TEST_F(ClaimModeTest, AFolderOfOneFileIsRecordedButNeverClaimed) {
  Open();
  LoadSnFolder(1);
  record.held["SN1"] = "bench-2";  // a common code: nobody's to hold
  for (int module = 0; module < 2; ++module) {
    StartWithModule(sim::SimulatedModule());
    window.FireTimer(ids::kAutoWriteTimer);
    EXPECT_EQ(ModuleSerial(), "SN1");
    window.Click(ids::kAutoWrite);
  }
  EXPECT_TRUE(record.claims.empty());
  EXPECT_EQ(record.rows.size(), 2u);
}

TEST_F(ClaimModeTest, TheFixed384ModePassesOverTakenSerialNumbersAsWell) {
  Open();
  LoadSnFolder(3, 384);
  record.written["SN1"] = "bench-2";
  deps.board.InsertModule(sim::SimulatedModule());
  dialog->OnCommand(ids::kFixed384);
  window.FireTimer(ids::kFixed384Timer);
  EXPECT_NE(Status().find("跳过 SN1: 已写入 (bench-2)"), std::string::npos) << Status();
  EXPECT_TRUE(window.IsVisible(ids::kOkMark)) << Status();
  EXPECT_EQ(ModuleSerial(), "SN2");
}

// A folder written but for its last files, as a bench finds it late in a
// lot: the record is asked once about all of them, and only the file that is
// written is ever loaded into the window, however many are passed over.
TEST_F(ClaimModeTest, AFolderWrittenButForItsLastFilesIsPassedOverInOneLookLoadingOneFile) {
  Open();
  LoadSnFolder(12);  // listed SN1, SN10, SN11, SN12, SN2, ..., SN9
  for (const char* serial : {"SN1", "SN10", "SN11", "SN12", "SN2", "SN3", "SN4", "SN5", "SN6"}) {
    record.written[serial] = "bench-2";
  }
  record.held["SN7"] = "bench-3";
  StartWithModule(sim::SimulatedModule());
  window.snSelections.clear();
  window.FireTimer(ids::kAutoWriteTimer);

  EXPECT_TRUE(window.IsVisible(ids::kOkMark)) << Status();
  EXPECT_EQ(ModuleSerial(), "SN8");
  ASSERT_EQ(record.asked.size(), 1u);
  EXPECT_EQ(record.asked[0].size(), 12u);
  EXPECT_EQ(record.claims, std::vector<std::string>{"SN8"});
  // SN8 to write, then SN9 for the next module: nothing in between.
  EXPECT_EQ(window.snSelections, (std::vector<int>{10, 11}));
  EXPECT_EQ(dialog->skippedSerials.size(), 10u);
  EXPECT_NE(Status().find("  跳过 10 个 (9 已写入, 1 其他工位正在写): SN1, SN10, SN11 …"),
            std::string::npos)
      << Status();
}

// Another bench may take a serial number between the look at the record and
// the claim: the claim passes it over too, and the look is taken again from
// there.
TEST_F(ClaimModeTest, ASerialNumberTakenAfterTheLookIsPassedOverAtItsClaim) {
  Open();
  LoadSnFolder(4);
  record.written["SN1"] = "bench-2";
  record.takenAfterLook = {"SN2", "bench-3"};
  StartWithModule(sim::SimulatedModule());
  window.FireTimer(ids::kAutoWriteTimer);

  EXPECT_TRUE(window.IsVisible(ids::kOkMark)) << Status();
  EXPECT_EQ(ModuleSerial(), "SN3");
  EXPECT_EQ(record.claims, (std::vector<std::string>{"SN2", "SN3"}));
  EXPECT_EQ(record.asked.size(), 2u);
  EXPECT_NE(Status().find("跳过 SN1: 已写入 (bench-2); SN2: bench-3 正在写"), std::string::npos)
      << Status();
}

TEST_F(ClaimModeTest, TheFixed384ModeWritesNoBufferThatIsNotTheSelectedEntrysFile) {
  Open();
  LoadSnFolder(3, 384);
  window.Type(ids::kSnList, "SN9");
  deps.board.InsertModule(sim::SimulatedModule());
  dialog->OnCommand(ids::kFixed384);
  window.FireTimer(ids::kFixed384Timer);
  EXPECT_EQ(ModuleSerial(), "");
  EXPECT_EQ(Status(), "SN不一致: 缓冲区 SN9, SN列表 SN1, 未写码");
  EXPECT_TRUE(window.IsVisible(ids::kFailMark));
  EXPECT_TRUE(record.claims.empty());
  EXPECT_TRUE(window.TimerRunning(ids::kFixed384Timer));
}

// What becomes of a claimed pass's row decides the module's mark: only a
// row the record keeps (stored, or spooled until it answers) moves the list
// on and shows the success, and both come after the row.
TEST_F(ClaimModeTest, OnlyAPassWhoseRowIsKeptMovesTheListOnAndShowsTheOkMark) {
  const struct {
    const char* what;
    std::function<void(SharedRecord&)> change;
    bool atRow;  // the change comes at the row, else right after the writing began
    bool ok;
    std::string status;  // what the status line starts with
    FailureCause failure;
  } cases[] = {
      {"stored", [](SharedRecord&) {}, false, true, "写 码 成 功!", FailureCause::None},
      {"spooled", [](SharedRecord& r) { r.away = true; }, false, true, "写 码 成 功!",
       FailureCause::None},
      {"claim taken before the row", [](SharedRecord& r) { r.held["SN1"] = "bench-3"; }, true,
       false, ClaimLostText("bench-3"), FailureCause::ClaimLost},
      {"row lost",
       [](SharedRecord& r) {
         r.away = true;
         r.spoolBroken = true;
       },
       false, false, "生产记录未能保存, 未记为通过: server closed the connection",
       FailureCause::NotRecorded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenAfreshWithTwoFiles();
    if (!c.atRow) record.afterBegin = [&] { c.change(record); };
    std::string statusAtRow;
    std::string selectedAtRow;
    record.seeAtRow = [&] {
      statusAtRow = Status();
      selectedAtRow = SelectedSn();
      if (c.atRow) c.change(record);
    };
    StartWithModule(sim::SimulatedModule());
    window.FireTimer(ids::kAutoWriteTimer);

    EXPECT_EQ(ModuleSerial(), "SN1");  // written either way
    EXPECT_EQ(selectedAtRow, "SN1");
    EXPECT_EQ(statusAtRow.find("写 码 成 功!"), std::string::npos) << statusAtRow;
    EXPECT_EQ(window.IsVisible(ids::kOkMark), c.ok) << Status();
    EXPECT_EQ(window.IsVisible(ids::kFailMark), !c.ok);
    EXPECT_TRUE(Status().starts_with(c.status)) << Status();
    EXPECT_EQ(SelectedSn(), c.ok ? "SN2" : "SN1");
    EXPECT_EQ(dialog->lastFailure, c.failure);
    window.Click(ids::kAutoWrite);
  }
  // The spooled row says so beside the success.
  OpenAfreshWithTwoFiles();
  record.afterBegin = [&] { record.away = true; };
  StartWithModule(sim::SimulatedModule());
  window.FireTimer(ids::kAutoWriteTimer);
  EXPECT_NE(Status().find("记录已暂存"), std::string::npos) << Status();
  EXPECT_EQ(record.spooled.size(), 1u);
  EXPECT_EQ(record.held.count("SN1"), 1u);  // until the row is stored
}

// Between the claim and the first byte of the image another bench may have
// taken the serial number over, or the operator freed it: the writing's
// begin asks the record, and nothing of the image is written without its yes.
TEST_F(ClaimModeTest, NoImageIsWrittenUnlessTheRecordConfirmsTheClaimAsWritingBegins) {
  const struct {
    const char* what;
    std::function<void(SharedRecord&)> beforeBegin;
    std::string status;
    bool armed;  // the same module is tried again at the next tick
  } cases[] = {
      {"taken over", [](SharedRecord& r) { r.held["SN1"] = "bench-2"; },
       "SN已被其他工位接管 (bench-2), 未写码", false},
      {"freed", [](SharedRecord& r) { r.held.erase("SN1"); }, "SN占用已被释放, 未写码", false},
      {"record away", [](SharedRecord& r) { r.away = true; },
       RecordAwayText("server closed the connection"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenAfreshWithTwoFiles();
    record.beforeBegin = [&] { c.beforeBegin(record); };
    StartWithModule(sim::SimulatedModule());
    window.FireTimer(ids::kAutoWriteTimer);

    EXPECT_EQ(ModuleSerial(), "");
    EXPECT_EQ(Status(), c.status);
    EXPECT_TRUE(window.IsVisible(ids::kFailMark));
    EXPECT_EQ(SelectedSn(), "SN1");
    EXPECT_EQ(dialog->armed, c.armed);
    for (const SharedRecord::Row& row : record.rows) EXPECT_FALSE(row.passed);
    window.Click(ids::kAutoWrite);
  }
  // Once the record answers, the module waiting in the socket is written.
  record.away = false;
  window.Click(ids::kAutoWrite);
  window.FireTimer(ids::kAutoWriteTimer);
  EXPECT_EQ(ModuleSerial(), "SN1");
  EXPECT_TRUE(window.IsVisible(ids::kOkMark)) << Status();
}

// A claim taken or freed between two steps of the image stops the job
// before its next byte: the module holds part of the image, and says so.
TEST_F(ClaimModeTest, AClaimLostBetweenStepsStopsTheJobBeforeItsNextByte) {
  const struct {
    const char* what;
    std::function<void(SharedRecord&)> change;
    std::string status;
  } cases[] = {
      {"taken", [](SharedRecord& r) { r.held["SN1"] = "bench-3"; },
       "SN已被其他工位接管 (bench-3), 未写完"},
      {"freed", [](SharedRecord& r) { r.held.erase("SN1"); }, "SN占用已被释放, 未写完"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenAfreshWithTwoFiles();
    record.afterBegin = [&] { c.change(record); };
    StartWithModule(sim::SimulatedModule());
    window.FireTimer(ids::kAutoWriteTimer);
    EXPECT_NE(ModuleSerial(), "SN1");  // stopped before the serial number's page
    EXPECT_EQ(Status(), c.status);
    EXPECT_TRUE(window.IsVisible(ids::kFailMark));
    EXPECT_EQ(SelectedSn(), "SN1");
    EXPECT_EQ(dialog->lastFailure, FailureCause::ClaimLost);
    // Confirmed at each step up to the one that found it gone.
    EXPECT_GE(record.begun.size(), 2u);
    window.Click(ids::kAutoWrite);
  }
}

// A job at long pauses takes minutes: its claim is confirmed (and so
// renewed) before each step of the image, and the heartbeat between the
// other steps comes no more often than every 30 s.
TEST_F(ClaimModeTest, ALongJobConfirmsItsClaimAtEachStepAndRenewsItAtMostEvery30Seconds) {
  Open();
  LoadSnFolder(2, 512);
  dialog->settings.saveTime = "2000";
  StartWithModule(sim::SimulatedModule());
  const std::int64_t claimedAt = deps.clock.NowMs();
  window.FireTimer(ids::kAutoWriteTimer);
  ASSERT_TRUE(window.IsVisible(ids::kOkMark)) << Status();
  const std::int64_t jobMs = deps.clock.NowMs() - claimedAt;
  ASSERT_GT(jobMs, 90'000);

  EXPECT_GE(record.begun.size(), 3u);
  std::int64_t last = claimedAt;
  for (const std::int64_t at : record.keptAt) {
    EXPECT_GE(at - last, 30'000);
    last = at;
  }
}

// The buffer is what is written. When it no longer holds the selected
// entry's file (读A0 of a written module, an edit of the SN box), writing it
// would put one serial number into the module while the claim and the row
// name another: nothing is written until the operator picks the entry again.
enum class Divert { ReadA0OfAWrittenModule, EditOfTheSnBox };

class DivertedBufferTest : public ClaimModeTest, public ::testing::WithParamInterface<Divert> {
 protected:
  void DivertBuffer() {
    if (GetParam() == Divert::EditOfTheSnBox) {
      window.Type(ids::kSnList, "TVD24050001");
      return;
    }
    const std::vector<std::uint8_t> written =
        MakeCodeFile(256, CodeFileIdentity{.serialNumber = "TVD24050001"});
    sim::SimulatedModule module;
    for (int i = 0; i < 256; ++i) {
      module.Poke(0xA0, static_cast<std::uint8_t>(i), written[static_cast<std::size_t>(i)]);
    }
    deps.board.InsertModule(std::move(module));
    window.Click(ids::kReadA0);
  }
};

TEST_P(DivertedBufferTest, ABufferThatIsNotTheSelectedEntrysFileIsNeverWritten) {
  Open();
  for (const char* serial : {"TVD25060103", "TVD25060104", "TVD25060105"}) {
    snFolder.Write(std::string(serial) + ".bin",
                   MakeCodeFile(256, CodeFileIdentity{.serialNumber = serial}));
  }
  window.openAnswers.push_back(FileChoice{snFolder.File("TVD25060103.bin"), 0});
  window.Click(ids::kLoadA0File);
  window.UserSelect(ids::kSnList, 1);
  DivertBuffer();
  ASSERT_EQ(ImageSerialNumber(dialog->codeImage.data()), "TVD24050001");
  StartWithModule(sim::SimulatedModule());
  window.FireTimer(ids::kAutoWriteTimer);

  EXPECT_EQ(ModuleSerial(), "");
  EXPECT_EQ(Status(), "SN不一致: 缓冲区 TVD24050001, SN列表 TVD25060104, 未写码");
  EXPECT_TRUE(window.IsVisible(ids::kFailMark));
  EXPECT_TRUE(record.claims.empty());
  EXPECT_TRUE(record.rows.empty());
  EXPECT_EQ(SelectedSn(), "TVD25060104");
  // Still armed: the same module is tried at every tick, and once the
  // operator picks the entry again its file is written.
  window.FireTimer(ids::kAutoWriteTimer);
  EXPECT_EQ(ModuleSerial(), "");
  window.Click(ids::kAutoWrite);
  window.UserSelect(ids::kSnList, 1);
  window.Click(ids::kAutoWrite);
  window.FireTimer(ids::kAutoWriteTimer);
  EXPECT_TRUE(window.IsVisible(ids::kOkMark)) << Status();
  EXPECT_EQ(ModuleSerial(), "TVD25060104");
  ASSERT_EQ(record.rows.size(), 1u);
  EXPECT_EQ(record.rows[0].module.serialNumber, "TVD25060104");
  EXPECT_EQ(record.rows[0].module.codeFile, snFolder.File("TVD25060104.bin"));
}

INSTANTIATE_TEST_SUITE_P(Ways, DivertedBufferTest,
                         ::testing::Values(Divert::ReadA0OfAWrittenModule, Divert::EditOfTheSnBox),
                         [](const auto& info) {
                           return info.param == Divert::EditOfTheSnBox ? "EditOfTheSnBox"
                                                                       : "ReadA0";
                         });

// At start the operator learns of this bench's writes that broke off, and
// how to free their serial numbers once the modules have been checked.
TEST(InDoubtClaimsTextTest, NamesThisBenchsBrokenOffWritesTheFirstAndACount) {
  const auto claim = [](const std::string& text, const std::string& bench, bool inDoubt) {
    return ClaimEntry{
        {SerialKeyOfText(text), text}, bench, "m b/ns 4242 1 t", 700, true, inDoubt, true};
  };
  ClaimEntry cloned = claim("CL0001", "bench-1", true);
  cloned.thisBoot = false;
  std::string unshown;
  for (int i = 0; i < 16; ++i) unshown += "\xEF\xBF\xBD";
  const std::string ff81 = std::string(30, 'f') + "81";
  const struct {
    std::vector<ClaimEntry> claims;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{claim("SN1", "bench-1", false), claim("SN2", "bench-2", true)}, ""},
      {{claim("SN1", "bench-1", true)},
       "SN待确认: SN1 (写码中断, bench-1 pid 4242); 确认后释放: tavrel-cli record --release SN1"},
      {{claim("SN1", "bench-2", true), claim("SN2", "bench-1", true),
        claim("SN3", "bench-1", true)},
       "SN待确认: SN2 等 2 个 (写码中断, bench-1 pid 4242); 确认后释放: tavrel-cli record "
       "--release SN2"},
      // A text an operator cannot type as one word is named by its key.
      {{claim("A B", "bench-1", true)},
       "SN待确认: key:41204220202020202020202020202020 (写码中断, bench-1 pid 4242); 确认后释放: "
       "tavrel-cli record --release key:41204220202020202020202020202020"},
      // So is one whose bytes show as no text: its text would name others.
      {{ClaimEntry{{ff81, unshown}, "bench-1", "m b/ns 4242 1 t", 700, true, true, true}},
       "SN待确认: key:" + ff81 +
           " (写码中断, bench-1 pid 4242); 确认后释放: tavrel-cli record "
           "--release key:" +
           ff81},
      // A claim of this bench's name from another boot: a cloned PC's, maybe.
      {{cloned},
       "SN待确认: CL0001 (写码中断, bench-1 pid 4242, 非本机本次开机的程序); 确认后释放: "
       "tavrel-cli record --release CL0001"},
  };
  for (const auto& [claims, text] : cases) EXPECT_EQ(InDoubtClaimsText(claims, kHere), text);
}

TEST_F(ClaimModeTest, TheRecordsWordAtStartIsTheFirstStatusLine) {
  recordNotice = "SN待确认: SN1 (写码中断); 确认后释放: tavrel-cli record --release SN1";
  Open();
  EXPECT_EQ(Status(), recordNotice);
}

TEST(SkippedSerialsTextTest, FewAreNamedWithTheirReasonsManyAreCountedAndTheFirstNamed) {
  const auto written = [](const std::string& serial) {
    return SkippedSerial{serial, {ClaimOutcome::AlreadyWritten, "bench-2"}};
  };
  const auto held = [](const std::string& serial) {
    return SkippedSerial{serial, {ClaimOutcome::HeldByAnotherBench, "bench-3"}};
  };
  const auto inDoubt = [](const std::string& serial) {
    return SkippedSerial{serial, {ClaimOutcome::InDoubt, "bench-4"}};
  };
  const struct {
    std::vector<SkippedSerial> skipped;
    std::string text;
  } cases[] = {
      {{written("A1")}, "跳过 A1: 已写入 (bench-2)"},
      {{held("A1")}, "跳过 A1: bench-3 正在写"},
      {{written("A1"), held("A2"), written("A3")},
       "跳过 A1: 已写入 (bench-2); A2: bench-3 正在写; A3: 已写入 (bench-2)"},
      {{written("A1"), written("A2"), written("A3"), written("A4")},
       "跳过 4 个 (4 已写入): A1, A2, A3 …"},
      {{held("A1"), held("A2"), held("A3"), held("A4"), held("A5")},
       "跳过 5 个 (5 其他工位正在写): A1, A2, A3 …"},
      {{held("A1"), written("A2"), held("A3"), written("A4")},
       "跳过 4 个 (2 已写入, 2 其他工位正在写): A1, A2, A3 …"},
      // A write that broke off elsewhere waits for that bench's operator.
      {{inDoubt("A1"), written("A2")}, "跳过 A1: 待确认 (bench-4); A2: 已写入 (bench-2)"},
      {{written("A1"), inDoubt("A2"), held("A3"), inDoubt("A4")},
       "跳过 4 个 (1 已写入, 1 其他工位正在写, 2 待确认): A1, A2, A3 …"},
  };
  for (const auto& [skipped, text] : cases) EXPECT_EQ(SkippedSerialsText(skipped), text);
}

}  // namespace
}  // namespace tavrel::testing
