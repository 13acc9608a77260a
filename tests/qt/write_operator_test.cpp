// Writing and saving in the real window, as an operator does it on the demo
// bench: the sample module is locked with the configured password and has a
// real memory's write timing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "app/ControlIds.h"
#include "memory/IdentityBlock.h"
#include "platform/qt/QtMainWindow.h"
#include "platform/sim/DemoBench.h"
#include "qt/OperatorRig.h"
#include "support/CodeFiles.h"
#include "support/DialogFixture.h"

namespace tavrel::testing {
namespace {

// Puts a demo bench module behind a window on screen and works it through mouse and key events.
// Results are read from the widgets and, apart from them, from the module's own memory, so a
// window that merely looks right does not pass.
class WriteOperatorTest : public OnScreenWindow {
 protected:
  // The neutral configuration's default password is 00 00 00 00.
  WriteOperatorTest() : OnScreenWindow(sim::MakeDemoBenchModule("SFP", {0, 0, 0, 0})) {}

  // The click gives the box the focus and Ctrl+A selects its old text, so the typed keys replace
  // it instead of adding to it.
  void TypeOver(int id, const QString& text) {
    auto& box = Control<QLineEdit>(id);
    QTest::mouseClick(&box, Qt::LeftButton);
    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&box, text);
  }
  std::string Status() { return Control<QLabel>(ids::kStatusLine).text().toStdString(); }
  std::string VendorName() { return Control<QLineEdit>(ids::kVendorName).text().toStdString(); }

  // Picks `path` in the file dialog that the button opens.
  void ClickAndPick(int button, const std::string& path) {
    // The answer has to be in place before the click, because the click does not return while the
    // modal dialog is open.
    ModalAnswer pick([&](QWidget& modal) {
      auto* fileDialog = qobject_cast<QFileDialog*>(&modal);
      ASSERT_NE(fileDialog, nullptr);
      fileDialog->selectFile(QString::fromStdString(path));
      // accept is protected in QFileDialog but public in QDialog, hence the cast; the call is
      // virtual and still runs the file dialog's own version.
      static_cast<QDialog*>(fileDialog)->accept();
    });
    Click(button);
    EXPECT_TRUE(pick.opened);
  }
};

TEST_F(WriteOperatorTest, AnEditedVendorNameIsWrittenReadBackSavedAndLoadedAgain) {
  Click(ids::kReadA0);
  ASSERT_EQ(Status(), "A0读出成功");
  TypeOver(ids::kVendorName, QStringLiteral("ACME OPTICS"));

  Click(ids::kWriteA0);
  // The text ends in the time taken, which varies, so only its start is compared.
  EXPECT_TRUE(Status().starts_with("A0码写入成功! 用时 ")) << Status();
  EXPECT_EQ(DisplayText(board.module().Snapshot(0xA0).data(), 20, 16), "ACME OPTICS");

  // Without this other text the box would still show the right name even if reading did nothing.
  TypeOver(ids::kVendorName, QStringLiteral("SCRATCH"));
  Click(ids::kReadA0);
  EXPECT_EQ(Status(), "A0读出成功") << "both checksums hold";
  EXPECT_EQ(VendorName(), "ACME OPTICS");

  TempFolder folder;
  ClickAndPick(ids::kSaveCode, folder.File("module"));
  // The name was picked without an extension, and saving adds ".bin".
  const std::string saved = folder.File("module.bin");
  ASSERT_TRUE(std::filesystem::exists(saved));
  EXPECT_EQ(std::filesystem::file_size(saved), 384u);

  TypeOver(ids::kVendorName, QStringLiteral("SCRATCH"));
  ClickAndPick(ids::kLoadA0File, saved);
  EXPECT_EQ(Status(), "载入文件成功");
  EXPECT_EQ(VendorName(), "ACME OPTICS");
}

TEST_F(WriteOperatorTest, AnotherPasswordFailsTheWriteAndTheModuleKeepsItsBytes) {
  Click(ids::kReadA0);
  TypeOver(ids::kVendorName, QStringLiteral("ACME OPTICS"));
  const auto before = board.module().Snapshot(0xA0);
  // The module was made with a different password, so the write must now be refused.
  dialog.settings.passwordBytes = {"12", "34", "56", "78"};

  std::string boxText;
  ModalAnswer closeBox([&](QWidget& modal) {
    auto* box = qobject_cast<QMessageBox*>(&modal);
    ASSERT_NE(box, nullptr);
    boxText = box->text().toStdString();
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
  Click(ids::kWriteA0);

  // The text stays empty if no box opens, so this also proves that one appeared.
  EXPECT_EQ(boxText, "A0 码写失败!");
  EXPECT_EQ(Status(), "A0 write err!");
  EXPECT_EQ(board.module().Snapshot(0xA0), before);
}

}  // namespace
}  // namespace tavrel::testing
