#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "app/AppConfig.h"
#include "app/BoardAccess.h"
#include "link/Clock.h"
#include "link/HidReportDevice.h"
#include "platform/cli/BoardList.h"
#include "platform/cli/ExitCodes.h"
#include "platform/record/OpenRecorder.h"

namespace tavrel::cli {

// What the command line stands on: the installation's configuration, its
// two output streams and the real board's access. Tests put their own in.
struct CliPlatform {
  AppConfig config;
  std::ostream& out;
  std::ostream& err;
  bool errIsTerminal = false;
  // The real board's report device.
  std::function<std::unique_ptr<HidReportDevice>()> openDevice;
  // The real boards with their strings, for `boards`.
  std::function<std::vector<BoardInfo>()> listBoards;
  // Says why a board that is plugged in cannot be opened; optional.
  BoardAccess* boardAccess = nullptr;
  // The time of the real board's pauses; the steady clock when none.
  Clock* clock = nullptr;
  // Opens the production record the configuration names; OpenRecorder when
  // none is given. Tests put in records that fail as they choose.
  std::function<OpenedRecord(const AppConfig&, RecordUse)> openRecord = {};
};

// Runs one command line and returns its exit code.
int RunCli(int argc, const char* const* argv, CliPlatform& platform);

}  // namespace tavrel::cli
