/*
 * Drives the real Qt window, mostly on the offscreen platform, and checks what it shows and which
 * notifications it sends. Some fixtures put the real main dialog behind the window, so a test can
 * call a dialog handler and read the result from the controls; another attaches a recording sink
 * alone, so that the window's own events can be compared as a list. Modal boxes block their
 * caller, so their tests queue a timer first that acts from inside the box's event loop. A sink
 * must be detached before it is destroyed, and the single QApplication made in main must exist
 * before any widget.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "operations/ProductionRecord.h"
#include "platform/qt/DemoStart.h"
#include "platform/qt/PaneFont.h"
#include "platform/qt/QtMainWindow.h"
#include "platform/qt/StatusLabel.h"
#include "platform/qt/Translations.h"
#include "platform/sim/SimulatedModule.h"
#include "support/DialogFixture.h"

namespace tavrel::testing {
namespace {

// Every notification a window sends, in order, as "kind:id".
class RecordingSink final : public WindowEvents {
 public:
  void OnCommand(int id) override { Record("command", id); }
  void OnSelectionChange(int id) override { Record("selection", id); }
  void OnTextChange(int id) override { Record("text", id); }
  void OnEditByUser(int id) override { Record("typed", id); }
  void OnTimer(int id) override { Record("timer", id); }

  std::vector<std::string> events;

 private:
  // The inner parentheses make a std::string first, so that the outer plus joins text; two bare
  // character pointers could not be added. OnCommand(1022) is stored as "command:1022".
  void Record(const char* kind, int id) { events.push_back(kind + (":" + std::to_string(id))); }
};

// sendEvent delivers at once and straight to the target, whether or not it has the focus, and
// leaves the event with the caller, so both can live on the stack. Line edits insert the event's
// text and not its key code, so a printable key needs its text passed as well.
void PressKey(QWidget* target, int key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &release);
}

// A missing control counts as the wrong kind, because qobject_cast of null gives null. Subclasses
// pass, so a specialised label is still a label. Labels and icons share QLabel, and the two push
// button kinds share QPushButton; this check does not tell them apart.
bool IsWidgetOfKind(QWidget* widget, ControlKind kind) {
  switch (kind) {
    case ControlKind::Label:
    case ControlKind::Icon:
      return qobject_cast<QLabel*>(widget) != nullptr;
    case ControlKind::GroupBox:
      return qobject_cast<QGroupBox*>(widget) != nullptr;
    case ControlKind::Edit:
      return qobject_cast<QLineEdit*>(widget) != nullptr;
    case ControlKind::ComboBox:
      return qobject_cast<QComboBox*>(widget) != nullptr;
    case ControlKind::CheckBox:
      return qobject_cast<QCheckBox*>(widget) != nullptr;
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
      return qobject_cast<QPushButton*>(widget) != nullptr;
    case ControlKind::ListView:
      return qobject_cast<QTableWidget*>(widget) != nullptr;
    case ControlKind::RichEdit:
      return qobject_cast<QPlainTextEdit*>(widget) != nullptr;
  }
  return false;
}

// The real window with the real main dialog behind it, opened as at start.
class OpenedMainWindowTest : public ::testing::Test, protected OpenedDialog<QtMainWindow> {};

TEST_F(OpenedMainWindowTest, EveryControlHasItsKindCaptionVisibilityAndEnabledState) {
  // Captions that differ from the template's resource text after start-up.
  const std::map<int, std::string> captions = {
      {1038, "厂商名"},   {1039, "产品型号"},   {1040, "版本号"},       {1041, "序列号"},
      {1042, "日期"},     {1043, "速率"},       {1044, "波长"},         {1045, "距离"},
      {1048, "x 100兆"},  {1047, "千米"},       {1035, "SN重复"},       {1012, "SFP"},
      {1018, "输入密码"}, {1010, "加载码文件"}, {1029, "开始自动写码"}, {1034, "设置参数"},
      {1022, "读A0"},     {1024, "写A0"},       {1023, "读A2"},         {1080, "保存码文件"},
      {1046, "监控信息"}, {1049, "温度"},       {1050, "电压"},         {1051, "电流"},
      {1052, "发射功率"}, {1053, "接收功率"},   {1059, "刷新"},         {1025, "加载高位"},
      {1014, "高位递增"}, {1081, "选择地址"},   {1028, "A2High"},       {1026, "导入高位文件"},
  };
  // Hidden controls are still checked for caption and enabled state: 1035 is in this set and in
  // the captions above.
  const std::set<int> hidden = {1030, 1031, 1035, 1036, 1079, 1071, 1070, 1073,
                                1072, 1075, 1074, 1076, 1082, 1078, 1077};
  const std::set<int> disabled = {1014, 1026, 1028};

  int checkedControls = 0;
  for (const ControlTemplate& control : MainDialogTemplate().controls) {
    // Controls without an identifier of their own cannot be looked up, so they are left out here
    // and out of the count below.
    if (control.id == kNoId) continue;
    SCOPED_TRACE(control.id);
    ++checkedControls;
    EXPECT_TRUE(IsWidgetOfKind(window.dialog().Control(control.id), control.kind));
    const auto caption = captions.find(control.id);
    // A control that is not listed above must still show its template text, so a caption changed
    // at start-up by mistake fails here.
    EXPECT_EQ(window.GetText(control.id),
              caption != captions.end() ? caption->second : std::string(control.text));
    EXPECT_EQ(window.IsVisible(control.id), hidden.count(control.id) == 0);
    EXPECT_EQ(window.IsEnabled(control.id), disabled.count(control.id) == 0);
  }
  // The fixed count keeps the loop honest: with an empty or shortened template it would otherwise
  // pass after checking little or nothing.
  EXPECT_EQ(checkedControls, 77);
  EXPECT_EQ(window.dialog().windowTitle(), QStringLiteral("Tavrel(V1.0.0.5)"));
}

// A status text wider than the line, as the record's pause with a database
// description is: both ends stay readable, and the whole text is at hand.
TEST_F(OpenedMainWindowTest, AStatusTooLongForItsLineIsShortenedInItsMiddleAndWholeInItsTip) {
  auto* line = dynamic_cast<StatusLabel*>(window.dialog().Control(ids::kStatusLine));
  ASSERT_NE(line, nullptr);
  window.dialog().show();
  const std::string whole = RecordAwayText(
      "postgresql: database tavrel_line on records.example as tavrel: could not connect to "
      "server: Connection refused, is the server running on that host and accepting TCP/IP "
      "connections on port 5432?");
  window.SetText(ids::kStatusLine, whole);
  (void)line->grab();  // painted as on screen
  // ShownText is read after the grab, so that it is the text as last painted in the line's present
  // width.
  const QString shown = line->ShownText();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("生产记录不可用, 暂停写码: ")))
      << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("5432?"))) << shown.toStdString();
  // U+2026 is the ellipsis that stands for the part left out of the middle.
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_EQ(line->toolTip().toStdString(), whole);
  // The shortening is for display alone: reading the control back gives the text that was set, not
  // the one painted.
  EXPECT_EQ(window.GetText(ids::kStatusLine), whole);

  // A text that fits is shown as it is, with no tip.
  window.SetText(ids::kStatusLine, "A0读出成功");
  (void)line->grab();
  EXPECT_EQ(line->ShownText().toStdString(), "A0读出成功");
  // The long text before it had set a tip, so this also proves that the old tip is taken away.
  EXPECT_TRUE(line->toolTip().isEmpty());
}

TEST_F(OpenedMainWindowTest, ChecksModuleTypeAndHexGridAreSetUp) {
  for (int id : {ids::kA0Check, ids::kPwdCheck}) EXPECT_TRUE(window.GetCheck(id)) << id;
  for (int id : {ids::kWriteOther, ids::kHighAuto, ids::kClearA0High, ids::kClearA2High}) {
    EXPECT_FALSE(window.GetCheck(id)) << id;
  }
  EXPECT_EQ(window.ComboSelectedIndex(ids::kModuleType), 0);
  // "SFP", "XFP", "QSFP", then the CMIS family's "QSFP-DD".
  EXPECT_EQ(window.ComboCount(ids::kModuleType), 4);

  auto* grid = qobject_cast<QTableWidget*>(window.dialog().Control(ids::kHexGrid));
  ASSERT_NE(grid, nullptr);
  // One column for the row's address and 16 for its bytes, so column n holds offset n - 1: column
  // 16 is headed "0F". Row r starts at r * 16, which makes row 15 "F0".
  ASSERT_EQ(grid->columnCount(), 17);
  ASSERT_EQ(grid->rowCount(), 16);
  EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("0x"));
  EXPECT_EQ(grid->horizontalHeaderItem(16)->text(), QStringLiteral("0F"));
  EXPECT_EQ(grid->columnWidth(5), 26);
  EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(window.ListCellText(ids::kHexGrid, 0, 0), "00");
  EXPECT_EQ(window.ListCellText(ids::kHexGrid, 15, 0), "F0");
  // Row 3, column 7 is the place of byte 0x36; it stays empty because nothing has been read yet.
  EXPECT_EQ(window.ListCellText(ids::kHexGrid, 3, 7), "");
  EXPECT_EQ(window.FocusedControl(), ids::kHexGrid);
}

// Every column of the grid, its header included, shows in full: the text
// pane beside it covers none, and the pane covers no other control either.
TEST_F(OpenedMainWindowTest, EveryGridColumnShowsInFullBesideTheTextPane) {
  QtDialog& main = window.dialog();
  // The attribute lets show() lay out and polish the widgets as usual without putting a window on
  // the screen. Positions taken before the layout has settled could be wrong, hence the
  // processEvents below.
  main.setAttribute(Qt::WA_DontShowOnScreen);
  main.show();
  QApplication::processEvents();
  auto* grid = qobject_cast<QTableWidget*>(main.Control(ids::kHexGrid));
  QWidget* pane = main.Control(ids::kTextPane);
  ASSERT_NE(grid, nullptr);
  QHeaderView* header = grid->horizontalHeader();
  for (int column = 0; column < grid->columnCount(); ++column) {
    SCOPED_TRACE(header->model()->headerData(column, Qt::Horizontal).toString().toStdString());
    // The section's rectangle is in the coordinates of the header's viewport, which is where
    // cutting off or scrolling away would show.
    const QRect section(header->sectionViewportPosition(column), 0, header->sectionSize(column),
                        header->viewport()->height());
    EXPECT_TRUE(header->viewport()->rect().contains(section));
    // The pane's geometry is relative to its parent, so the section is moved into the dialog's
    // coordinates before the two are compared.
    const QRect onDialog(header->viewport()->mapTo(&main, section.topLeft()), section.size());
    EXPECT_FALSE(onDialog.intersects(pane->geometry()));
  }
  for (const ControlTemplate& control : MainDialogTemplate().controls) {
    QWidget* other = control.id == kNoId ? nullptr : main.Control(control.id);
    // The grid is left out because its columns were measured one by one above; invisible controls
    // cannot be covered.
    if (other == nullptr || other == pane || other == grid || !other->isVisible()) continue;
    EXPECT_FALSE(pane->geometry().intersects(other->geometry())) << control.id;
  }
  main.hide();
}

// Each line of the text pane stands beside its row of the grid, and the 16
// lines of a full view fit without a scroll bar.
TEST_F(OpenedMainWindowTest, TextPaneLinesStandBesideTheirGridRowsWithoutAScrollBar) {
  QtDialog& main = window.dialog();
  main.setAttribute(Qt::WA_DontShowOnScreen);
  main.show();
  std::array<std::uint8_t, 256> bytes{};
  // The bytes run through A to Z again and again, so each of the 16 lines is full of printable
  // characters.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>('A' + i % 26);
  dialog.ShowHexView(bytes.data(), 256);
  QApplication::processEvents();
  auto* grid = qobject_cast<QTableWidget*>(main.Control(ids::kHexGrid));
  auto* pane = qobject_cast<QPlainTextEdit*>(main.Control(ids::kTextPane));
  ASSERT_NE(grid, nullptr);
  ASSERT_NE(pane, nullptr);
  // An empty line beside the header, one line a row, and the empty block
  // after the last line's end.
  ASSERT_EQ(pane->document()->blockCount(), 18);
  // A scroll bar would mean that the 18 blocks are taller than the pane, and scrolling would then
  // pull the lines away from their rows.
  EXPECT_FALSE(pane->verticalScrollBar()->isVisible());
  for (int row = 0; row < 16; ++row) {
    SCOPED_TRACE(row);
    // Grid and pane each have a viewport with its own origin, so both tops are mapped to the
    // dialog before they are compared.
    const int rowTop =
        grid->viewport()->mapTo(&main, QPoint(0, grid->rowViewportPosition(row))).y();
    // Block 0 is the empty line beside the header, so row 0 belongs to block 1 and row 15 to block
    // 16.
    QTextCursor line(pane->document()->findBlockByNumber(row + 1));
    const int lineTop = pane->viewport()->mapTo(&main, pane->cursorRect(line).topLeft()).y();
    // One pixel of rounding is allowed for each row on its own; an error that grows from line to
    // line would soon exceed it.
    EXPECT_NEAR(lineTop, rowTop, 1);
  }
  main.hide();
}

TEST_F(OpenedMainWindowTest, SettingsWindowOpensWithDefaultsAndFocusOnOk) {
  std::unique_ptr<QtDialog> settings = window.OpenSettingsWindow(dialog.settingsDialog);
  EXPECT_EQ(settings->GetText(ids::kSaveTime), "100");
  EXPECT_EQ(settings->GetText(ids::kInitTime), "300");
  EXPECT_EQ(settings->GetText(ids::kWriteByte), "8");
  EXPECT_EQ(settings->GetText(ids::kPassword4), "00");
  EXPECT_FALSE(settings->GetCheck(ids::kNotWriteA0High));
  EXPECT_EQ(settings->FocusedControl(), ids::kSetOk);
  // The sink is taken off before the window is destroyed, so that nothing sent during its
  // destruction reaches the settings dialog.
  settings->SetEventSink(nullptr);
}

TEST_F(OpenedMainWindowTest, PasswordBoxesReplaceNonHexKeysAndMoveOnAfterTwoDigits) {
  std::unique_ptr<QtDialog> settings = window.OpenSettingsWindow(dialog.settingsDialog);
  settings->show();
  auto* first = qobject_cast<QLineEdit*>(settings->Control(ids::kPassword1));
  first->setFocus();
  // With the default text selected, the first key replaces it instead of being added to it.
  first->selectAll();
  // The key x is no hex digit, so the box takes "0" in its place and leaves it selected. The a
  // then overwrites that 0, the 5 makes "a5", and with two digits in the box the focus moves on to
  // the second one.
  PressKey(first, Qt::Key_X, QStringLiteral("x"));
  EXPECT_EQ(settings->GetText(ids::kPassword1), "0");
  EXPECT_EQ(first->selectedText(), QStringLiteral("0"));
  PressKey(first, Qt::Key_A, QStringLiteral("a"));
  PressKey(first, Qt::Key_5, QStringLiteral("5"));
  EXPECT_EQ(settings->GetText(ids::kPassword1), "a5");
  EXPECT_EQ(settings->FocusedControl(), ids::kPassword2);
  settings->SetEventSink(nullptr);
}

TEST_F(OpenedMainWindowTest, ModalRunEndsWhenTheWindowIsClosed) {
  // The close is queued before RunModal is entered and runs once its event loop turns. Closing
  // directly would come before there was a modal run to end.
  QTimer::singleShot(0, &window.dialog(), [this] { window.dialog().close(); });
  EXPECT_EQ(window.RunModal(), 2);  // closing cancels, as the caption's close button does
}

// The sample module of each paged type, read as the demo starts it.
TEST_F(OpenedMainWindowTest, DemoStartShowsTheSampleTypeSoThatReadA0DecodesIt) {
  // The window starts on "SFP", so this order makes each round a real change of type, the last one
  // back to the start included.
  for (const char* type : {"XFP", "QSFP", "SFP"}) {
    SCOPED_TRACE(type);
    board.InsertModule(sim::MakeDemoModule(type));
    ShowDemoModuleType(window, type);
    EXPECT_EQ(window.GetText(ids::kModuleType), type);
    // The write address list follows the type: "A2High" for an SFP, "Table2" for the other two.
    EXPECT_EQ(window.GetText(ids::kWriteAddress), std::string(type) == "SFP" ? "A2High" : "Table2")
        << "as when the operator picks the type";
    // The handler is called directly and has finished on return, so the status and the vendor name
    // can be read at once.
    dialog.OnCommand(ids::kReadA0);
    EXPECT_EQ(window.GetText(ids::kStatusLine), "A0读出成功");
    EXPECT_EQ(window.GetText(ids::kVendorName), "TAVREL DEMO");
  }
}

// The text pane's 16 characters a line stand under the grid's 16 columns:
// every character it can show takes the same room, whatever the desktop
// calls its monospace font, at the size whose lines keep to the grid's rows.
TEST_F(OpenedMainWindowTest, TextPaneSpacesEveryShownCharacterEvenlyAtTheGridsRowHeight) {
  auto* pane = qobject_cast<QPlainTextEdit*>(window.dialog().Control(ids::kTextPane));
  auto* grid = qobject_cast<QTableWidget*>(window.dialog().Control(ids::kHexGrid));
  ASSERT_NE(pane, nullptr);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(PaneLineStep(pane->font()), grid->verticalHeader()->defaultSectionSize());
  const QString shown = TextPaneCharacters();
  // From 0x20 to 0x7E inclusive there are 126 - 32 + 1 = 95 characters.
  EXPECT_EQ(shown.size(), 0x7E - 0x20 + 1) << "printable ASCII, the placeholder among them";
  const QFontMetricsF metrics(pane->font());
  QString uneven;
  for (const QChar character : shown) {
    // The dot is the yardstick. Characters that differ are collected and not reported one by one,
    // so a failure names them all together with the font in use.
    if (metrics.horizontalAdvance(character) != metrics.horizontalAdvance(QLatin1Char('.'))) {
      uneven.append(character);
    }
  }
  EXPECT_EQ(uneven.toStdString(), "") << QFontInfo(pane->font()).family().toStdString();
  const std::array<std::uint8_t, 256> widest = [] {
    std::array<std::uint8_t, 256> bytes;
    bytes.fill('W');
    return bytes;
  }();
  dialog.ShowHexView(widest.data(), 256);
  // The document keeps its margin on both sides, so twice that is not available for text.
  const int room =
      pane->contentsRect().width() - 2 * static_cast<int>(pane->document()->documentMargin());
  EXPECT_LE(metrics.horizontalAdvance(QString(16, QLatin1Char('W'))), room);
  // The pane never shows a horizontal scroll bar, so a line that was too wide could not be reached
  // with one; this is why 16 of the wide W must fit.
  EXPECT_EQ(pane->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// Fonts are taken by what they measure, not by what they call themselves:
// Noto Sans Mono says it is not fixed-pitch and spaces ASCII evenly.
TEST(TextPaneFontTest, EvenSpacingIsMeasuredAndTheFirstEvenCandidateIsTaken) {
  const QString shown = TextPaneCharacters();
  struct Case {
    const char* family;
    bool even;
  };
  const Case cases[] = {
      {"DejaVu Sans", false}, {"DejaVu Sans Mono", true}, {"Noto Sans Mono", true}};
  for (const Case& c : cases) {
    const QString family = QString::fromLatin1(c.family);
    // Qt quietly substitutes another font for a family that is missing, and the measurement would
    // then describe the wrong one. The missing family is therefore a failure, and the loop goes on
    // with the next.
    if (!QFontDatabase::hasFamily(family)) {
      ADD_FAILURE() << c.family << " is not installed (scripts/install-deps.sh installs it)";
      continue;
    }
    EXPECT_EQ(HasEqualAdvances(QFont(family, 9), shown), c.even) << c.family;
  }
  const QFont proportional(QStringLiteral("DejaVu Sans"), 9);
  const QFont fixed(QStringLiteral("DejaVu Sans Mono"), 9);
  // The even font stands between two uneven ones, so neither taking the first candidate nor taking
  // the last would pass.
  const std::optional<QFont> chosen = FirstEvenFont({proportional, fixed, proportional}, shown);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->family(), fixed.family());
  // With no even candidate the result is empty, not a font that is merely close.
  EXPECT_FALSE(FirstEvenFont({proportional}, shown).has_value());
}

// Message boxes and file dialogs are dialogs: no minimise or maximise button.
TEST_F(OpenedMainWindowTest, BoxesAndFileDialogsHaveDialogFrames) {
  // The file dialogs come from their own calls with their own options, so each way to open a
  // dialog is tried separately.
  const std::function<void()> opens[] = {
      [this] { window.MessageBox("text", "", MessageIcon::None); },
      [this] { window.AskYesNo("question", ""); },
      [this] {
        window.OpenFileDialog({"Open A0 file:", "Bin Files (*.bin)|*.bin||", ""});
      },
      [this] {
        window.SaveFileDialog({"Save", "Bin Files (*.bin)|*.bin||", ""});
      },
  };
  for (const auto& open : opens) {
    // The flags start out empty, so if no modal window was found the check for CustomizeWindowHint
    // fails.
    Qt::WindowFlags flags;
    // Queued before the blocking call, this runs inside the dialog's own event loop. It notes the
    // flags and then rejects the dialog, which lets open() return; the reference stays valid
    // because flags lives until after that.
    QTimer::singleShot(0, &window.dialog(), [&flags] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        flags = modal->windowFlags();
        // QDialog is the common base of message boxes and file dialogs, so one cast closes either.
        if (auto* box = qobject_cast<QDialog*>(modal)) box->reject();
      }
    });
    open();
    // This hint tells Qt to take the title bar buttons from the flags given, so the two missing
    // flags below really mean missing buttons.
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  }
}

// A box that names no title carries its window's title; one that names its
// own keeps it.
TEST_F(OpenedMainWindowTest, BoxesWithoutATitleOfTheirOwnCarryTheWindowsTitle) {
  const QString windowTitle = window.dialog().windowTitle();
  struct Case {
    std::function<void()> open;
    QString title;
  };
  const Case cases[] = {
      {[this] { window.MessageBox("text", "", MessageIcon::Warning); }, windowTitle},
      {[this] { window.AskYesNo("question", ""); }, windowTitle},
      {[this] { window.MessageBox("text", "Stop!", MessageIcon::None); }, QStringLiteral("Stop!")},
  };
  for (const Case& c : cases) {
    QString title;
    // As the call to open() blocks until the box is gone, the title has to be copied from inside
    // its event loop before the box is rejected.
    QTimer::singleShot(0, &window.dialog(), [&title] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        title = box->windowTitle();
        box->reject();
      }
    });
    c.open();
    EXPECT_EQ(title.toStdString(), c.title.toStdString());
  }
  // Without a known window title the first two cases would also pass if both the window and the
  // box had an empty one.
  EXPECT_EQ(windowTitle, QStringLiteral("Tavrel(V1.0.0.5)"));
}

TEST(QtTranslationsTest, ChineseLocaleGivesQtsOwnButtonsInChinese) {
  const std::unique_ptr<QTranslator> chinese =
      QtTranslationsFor(QLocale(QLocale::Chinese, QLocale::China));
  ASSERT_NE(chinese, nullptr) << "the package qt6-translations-l10n is missing";
  // The translator goes in before the box is made, because the standard buttons get their texts
  // when they are created.
  QApplication::installTranslator(chinese.get());
  QMessageBox box(QMessageBox::NoIcon, QString(), QString(), QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QString::fromUtf8("确定"));
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QString::fromUtf8("取消"));
  // The application object is shared by all tests of this program, so the translation is removed
  // for those that run later.
  QApplication::removeTranslator(chinese.get());
}

// The real link label, set up as at start-up with the maker's address.
class RealLinkTest : public ::testing::Test, protected DialogDeps {
 protected:
  // The address must be in the configuration before OnInitDialog runs, since that call sets up the
  // label.
  RealLinkTest() {
    config.makerUrl = kUrl;
    window.SetEventSink(&dialog);
    dialog.OnInitDialog();
  }
  // Members are destroyed in reverse order, so the dialog goes before the window; detaching it
  // first keeps the window from calling a destroyed sink.
  ~RealLinkTest() override { window.SetEventSink(nullptr); }

  QLabel& Label() { return *qobject_cast<QLabel*>(window.dialog().Control(ids::kLink)); }
  QColor TextColour() { return Label().palette().color(QPalette::WindowText); }
  // The rvalue reference lets a test pass a temporary event, which lives until the synchronous
  // sendEvent has returned.
  void Send(QEvent&& event) { QApplication::sendEvent(&Label(), &event); }

  static constexpr const char* kUrl = "https://example.com/maker";
  QtMainWindow window;
  CTavrelDlg dialog{ServicesFor(window)};
};

// The label is hidden but still handles the events sent to it directly, so hover, leave and click
// can be tested without showing it.
TEST_F(RealLinkTest, ShowsItsTargetFollowsTheMouseAndOpensTheTargetWhenClicked) {
  QLabel& label = Label();
  const QColor blue(0, 0, 238);
  EXPECT_EQ(label.text(), QString::fromLatin1(kUrl));
  EXPECT_EQ(label.toolTip(), QString::fromLatin1(kUrl));
  EXPECT_TRUE(label.font().underline());
  EXPECT_TRUE(label.isHidden()) << "the link stays hidden in this program";
  const QFontMetrics metrics(label.font());
  // The label is exactly as large as its text, so no empty area beside the address reacts to the
  // mouse.
  EXPECT_EQ(label.size(), QSize(metrics.horizontalAdvance(label.text()), metrics.height()));
  EXPECT_EQ(TextColour(), blue);

  Send(QEnterEvent(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2)));
  EXPECT_EQ(TextColour(), window.dialog().palette().color(QPalette::Highlight));
  Send(QEvent(QEvent::Leave));
  EXPECT_EQ(TextColour(), blue);

  const QPointF inside(2, 2);
  // The click is a press and a release at the same point inside the label. The release names the
  // left button as its cause but reports no button as still held.
  Send(QMouseEvent(QEvent::MouseButtonPress, inside, inside, Qt::LeftButton, Qt::LeftButton,
                   Qt::NoModifier));
  Send(QMouseEvent(QEvent::MouseButtonRelease, inside, inside, Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier));
  EXPECT_EQ(launcher.openedAddresses, std::vector<std::string>{kUrl});
  // After the click the link has a colour of its own, different from both the blue and the
  // highlight.
  EXPECT_EQ(TextColour(), QColor(85, 26, 139));
}

// The window alone, with every notification recorded.
class MainWindowEventsTest : public ::testing::Test {
 protected:
  // No dialog stands behind this window, so the recorded events come from the window itself and
  // not from a handler's reaction. The sink is destroyed before the window, hence the detaching in
  // the destructor.
  MainWindowEventsTest() { window.SetEventSink(&sink); }
  ~MainWindowEventsTest() override { window.SetEventSink(nullptr); }

  QComboBox* Combo(int id) { return qobject_cast<QComboBox*>(window.dialog().Control(id)); }

  QtMainWindow window;
  RecordingSink sink;
};

// Four texts are set but two events arrive, both from the edit box 1002; the drop-down and the
// status line change silently.
TEST_F(MainWindowEventsTest, ProgramTextIsReportedForEditBoxesOnly) {
  window.SetText(ids::kVendorName, "ACME");
  window.SetText(ids::kVendorName, "ACME");  // unchanged text is reported too
  window.SetText(ids::kSnList, "SN1");
  window.SetText(ids::kStatusLine, "busy");
  EXPECT_EQ(sink.events, (std::vector<std::string>{"text:1002", "text:1002"}));
  EXPECT_EQ(window.GetText(ids::kSnList), "SN1");
}

TEST_F(MainWindowEventsTest, ProgramSelectionIsSilentAndUserPickIsReported) {
  window.ComboSelect(ids::kModuleType, 2);
  window.ComboSelect(ids::kModuleType, 7);  // outside the list: nothing selected
  EXPECT_TRUE(sink.events.empty());
  EXPECT_EQ(window.ComboSelectedIndex(ids::kModuleType), -1);
  EXPECT_EQ(window.GetText(ids::kModuleType), "");

  window.ComboSelect(ids::kModuleType, 0);
  // The program's choice of entry 0 left no event, so the one recorded comes from the key, which
  // moves the choice to entry 1, "XFP".
  PressKey(Combo(ids::kModuleType), Qt::Key_Down);
  EXPECT_EQ(sink.events, std::vector<std::string>{"selection:1012"});
  EXPECT_EQ(window.GetText(ids::kModuleType), "XFP");
}

TEST_F(MainWindowEventsTest, TypingIntoADropDownIsReportedAsUserEdit) {
  // An editable drop-down takes its typing in an inner line edit, so the key goes there. It is
  // reported as "typed", while a plain edit box reports typing as "text", just as it does for text
  // set by the program.
  PressKey(Combo(ids::kSnList)->lineEdit(), Qt::Key_A, QStringLiteral("a"));
  PressKey(window.dialog().Control(ids::kVendorPn), Qt::Key_B, QStringLiteral("b"));
  EXPECT_EQ(sink.events, (std::vector<std::string>{"typed:1009", "text:1003"}));
  EXPECT_EQ(window.GetText(ids::kSnList), "a");
}

TEST_F(MainWindowEventsTest, ClicksOfButtonsAndCheckBoxesAreCommands) {
  // click() emits its signal before it returns, so the events are there without a turn of the
  // event loop.
  qobject_cast<QPushButton*>(window.dialog().Control(ids::kReadA0))->click();
  qobject_cast<QCheckBox*>(window.dialog().Control(ids::kWriteOther))->click();
  EXPECT_EQ(sink.events, (std::vector<std::string>{"command:1022", "command:1025"}));
  EXPECT_TRUE(window.GetCheck(ids::kWriteOther));
}

TEST_F(MainWindowEventsTest, SortedDropDownsOrderEntriesWithoutSelectingAny) {
  window.SetText(ids::kSnList, "typed");
  window.ComboAddStrings(ids::kSnList, {"SN9", "b", "SN10", "a"});
  // The second batch is merged into the sorted list, not added at its end. Letter case does not
  // separate entries, so B lands beside b, and digits compare as characters: SN10 comes before SN9
  // because 1 is less than 9.
  window.ComboAddStrings(ids::kSnList, {"B", "SN1"});
  std::vector<std::string> entries;
  for (int i = 0; i < window.ComboCount(ids::kSnList); ++i) {
    entries.push_back(window.ComboEntryText(ids::kSnList, i));
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"a", "b", "B", "SN1", "SN10", "SN9"}));
  EXPECT_EQ(window.ComboSelectedIndex(ids::kSnList), -1);
  EXPECT_EQ(window.GetText(ids::kSnList), "typed");

  // Adding entries left the typed text alone, but a reset clears the text along with the list.
  window.ComboResetContent(ids::kSnList);
  EXPECT_EQ(window.ComboCount(ids::kSnList), 0);
  EXPECT_EQ(window.GetText(ids::kSnList), "");
}

// File names may hold any byte; the window hands back what it was given.
// Module texts never reach it as raw bytes: the dialog shows them as text.
TEST_F(MainWindowEventsTest, BytesThatAreNotUtf8ComeBackUnchangedWhileTheTextIsUnedited) {
  // Neither byte can start a UTF-8 character: 0xB5 is a continuation byte without a lead, and 0xFF
  // does not occur in UTF-8 at all.
  const std::string nameBytes = "\xB5\xFF";
  for (int id : {ids::kVendorName, ids::kSnList, ids::kStatusLine, ids::kTextPane}) {
    window.SetText(id, nameBytes);
    EXPECT_EQ(window.GetText(id), nameBytes) << id;
  }
  // Latin-1 for the stray bytes, so each shows as one character.
  EXPECT_EQ(qobject_cast<QLineEdit*>(window.dialog().Control(ids::kVendorName))->text(),
            QString::fromUtf8("µÿ"));

  // 0xE9 announces a three-byte character but the text ends there, so entries of the list are
  // tested with an incomplete sequence too.
  window.ComboAddStrings(ids::kSnList, {"SN\xE9"});
  window.ComboSelect(ids::kSnList, 0);
  EXPECT_EQ(window.GetText(ids::kSnList), "SN\xE9");
  EXPECT_EQ(window.ComboEntryText(ids::kSnList, 0), "SN\xE9");
}

TEST_F(MainWindowEventsTest, TimersCallBackWithTheirIdentifier) {
  window.StartTimer(ids::kMonitorTimer, 0);
  window.StartTimer(ids::kAutoWriteTimer, 0);
  // Both timers are due at once, but this one is stopped before events are processed, so it must
  // not report.
  window.StopTimer(ids::kAutoWriteTimer);
  QApplication::processEvents();
  EXPECT_EQ(sink.events, std::vector<std::string>{"timer:3"});
  window.StopTimer(ids::kMonitorTimer);
}

// Enter and Escape go to the focused control only: no button is pressed, no
// entry picked and no dialog closed.
TEST_F(MainWindowEventsTest, EnterAndEscapeNeitherPressButtonsNorCloseDialogs) {
  QtDialog& main = window.dialog();
  main.show();
  std::unique_ptr<QtDialog> about = window.OpenAboutBox("notice");
  RecordingSink aboutSink;
  about->SetEventSink(&aboutSink);
  about->show();

  struct Case {
    QtDialog* dialog;
    int control;
  };
  const Case cases[] = {
      {&main, ids::kReadA0},  {&main, ids::kModuleType}, {&main, ids::kVendorName},
      {&main, ids::kA0Check}, {&main, ids::kHexGrid},    {about.get(), ids::kAboutOk},
  };
  for (const Case& c : cases) {
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      SCOPED_TRACE(std::to_string(c.control) + " key " + std::to_string(key));
      QWidget* target = c.dialog->Control(c.control);
      PressKey(target, key);
      // The inner line edit is where the focus is while the operator types in a drop-down, so it
      // gets the key as well as the box itself.
      if (auto* combo = qobject_cast<QComboBox*>(target)) PressKey(combo->lineEdit(), key);
      EXPECT_TRUE(c.dialog->isVisible());
    }
  }
  EXPECT_TRUE(sink.events.empty());
  EXPECT_TRUE(aboutSink.events.empty());
  // aboutSink was declared after the about box and is destroyed before it, so it has to be
  // detached here.
  about->SetEventSink(nullptr);
}

}  // namespace
}  // namespace tavrel::testing

// The platform has to be chosen before QApplication is constructed, as that is when Qt loads it. A
// value already in the environment is kept, so the tests can still be run on a real display.
int main(int argc, char** argv) {
  // The tests never need a display; test discovery runs them without one.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
