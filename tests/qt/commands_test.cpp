// The real window driven as an operator drives it: mouse clicks on buttons
// and list entries, keys typed into boxes, modal boxes answered while they
// are open. The board is the simulated one with the demo SFP module.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "memory/IdentityBlock.h"
#include "platform/qt/QtMainWindow.h"
#include "platform/sim/SimulatedBoard.h"
#include "qt/OperatorRig.h"
#include "support/CodeFiles.h"
#include "support/DialogFixture.h"
#include "support/FakeClock.h"

namespace tavrel::testing {
namespace {

using Image = std::array<std::uint8_t, kCodeImageSize>;

// Two digits and the closing zero fill the three characters. Small values keep their leading zero,
// so 10 gives "0A", as the grid's cells show it.
std::string HexOf(std::uint8_t byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

// The image after a text field of the identity block was set to `text`:
// space-padded, with both checksums made valid again.
Image WithTextField(Image image, int offset, int width, const std::string& text) {
  // `image` is a copy, so the caller's stays as it was. The text goes in first because the
  // checksums are computed over it.
  WriteTextField(image.data(), offset, width, text);
  RecomputeChecksums(image.data());
  return image;
}

// Bytes beyond the end of a short file stay zero, and a file longer than the image is cut.
Image ImageOf(const std::vector<std::uint8_t>& bytes) {
  Image image{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
  return image;
}

// The texts a label showed each time it was painted.
class PaintedTexts final : public QObject {
 public:
  // Watching starts here, so the object must be made before the action under test. The label has
  // to outlive it, since the destructor still uses it.
  explicit PaintedTexts(QLabel& label) : label_(label) { label_.installEventFilter(this); }
  ~PaintedTexts() override { label_.removeEventFilter(this); }

  std::vector<std::string> texts;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &label_ && event->type() == QEvent::Paint) {
      // A filter sees the event before the label does, so this is the text about to be drawn.
      texts.push_back(label_.text().toStdString());
    }
    // False passes the event on; true would keep the label from painting.
    return false;
  }

 private:
  QLabel& label_;
};

// The opened main window on screen, with the demo SFP module in the board.
class OperatorTest : public OnScreenWindow {
 protected:
  OperatorTest() : OnScreenWindow(sim::MakeDemoModule("SFP")) {}

  QComboBox& SnBox() { return Control<QComboBox>(ids::kSnList); }

  // Clicks into a box, selects all of its text and types over it.
  void TypeOver(QLineEdit& box, const QString& text) {
    // The click gives the box the focus. The first key replaces the selection and each later one
    // is an edit of its own, so the dialog also handles the partial texts.
    QTest::mouseClick(&box, Qt::LeftButton);
    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&box, text);
  }

  // The serial number control is a combo box, so its edit text is read rather than an entry of its
  // list. An id of any other kind fails the test but lets it run on with an empty text.
  std::string Text(int id) {
    QWidget* widget = window.dialog().Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text().toStdString();
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText().toStdString();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text().toStdString();
    ADD_FAILURE() << "no text box: " << id;
    return {};
  }
  std::string Status() { return Text(ids::kStatusLine); }
  // The hex grid's cell of a byte of the shown image.
  std::string CellOf(int offset) {
    // Column 0 holds no byte, so bytes start at column 1. Byte 63 is in row 63 / 16 = 3, column 15
    // + 1 = 16.
    const QTableWidgetItem* item =
        Control<QTableWidget>(ids::kHexGrid).item(offset / 16, offset % 16 + 1);
    // A cell without an item reads as empty, so a comparison fails instead of the test crashing.
    return item ? item->text().toStdString() : std::string();
  }
  // The text pane's lines: an empty one, then one per grid row.
  QStringList PaneLines() {
    return Control<QPlainTextEdit>(ids::kTextPane).toPlainText().split(QLatin1Char('\n'));
  }
  // Cells and pane line of grid row `row` against 16 bytes of `image`.
  void ExpectRowShows(const Image& image, int row) {
    SCOPED_TRACE("row " + std::to_string(row));
    QString line;
    for (int column = 0; column < 16; ++column) {
      const std::uint8_t byte = image[static_cast<std::size_t>(row * 16 + column)];
      EXPECT_EQ(CellOf(row * 16 + column), HexOf(byte)) << "column " << column;
      // Bytes outside printable ASCII, 0x20 to 0x7E, appear as a dot: 0x41 gives "A", 0xC4 gives
      // ".".
      line += QLatin1Char(byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.');
    }
    EXPECT_EQ(PaneLines().value(row + 1).toStdString(), line.toStdString());
  }

  // Read from the board, not the dialog, so it can serve as an independent expected value.
  Image ModuleA0() {
    Image image{};
    const auto a0 = board.module().Snapshot(0xA0);
    std::copy(a0.begin(), a0.end(), image.begin());
    return image;
  }
};

TEST_F(OperatorTest, ReadA0ShowsTheModuleAndTypedVendorNameReachesImageAndViewsAtOnce) {
  // A zero byte ends the vendor name early: setting the decoded name into
  // its box writes it back space-padded, over the "DEMO" behind the zero.
  board.module().Poke(0xA0, 26, 0);
  // The poke changed a summed byte, so the checksum is made valid again; the test is about the
  // early zero, not about a bad checksum.
  RecomputeChecksums(board.module().Lower(0xA0).data());
  // The name starts at byte 20 and "TAVREL" fills 20 to 25, so the zero at 26 directly follows it.
  // The expected image has blanks from 26 to 35.
  const Image read = WithTextField(ModuleA0(), 20, 16, "TAVREL");

  PaintedTexts statusPaints(Control<QLabel>(ids::kStatusLine));
  Click(ids::kReadA0);

  const std::vector<std::pair<int, std::string>> identity = {
      {ids::kVendorName, "TAVREL"},  {ids::kVendorPn, "TVR-SFP10G-LR"},
      {ids::kVendorRev, "1.0A"},     {ids::kSnList, "TVD24050001"},
      {ids::kDate, "240521"},        {ids::kBitRate, "103"},
      {ids::kWavelength, "1310.00"}, {ids::kLength, "10"},
  };
  for (const auto& [id, text] : identity) EXPECT_EQ(Text(id), text) << id;
  EXPECT_EQ(Status(), "A0读出成功");
  // The handler keeps the thread until it ends: the line is painted at once.
  EXPECT_NE(std::find(statusPaints.texts.begin(), statusPaints.texts.end(), "A0读出成功"),
            statusPaints.texts.end());
  EXPECT_EQ(dialog.codeImage, read);
  EXPECT_EQ(PaneLines().size(), 18);  // leading empty line, 16 rows, trailing break
  for (int row = 0; row < 16; ++row) ExpectRowShows(read, row);

  auto& vendorBox = Control<QLineEdit>(ids::kVendorName);
  QTest::mouseClick(&vendorBox, Qt::LeftButton);
  QTest::keyClick(&vendorBox, Qt::Key_A, Qt::ControlModifier);
  const std::string typed = "ACME";
  // The first key replaces the selected name, so after one key the field is "A" and 15 blanks.
  // Checking after every key shows that no leaving of the box or Enter is needed.
  for (std::size_t keys = 1; keys <= typed.size(); ++keys) {
    SCOPED_TRACE(typed.substr(0, keys));
    QTest::keyClick(&vendorBox, typed[keys - 1]);
    const Image expected = WithTextField(read, 20, 16, typed.substr(0, keys));
    // The name covers bytes 20 to 35, which lie in grid rows 1 and 2.
    ExpectRowShows(expected, 1);
    ExpectRowShows(expected, 2);
    EXPECT_EQ(CellOf(63), HexOf(expected[63]));
    // Byte 63 is the checksum over the name. If it came out equal by chance, the cell check above
    // would prove nothing, so the test insists that it changed.
    EXPECT_NE(expected[63], read[63]);
    EXPECT_EQ(dialog.codeImage, expected);
  }
  EXPECT_EQ(vendorBox.text().toStdString(), typed);
}

TEST_F(OperatorTest, TypingIntoTheSnBoxEditsTheSerialNumberAndAProgramPickDoesNot) {
  Click(ids::kReadA0);
  const Image read = ModuleA0();
  // The demo module's fields come back unchanged from the read, so the module's own bytes can
  // serve as the expected image here.
  ASSERT_EQ(dialog.codeImage, read);

  window.ComboAddStrings(ids::kSnList, {"SN1", "SN2"});
  // The box now shows SN2, yet the image keeps its serial number: selecting from code must not
  // count as typing.
  window.ComboSelect(ids::kSnList, 1);
  EXPECT_EQ(SnBox().currentText().toStdString(), "SN2");
  EXPECT_EQ(dialog.codeImage, read);

  TypeOver(*SnBox().lineEdit(), QStringLiteral("NEW7"));
  const Image expected = WithTextField(read, 68, 16, "NEW7");
  EXPECT_EQ(dialog.codeImage, expected);
  // The serial number covers bytes 68 to 83, in grid rows 4 and 5. Its checksum, byte 95, is the
  // last cell of row 5.
  for (int row : {4, 5}) ExpectRowShows(expected, row);
  EXPECT_EQ(CellOf(95), HexOf(expected[95]));
  EXPECT_NE(expected[95], read[95]);
}

TEST_F(OperatorTest, LoadA0FileListsTheFolderLoadsItsFirstEntryAndAPickLoadsAnother) {
  TempFolder folder;
  std::vector<std::vector<std::uint8_t>> files;
  // Listed in the order the box should show, so files[i] belongs to entry i. Case is ignored,
  // which puts "a" before "SN10", and digits compare as characters, which puts "SN10" before
  // "SN9".
  for (const char* name : {"a", "SN10", "SN9"}) {
    CodeFileIdentity identity;
    identity.vendorName = std::string("VENDOR-") + name;
    identity.serialNumber = name;
    files.push_back(MakeCodeFile(256, identity));
  }
  folder.Write("SN9.bin", files[2]);
  folder.Write("SN10.bin", files[1]);
  // The extension in capitals has to be listed as well.
  folder.Write("a.BIN", files[0]);

  std::string title;
  QStringList filters;
  // Made before the click, because the click does not return until the file dialog closes; the
  // answer runs inside that dialog's loop.
  ModalAnswer pickFile([&](QWidget& modal) {
    auto* fileDialog = qobject_cast<QFileDialog*>(&modal);
    // A failed ASSERT leaves only this lambda. The helper then cancels the window, and the test
    // goes on after the click.
    ASSERT_NE(fileDialog, nullptr);
    title = fileDialog->windowTitle().toStdString();
    filters = fileDialog->nameFilters();
    // Picks SN9.bin on purpose: the first entry, "a", must be loaded all the same.
    fileDialog->selectFile(QString::fromStdString(folder.File("SN9.bin")));
    // QFileDialog makes accept protected, so it is called through the base class; being virtual,
    // it still runs the file dialog's own version.
    static_cast<QDialog*>(fileDialog)->accept();  // what its Open button does
  });
  Click(ids::kLoadA0File);
  ASSERT_TRUE(pickFile.opened);
  EXPECT_FALSE(pickFile.leftOpen);
  EXPECT_EQ(title, "Open A0 file:");
  EXPECT_EQ(filters.join(QLatin1Char('|')).toStdString(),
            "Bin Files (*.bin)|Dat Files (*.dat)|Hex Files (*.hex)");

  QComboBox& snBox = SnBox();
  ASSERT_EQ(snBox.count(), 3);
  EXPECT_EQ(snBox.itemText(0).toStdString(), "a");
  EXPECT_EQ(snBox.itemText(1).toStdString(), "SN10");
  EXPECT_EQ(snBox.itemText(2).toStdString(), "SN9");
  EXPECT_EQ(snBox.currentIndex(), 0);
  EXPECT_EQ(Text(ids::kVendorName), "VENDOR-a");
  EXPECT_EQ(snBox.currentText().toStdString(), "a");
  EXPECT_EQ(Status(), "载入文件成功");
  EXPECT_EQ(dialog.codeImage, ImageOf(files[0]));

  // The operator opens the list and clicks its last entry.
  snBox.showPopup();
  QAbstractItemView* list = snBox.view();
  ASSERT_TRUE(list->isVisible());
  // The rectangle is in the viewport's coordinates, so the click has to go to the viewport and not
  // to the list itself.
  const QRect entry = list->visualRect(list->model()->index(2, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, entry.center());
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(snBox.currentIndex(), 2);
  EXPECT_EQ(Text(ids::kVendorName), "VENDOR-SN9");
  EXPECT_EQ(snBox.currentText().toStdString(), "SN9");
  EXPECT_EQ(dialog.codeImage, ImageOf(files[2]));
  ExpectRowShows(dialog.codeImage, 1);
}

TEST_F(OperatorTest, TypingBesideAGbkVendorNameKeepsItsBytesAndTypedChineseIsStoredAsGbk) {
  const std::string nihao = "\xC4\xE3\xBA\xC3";  // "你好" in GBK
  // A reference into the module, so the next two lines change what the read will find.
  auto& a0 = board.module().Lower(0xA0);
  WriteTextField(a0.data(), 20, 16, nihao);
  RecomputeChecksums(a0.data());
  Click(ids::kReadA0);
  auto& vendorBox = Control<QLineEdit>(ids::kVendorName);
  EXPECT_EQ(vendorBox.text(), QString::fromUtf8("你好"));

  QTest::mouseClick(&vendorBox, Qt::LeftButton);
  // The click may leave the cursor anywhere in the text; End makes sure that X is appended.
  QTest::keyClick(&vendorBox, Qt::Key_End);
  QTest::keyClick(&vendorBox, 'X');
  // Typing does not touch the module, so its A0 still serves as the base. The field is now four
  // GBK bytes, "X" and 11 blanks.
  EXPECT_EQ(dialog.codeImage, WithTextField(ModuleA0(), 20, 16, nihao + "X"));

  // Chinese arrives from the input method as committed text.
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("中"));
  QApplication::sendEvent(&vendorBox, &commit);
  EXPECT_EQ(vendorBox.text(), QString::fromUtf8("你好X中"));
  // D6 D0 is "中" in GBK. Seven bytes of text leave nine blanks in the 16-byte field.
  const Image expected = WithTextField(ModuleA0(), 20, 16, nihao + "X\xD6\xD0");
  EXPECT_EQ(dialog.codeImage, expected);
  for (int row : {1, 2}) ExpectRowShows(expected, row);
}

TEST_F(OperatorTest, PickingAnSnEntryWhoseSerialHoldsAZeroByteLeavesTheSerialBytesAlone) {
  TempFolder folder;
  folder.Write("a.bin", MakeCodeFile(256));
  CodeFileIdentity identity;
  // The length is given because the text would otherwise end at the zero: three characters, the
  // zero and "TAIL" make 8.
  identity.serialNumber = std::string("SN7\0TAIL", 8);
  const std::vector<std::uint8_t> withZero = MakeCodeFile(256, identity);
  folder.Write("b.bin", withZero);
  ModalAnswer pickFile([&](QWidget& modal) {
    auto* fileDialog = qobject_cast<QFileDialog*>(&modal);
    ASSERT_NE(fileDialog, nullptr);
    fileDialog->selectFile(QString::fromStdString(folder.File("a.bin")));
    static_cast<QDialog*>(fileDialog)->accept();
  });
  Click(ids::kLoadA0File);
  ASSERT_EQ(SnBox().count(), 2);

  SnBox().showPopup();
  QAbstractItemView* list = SnBox().view();
  // Entry 0, a.bin, was loaded by the click above, so picking entry 1 is a real change to b.bin.
  const QRect entry = list->visualRect(list->model()->index(1, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, entry.center());

  EXPECT_EQ(SnBox().currentText().toStdString(), "SN7");
  // Had the serial box's handler run, "TAIL" would now be blanks.
  EXPECT_EQ(dialog.codeImage, ImageOf(withZero));
}

struct MessageCase {
  // Also becomes part of the test's name, so it has to be unique and made of letters, digits or
  // underscores.
  const char* label;
  std::function<void(sim::SimulatedBoard&)> arrange;
  int button;
  // Kept apart from `statusAfter` because the two can differ, as they do in the ReadA0 case.
  std::string boxText;
  std::string statusAfter;  // empty: the status line stays as it was
};

// GoogleTest finds this by the argument's namespace and prints the label instead of the raw bytes
// of the struct.
void PrintTo(const MessageCase& c, std::ostream* out) {
  *out << c.label;
}

class CommandMessageTest : public OperatorTest,
                           public ::testing::WithParamInterface<MessageCase> {};

TEST_P(CommandMessageTest, FailureShowsAModalBoxThatTheOperatorClosesBeforeTheStatusLine) {
  const MessageCase& c = GetParam();
  c.arrange(board);
  // Taken after `arrange`, so a change made by the set-up is not mistaken for one made by the
  // command.
  const std::string statusBefore = Status();

  std::string boxText;
  std::string statusWhileOpen;
  int buttonCount = 0;
  QWidget* owner = nullptr;
  ModalAnswer closeBox([&](QWidget& modal) {
    auto* box = qobject_cast<QMessageBox*>(&modal);
    ASSERT_NE(box, nullptr);
    boxText = box->text().toStdString();
    // Read while the box is still open: the handler must wait for the operator before it writes
    // the status line.
    statusWhileOpen = Status();
    buttonCount = static_cast<int>(box->buttons().size());
    owner = box->parentWidget();
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
  Click(c.button);

  // Without a box the captured values would be only their initial ones, so the test stops here.
  ASSERT_TRUE(closeBox.opened);
  EXPECT_FALSE(closeBox.leftOpen);
  EXPECT_EQ(boxText, c.boxText);
  EXPECT_EQ(buttonCount, 1);
  EXPECT_EQ(owner, &window.dialog());
  EXPECT_EQ(statusWhileOpen, statusBefore);
  // With the board unplugged `statusAfter` is empty, so the line must equal `statusBefore`; the
  // two read failures must replace it.
  EXPECT_EQ(Status(), c.statusAfter.empty() ? statusBefore : c.statusAfter);
}

const MessageCase kMessageCases[] = {
    {"ReadA2WithoutBoard", [](sim::SimulatedBoard& board) { board.Unplug(); }, ids::kReadA2,
     "Cannot find USB device!", ""},
    {"ReadA0ChunkFails",
     [](sim::SimulatedBoard& board) {
       // Fault fields not named here keep their defaults.
       board.InjectFault({.kind = sim::FaultKind::NoReply, .command = 0xD5, .offset = 96});
     },
     ids::kReadA0, "A0读出失败s!", "A0读出失败"},
    {"ReadA2ChunkFails",
     [](sim::SimulatedBoard& board) {
       board.InjectFault({.kind = sim::FaultKind::BadStatus, .device = 0xA2});
     },
     ids::kReadA2, "A2读出失败!", "A2读出失败!"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CommandMessageTest, ::testing::ValuesIn(kMessageCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tavrel::testing
