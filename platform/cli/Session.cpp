/*
 * Builds what one command works on and turns its failures into a report and an exit code.
 * OpenBoard sets up the simulated or the real board; once it has returned kExitOk, OpenDialog
 * wraps that device in a byte meter and runs a headless main dialog on it. A set sim_ is the
 * switch from then on: it supplies the device, the clock and the default module type, and is what
 * SaveBoard writes out. CommandFailed reads the cause the dialog left, so it needs an open dialog;
 * NoBoard also works without one.
 */
#include "platform/cli/Session.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "app/ControlIds.h"
#include "app/Settings.h"
#include "platform/cli/ExitCodes.h"
#include "platform/cli/PasswordFile.h"

namespace tavrel::cli {
namespace {

constexpr std::string_view kSimPrefix = "sim:";

std::array<std::uint8_t, 4> DefaultPassword(const AppConfig& config) {
  std::array<std::uint8_t, 4> password{};
  for (std::size_t i = 0; i < password.size(); ++i) {
    password[i] = PasswordByteFromText(config.defaultPassword[i]);
  }
  return password;
}

}  // namespace

std::optional<std::string> SimFileOf(const std::string& board) {
  // A bare "sim:" names no file and gives nullopt like a text without the prefix, so OpenBoard
  // ends in its usage failure; "sim:mod.bin" gives "mod.bin".
  if (!board.starts_with(kSimPrefix) || board.size() == kSimPrefix.size()) return std::nullopt;
  return board.substr(kSimPrefix.size());
}

AppConfig RecordConfigOf(const AppConfig& config, const std::string& board) {
  AppConfig recordConfig = config;
  const std::optional<std::string> simFile = SimFileOf(board);
  if (recordConfig.recordDatabase.empty() && simFile) {
    // The suffix follows the whole file name: "sim:mod.bin" keeps its record in
    // "mod.bin.record.db".
    recordConfig.recordDatabase = *simFile + ".record.db";
  }
  return recordConfig;
}

OpenedRecord OpenCommandRecord(const CliPlatform& platform, const std::string& board,
                               RecordUse use) {
  const AppConfig config = RecordConfigOf(platform.config, board);
  return platform.openRecord ? platform.openRecord(config, use) : OpenRecorder(config, use);
}

Session::~Session() {
  // dialog_ is declared after window_ and so is destroyed before it: the window must let go of the
  // pointer first.
  if (dialog_) window_.SetEventSink(nullptr);
}

int Session::OpenBoard() {
  if (options_.board.empty()) {
    device_ = platform_.openDevice();
  } else if (const std::optional<std::string> file = SimFileOf(options_.board)) {
    std::string error;
    std::optional<BoardHolder> holder;
    sim_ = SimBench::Open(*file, options_.type.value_or("SFP"), DefaultPassword(platform_.config),
                          error, &holder);
    // Asked before sim_, so that a held board is reported with its holder and not as a usage
    // error.
    if (holder) return BoardBusy(*holder);
    if (!sim_) return reporter_.Failure(command_, ErrorCode::Usage, {}, error);
  } else {
    return reporter_.Failure(command_, ErrorCode::Usage, {},
                             "--board takes sim:FILE (or nothing for the real board)");
  }
  return kExitOk;
}

std::string Session::ModuleType() const {
  if (options_.type) return *options_.type;
  return sim_ ? sim_->moduleType() : "SFP";
}

int Session::OpenDialog(ProductionRecorder* recorder) {
  HidReportDevice& device = sim_ ? sim_->device() : *device_;
  meter_ = std::make_unique<TransferMeter>(device, [this](int bytes) {
    bytesMoved_ += bytes;
    // Integer percent, held at 99 so that a job that moves more than expected does not read as
    // finished: 150 of 600 bytes shows 25, 620 shows 99 instead of 103. With no expectation set
    // nothing is shown, which also avoids dividing by zero.
    if (bytesExpected_ > 0) reporter_.Progress(std::min(99, bytesMoved_ * 100 / bytesExpected_));
  });
  Clock& clock = sim_ ? sim_->clock() : platform_.clock ? *platform_.clock : steadyClock_;
  dialog_ = std::make_unique<CTavrelDlg>(
      DialogServices{window_, *meter_, clock, lock_, platform_.config, nullptr,
                     sim_ ? nullptr : platform_.boardAccess, recorder});
  window_.SetEventSink(dialog_.get());
  dialog_->OnInitDialog();
  // Reported from here on: what the window says as it opens (a record it
  // cannot reach) the command's own steps say again where it matters, and a
  // script would read it twice.
  window_.SetObserver({[this](const std::string& text) { reporter_.Status(text); },
                       [this](const std::string& text) { reporter_.Message(text); }});

  const std::string type = ModuleType();
  const int entry = window_.FindEntry(ids::kModuleType, type);
  if (entry >= 0) {
    window_.UserSelect(ids::kModuleType, entry);
  } else {
    window_.SetText(ids::kModuleType, type);  // typed, as "HP" is
  }
  return ApplySettings();
}

// Lays this call's options over the settings the opened dialog holds; an option not given leaves
// its setting alone. The password file is the one step that can fail.
int Session::ApplySettings() {
  Settings& settings = dialog_->settings;
  if (options_.initTime) settings.initTime = *options_.initTime;
  if (options_.saveTime) settings.saveTime = *options_.saveTime;
  if (options_.writeBytes) settings.writeByte = *options_.writeBytes;
  // Only turns the polled mode on: without --fast the installation decides.
  if (options_.fast) dialog_->writeCyclePolling = true;
  if (options_.cmisPages) dialog_->writeCmisPages = true;
  if (!options_.passwordFile.empty()) {
    std::string error;
    const auto password = ReadPasswordFile(options_.passwordFile, error);
    if (!password) return reporter_.Failure(command_, ErrorCode::PasswordFile, {}, error);
    settings.passwordBytes = *password;
  }
  return kExitOk;
}

bool Session::SaveBoard() {
  if (!sim_) return true;
  std::string error;
  if (sim_->Save(error)) return true;
  reporter_.Message(error);
  return false;
}

int Session::BoardBusy(const BoardHolder& holder, nlohmann::ordered_json fields) {
  // The default for fields is a null value; indexing it by a key turns it into an object.
  fields["holder"] = {{"program", holder.program}, {"pid", holder.pid}};
  return reporter_.Failure(command_, ErrorCode::BoardBusy, std::move(fields),
                           "the programming board is in use by " + DescribeHolder(holder));
}

int Session::NoBoard(nlohmann::ordered_json fields) {
  // The most telling cause wins: a holder known to the dialog's link, then advice from
  // boardAccess, then plain absence. A simulated board is never reported as denied.
  if (dialog_ && dialog_->link.board.busyHolder()) {
    return BoardBusy(*dialog_->link.board.busyHolder(), std::move(fields));
  }
  const bool denied = !sim_ && platform_.boardAccess != nullptr &&
                      !platform_.boardAccess->DeniedBoardAdvice().empty();
  return reporter_.Failure(
      command_, denied ? ErrorCode::BoardDenied : ErrorCode::NoBoard, std::move(fields),
      denied ? "the programming board is closed to this user" : "no programming board found");
}

int Session::CommandFailed(ErrorCode fallback, nlohmann::ordered_json fields,
                           const std::string& error) {
  // A command that broke off may have changed the simulated module already, so its memory is kept.
  // The result is ignored: the command's own failure sets the exit code.
  SaveBoard();
  if (dialog_->lastFailure == FailureCause::NoBoard) return NoBoard(std::move(fields));
  const ErrorCode code = ErrorCodeOf(dialog_->lastFailure, fallback);
  // A locked module refuses every byte and says nothing of why: the likeliest
  // cause is named for the operator.
  const bool refused = code == ErrorCode::WriteFailed || code == ErrorCode::VerifyFailed;
  return reporter_.Failure(
      command_, code, std::move(fields),
      !error.empty() || !refused
          ? error
          : "the module did not take the code; it may be locked with another password than the "
            "one sent (--password-file, or password1..password4 in the configuration file)");
}

}  // namespace tavrel::cli
