#include <unistd.h>

#include <csignal>

#include <iostream>
#include <memory>

#include "platform/access/HidrawAccess.h"
#include "platform/cli/BoardList.h"
#include "platform/cli/CliApp.h"
#include "platform/config/InstalledConfig.h"
#include "platform/hid/HidapiDevice.h"

int main(int argc, char* argv[]) {
  // A reader that goes away (tavrel-cli ... | head) is a write error that the
  // command line reports in its exit code, not a signal that ends it
  // unannounced, possibly in the middle of a write to a module.
  std::signal(SIGPIPE, SIG_IGN);
  tavrel::HidrawAccess access;
  tavrel::cli::CliPlatform platform{
      .config = tavrel::LoadInstalledConfig(),
      .out = std::cout,
      .err = std::cerr,
      .errIsTerminal = ::isatty(STDERR_FILENO) == 1,
      .openDevice = [] { return std::make_unique<tavrel::HidapiDevice>(); },
      .listBoards = tavrel::cli::ListHidapiBoards,
      .boardAccess = &access,
  };
  return tavrel::cli::RunCli(argc, argv, platform);
}
