// The demo's bench in the real window: the diagnostics buttons, and the
// panel that pulls the simulated module and inserts the next one.

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdint>
#include <string>
#include <vector>

#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "platform/qt/DemoBenchControls.h"
#include "platform/qt/QtMainWindow.h"
#include "support/DialogFixture.h"

namespace tavrel::testing {
namespace {

class DemoBenchTest : public ::testing::Test, protected OpenedDialog<QtMainWindow> {
 protected:
  // The module goes in before the panel is built, so the tests start from an occupied socket. The
  // factory notes the type it is asked for in requestedTypes before it builds the module, which
  // lets a test check what the panel passed on.
  DemoBenchTest() {
    board.InsertModule(sim::MakeDemoModule("SFP"));
    panel = AddDemoBenchControls(window.dialog(), board, [this](const std::string& type) {
      requestedTypes.push_back(type);
      return sim::MakeDemoModule(type);
    });
    // The children are found by object name, and a name that does not match gives null; the first
    // test asserts on all three before it uses them.
    pull = panel->findChild<QPushButton*>(QStringLiteral("demoPull"));
    insert = panel->findChild<QPushButton*>(QStringLiteral("demoInsert"));
    socket = panel->findChild<QLabel*>(QStringLiteral("demoSocket"));
  }

  // The id must name a QLineEdit, since another kind of control would make the cast null.
  std::string BoxText(int id) {
    return qobject_cast<QLineEdit*>(window.dialog().Control(id))->text().toStdString();
  }

  QGroupBox* panel = nullptr;
  QPushButton* pull = nullptr;
  QPushButton* insert = nullptr;
  QLabel* socket = nullptr;
  std::vector<std::string> requestedTypes;
};

TEST_F(DemoBenchTest, PullsTheModuleAndInsertsOneOfTheTypeInTheTypeBox) {
  ASSERT_TRUE(pull && insert && socket);
  EXPECT_TRUE(pull->isEnabled());
  EXPECT_FALSE(insert->isEnabled());

  QTest::mouseClick(pull, Qt::LeftButton);
  EXPECT_FALSE(board.moduleInserted());
  EXPECT_FALSE(pull->isEnabled());
  EXPECT_TRUE(insert->isEnabled());
  EXPECT_EQ(socket->text().toStdString(), "插座: 空");

  window.SetText(ids::kModuleType, "QSFP");
  QTest::mouseClick(insert, Qt::LeftButton);
  EXPECT_EQ(requestedTypes, std::vector<std::string>{"QSFP"});
  ASSERT_TRUE(board.moduleInserted());
  EXPECT_EQ(board.module().family(), sim::ModuleFamily::Qsfp);
  EXPECT_TRUE(pull->isEnabled());
  EXPECT_FALSE(insert->isEnabled());
  EXPECT_EQ(socket->text().toStdString(), "插座: 有模块");
}

// The module-type box swaps modules behind the panel's back in demo mode.
TEST_F(DemoBenchTest, FollowsTheSocketWhenSomethingElseChangesIt) {
  board.PullModule();
  // Nothing is clicked here, so the panel has to notice the empty socket by itself. qWaitFor keeps
  // the event loop running meanwhile and gives up after 2000 ms.
  EXPECT_TRUE(QTest::qWaitFor([this] { return insert->isEnabled(); }, 2000));
  EXPECT_FALSE(pull->isEnabled());
}

TEST_F(DemoBenchTest, SitsOnAnEmptySpotOfTheWindow) {
  const QRect area = panel->geometry();
  EXPECT_TRUE(window.dialog().rect().contains(area));
  for (QWidget* control : window.dialog().findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // Controls that are hidden themselves may lie under the panel, as the operator does not see
    // them.
    if (control == panel || control->isHidden()) continue;
    EXPECT_FALSE(area.intersects(control->geometry()))
        << control->metaObject()->className() << " at " << control->x() << "," << control->y();
  }
}

TEST_F(DemoBenchTest, RefreshShowsTheModulesDiagnostics) {
  sim::Diagnostics values;
  // The raw values count in small units: 35.5 * 256 = 9088 steps of 1/256 degree, 33000 steps of
  // 100 uV for 3.30 V, 3250 steps of 2 uA for 6.50 mA. A power of 5000 steps of 0.1 uW is 0.5 mW,
  // or 10 * log10(0.5) = -3.01 dBm; zero has no logarithm, so the box reads "LOW".
  values.temperature = static_cast<std::int16_t>(35.5 * 256);
  values.vcc = 33000;
  values.bias[0] = 3250;
  values.txPower[0] = 5000;
  values.rxPower[0] = 0;
  board.module().SetDiagnostics(values);

  QTest::mouseClick(qobject_cast<QPushButton*>(window.dialog().Control(ids::kRefresh)),
                    Qt::LeftButton);
  EXPECT_EQ(BoxText(ids::kDdmTemp), "35.50");
  EXPECT_EQ(BoxText(ids::kDdmVcc), "3.30");
  EXPECT_EQ(BoxText(ids::kDdmBias1), "6.50");
  EXPECT_EQ(BoxText(ids::kDdmTx1), "-3.01");
  EXPECT_EQ(BoxText(ids::kDdmRx1), "LOW");
}

}  // namespace
}  // namespace tavrel::testing
