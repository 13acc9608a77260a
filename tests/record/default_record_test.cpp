#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "app/ControlIds.h"
#include "platform/record/OpenRecorder.h"
#include "support/CodeFiles.h"
#include "support/DialogFixture.h"

namespace tavrel::testing {
namespace {

// The window's program as it starts on a bench where nothing is configured:
// the record is the user's own file, opened as at start-up.
struct BenchDay {
  explicit BenchDay(DialogDeps& deps) : record(OpenRecorder(deps.config)) {
    record.recorder->ReleaseOwnStaleClaims();
    DialogServices services = deps.ServicesFor(window);
    services.recorder = record.recorder.get();
    dialog.emplace(services);
    window.SetEventSink(&*dialog);
    dialog->OnInitDialog();
    dialog->settings.saveTime = "0";
  }
  ~BenchDay() { window.SetEventSink(nullptr); }

  void LoadFolder(const TempFolder& folder) {
    window.openAnswers.push_back(FileChoice{folder.File("SN1.bin"), 0});
    window.Click(ids::kLoadA0File);
  }

  OpenedRecord record;
  FakeWindow window;
  std::optional<CTavrelDlg> dialog;
};

TEST(DefaultRecordTest, AFolderLoadedAgainOnTheSameBenchWritesNoSerialNumberASecondTime) {
  TempFolder data;
  ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  TempFolder folder;
  for (const char* serial : {"SN1", "SN2"}) {
    folder.Write(std::string(serial) + ".bin",
                 MakeCodeFile(256, CodeFileIdentity{.serialNumber = serial}));
  }
  DialogDeps deps;
  {
    BenchDay first(deps);
    ASSERT_EQ(first.record.where, data.File("tavrel/record.db"));
    first.LoadFolder(folder);
    deps.board.InsertModule(sim::SimulatedModule());
    first.window.Click(ids::kAutoWrite);
    first.window.FireTimer(ids::kAutoWriteTimer);
    ASSERT_TRUE(first.window.IsVisible(ids::kOkMark)) << first.window.GetText(ids::kStatusLine);
  }
  // The next day: the program started again, the folder loaded again.
  BenchDay next(deps);
  next.LoadFolder(folder);
  deps.board.InsertModule(sim::SimulatedModule());
  next.window.Click(ids::kAutoWrite);
  next.window.FireTimer(ids::kAutoWriteTimer);
  EXPECT_EQ(deps.board.module().Peek(0xA0, 70), '2');  // SN2, not SN1 again
  deps.board.PullModule();
  next.window.FireTimer(ids::kAutoWriteTimer);
  deps.board.InsertModule(sim::SimulatedModule());
  next.window.FireTimer(ids::kAutoWriteTimer);
  EXPECT_EQ(next.dialog->lastFailure, FailureCause::FolderUsedUp);
  EXPECT_EQ(deps.board.module().Peek(0xA0, 68), sim::SimulatedModule().Peek(0xA0, 68));
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace tavrel::testing
