// The production loop as a new user tries it in demo mode: load the sample
// folder, start automatic writing, pull and insert modules with the demo
// panel, and watch each one written while the SN list moves on. The window's
// timers are real; the module protocol's pauses run in virtual time.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>

#include "app/ControlIds.h"
#include "memory/IdentityBlock.h"
#include "platform/qt/DemoBenchControls.h"
#include "platform/qt/QtMainWindow.h"
#include "platform/sim/DemoBench.h"
#include "qt/OperatorRig.h"
#include "support/DialogFixture.h"

namespace tavrel::testing {
namespace {

const std::string kSampleFolder = std::string(TAVREL_SOURCE_DIR) + "/samples/sn-folder";

sim::SimulatedModule BenchModule(const std::string& type) {
  return sim::MakeDemoBenchModule(type, {0, 0, 0, 0});
}

class ProductionLoopTest : public OnScreenWindow {
 protected:
  ProductionLoopTest() : OnScreenWindow(BenchModule("SFP")) {
    panel = AddDemoBenchControls(window.dialog(), board, BenchModule);
  }

  void Press(QPushButton& button) { QTest::mouseClick(&button, Qt::LeftButton); }
  QPushButton& PanelButton(const char* name) {
    auto* button = panel->findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(button, nullptr) << name;
    return *button;
  }
  std::string Status() { return Control<QLabel>(ids::kStatusLine).text().toStdString(); }
  std::string SelectedSn() { return Control<QComboBox>(ids::kSnList).currentText().toStdString(); }
  std::string ModuleSerial() {
    return DisplayText(board.module().Snapshot(0xA0).data(), kSerialNumberField.offset,
                       kSerialNumberField.width);
  }

  // Lets the window's timers tick until the status line shows `text`.
  // Success texts end in the time the job took, so a text is waited for by
  // its start.
  bool WaitForStatus(const std::string& text) {
    for (int waited = 0; waited < 5000 && !Status().starts_with(text); waited += 50) {
      QTest::qWait(50);
    }
    return Status().starts_with(text);
  }

  // Loads the sample folder through the file dialog and starts the mode.
  void LoadSamplesAndStart() {
    QTimer::singleShot(0, [] {
      auto* fileDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(fileDialog, nullptr);
      fileDialog->selectFile(QString::fromStdString(kSampleFolder + "/TVD25060101.bin"));
      static_cast<QDialog*>(fileDialog)->accept();
    });
    Click(ids::kLoadA0File);
    ASSERT_EQ(Status(), "载入文件成功");
    Click(ids::kAutoWrite);
    ASSERT_EQ(Control<QPushButton>(ids::kAutoWrite).text().toStdString(), "写码中...");
  }

  bool OkShown() { return window.dialog().Control(ids::kOkMark)->isVisible(); }

  QGroupBox* panel = nullptr;
};

TEST_F(ProductionLoopTest, EveryInsertedModuleIsWrittenWithTheNextSampleFile) {
  LoadSamplesAndStart();
  ASSERT_EQ(dialog.codeLength, 384);

  for (const char* serial : {"TVD25060101", "TVD25060102", "TVD25060103"}) {
    SCOPED_TRACE(serial);
    ASSERT_TRUE(WaitForStatus("写 码 成 功!")) << Status();
    EXPECT_TRUE(window.dialog().Control(ids::kOkMark)->isVisible());
    EXPECT_EQ(ModuleSerial(), serial);
    Press(PanelButton("demoPull"));
    ASSERT_TRUE(WaitForStatus("Not connected module")) << Status();
    EXPECT_FALSE(window.dialog().Control(ids::kOkMark)->isVisible());
    Press(PanelButton("demoInsert"));
  }
  EXPECT_EQ(SelectedSn(), "TVD25060104");

  Click(ids::kAutoWrite);
  EXPECT_EQ(Control<QPushButton>(ids::kAutoWrite).text().toStdString(), "开始自动写码");
}

TEST_F(ProductionLoopTest, TheLoopStopsWritingAtTheEndOfTheFolder) {
  LoadSamplesAndStart();
  for (const char* serial :
       {"TVD25060101", "TVD25060102", "TVD25060103", "TVD25060104", "TVD25060105"}) {
    SCOPED_TRACE(serial);
    ASSERT_TRUE(WaitForStatus("写 码 成 功!")) << Status();
    EXPECT_EQ(ModuleSerial(), serial);
    Press(PanelButton("demoPull"));
    ASSERT_TRUE(WaitForStatus("Not connected module")) << Status();
    Press(PanelButton("demoInsert"));
  }
  const std::string serialBefore = ModuleSerial();

  ASSERT_TRUE(WaitForStatus("SN Write complete!")) << Status();
  EXPECT_EQ(ModuleSerial(), serialBefore) << "the sixth module is left as it is";
  EXPECT_FALSE(OkShown());
  EXPECT_TRUE(window.dialog().Control(ids::kFailMark)->isVisible());
  // Still so after another tick: the folder stays used up.
  QTest::qWait(700);
  EXPECT_EQ(Status(), "SN Write complete!");
  EXPECT_EQ(ModuleSerial(), serialBefore);

  Click(ids::kAutoWrite);
  EXPECT_TRUE(window.dialog().Control(ids::kFailMark)->isVisible()) << "a stop keeps the mark";
}

}  // namespace
}  // namespace tavrel::testing
