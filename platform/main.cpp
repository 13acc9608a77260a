#include <QApplication>
#include <QComboBox>
#include <QStringList>

#include <array>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/CTavrelApp.h"
#include "app/ControlIds.h"
#include "app/Settings.h"
#include "link/Clock.h"
#include "platform/access/HidrawAccess.h"
#include "platform/config/InstalledConfig.h"
#include "platform/hid/HidapiDevice.h"
#include "platform/qt/AppArt.h"
#include "platform/qt/DemoBenchControls.h"
#include "platform/qt/FlockInstanceLock.h"
#include "platform/qt/QtDesktopLauncher.h"
#include "platform/qt/QtMainWindow.h"
#include "platform/qt/Screenshots.h"
#include "platform/record/SqliteRecorder.h"
#include "platform/sim/DemoBench.h"
#include "platform/sim/SimulatedBoard.h"

namespace {

struct Options {
  // Module type of the simulated board's module; none: the real board.
  std::optional<std::string> demoModule;
  // Where the pictures go in screenshot mode.
  std::optional<std::string> screenshotDirectory;
};

std::optional<Options> ParseOptions(const QStringList& arguments) {
  Options options;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    const bool hasValue =
        i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1Char('-'));
    if (argument == QLatin1String("--demo")) {
      options.demoModule = hasValue ? arguments[++i].toStdString() : std::string("SFP");
    } else if (argument == QLatin1String("--screenshot") && hasValue) {
      options.screenshotDirectory = arguments[++i].toStdString();
    } else {
      std::cerr << "usage: tavrel [--demo [SFP|XFP|QSFP]] [--screenshot DIR]\n";
      return std::nullopt;
    }
  }
  // Pictures always show the simulated board, so they need no hardware.
  if (options.screenshotDirectory && !options.demoModule) options.demoModule = "SFP";
  return options;
}

// Pictures are taken beside a running copy as well.
class GrantingLock final : public tavrel::InstanceLock {
 public:
  bool Acquire(const std::string&) override { return true; }
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavrel"));
  QApplication::setWindowIcon(tavrel::ApplicationIcon());
  const std::optional<Options> options = ParseOptions(QApplication::arguments());
  if (!options) return 2;

  const tavrel::AppConfig config = tavrel::LoadInstalledConfig();
  tavrel::SteadyClock clock;
  // Demo modules are locked with the password that the settings send by
  // default, so a write works as shipped and fails with any other password.
  const auto makeDemoModule = [&config](const std::string& moduleType) {
    std::array<std::uint8_t, 4> password{};
    for (std::size_t i = 0; i < password.size(); ++i) {
      password[i] = tavrel::PasswordByteFromText(config.defaultPassword[i]);
    }
    return tavrel::sim::MakeDemoBenchModule(moduleType, password);
  };
  std::unique_ptr<tavrel::HidReportDevice> device;
  if (options->demoModule) {
    auto board = std::make_unique<tavrel::sim::SimulatedBoard>(clock);
    board->InsertModule(makeDemoModule(*options->demoModule));
    device = std::move(board);
  } else {
    device = std::make_unique<tavrel::HidapiDevice>();
  }
  tavrel::QtMainWindow window;
  tavrel::QtDesktopLauncher launcher;
  if (options->demoModule) {
    // In demo mode the module-type box also swaps the sample module, so that
    // picking "XFP" and clicking "读A0" shows a paged module.
    auto* board = static_cast<tavrel::sim::SimulatedBoard*>(device.get());
    if (auto* typeBox =
            qobject_cast<QComboBox*>(window.dialog().Control(tavrel::ids::kModuleType))) {
      QObject::connect(
          typeBox, &QComboBox::activated, typeBox, [board, typeBox, makeDemoModule](int index) {
            board->InsertModule(makeDemoModule(typeBox->itemText(index).toStdString()));
          });
    }
    // The operator's hands at the simulated socket: pull a module, insert the next.
    tavrel::AddDemoBenchControls(window.dialog(), *board, makeDemoModule);
  }

  if (options->screenshotDirectory) {
    GrantingLock lock;
    tavrel::CTavrelDlg dialog({window, *device, clock, lock, config, &launcher});
    window.SetEventSink(&dialog);
    dialog.OnInitDialog();
    // The picture shows the sample module read with its own type.
    dialog.moduleType = *options->demoModule;
    dialog.UpdateControlsFromValues();
    const bool saved = tavrel::RenderScreenshots(window, dialog, *options->screenshotDirectory);
    window.SetEventSink(nullptr);
    return saved ? 0 : 1;
  }

  tavrel::FlockInstanceLock lock;
  // A real board that this user may not open is told apart from no board.
  tavrel::HidrawAccess boardAccess;
  // The production record, when the installation keeps one.
  std::unique_ptr<tavrel::SqliteRecorder> recorder;
  if (!config.recordDatabase.empty()) {
    recorder = std::make_unique<tavrel::SqliteRecorder>(config.recordDatabase);
  }
  return tavrel::CTavrelApp().InitInstance({window, *device, clock, lock, config, &launcher,
                                            options->demoModule ? nullptr : &boardAccess,
                                            recorder.get()});
}
