#include <filesystem>
#include <memory>
#include <system_error>

#include "app/ControlIds.h"
#include "codefiles/CodeFileReader.h"
#include "memory/IdentityBlock.h"
#include "operations/AutoWriteTable.h"
#include "platform/cli/Command.h"
#include "platform/cli/ExitCodes.h"
#include "platform/cli/JsonFields.h"
#include "platform/cli/RecordWatch.h"
#include "platform/cli/Session.h"
#include "platform/record/SqliteRecorder.h"

namespace tavrel::cli {
namespace {

int PlanBytes(const CTavrelDlg& dialog) {
  const ImageSteps steps =
      LookUpImageSteps(dialog.codeLength, dialog.moduleType, dialog.settings.notWriteA0High);
  int bytes = 0;
  for (const WriteStep& step : steps.plan) bytes += step.length;
  return bytes;
}

// Why a code file was not loaded: it cannot be read or is too short, or its
// checksums are wrong.
ErrorCode LoadFailure(const std::string& path) {
  std::array<std::uint8_t, kMaxCodeFileBytes> image{};
  int length = 0;
  const bool read = ReadCodeFile(path, image.data(), length, [](const std::string&) {});
  if (!read || SizeClassOf(length) == 0) return ErrorCode::FileUnreadable;
  return ErrorCode::Checksum;
}

// Puts the one file into the SN list and picks it, as the operator's click
// on its entry loads it. Only this file is listed: a script that writes a
// folder file by file must not have the whole folder listed on every call.
bool LoadAsSnEntry(Session& session, const std::filesystem::path& path) {
  CTavrelDlg& dialog = session.dialog();
  HeadlessWindow& window = session.window();
  dialog.snFolder = path.parent_path().string();
  dialog.snNames = {path.stem().string()};
  window.ComboResetContent(ids::kSnList);
  window.ComboAddStrings(ids::kSnList, dialog.snNames);
  dialog.UpdateValuesFromControls();
  window.UserSelect(ids::kSnList, 0);
  return dialog.codeLength != 0;
}

std::unique_ptr<SqliteRecorder> OpenRecord(CommandContext& context) {
  const std::string& database = context.platform.config.recordDatabase;
  if (database.empty()) return nullptr;
  auto record = std::make_unique<SqliteRecorder>(database);
  if (!record->Problem().empty()) context.reporter.Message(RecordProblemText(record->Problem()));
  return record;
}

int RunWrite(CommandContext& context) {
  const Options& options = context.options;
  Reporter& reporter = context.reporter;
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(options.file, error);
  json fields = {{"file", options.file}};
  if (path.extension() != ".bin") {
    return reporter.Failure("write", ErrorCode::Usage, fields,
                            options.file + ": a code file to write ends in .bin");
  }
  Session session(context.platform, reporter, options, "write");
  if (const int code = session.OpenBoard(); code != kExitOk) return code;
  const std::unique_ptr<SqliteRecorder> record = OpenRecord(context);
  std::optional<RecordWatch> watch;
  if (record) watch.emplace(*record);
  if (const int code = session.OpenDialog(watch ? &*watch : nullptr); code != kExitOk) return code;
  CTavrelDlg& dialog = session.dialog();
  HeadlessWindow& window = session.window();
  fields["module_type"] = dialog.moduleType;

  if (!std::filesystem::is_regular_file(path, error)) {
    return reporter.Failure("write", ErrorCode::FileUnreadable, fields,
                            options.file + ": no such code file");
  }
  if (!LoadAsSnEntry(session, path)) {
    return reporter.Failure("write", LoadFailure(path.string()), fields);
  }
  fields["serial_number"] = window.GetText(ids::kSnList);
  fields["vendor_pn"] = window.GetText(ids::kVendorPn);

  // One round of the automatic mode: started, one tick that finds the
  // module and writes it, stopped again.
  dialog.OnAutoWriteClick();
  if (!session.BoardConnected()) return session.NoBoard(fields);
  session.ExpectBytes(PlanBytes(dialog));
  reporter.EnableProgress(true);
  // On the board's clock: virtual time on the simulated board.
  const std::int64_t started = dialog.clock.NowMs();
  window.FireTimer(ids::kAutoWriteTimer);
  fields["elapsed_ms"] = dialog.clock.NowMs() - started;
  reporter.EnableProgress(false);
  const bool written = window.IsVisible(ids::kOkMark);
  // Still armed after the tick: no module answered, so no job ran.
  const bool moduleFound = !dialog.armed;
  dialog.OnAutoWriteClick();

  fields["written"] = written;
  fields["recorded"] = watch ? json(!watch->rowsLost()) : json(nullptr);
  if (!written) {
    return session.CommandFailed(moduleFound ? ErrorCode::WriteFailed : ErrorCode::NoModule,
                                 fields);
  }
  if (!session.SaveBoard()) return reporter.Failure("write", ErrorCode::FileUnwritable, fields);
  if (watch && watch->rowsLost()) {
    return reporter.Failure("write", ErrorCode::NotRecorded, fields,
                            "written and read back, but the production record lost its row");
  }
  reporter.Success(
      "write", fields,
      options.file + "  " + fields["serial_number"].get<std::string>() + "  written\n");
  return kExitOk;
}

void AddWriteOptions(CLI::App& command, Options& options) {
  command.add_option("file", options.file, "code file (.bin)")->required();
}

}  // namespace

const Command kWriteCommand{"write", "write a code file into the module and verify it",
                            AddWriteOptions, RunWrite};

}  // namespace tavrel::cli
