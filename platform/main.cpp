#include <QApplication>
#include <QComboBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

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
#include "link/ForwardingReportDevice.h"
#include "operations/SerialClaims.h"
#include "platform/access/HidrawAccess.h"
#include "platform/cli/CliBoard.h"
#include "platform/config/InstalledConfig.h"
#include "platform/hid/HidapiDevice.h"
#include "platform/qt/AppArt.h"
#include "platform/qt/CommandLine.h"
#include "platform/qt/DemoBenchControls.h"
#include "platform/qt/DemoStart.h"
#include "platform/qt/FlockInstanceLock.h"
#include "platform/qt/QtDesktopLauncher.h"
#include "platform/qt/QtMainWindow.h"
#include "platform/qt/Screenshots.h"
#include "platform/qt/ToolkitStart.h"
#include "platform/qt/Translations.h"
#include "platform/record/ClaimRules.h"
#include "platform/record/OpenRecorder.h"
#include "platform/sim/DemoBench.h"
#include "platform/sim/SimulatedBoard.h"

namespace {

// Pictures are taken beside a running copy as well.
class GrantingLock final : public tavrel::InstanceLock {
 public:
  bool Acquire(const std::string&) override { return true; }
};

}  // namespace

int main(int argc, char* argv[]) {
  // Read before the toolkit starts: help, version and mistakes need no display.
  const tavrel::CommandLineOutcome parsed = tavrel::ParseCommandLine({argv, argv + argc});
  if (!parsed.run) {
    (parsed.isError ? std::cerr : std::cout) << parsed.text;
    return parsed.exitCode;
  }
  const std::optional<tavrel::CommandLine>& options = parsed.run;
  if (options->screenshotDirectory) tavrel::DrawOffScreenWithoutDisplay();
  const std::unique_ptr<QApplication> application = tavrel::StartToolkit(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavrel"));
  QApplication::setWindowIcon(tavrel::ApplicationIcon());
  // Qt's own buttons and file dialogs in the user's language.
  const std::unique_ptr<QTranslator> qtTexts = tavrel::QtTranslationsFor(QLocale::system());
  if (qtTexts) QApplication::installTranslator(qtTexts.get());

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
  // The simulated board of tavrel-cli --board sim:FILE: its module lives in
  // FILE, its time is simulated, and the board is held (FILE.lock) while
  // the window is open, as a real board is.
  std::unique_ptr<tavrel::cli::SimBench> simBench;
  if (options->simulatedBoardFile) {
    std::string error;
    std::optional<tavrel::BoardHolder> holder;
    std::array<std::uint8_t, 4> password{};
    for (std::size_t i = 0; i < password.size(); ++i) {
      password[i] = tavrel::PasswordByteFromText(config.defaultPassword[i]);
    }
    simBench =
        tavrel::cli::SimBench::Open(*options->simulatedBoardFile, "SFP", password, error, &holder);
    if (!simBench) {
      std::cerr << "tavrel: " << error << "\n";
      return holder ? 3 : 2;
    }
    device = std::make_unique<tavrel::ForwardingReportDevice>(simBench->device());
  } else if (options->demoModule) {
    auto board = std::make_unique<tavrel::sim::SimulatedBoard>(clock);
    board->SetTransferLatencyMs(tavrel::sim::kDemoTransferLatencyMs);
    board->InsertModule(makeDemoModule(*options->demoModule));
    device = std::move(board);
  } else {
    device = std::make_unique<tavrel::HidapiDevice>();
  }
  tavrel::QtMainWindow window;
  tavrel::QtDesktopLauncher launcher;
  if (simBench) {
    // The box starts on the module's own type; pull and insert as in demo mode.
    QTimer::singleShot(0, &window.dialog(), [&window, type = simBench->moduleType()] {
      tavrel::ShowDemoModuleType(window, type);
    });
    tavrel::AddDemoBenchControls(window.dialog(), simBench->board(), makeDemoModule);
  }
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
    // Once the window has opened (its opening sequence selects "SFP"), the
    // box shows the sample's type, so that "读A0" reads it as what it is.
    QTimer::singleShot(0, &window.dialog(), [&window, type = *options->demoModule] {
      tavrel::ShowDemoModuleType(window, type);
    });
  }

  if (options->screenshotDirectory) {
    GrantingLock lock;
    tavrel::CTavrelDlg dialog({window, *device, clock, lock, config, &launcher});
    window.SetEventSink(&dialog);
    dialog.OnInitDialog();
    // The picture shows the sample module read with its own type.
    tavrel::ShowDemoModuleType(window, *options->demoModule);
    std::string problem;
    const bool saved =
        tavrel::RenderScreenshots(window, dialog, *options->screenshotDirectory, &problem);
    window.SetEventSink(nullptr);
    if (!saved) std::cerr << "tavrel: no pictures saved: " << problem << "\n";
    return saved ? 0 : 1;
  }

  tavrel::FlockInstanceLock lock;
  // A real board that this user may not open is told apart from no board.
  tavrel::HidrawAccess boardAccess;
  // The production record: the user's own file unless the installation
  // names the line's database or turns it off. Claims this bench left behind
  // when it was killed mid-write are freed before anything else is written.
  // Demo modules are no production: their rows and claims go into a record
  // of this run alone, so that trying a real SN folder in demo mode never
  // marks its serial numbers as written, in the user's record or the line's.
  QTemporaryDir demoRecordFolder;
  tavrel::AppConfig recordConfig = config;
  if (options->demoModule) {
    recordConfig.recordDatabase =
        demoRecordFolder.isValid() ? demoRecordFolder.filePath("record.db").toStdString() : "none";
  }
  // A simulated board's record is tavrel-cli's for the same FILE, so that a
  // rehearsal of the window and scripts shares one record.
  if (options->simulatedBoardFile && recordConfig.recordDatabase.empty()) {
    recordConfig.recordDatabase = *options->simulatedBoardFile + ".record.db";
  }
  const tavrel::OpenedRecord record = tavrel::OpenRecorder(recordConfig);
  // This bench's writes that broke off (killed or stalled after their
  // writing began) keep their claims: the operator is told which, and how
  // to free them once their modules have been checked.
  std::string recordNotice;
  if (record.recorder && record.recorder->ReleaseOwnStaleClaims()) {
    recordNotice = tavrel::InDoubtClaimsNotice(
        *record.recorder, tavrel::BenchName(tavrel::ClaimPolicy{.bench = recordConfig.benchName}));
  }
  const bool simulated = options->demoModule || simBench;
  const int result = tavrel::CTavrelApp().InitInstance(
      {window, *device, simBench ? simBench->clock() : clock, lock, config, &launcher,
       simulated ? nullptr : &boardAccess, record.recorder.get(), recordNotice});
  if (simBench) {
    std::string error;
    if (!simBench->Save(error)) std::cerr << "tavrel: " << error << "\n";
  }
  return result;
}
