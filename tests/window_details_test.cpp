// Small things the operator sees: what the status line says, what the
// identity boxes show, when the marks go and what the lists say at their end.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/AppConfig.h"
#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "platform/sim/SimulatedBoard.h"
#include "support/CodeFiles.h"
#include "support/DialogFixture.h"
#include "support/FakeWindow.h"

namespace tavrel::testing {
namespace {

// Virtual time that notes what the status line says during each pause, so
// that a text shown "for 200 ms" can be seen to be shown for them.
class WatchingClock final : public Clock {
 public:
  // Keeps a reference, so the window must outlive this clock.
  explicit WatchingClock(const FakeWindow& window) : window_(window) {}
  void SleepMs(int milliseconds) override {
    // The text is read at the start of the pause, so it is what the operator sees while the pause
    // lasts.
    pauses.emplace_back(milliseconds, window_.GetText(ids::kStatusLine));
    if (milliseconds > 0) now_ += milliseconds;
  }
  std::int64_t NowMs() override { return now_; }

  std::vector<std::pair<int, std::string>> pauses;

 private:
  const FakeWindow& window_;
  std::int64_t now_ = 0;
};

// A fresh main window for each case, opened as at start-up.
struct Bench {
  // The sink is connected first so that events raised while the dialog sets itself up can already
  // reach it. SaveTime is set last so that the 0 stands whatever the set-up leaves in the
  // settings.
  Bench() {
    window.SetEventSink(&dialog);
    dialog.OnInitDialog();
    dialog.settings.saveTime = "0";
  }
  // Members go in reverse order, the dialog before the window, so without this the window would be
  // left with a pointer to a dead dialog.
  ~Bench() { window.SetEventSink(nullptr); }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // An SFP module whose A0h is a code file of this identity.
  void InsertSfp(const CodeFileIdentity& identity = {}) {
    const std::vector<std::uint8_t> a0 = MakeCodeFile(256, identity);
    board.InsertModule(sim::SimulatedModule::FromSfpImage(a0, std::vector<std::uint8_t>(256)));
  }
  // The answer has to be queued before the click: with none left, FakeWindow takes the dialog for
  // cancelled.
  void LoadOneFileSnFolder() {
    folder.Write("SN1.bin", MakeCodeFile(256));
    window.openAnswers.push_back(FileChoice{folder.File("SN1.bin"), 0});
    window.Click(ids::kLoadA0File);
  }
  // kWriteOther enables the high-part controls, so it comes before kHighAuto, which switches to
  // folder mode; there the file must have 128 bytes.
  void ImportOneHighPart() {
    highFolder.Write("H1.bin", std::vector<std::uint8_t>(128, 0x5A));
    window.Click(ids::kWriteOther);
    window.Click(ids::kHighAuto);
    window.openAnswers.push_back(FileChoice{highFolder.File("H1.bin"), 0});
    window.Click(ids::kImportFile);
  }
  // FakeWindow's timers do not tick by themselves: the write runs inside FireTimer, which does
  // nothing if the click did not start the timer.
  void WriteOneModule() {
    window.Click(ids::kAutoWrite);
    window.FireTimer(ids::kAutoWriteTimer);
  }

  // Members are built in this order and later ones use earlier ones: the clock takes the window,
  // the board the clock, the dialog all five before it. Reordering them would hand out objects not
  // yet built.
  FakeWindow window;
  WatchingClock clock{window};
  sim::SimulatedBoard board{clock};
  FakeInstanceLock lock;
  AppConfig config;
  CTavrelDlg dialog{DialogServices{window, board, clock, lock, config}};
  TempFolder folder;
  TempFolder highFolder;
};

// Compared as the start of the status line only, so text after it does not matter, while kComplete
// has to match in full.
constexpr const char* kWritten = "写 码 成 功!";
constexpr const char* kComplete = "SN Write complete!";

struct DetailCase {
  const char* name;
  std::function<void(Bench&)> run;
  const char* statusStart;  // how the status line begins afterwards ("" alone: empty)
  const char* vendorName;   // box 1002 afterwards
  bool okMark;
  bool failMark;
  // The text the status line showed during a 200 ms pause, if one came.
  std::optional<std::string> shownFor200Ms;
};

TEST(WindowDetailsTest, StatusBoxesMarksAndListEnds) {
  const DetailCase cases[] = {
      {"读A0 with a type of no family empties boxes and grid and says why",
       [](Bench& b) {
         b.InsertSfp({.vendorName = "ACME"});
         b.window.Click(ids::kReadA0);
         // ASSERT_EQ leaves only this lambda; the checks after the run still go on.
         ASSERT_EQ(b.window.GetText(ids::kStatusLine), "A0读出成功");
         // Type names are matched by case, so "xfp" belongs to no family. The first read has
         // filled the boxes, so that their emptying can be seen.
         b.window.Type(ids::kModuleType, "xfp");
         b.window.Click(ids::kReadA0);
         // "00" is a cell written as zero; a cell never filled would give an empty text.
         EXPECT_EQ(b.window.ListCellText(ids::kHexGrid, 0, 1), "00");
       },
       "模块类型 \"xfp\" 不能读", "", false, false, std::nullopt},
      {"trailing vertical tab and form feed are white space too",
       [](Bench& b) {
         b.InsertSfp({.vendorName = "ACME\v\f"});
         b.window.Click(ids::kReadA0);
       },
       "A0读出成功", "ACME", false, false, std::nullopt},
      {"读A0 and 读A2 leave the OK mark of the module they read",
       [](Bench& b) {
         b.InsertSfp({.vendorName = "ACME"});
         b.dialog.ShowMarks(CTavrelDlg::MarkState::Passed);
         b.window.Click(ids::kReadA0);
         b.window.Click(ids::kReadA2);
       },
       "A2读出成功!", "ACME", true, false, std::nullopt},
      {"读A0 leaves the fail mark",
       [](Bench& b) {
         b.InsertSfp({.vendorName = "ACME"});
         b.dialog.ShowMarks(CTavrelDlg::MarkState::Failed);
         b.window.Click(ids::kReadA0);
       },
       "A0读出成功", "ACME", false, true, std::nullopt},
      {"a pulled module takes the marks away",
       [](Bench& b) {
         b.dialog.ShowMarks(CTavrelDlg::MarkState::Passed);
         b.window.Click(ids::kAutoWrite);
         b.window.FireTimer(ids::kAutoWriteTimer);
       },
       "Not connected module", "", false, false, std::nullopt},
      {"the SN list's end says exactly SN Write complete! for 200 ms",
       [](Bench& b) {
         b.board.InsertModule(sim::SimulatedModule(sim::ModuleFamily::Sfp));
         b.LoadOneFileSnFolder();
         b.WriteOneModule();
       },
       kWritten, "TAVREL", true, false, kComplete},
      {"the high-part list's start over says so for 200 ms as well",
       [](Bench& b) {
         b.board.InsertModule(sim::SimulatedModule(sim::ModuleFamily::Sfp));
         // With the A0 part off only the high part is written, and a list of one entry is at its
         // end after one module.
         b.window.SetCheck(ids::kA0Check, false);
         b.ImportOneHighPart();
         b.WriteOneModule();
         EXPECT_EQ(b.window.ComboSelectedIndex(ids::kHighPartList), 0);
       },
       kWritten, "", true, false, kComplete},
  };
  for (const DetailCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    c.run(bench);
    const std::string status = bench.window.GetText(ids::kStatusLine);
    // Any text starts with an empty one, so an empty status line needs an exact comparison.
    if (std::string(c.statusStart).empty()) {
      EXPECT_EQ(status, "");
    } else {
      EXPECT_TRUE(status.starts_with(c.statusStart)) << status;
    }
    EXPECT_EQ(bench.window.GetText(ids::kVendorName), c.vendorName);
    EXPECT_EQ(bench.window.IsVisible(ids::kOkMark), c.okMark);
    EXPECT_EQ(bench.window.IsVisible(ids::kFailMark), c.failMark);
    std::optional<std::string> shownFor200Ms;
    for (const auto& [milliseconds, shown] : bench.clock.pauses) {
      // The last 200 ms pause counts; a case that expects none fails if one came.
      if (milliseconds == 200) shownFor200Ms = shown;
    }
    EXPECT_EQ(shownFor200Ms, c.shownFor200Ms);
  }
}

}  // namespace
}  // namespace tavrel::testing
