#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/CTavrelDlg.h"
#include "link/Clock.h"
#include "platform/cli/CliApp.h"
#include "platform/cli/CliBoard.h"
#include "platform/cli/ErrorCodes.h"
#include "platform/cli/HeadlessWindow.h"
#include "platform/cli/Options.h"
#include "platform/cli/Reporter.h"
#include "platform/record/OpenRecorder.h"

namespace tavrel::cli {

// The command line is no second copy of the window: it may run beside it.
class GrantingLock final : public InstanceLock {
 public:
  bool Acquire(const std::string&) override { return true; }
};

// One command's board, window and main dialog. Each step that fails has
// reported its failure and returns the exit code; kExitOk otherwise.
// The module file of a simulated board ("sim:FILE"); none for the real board.
std::optional<std::string> SimFileOf(const std::string& board);

// The configuration of the record that commands on `board` keep and read.
// The modules of a simulated board are no production: unless the
// installation names a record, their rows and claims go into a record beside
// the board's module file, so that trying a folder on it never marks a real
// serial number as written in the user's own record.
AppConfig RecordConfigOf(const AppConfig& config, const std::string& board);

// The record that commands on `board` keep and read, opened.
OpenedRecord OpenCommandRecord(const CliPlatform& platform, const std::string& board,
                               RecordUse use);

class Session {
 public:
  Session(CliPlatform& platform, Reporter& reporter, const Options& options, std::string command)
      : platform_(platform), reporter_(reporter), options_(options), command_(std::move(command)) {}
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sets up the board (without talking to it yet).
  int OpenBoard();
  // Opens the main dialog on the board, as the window opens at start-up,
  // with the module type chosen in its box and this call's settings.
  int OpenDialog(ProductionRecorder* recorder = nullptr);

  // The module type that commands use: --type, else the simulated module's
  // own, else the window's default.
  std::string ModuleType() const;

  // Keeps the simulated module's memory for the next run; false when it
  // could not be written (the reporter has been told).
  bool SaveBoard();

  // The failure of a command that found no board: no_board, board_busy when
  // another program holds it, or board_denied when one is plugged in but
  // closed to this user.
  int NoBoard(nlohmann::ordered_json fields = {});
  // Another program holds the board: named by its program and pid.
  int BoardBusy(const BoardHolder& holder, nlohmann::ordered_json fields = {});
  // The failure of a window command, by the cause it left; `fallback` when
  // it left none.
  int CommandFailed(ErrorCode fallback, nlohmann::ordered_json fields = {},
                    const std::string& error = "");

  bool BoardConnected() const { return dialog_->link.boardConnected; }
  void ExpectBytes(int bytes) {
    bytesExpected_ = bytes;
    bytesMoved_ = 0;
  }

  CTavrelDlg& dialog() { return *dialog_; }
  HeadlessWindow& window() { return window_; }
  SimBench* sim() { return sim_.get(); }
  const std::string& command() const { return command_; }

 private:
  int ApplySettings();

  CliPlatform& platform_;
  Reporter& reporter_;
  const Options& options_;
  std::string command_;
  std::unique_ptr<SimBench> sim_;
  std::unique_ptr<HidReportDevice> device_;
  std::unique_ptr<TransferMeter> meter_;
  SteadyClock steadyClock_;
  GrantingLock lock_;
  HeadlessWindow window_;
  std::unique_ptr<CTavrelDlg> dialog_;
  int bytesMoved_ = 0;
  int bytesExpected_ = 0;
};

}  // namespace tavrel::cli
