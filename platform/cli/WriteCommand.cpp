#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/AppConfig.h"
#include "app/ControlIds.h"
#include "app/Settings.h"
#include "codefiles/CodeFileReader.h"
#include "codefiles/SnEntry.h"
#include "link/ProgrammerLink.h"
#include "memory/IdentityBlock.h"
#include "memory/ModuleType.h"
#include "operations/AutoWriteTable.h"
#include "operations/SerialClaims.h"
#include "platform/cli/Command.h"
#include "platform/cli/ExitCodes.h"
#include "platform/cli/InputFile.h"
#include "platform/cli/JsonFields.h"
#include "platform/cli/LineText.h"
#include "platform/cli/RecordWatch.h"
#include "platform/cli/Session.h"
#include "platform/record/ClaimRules.h"
#include "platform/record/OpenRecorder.h"

namespace tavrel::cli {
namespace {

// What the job moves over the bus, for an honest progress meter: the probe,
// every step (a written byte is read back at the end once more) and the
// read-back's last chunks read again.
int JobBytes(const CTavrelDlg& dialog) {
  constexpr int kProbeBytes = 8;
  constexpr int kReadBackTailBytes = 2 * kMaxTransactionBytes;
  ImageSteps steps =
      LookUpImageSteps(dialog.codeLength, dialog.moduleType, dialog.settings.notWriteA0High);
  if (dialog.writeCmisPages && IsCmisFamily(dialog.moduleType)) {
    const WritePlan pages = CmisImagePagesPlan(dialog.codeLength);
    steps.plan.insert(steps.plan.end(), pages.begin(), pages.end());
  }
  int bytes = kProbeBytes + kReadBackTailBytes;
  for (const WriteStep& step : steps.plan) {
    const bool writes =
        step.kind == WriteStep::Kind::WriteBlock || step.kind == WriteStep::Kind::WriteTable;
    bytes += writes ? 2 * step.length : step.length;
  }
  return bytes;
}

// Every document of `write` carries these, whatever became of it: scripts
// read them without asking first whether they are there.
json WriteFields(json fields) {
  fields["written"] = false;
  fields["recorded"] = false;
  fields["elapsed_ms"] = 0;
  return fields;
}

// Puts the one file into the SN list and picks it, as the operator's click
// on its entry loads it. Only this file is listed: a script that writes a
// folder file by file must not have the whole folder listed on every call.
bool LoadAsSnEntry(Session& session, const std::filesystem::path& path) {
  CTavrelDlg& dialog = session.dialog();
  HeadlessWindow& window = session.window();
  dialog.snFolder = path.parent_path().string();
  dialog.snNames = {path.stem().string()};
  dialog.snListIsOneFile = true;
  dialog.snOneFilePath = path.string();
  window.ComboResetContent(ids::kSnList);
  window.ComboAddStrings(ids::kSnList, dialog.snNames);
  dialog.UpdateValuesFromControls();
  window.UserSelect(ids::kSnList, 0);
  return dialog.codeLength != 0;
}

// The record a write keeps its rows and claims in, as the configuration
// names it, seen through a watch; no watch with the record turned off.
struct WriteRecord {
  OpenedRecord opened;
  std::optional<RecordWatch> watch;

  ProductionRecorder* recorder() { return watch ? &*watch : nullptr; }
};

void OpenRecord(CommandContext& context, WriteRecord& record) {
  record.opened = OpenCommandRecord(context.platform, context.options.board, RecordUse::Write);
  if (!record.opened.recorder) return;
  ProductionRecorder& recorder = *record.opened.recorder;
  // Stores the rows a killed run left in the spool, and frees the claims of
  // this bench's programs that ended before their writing began. A record
  // that cannot be reached is named by the dialog's first status line.
  if (recorder.ReleaseOwnStaleClaims()) {
    // The writes that broke off stay claimed until the operator has looked
    // at their modules: said on every run, so that no script misses them.
    const AppConfig config = RecordConfigOf(context.platform.config, context.options.board);
    const std::string notice =
        InDoubtClaimsNotice(recorder, BenchName(ClaimPolicy{.bench = config.benchName}));
    if (!notice.empty()) context.reporter.Status(notice);
  }
  record.watch.emplace(recorder);
}

// One insertion in the automatic mode: started, one tick that finds the
// module and writes it, stopped again. Whether the OK mark came up.
bool WriteOneInsertion(Session& session, Reporter& reporter, json& fields) {
  CTavrelDlg& dialog = session.dialog();
  HeadlessWindow& window = session.window();
  dialog.OnAutoWriteClick();
  if (!session.BoardConnected()) return false;
  session.ExpectBytes(JobBytes(dialog));
  reporter.EnableProgress(true);
  // On the board's clock: virtual time on the simulated board.
  const std::int64_t started = dialog.clock.NowMs();
  window.FireTimer(ids::kAutoWriteTimer);
  // A module still in its start-up acknowledges nothing yet: with fast
  // writing it gets InitTime to answer, as the window's next ticks give it.
  constexpr int kStartUpProbeMs = 10;
  const int initTimeMs = PauseFromText(dialog.settings.initTime);
  while (dialog.writeCyclePolling && dialog.armed && dialog.lastFailure == FailureCause::None &&
         dialog.clock.NowMs() - started < initTimeMs) {
    dialog.clock.SleepMs(kStartUpProbeMs);
    window.FireTimer(ids::kAutoWriteTimer);
  }
  fields["elapsed_ms"] = dialog.clock.NowMs() - started;
  reporter.EnableProgress(false);
  const bool written = window.IsVisible(ids::kOkMark);
  dialog.OnAutoWriteClick();
  return written;
}

// A module written and read back whose row is not stored: it waits in the
// spool (stored when the record answers, by this bench's next program that
// opens it), was lost, or became a failure because another bench took the
// serial number meanwhile. kExitOk when the row is stored.
int RowFailure(Reporter& reporter, const RecordWatch& watch, const json& fields) {
  const std::optional<RowResult>& row = watch.passedResult();
  if (!row) return kExitOk;
  const std::string problem = OneLine(watch.Problem());
  switch (row->outcome) {
    case RowOutcome::Stored:
      return kExitOk;
    case RowOutcome::Spooled:
      return reporter.Failure("write", ErrorCode::NotRecorded, fields,
                              "written and read back; the production record cannot be reached (" +
                                  problem +
                                  "): the row waits in the spool and is stored when the record "
                                  "answers");
    case RowOutcome::ClaimLost:
      return reporter.Failure(
          "write", ErrorCode::ClaimLost, fields,
          row->takenBy.empty()
              ? std::string("written and read back, but this bench's claim was released "
                            "meanwhile: recorded as a failure")
              : "written and read back, but " + OneLine(row->takenBy) +
                    " took the serial number meanwhile: recorded as a failure");
    case RowOutcome::Lost:
      break;
  }
  return reporter.Failure(
      "write", ErrorCode::NotRecorded, fields,
      "written and read back, but the production record lost its row: " + problem);
}

int RunWriteFile(CommandContext& context) {
  const Options& options = context.options;
  Reporter& reporter = context.reporter;
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(options.file, error);
  json fields = WriteFields({{"file", options.file}});
  if (!IsCodeFileName(options.file)) {
    return reporter.Failure("write", ErrorCode::Usage, fields,
                            OneLine(options.file) + ": a code file ends in .bin or .dat");
  }
  Session session(context.platform, reporter, options, "write");
  if (const int code = session.OpenBoard(); code != kExitOk) return code;
  WriteRecord record;
  OpenRecord(context, record);
  if (!record.watch) fields["recorded"] = nullptr;
  if (const int code = session.OpenDialog(record.recorder()); code != kExitOk) return code;
  CTavrelDlg& dialog = session.dialog();
  HeadlessWindow& window = session.window();
  fields["module_type"] = session.ModuleType();

  CodeFileArgument file;
  if (const int code = ReadCodeFileArgument(reporter, "write", path.string(), session.ModuleType(),
                                            fields, file);
      code != kExitOk) {
    return code;
  }
  // Read, and of a code file's length: only its checksums keep it out.
  if (!LoadAsSnEntry(session, path)) return reporter.Failure("write", ErrorCode::Checksum, fields);
  fields["serial_number"] = window.GetText(ids::kSnList);
  fields["vendor_pn"] = window.GetText(ids::kVendorPn);

  const bool passed = WriteOneInsertion(session, reporter, fields);
  if (!session.BoardConnected()) return session.NoBoard(fields);
  // Still armed after the tick: no module answered, so no job ran.
  const bool moduleFound = !dialog.armed;
  RecordWatch* watch = record.watch ? &*record.watch : nullptr;
  // Written and read back: passed, or a pass whose row the record did not keep.
  const bool written = passed || (watch && watch->passedRow());
  fields["written"] = written;
  // Only the row of a module written counts: a failure's row records no write.
  fields["recorded"] = watch ? json(written && watch->recorded()) : json(nullptr);
  if (!written) {
    return session.CommandFailed(moduleFound ? ErrorCode::WriteFailed : ErrorCode::NoModule,
                                 fields);
  }
  if (!session.SaveBoard()) return reporter.Failure("write", ErrorCode::FileUnwritable, fields);
  if (watch) {
    if (const int code = RowFailure(reporter, *watch, fields); code != kExitOk) return code;
  }
  reporter.Success("write", fields,
                   OneLine(options.file) + "  " +
                       OneLine(fields["serial_number"].get<std::string>()) + "  written\n");
  return kExitOk;
}

// The first serial numbers passed over: a script that appends each call's
// document to its log must not log the whole folder on every call.
json SkippedJson(const std::vector<SkippedSerial>& skipped) {
  constexpr std::size_t kListed = 10;
  json list = json::array();
  for (std::size_t i = 0; i < std::min(skipped.size(), kListed); ++i) {
    const SkippedSerial& serial = skipped[i];
    const char* reason = "held_by_another_bench";
    if (serial.claim.outcome == ClaimOutcome::AlreadyWritten) reason = "already_written";
    if (serial.claim.outcome == ClaimOutcome::InDoubt) reason = "in_doubt";
    if (serial.badLength) {
      // Its entry's name: a file cut short has no serial number to trust.
      list.push_back({{"serial_number", serial.serialNumber},
                      {"reason", "bad_code_file"},
                      {"length", *serial.badLength}});
      continue;
    }
    list.push_back({{"serial_number", serial.serialNumber},
                    {"reason", reason},
                    {"bench", serial.claim.bench}});
  }
  return list;
}

// The file and serial number the insertion was about: the row that passed,
// else the entry the list stopped at; null once the folder is used up.
void NameTheEntry(Session& session, const RecordWatch& watch, json& fields) {
  CTavrelDlg& dialog = session.dialog();
  HeadlessWindow& window = session.window();
  if (const std::optional<WrittenModule>& row = watch.passedRow()) {
    fields["file"] = row->codeFile;
    fields["serial_number"] = row->serialNumber;
    fields["vendor_pn"] = row->vendorPn;
  } else if (window.ComboSelectedIndex(ids::kSnList) >= 0) {
    fields["file"] = SelectedEntryPath(window, ids::kSnList, dialog.snFolder, dialog.snName);
    fields["serial_number"] = ImageSerialNumber(dialog.codeImage.data());
    fields["vendor_pn"] = window.GetText(ids::kVendorPn);
  } else {
    fields["file"] = nullptr;
    fields["serial_number"] = nullptr;
    fields["vendor_pn"] = nullptr;
  }
}

int RunWriteNext(CommandContext& context) {
  const Options& options = context.options;
  Reporter& reporter = context.reporter;
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::absolute(options.nextFolder, error);
  json fields = WriteFields({{"folder", options.nextFolder}});
  if (!std::filesystem::is_directory(folder, error)) {
    return reporter.Failure("write", ErrorCode::FileUnreadable, fields,
                            OneLine(options.nextFolder) + ": no such folder");
  }
  // Each run starts at the folder's first entry: without claims it would
  // write that serial number again, whatever write_without_record says.
  context.platform.config.writeWithoutRecord = false;
  Session session(context.platform, reporter, options, "write");
  if (const int code = session.OpenBoard(); code != kExitOk) return code;
  WriteRecord record;
  OpenRecord(context, record);
  if (!record.watch) {
    return reporter.Failure("write", ErrorCode::RecordUnavailable, fields,
                            "write --next needs the production record, and record_database is "
                            "none in the configuration file");
  }
  RecordWatch& watch = *record.watch;
  if (const int code = session.OpenDialog(&watch); code != kExitOk) return code;
  CTavrelDlg& dialog = session.dialog();
  HeadlessWindow& window = session.window();

  // The folder as the operator's "载入A0码" leaves it: listed, its first
  // entry loaded; the claims move on from there.
  dialog.snFolder = folder.string();
  dialog.RefreshSnList();
  if (window.ComboCount(ids::kSnList) == 0) {
    return reporter.Failure("write", ErrorCode::FileUnreadable, fields,
                            OneLine(options.nextFolder) + ": no .bin code files in it");
  }
  window.UserSelect(ids::kSnList, 0);

  json result;
  const bool passed = WriteOneInsertion(session, reporter, result);
  if (!session.BoardConnected()) return session.NoBoard(fields);
  const bool moduleFound = !dialog.armed;
  const bool written = passed || watch.passedRow();
  NameTheEntry(session, watch, fields);
  fields["module_type"] = dialog.moduleType;
  fields["written"] = written;
  fields["recorded"] = written && watch.recorded();
  fields["elapsed_ms"] = result["elapsed_ms"];
  fields["skipped_count"] = dialog.skippedSerials.size();
  fields["skipped"] = SkippedJson(dialog.skippedSerials);

  if (!written) {
    switch (dialog.lastFailure) {
      case FailureCause::FolderUsedUp:
        return reporter.Failure(
            "write", ErrorCode::FolderUsedUp, fields,
            OneLine(options.nextFolder) + ": every serial number is written or claimed");
      case FailureCause::RecordUnavailable:
        // The status line before it has named the record and why.
        return reporter.Failure("write", ErrorCode::RecordUnavailable, fields,
                                "the production record cannot be reached: nothing was written");
      default:
        break;
    }
    return session.CommandFailed(moduleFound ? ErrorCode::WriteFailed : ErrorCode::NoModule,
                                 fields);
  }
  if (!session.SaveBoard()) return reporter.Failure("write", ErrorCode::FileUnwritable, fields);
  if (const int code = RowFailure(reporter, watch, fields); code != kExitOk) return code;
  reporter.Success("write", fields,
                   OneLine(fields["file"].get<std::string>()) + "  " +
                       OneLine(fields["serial_number"].get<std::string>()) + "  written\n");
  return kExitOk;
}

int RunWrite(CommandContext& context) {
  const Options& options = context.options;
  if (options.file.empty() == options.nextFolder.empty()) {
    return context.reporter.Failure("write", ErrorCode::Usage, {},
                                    "write takes a code file or --next FOLDER");
  }
  return options.nextFolder.empty() ? RunWriteFile(context) : RunWriteNext(context);
}

void AddWriteOptions(CLI::App& command, Options& options) {
  CLI::Option* file = command.add_option("file", options.file, "code file (.bin)");
  command
      .add_option("--next", options.nextFolder,
                  "claim the next free serial number of this SN folder, write it and record it")
      ->excludes(file);
  command.add_flag("--cmis-pages", options.cmisPages,
                   "a CMIS image of 384 or 512 bytes: write its pages 01h and 02h after page 00h");
}

}  // namespace

const Command kWriteCommand{"write", "write a code file into the module and verify it",
                            AddWriteOptions, RunWrite};

}  // namespace tavrel::cli
