#pragma once

// What the Qt tests share to drive the real window as an operator does.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

#include "platform/qt/QtMainWindow.h"
#include "platform/sim/SimulatedModule.h"
#include "support/DialogFixture.h"

namespace tavrel::testing {

// Answers the first modal window that opens while this object lives, from
// inside that window's own event loop, as the operator would. A window the
// answer leaves open is cancelled, so that a fault fails the test instead of
// hanging it.
class ModalAnswer {
 public:
  explicit ModalAnswer(std::function<void(QWidget&)> answer) {
    QTimer::singleShot(0, &context_, [this, answer = std::move(answer)] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) return;
      opened = true;
      answer(*modal);
      if (QApplication::activeModalWidget() == modal) {
        leftOpen = true;
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      }
    });
  }

  bool opened = false;
  bool leftOpen = false;

 private:
  QObject context_;
};

// The opened main window on screen with a module in the simulated board.
class OnScreenWindow : public ::testing::Test, protected OpenedDialog<QtMainWindow> {
 protected:
  explicit OnScreenWindow(sim::SimulatedModule module) {
    board.InsertModule(std::move(module));
    window.dialog().show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window.dialog()));
  }

  template <typename Widget>
  Widget& Control(int id) {
    auto* widget = qobject_cast<Widget*>(window.dialog().Control(id));
    EXPECT_NE(widget, nullptr) << id;
    return *widget;
  }
  void Click(int buttonId) { QTest::mouseClick(&Control<QPushButton>(buttonId), Qt::LeftButton); }
};

}  // namespace tavrel::testing
