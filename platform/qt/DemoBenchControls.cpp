#include "platform/qt/DemoBenchControls.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <utility>

#include "app/ControlIds.h"
#include "platform/qt/QtDialog.h"

namespace tavrel {
namespace {

// Where the panel sits, in dialog units: below the write-other group, where
// the main window keeps its never-shown merge and split panel.
constexpr QRect kPanel{340, 226, 193, 33};
constexpr QRect kPullButton{346, 238, 50, 14};
constexpr QRect kInsertButton{400, 238, 70, 14};
constexpr QRect kSocketLabel{476, 241, 54, 10};

// The module-type box can swap the module too, so the panel looks at the
// socket now and then instead of trusting its own clicks alone.
constexpr int kSocketLookMs = 200;

class DemoBenchPanel final : public QGroupBox {
 public:
  DemoBenchPanel(QtDialog& window, sim::SimulatedBoard& board, DemoModuleFactory makeModule)
      : QGroupBox(QStringLiteral("演示模式: 模拟编程板"), &window),
        window_(window),
        board_(board),
        makeModule_(std::move(makeModule)),
        pull_(new QPushButton(QStringLiteral("拔出模块"), this)),
        insert_(new QPushButton(QStringLiteral("插入下一个模块"), this)),
        socket_(new QLabel(this)) {
    setObjectName(QStringLiteral("demoBench"));
    pull_->setObjectName(QStringLiteral("demoPull"));
    insert_->setObjectName(QStringLiteral("demoInsert"));
    socket_->setObjectName(QStringLiteral("demoSocket"));
    pull_->setToolTip(QStringLiteral("把模块从编程板的插座里拔出"));
    insert_->setToolTip(QStringLiteral("把一个新模块(类型取自模块类型框)插入插座"));
    // Enter and Escape go to the window's own controls, never to these.
    pull_->setAutoDefault(false);
    insert_->setAutoDefault(false);

    const QRect panel = Place(kPanel);
    setGeometry(panel);
    pull_->setGeometry(Place(kPullButton).translated(-panel.topLeft()));
    insert_->setGeometry(Place(kInsertButton).translated(-panel.topLeft()));
    socket_->setGeometry(Place(kSocketLabel).translated(-panel.topLeft()));

    connect(pull_, &QPushButton::clicked, this, [this] {
      board_.PullModule();
      ShowSocket();
    });
    connect(insert_, &QPushButton::clicked, this, [this] {
      board_.InsertModule(makeModule_(window_.GetText(ids::kModuleType)));
      ShowSocket();
    });
    auto* look = new QTimer(this);
    connect(look, &QTimer::timeout, this, [this] { ShowSocket(); });
    look->start(kSocketLookMs);
    ShowSocket();
    show();
  }

 private:
  QRect Place(const QRect& units) const {
    return DialogUnitsToPixels(units.x(), units.y(), units.width(), units.height(),
                               window_.baseUnits());
  }

  // A real socket holds one module: pull what is in, insert into an empty one.
  void ShowSocket() {
    const bool occupied = board_.moduleInserted();
    pull_->setEnabled(occupied);
    insert_->setEnabled(!occupied);
    socket_->setText(occupied ? QStringLiteral("插座: 有模块") : QStringLiteral("插座: 空"));
  }

  QtDialog& window_;
  sim::SimulatedBoard& board_;
  DemoModuleFactory makeModule_;
  QPushButton* pull_;
  QPushButton* insert_;
  QLabel* socket_;
};

}  // namespace

QGroupBox* AddDemoBenchControls(QtDialog& window, sim::SimulatedBoard& board,
                                DemoModuleFactory makeModule) {
  return new DemoBenchPanel(window, board, std::move(makeModule));
}

}  // namespace tavrel
