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

constexpr const char* kHere = "bench-1";

// A record shared with other benches, in memory: what they hold and have
// written is set by the test, and it can be taken away and brought back.
class SharedRecord final : public ProductionRecorder {
 public:
  std::optional<int> TimesWritten(const std::string& serialNumber) override {
    if (away) return std::nullopt;
    return written.count(serialNumber) != 0 ? 1 : 0;
  }
  bool Add(const WrittenModule& module, bool passed, const std::string&) override {
    if (away) return false;
    rows.push_back({module, passed});
    if (passed && !module.serialNumber.empty()) {
      written.emplace(module.serialNumber, kHere);
      held.erase(module.serialNumber);
    }
    return true;
  }
  ClaimResult Claim(const std::string& serialNumber) override {
    claims.push_back(serialNumber);
    if (away) return {ClaimOutcome::Unavailable, ""};
    if (const auto it = written.find(serialNumber); it != written.end()) {
      return {ClaimOutcome::AlreadyWritten, it->second};
    }
    if (const auto it = held.find(serialNumber); it != held.end() && it->second != kHere) {
      return {ClaimOutcome::HeldByAnotherBench, it->second};
    }
    held[serialNumber] = kHere;
    return {ClaimOutcome::Claimed, ""};
  }
  bool Release(const std::string& serialNumber) override {
    if (away) return false;
    if (held.count(serialNumber) != 0 && held[serialNumber] == kHere) held.erase(serialNumber);
    return true;
  }
  std::optional<int> ReleaseOwnStaleClaims() override { return 0; }
  std::optional<std::vector<RecordRow>> Rows() override { return std::nullopt; }
  std::string Problem() const override { return away ? "server closed the connection" : ""; }

  struct Row {
    WrittenModule module;
    bool passed;
  };
  std::map<std::string, std::string> written;  // serial number -> bench
  std::map<std::string, std::string> held;     // serial number -> bench
  std::vector<std::string> claims;
  std::vector<Row> rows;
  bool away = false;
};

// The automatic mode of a bench that claims its serial numbers in a record
// it shares with other benches.
class ClaimModeTest : public ::testing::Test {
 protected:
  ~ClaimModeTest() override { window.SetEventSink(nullptr); }

  void Open() {
    DialogServices services = deps.ServicesFor(window);
    services.recorder = &record;
    dialog.emplace(services);
    window.SetEventSink(&*dialog);
    dialog->OnInitDialog();
    dialog->settings.saveTime = "0";
  }

  // A folder of code files SN1..SNn, loaded as the SN folder.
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

  bool StatusShown(const std::string& text) const {
    return std::any_of(window.repaints.begin(), window.repaints.end(), [&](const auto& repaint) {
      return repaint.first == ids::kStatusLine && repaint.second == text;
    });
  }
  std::string Status() const { return window.GetText(ids::kStatusLine); }
  std::string SelectedSn() const {
    const int selected = window.ComboSelectedIndex(ids::kSnList);
    return selected < 0 ? "" : window.ComboEntryText(ids::kSnList, selected);
  }

  DialogDeps deps;
  FakeWindow window;
  SharedRecord record;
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

  EXPECT_TRUE(StatusShown(SkippedSerialText("SN1", {ClaimOutcome::AlreadyWritten, "bench-2"})));
  EXPECT_TRUE(StatusShown(SkippedSerialText("SN2", {ClaimOutcome::HeldByAnotherBench, "bench-3"})));
  EXPECT_TRUE(window.IsVisible(ids::kOkMark)) << Status();
  EXPECT_EQ(ModuleSerial(), "SN3");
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
  EXPECT_EQ(Status(), "SN Write complete!");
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
  EXPECT_TRUE(StatusShown(SkippedSerialText("SN1", {ClaimOutcome::AlreadyWritten, "bench-2"})));
  EXPECT_TRUE(window.IsVisible(ids::kOkMark)) << Status();
  EXPECT_EQ(ModuleSerial(), "SN2");
}

}  // namespace
}  // namespace tavrel::testing
