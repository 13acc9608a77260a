#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/ControlIds.h"
#include "operations/ProductionRecord.h"
#include "platform/qt/StatusLabel.h"
#include "platform/record/OpenRecorder.h"
#include "platform/sim/SimulatedModule.h"
#include "qt/OperatorRig.h"
#include "support/CodeFiles.h"

// What the operator reads on the real window: the serial number of a
// repeat on the narrow status line, every module type's name in its list,
// empty boxes for lanes a module does not have. With TAVREL_PICTURES set to
// a folder, each case leaves its picture there.
namespace tavrel::testing {
namespace {

void KeepPicture(QWidget& widget, const char* name) {
  const char* folder = std::getenv("TAVREL_PICTURES");
  if (folder == nullptr || *folder == '\0') return;
  widget.grab().save(QString::fromUtf8(folder) + QLatin1Char('/') + QString::fromUtf8(name));
}

// Answers every modal window that opens while it lives, each once, from
// inside the window's own event loop: `answer` for the first, OK (or Yes)
// for the rest, so that an unexpected box fails the test instead of hanging
// it.
class ModalAnswers {
 public:
  explicit ModalAnswers(std::function<void(QMessageBox&)> answer) : answer_(std::move(answer)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || box == last_) return;
      last_ = box;
      texts.push_back(box->text().toStdString());
      if (texts.size() == 1 && answer_) {
        answer_(*box);
      } else {
        box->accept();
      }
    });
    timer_.start();
  }

  std::vector<std::string> texts;

 private:
  std::function<void(QMessageBox&)> answer_;
  QTimer timer_;
  QMessageBox* last_ = nullptr;
};

sim::SimulatedModule ModuleWithSerial(const std::string& serial) {
  return sim::SimulatedModule::FromSfpImage(
      MakeCodeFile(256, CodeFileIdentity{.serialNumber = serial, .dateCode = "240521"}));
}

class OperatorViewWindowTest : public OnScreenWindow {
 protected:
  OperatorViewWindowTest() : OnScreenWindow(ModuleWithSerial("TVD24050001")) {
    dialog.settings.saveTime = "0";
    // "写A0" writes over the connection an earlier command made.
    EXPECT_TRUE(dialog.ConnectBoard());
  }

  // The image of a code file, as a load leaves it with its serial number
  // in the box.
  void LoadImage(const std::string& serial) {
    const std::vector<std::uint8_t> file =
        MakeCodeFile(256, CodeFileIdentity{.serialNumber = serial});
    std::copy(file.begin(), file.end(), dialog.codeImage.begin());
    dialog.codeLength = 256;
    ShowImageSerial(dialog);
  }

  StatusLabel& Status() {
    auto* line = dynamic_cast<StatusLabel*>(window.dialog().Control(ids::kStatusLine));
    EXPECT_NE(line, nullptr);
    return *line;
  }
};

TEST_F(OperatorViewWindowTest, ARepeatsSuccessKeepsItsSerialNumberOnTheNarrowStatusLine) {
  TempFolder folder;
  AppConfig recordConfig;
  recordConfig.recordDatabase = folder.File("record.db");
  recordConfig.benchName = "line-1 bench 2";
  const OpenedRecord record = OpenRecorder(recordConfig);
  dialog.recorder = record.recorder.get();
  ASSERT_TRUE(
      record.recorder->Add({"SFP", "", "TVD25060101", "", SerialKeyOfText("TVD25060101")}, true, "")
          .kept());
  LoadImage("TVD25060101");

  ModalAnswers answers([](QMessageBox& box) {
    KeepPicture(box, "repeat-question.png");
    box.button(QMessageBox::Yes)->click();
  });
  Click(ids::kWriteA0);

  ASSERT_EQ(answers.texts.size(), 1u) << "the question alone: " << answers.texts.back();
  const std::string& question = answers.texts[0];
  EXPECT_NE(question.find("TVD25060101"), std::string::npos) << question;
  EXPECT_NE(question.find("line-1 bench 2"), std::string::npos) << question;
  const std::string whole = Status().text().toStdString();
  EXPECT_TRUE(whole.starts_with("A0码写入成功!")) << whole;
  EXPECT_LT(Status().ShownText().size(), Status().text().size()) << "the line is narrower";
  EXPECT_TRUE(Status().ShownText().endsWith(QStringLiteral("TVD25060101")))
      << Status().ShownText().toStdString();
  KeepPicture(window.dialog(), "repeat-written.png");
}

TEST_F(OperatorViewWindowTest, ASerialBoxOfAnotherModuleStopsTheWriteAndSaysSo) {
  LoadImage("TVD25060101");
  // "保存码文件" (or "读A0" failing its checksum) leaves another serial
  // number in the box than in the image.
  window.SetText(ids::kSnList, "TVD24050001");
  ModalAnswers boxes(nullptr);
  Click(ids::kWriteA0);

  EXPECT_EQ(boxes.texts, std::vector<std::string>{
                             "A0 码写失败!\n序列号框 TVD24050001 与码 TVD25060101 不符, 未写码"});
  EXPECT_EQ(Status().text().toStdString(), "序列号框 TVD24050001 与码 TVD25060101 不符, 未写码");
  EXPECT_TRUE(Status().ShownText().contains(QStringLiteral("TVD24050001")));
  KeepPicture(window.dialog(), "serial-box-mismatch.png");
}

TEST_F(OperatorViewWindowTest, TheModuleTypeListShowsEveryEntryWholeInTheBoxsOwnSize) {
  auto& box = Control<QComboBox>(ids::kModuleType);
  const int boxWidth = box.width();
  for (int i = 0; i < box.count(); ++i) {
    EXPECT_GE(box.view()->minimumWidth(),
              box.view()->fontMetrics().horizontalAdvance(box.itemText(i)))
        << box.itemText(i).toStdString();
  }
  box.showPopup();
  QTest::qWait(50);
  KeepPicture(*box.view()->window(), "module-type-list.png");
  box.hidePopup();

  const int cmis = box.findText(QStringLiteral("QSFP-DD"));
  ASSERT_GE(cmis, 0);
  box.setCurrentIndex(cmis);
  emit box.activated(cmis);
  EXPECT_EQ(box.width(), boxWidth) << "the box keeps its size";
  // The box shows the name from its start, and whole in its tooltip.
  EXPECT_EQ(box.lineEdit()->cursorPosition(), 0);
  EXPECT_EQ(box.toolTip(), QStringLiteral("QSFP-DD"));
  KeepPicture(window.dialog(), "module-type-box.png");
}

TEST_F(OperatorViewWindowTest, AnSfpAfterAFourLaneModuleShowsNoLanesOfIt) {
  board.InsertModule(sim::MakeDemoModule("QSFP"));
  window.SetText(ids::kModuleType, "QSFP");
  Click(ids::kRefresh);
  ASSERT_FALSE(window.GetText(ids::kDdmBias4).empty());

  board.InsertModule(sim::MakeDemoModule("SFP"));
  window.SetText(ids::kModuleType, "SFP");
  Click(ids::kRefresh);
  EXPECT_FALSE(window.GetText(ids::kDdmBias1).empty());
  for (const int box : {ids::kDdmBias2, ids::kDdmTx3, ids::kDdmRx4}) {
    EXPECT_EQ(window.GetText(box), "") << box;
  }
  KeepPicture(window.dialog(), "sfp-after-qsfp.png");
}

}  // namespace
}  // namespace tavrel::testing
