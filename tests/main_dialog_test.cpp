/*
 * Exercises the main dialog through fake window, lock and launcher objects and a simulated board.
 * Clicks, typed text and timer ticks reach the dialog through the window's event sink, and the
 * tests read the outcome back from the fake window: control texts, visibility, repaints and
 * message boxes. Tests that build a dialog themselves must set the sink, then run OnInitDialog,
 * and clear the sink again before the dialog goes away. The last tests deny the board in two ways
 * and check which user actions may open a box, and how often.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "app/BoardAccess.h"
#include "app/CTavrelApp.h"
#include "app/ControlIds.h"
#include "link/ForwardingReportDevice.h"
#include "support/DialogFixture.h"

namespace tavrel::testing {
namespace {

using MainDialogTest = DialogFixture;

TEST_F(MainDialogTest, OpeningSequenceLeavesTheDocumentedStartState) {
  EXPECT_EQ(window.GetText(ids::kModuleType), "SFP");
  EXPECT_EQ(window.ComboSelectedIndex(ids::kModuleType), 0);
  EXPECT_TRUE(window.GetCheck(ids::kA0Check));
  EXPECT_TRUE(window.GetCheck(ids::kPwdCheck));
  EXPECT_FALSE(window.GetCheck(ids::kWriteOther));
  for (int disabled : {ids::kHighAuto, ids::kImportFile, ids::kWriteAddress}) {
    EXPECT_FALSE(window.IsEnabled(disabled)) << disabled;
  }
  EXPECT_EQ(window.GetText(ids::kWriteAddress), "A2High");
  EXPECT_EQ(window.GetText(ids::kStatusLine), "");
  EXPECT_FALSE(window.IsVisible(ids::kOkMark));
  EXPECT_FALSE(window.IsVisible(ids::kFailMark));
  EXPECT_EQ(window.GetText(ids::kSnDuplicateMark), "SN重复");
  EXPECT_EQ(lock.requestedName, "Nolo Tools is running!");
  EXPECT_EQ(window.aboutItems, std::vector<std::string>{"关于 Tavrel(&A)..."});
  EXPECT_EQ(window.FocusedControl(), ids::kHexGrid);
  EXPECT_FALSE(dialog.fixed384);
  EXPECT_TRUE(dialog.monitorStopped);
  EXPECT_FALSE(dialog.link.boardConnected);
}

TEST_F(MainDialogTest, CaptionsAreChineseExceptThoseTheWindowLeavesAlone) {
  // The last three rows hold captions without any Chinese, so a translation applied too widely
  // would show here too.
  const std::pair<int, const char*> expected[] = {
      {1038, "厂商名"},
      {1041, "序列号"},
      {1045, "距离"},
      {ids::kReadA0, "读A0"},
      {ids::kWriteA0, "写A0"},
      {ids::kReadA2, "读A2"},
      {ids::kAutoWrite, "开始自动写码"},
      {ids::kDdmGroup, "监控信息"},
      {ids::kWriteOther, "加载高位"},
      {ids::kImportFile, "导入高位文件"},
      {1048, "x 100兆"},
      {1047, "千米"},
      {ids::kLoadA0File, "加载码文件"},
      {ids::kSetParameter, "设置参数"},
      {ids::kSaveCode, "保存码文件"},
      {ids::kPwdCheck, "输入密码"},
      {1049, "温度"},
      {1053, "接收功率"},
      {ids::kRefresh, "刷新"},
      {ids::kWriteAddressLabel, "选择地址"},
      {ids::kHighAuto, "高位递增"},
      {ids::kMonitor, "实时监控"},
      {ids::kA0Check, "A0"},
      {ids::kClearA0High, "A0_00"},
      {ids::kClearA2High, "A2_00"},
  };
  for (const auto& [id, caption] : expected) EXPECT_EQ(window.GetText(id), caption) << id;
}

TEST_F(MainDialogTest, ToolsPanelLinkAndDuplicateMarkStayHidden) {
  for (int id : {ids::kMergeGroup, ids::kChooseA0Low, ids::kA0LowPathLabel, ids::kChooseA0High,
                 ids::kA0HighPathLabel, ids::kChooseA2High, ids::kA2HighPathLabel, ids::kMerge,
                 ids::kSplit, ids::kSnDuplicateMark, ids::kFixed384, ids::kLink, ids::kLinkLabel}) {
    EXPECT_FALSE(window.IsVisible(id)) << id;
  }
  // Keeps the loop honest: in a window where nothing is visible at all, the checks above would
  // pass as well.
  EXPECT_TRUE(window.IsVisible(ids::kReadA0));
}

TEST_F(MainDialogTest, HexGridHasHeadersAndRowLabelsAndNothingElse) {
  // One label column and 16 byte columns, so column n carries offset n - 1: column 16 is headed
  // 0F. Row r is labelled r * 16: row 10 gives A0.
  ASSERT_EQ(window.columns.size(), 17u);
  EXPECT_EQ(window.columns[0].second, "0x");
  EXPECT_EQ(window.columns[1].second, "00");
  EXPECT_EQ(window.columns[16].second, "0F");
  for (const auto& [width, header] : window.columns) EXPECT_EQ(width, 26) << header;
  EXPECT_EQ(window.ListCellText(ids::kHexGrid, 0, 0), "00");
  EXPECT_EQ(window.ListCellText(ids::kHexGrid, 10, 0), "A0");
  EXPECT_EQ(window.ListCellText(ids::kHexGrid, 15, 0), "F0");
  // Row 3, column 5 is the cell for byte 0x34; opening the dialog must leave it blank.
  EXPECT_EQ(window.ListCellText(ids::kHexGrid, 3, 5), "");
  EXPECT_TRUE(window.fullRowSelect);
  ASSERT_TRUE(window.fontScale.has_value());
  EXPECT_DOUBLE_EQ(window.fontScale->first, 0.95);
}

TEST_F(MainDialogTest, SettingsStartWithDefaultsAndConfiguredPassword) {
  EXPECT_EQ(dialog.settings.initTime, "300");
  EXPECT_EQ(dialog.settings.saveTime, "100");
  EXPECT_EQ(dialog.settings.writeByte, "8");
  EXPECT_EQ(dialog.settings.passwordBytes, config.defaultPassword);
  EXPECT_FALSE(dialog.settings.notWriteA0High);
}

TEST_F(MainDialogTest, ShowStatusPaintsEachTextAtOnce) {
  dialog.ShowStatus("Writing......");
  dialog.ShowStatus("OK");
  // Two texts set back to back must give two repaints. Were only the final text painted, a
  // progress text set during a command that does not return to the message loop would never be
  // seen.
  ASSERT_EQ(window.repaints.size(), 2u);
  EXPECT_EQ(window.repaints[0], std::make_pair(ids::kStatusLine, std::string("Writing......")));
  EXPECT_EQ(window.repaints[1], std::make_pair(ids::kStatusLine, std::string("OK")));
  EXPECT_EQ(window.GetText(ids::kStatusLine), "OK");
}

TEST_F(MainDialogTest, AtMostOneResultMarkIsShown) {
  using Mark = CTavrelDlg::MarkState;
  struct Case {
    Mark state;
    bool okShown;
    bool failShown;
  };
  // The order is the point: passing from Passed to Failed and back shows that each mark hides the
  // other, and Cleared must hide the one still shown.
  for (const Case& c : {Case{Mark::Passed, true, false}, Case{Mark::Failed, false, true},
                        Case{Mark::Passed, true, false}, Case{Mark::Cleared, false, false}}) {
    dialog.ShowMarks(c.state);
    EXPECT_EQ(window.IsVisible(ids::kOkMark), c.okShown);
    EXPECT_EQ(window.IsVisible(ids::kFailMark), c.failShown);
  }
  EXPECT_EQ(window.GetText(ids::kOkMark), "OK");
  EXPECT_EQ(window.GetText(ids::kFailMark), "fail");
}

TEST_F(MainDialogTest, DataExchangeSelectsModuleTypeByPrefixOrTypesIt) {
  struct Case {
    const char* value;
    int selected;
    const char* shown;
  };
  // Matching ignores case and takes a prefix: qsfp selects QSFP, X selects XFP. HP begins no
  // entry, so the index is -1 and the text is shown as typed.
  for (const Case& c : {Case{"qsfp", 2, "QSFP"}, Case{"X", 1, "XFP"}, Case{"HP", -1, "HP"}}) {
    dialog.moduleType = c.value;
    dialog.UpdateControlsFromValues();
    EXPECT_EQ(window.ComboSelectedIndex(ids::kModuleType), c.selected) << c.value;
    EXPECT_EQ(window.GetText(ids::kModuleType), c.shown) << c.value;
  }
  window.Type(ids::kModuleType, "xfp");
  dialog.UpdateValuesFromControls();
  // The way back takes the text as it stands: xfp is not turned into XFP.
  EXPECT_EQ(dialog.moduleType, "xfp");
}

TEST_F(MainDialogTest, SettingsAndAboutOpenModally) {
  window.Click(ids::kSetParameter);
  window.Click(ids::kSetParameter);
  EXPECT_EQ(window.settingsRuns, 2);
  dialog.OnCommand(ids::kAboutCommand);
  EXPECT_EQ(window.aboutNotices.size(), 1u);
}

TEST_F(MainDialogTest, LinkClickOpensItsTargetOnTheDesktop) {
  dialog.hyperLink.SetTarget("https://example.com/maker");
  dialog.OnCommand(ids::kLink);
  EXPECT_EQ(launcher.openedAddresses, std::vector<std::string>{"https://example.com/maker"});
  EXPECT_TRUE(dialog.hyperLink.visited());
}

// The maker's link, set up as at start-up from the installed address.
TEST(MakerLinkTest, ShowsItsTargetAsTextAndTooltipAndTurnsVisitedWithASuccessfulClick) {
  const std::string url = "https://example.com/maker";
  DialogDeps deps;
  // Set before the dialog is built, because OnInitDialog takes the link's text and target from the
  // configuration.
  deps.config.makerUrl = url;
  FakeWindow window;
  CTavrelDlg dialog(deps.ServicesFor(window));
  window.SetEventSink(&dialog);
  dialog.OnInitDialog();
  const auto drawnAs = [&window](Rgb colour) {
    return std::pair{ids::kLink,
                     LinkLook{"https://example.com/maker", colour, window.highlight, true, true}};
  };

  EXPECT_EQ(window.GetText(ids::kLink), url);
  EXPECT_FALSE(window.IsVisible(ids::kLink));
  ASSERT_FALSE(window.linkLooks.empty());
  EXPECT_EQ(window.linkLooks.back(), drawnAs({0, 0, 238}));

  dialog.OnCommand(ids::kLink);
  EXPECT_EQ(window.linkLooks.back(), drawnAs({85, 26, 139}));
  deps.launcher.defaultHandlerResult = 2;  // no browser to fall back on
  dialog.OnCommand(ids::kLink);
  // A failed click takes the visited state back, even after an earlier click succeeded.
  EXPECT_EQ(window.linkLooks.back(), drawnAs({0, 0, 238}));
  // The dialog is destroyed before the window, being declared later; the window must not keep a
  // pointer to it.
  window.SetEventSink(nullptr);
}

TEST(SecondCopyTest, RefusedCopyWarnsAndExitsWithOneWithoutShowingItsWindow) {
  FakeClock clock;
  sim::SimulatedBoard board{clock};
  FakeWindow window;
  FakeInstanceLock lock;
  lock.grant = false;
  AppConfig config;
  // The null last service is the launcher; a refused lock ends the run before anything would need
  // it.
  const int exitCode =
      CTavrelApp().InitInstance(DialogServices{window, board, clock, lock, config, nullptr});
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(window.beeps, 1);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text, "应用程序重复打开!");
  EXPECT_EQ(window.messages[0].caption, "Stop!");
  EXPECT_TRUE(window.aboutItems.empty());  // nothing after the lock ran
}

// A board that is plugged in but closed to this user, with the monitor
// running: the fix is told once, and only to a click.
class ClosedBoardTest : public ::testing::Test, protected DialogDeps {
 protected:
  ClosedBoardTest() {
    // An unplugged board gives the link nothing to open; together with the advice from
    // ClosedToUser the dialog sees a board closed to its user.
    board.Unplug();
    window.SetEventSink(&dialog);
    dialog.OnInitDialog();
    window.Click(ids::kMonitor);
    // The monitor's timer keeps ticking under every open box (boxes that
    // those ticks open are counted, not ticked under again).
    window.duringModal = [this] {
      if (ticking) return;
      ticking = true;
      for (int tick = 0; tick < 3; ++tick) window.FireTimer(ids::kMonitorTimer);
      ticking = false;
    };
  }
  ~ClosedBoardTest() override { window.SetEventSink(nullptr); }

  // Called from the initialiser of dialog, so access and window must be declared above it.
  // DialogDeps is a base and is therefore complete by then.
  DialogServices Services() {
    DialogServices services = ServicesFor(window);
    services.boardAccess = &access;
    return services;
  }
  // Counts just the advice, because other boxes, such as that of Read A2, may be shown as well.
  std::size_t AdviceBoxes() const {
    return static_cast<std::size_t>(
        std::count_if(window.messages.begin(), window.messages.end(),
                      [](const FakeWindow::ShownMessage& shown) { return shown.text == kAdvice; }));
  }

  static constexpr const char* kAdvice = "install the udev rule, then plug the board in again";
  class ClosedToUser final : public BoardAccess {
   public:
    std::string DeniedBoardAdvice() override { return kAdvice; }
  } access;
  FakeWindow window;
  CTavrelDlg dialog{Services()};
  bool ticking = false;
};

TEST_F(ClosedBoardTest, DiagnosticsNeitherTickedNorClickedOpenABox) {
  // A tick that was not delivered ends the test; otherwise the empty message list below would
  // prove nothing.
  for (int tick = 0; tick < 5; ++tick) ASSERT_TRUE(window.FireTimer(ids::kMonitorTimer));
  window.Click(ids::kRefresh);
  EXPECT_TRUE(window.messages.empty());
  EXPECT_FALSE(dialog.link.boardConnected);
}

TEST_F(ClosedBoardTest, ClickedCommandsTellTheFixOnceARun) {
  window.Click(ids::kReadA0);
  // Three timer ticks ran while this box was open, and none of them may add a second one.
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text, kAdvice);
  EXPECT_EQ(window.messages[0].caption, "") << "the window's own title";
  EXPECT_EQ(window.messages[0].icon, MessageIcon::Warning);

  // Read A2 comes last, since its own box is then the final message.
  for (int command : {ids::kAutoWrite, ids::kReadA0, ids::kReadA2}) window.Click(command);
  EXPECT_EQ(AdviceBoxes(), 1u);
  EXPECT_EQ(window.messages.back().text, "Cannot find USB device!") << "Read A2 as always";
}

// A board that another program holds: refused as no board, and the holder
// named once a run.
TEST(BusyBoardTest, ClickedCommandsFindNoBoardAndNameItsHolderOnce) {
  // Overrides just Claim, so the simulated board is plugged in as usual but cannot be taken.
  class HeldByAnother final : public ForwardingReportDevice {
   public:
    using ForwardingReportDevice::ForwardingReportDevice;
    bool Claim(HidHandle, BoardHolder& holder) override {
      // Filled in on refusal, since the box quotes both the name and the pid.
      holder = {"tavrel-cli", 4242};
      return false;
    }
  };
  DialogDeps deps;
  HeldByAnother device(deps.board);
  FakeWindow window;
  CTavrelDlg dialog({window, device, deps.clock, deps.lock, deps.config, &deps.launcher});
  window.SetEventSink(&dialog);
  dialog.OnInitDialog();

  // Two boxes come from the first Read A2, the holder and its own; Read A0 adds none; the second
  // Read A2 gives only its own. That makes three.
  for (int command : {ids::kReadA2, ids::kReadA0, ids::kReadA2}) window.Click(command);

  std::vector<std::string> boxes;
  for (const auto& shown : window.messages) boxes.push_back(shown.text);
  EXPECT_EQ(boxes,
            (std::vector<std::string>{"编程板正被另一个程序使用: tavrel-cli (pid 4242)\n"
                                      "The programming board is in use by tavrel-cli (pid 4242).",
                                      "Cannot find USB device!", "Cannot find USB device!"}));
  EXPECT_FALSE(dialog.link.boardConnected);
  window.SetEventSink(nullptr);
}

}  // namespace
}  // namespace tavrel::testing
