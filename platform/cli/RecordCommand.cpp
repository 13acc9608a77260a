#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "codefiles/AtomicCodeFile.h"
#include "platform/cli/Command.h"
#include "platform/cli/ExitCodes.h"
#include "platform/cli/JsonFields.h"
#include "platform/cli/LineText.h"
#include "platform/cli/ReadOutput.h"
#include "platform/cli/Session.h"
#include "platform/record/ClaimRules.h"
#include "platform/record/OpenRecorder.h"

namespace tavrel::cli {
namespace {

using Columns = std::span<const char* const>;

constexpr const char* kRowColumns[] = {"id",          "time",      "host",
                                       "module_type", "code_file", "serial_number",
                                       "vendor_pn",   "result",    "failure"};
constexpr const char* kSummaryColumns[] = {"bench", "hour", "passes", "failures", "yield"};

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

json RowJson(const RecordRow& row) {
  return {{"id", row.id},
          {"time", row.time},
          {"host", row.host},
          {"module_type", row.module.moduleType},
          {"code_file", row.module.codeFile},
          {"serial_number", row.module.serialNumber},
          {"vendor_pn", row.module.vendorPn},
          {"result", row.passed ? "pass" : "fail"},
          {"failure", row.failure}};
}

// Per bench and hour (UTC) the writes that passed and failed, by bench then
// hour. The yield is the share of writes that passed.
json Summary(const std::vector<RecordRow>& rows) {
  std::map<std::pair<std::string, std::string>, std::pair<int, int>> counts;
  for (const RecordRow& row : rows) {
    // "2026-01-02T03:04:05Z" -> "2026-01-02T03:00Z"
    const std::string hour = row.time.substr(0, 13) + ":00Z";
    auto& [passes, failures] = counts[{row.host, hour}];
    ++(row.passed ? passes : failures);
  }
  json summary = json::array();
  for (const auto& [key, count] : counts) {
    const auto& [passes, failures] = count;
    summary.push_back({{"bench", key.first},
                       {"hour", key.second},
                       {"passes", passes},
                       {"failures", failures},
                       {"yield", static_cast<double>(passes) / (passes + failures)}});
  }
  return summary;
}

std::string CellText(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_float()) {
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.1f%%", value.get<double>() * 100);
    return percent;
  }
  return value.dump();
}

// How many columns a cell takes on a terminal: one per character.
std::size_t CellWidth(const std::string& cell) {
  std::size_t width = 0;
  for (const char c : cell) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return width;
}

// A table as text: a line of column names, then one line per row, every
// column as wide as its widest cell and two blanks between them, so that a
// bench name with blanks in it stays in its column.
std::string TableText(Columns columns, const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const char* column : columns) widths.push_back(CellWidth(column));
  for (const std::vector<std::string>& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], CellWidth(row[i]));
  }
  const auto line = [&widths](const std::vector<std::string>& cells) {
    std::string text;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      text += cells[i];
      if (i + 1 < cells.size()) text += std::string(widths[i] - CellWidth(cells[i]) + 2, ' ');
    }
    // Empty last cells leave no blanks behind.
    text.erase(text.find_last_not_of(' ') + 1);
    return text + "\n";
  };
  std::string text = line(std::vector<std::string>(columns.begin(), columns.end()));
  for (const std::vector<std::string>& row : rows) text += line(row);
  return text;
}

// The rows as text: a table with its column names, or CSV with a header.
std::string RowsText(const json& rows, Columns columns, bool csv) {
  std::string text;
  if (!csv) {
    std::vector<std::vector<std::string>> cells;
    for (const json& row : rows) {
      std::vector<std::string>& line = cells.emplace_back();
      for (const char* column : columns) line.push_back(OneLine(CellText(row[column])));
    }
    return TableText(columns, cells);
  }
  for (const char* column : columns) text += std::string(text.empty() ? "" : ",") + column;
  text += "\n";
  for (const json& row : rows) {
    std::string line;
    for (const char* column : columns) {
      line += (line.empty() ? "" : ",") + CsvField(CellText(row[column]));
    }
    text += line + "\n";
  }
  return text;
}

// The record of this user, or of a simulated board, when nothing is
// configured: made by its first write, and until then it holds no row. A
// record the installation names is no such case: its file missing is a
// fault to show.
bool NotMadeYet(const CommandContext& context, const OpenedRecord& record) {
  if (!context.platform.config.recordDatabase.empty()) return false;
  std::error_code error;
  return !std::filesystem::exists(record.where, error) && !error;
}

constexpr const char* kNoRecordText =
    "no production record is kept: record_database = none in the configuration file";

// A claim as the operator reads it: what it holds, who holds it, since when
// it was last renewed and whether a write of it broke off.
json ClaimJson(const ClaimEntry& claim) {
  return {{"serial_number", claim.serial.text},
          {"name", SerialName(claim.serial)},
          {"pid", ProgramPid(claim.program)},
          {"serial_key", claim.serial.key},
          {"bench", claim.bench},
          {"age_seconds", static_cast<std::int64_t>(claim.ageSeconds)},
          {"writing", claim.writing},
          {"in_doubt", claim.inDoubt}};
}

constexpr const char* kClaimColumns[] = {"serial_number", "serial_key", "bench",
                                         "pid",           "age_s",      "state"};

std::vector<std::string> ClaimCells(const ClaimEntry& claim) {
  const char* state = claim.inDoubt ? "in doubt" : claim.writing ? "writing" : "claimed";
  return {OneLine(SerialName(claim.serial)),
          claim.serial.key,
          OneLine(claim.bench),
          ProgramPid(claim.program),
          std::to_string(static_cast<std::int64_t>(claim.ageSeconds)),
          state};
}

int RunClaims(CommandContext& context) {
  Reporter& reporter = context.reporter;
  const OpenedRecord record =
      OpenCommandRecord(context.platform, context.options.board, RecordUse::Read);
  if (!record.recorder) {
    return reporter.Failure("record", ErrorCode::RecordUnavailable, {{"where", nullptr}},
                            kNoRecordText);
  }
  json fields = {{"where", record.where}};
  const std::optional<std::vector<ClaimEntry>> claims =
      NotMadeYet(context, record) ? std::vector<ClaimEntry>() : record.recorder->Claims();
  if (!claims) {
    return reporter.Failure("record", ErrorCode::RecordUnavailable, fields,
                            record.recorder->Problem());
  }
  json list = json::array();
  std::vector<std::vector<std::string>> cells;
  for (const ClaimEntry& claim : *claims) {
    list.push_back(ClaimJson(claim));
    cells.push_back(ClaimCells(claim));
  }
  const std::string text = "claims of production record: " + OneLine(record.where) + "\n" +
                           TableText(kClaimColumns, cells);
  fields["claims"] = list;
  reporter.Success("record", fields, text);
  return kExitOk;
}

// A claim in one line of a message: its name, who holds it and since when.
std::string ClaimHolderText(const ClaimEntry& claim) {
  std::string text = SerialName(claim.serial);
  if (claim.program.empty()) return text + " (a row of the earlier record, " + claim.bench + ")";
  return text + " (held by " + OneLine(claim.bench) + ", pid " + ProgramPid(claim.program) +
         (claim.thisBoot ? "" : " on another machine or boot") + ", renewed " +
         std::to_string(static_cast<std::int64_t>(claim.ageSeconds)) + " s ago" +
         (claim.writing ? ", writing began" : "") + ")";
}

// Frees one claim on the operator's word, once the module of a write that
// broke off has been checked: named by its key, or by a text that one
// claim alone shows. A claim whose program is alive is refused unless the
// operator confirms its holder by name.
int RunRelease(CommandContext& context) {
  const Options& options = context.options;
  Reporter& reporter = context.reporter;
  json fields = {{"serial", options.release}, {"where", nullptr}};
  if (!options.confirm.empty() && !options.force) {
    return reporter.Failure("record", ErrorCode::Usage, fields,
                            "--confirm frees a live holder's claim only with --force");
  }
  // Looked at first without writing: a record not made yet holds no claim,
  // and is not made by asking.
  OpenedRecord record = OpenCommandRecord(context.platform, options.board, RecordUse::Read);
  if (!record.recorder)
    return reporter.Failure("record", ErrorCode::RecordUnavailable, fields, kNoRecordText);
  fields["where"] = record.where;
  std::optional<ReleaseResult> released = ReleaseResult{};
  if (!NotMadeYet(context, record)) {
    record = OpenCommandRecord(context.platform, options.board, RecordUse::Write);
    released = record.recorder->ReleaseOnOperatorsWord(options.release,
                                                       options.force ? options.confirm : "");
  }
  if (!released) {
    return reporter.Failure("record", ErrorCode::RecordUnavailable, fields,
                            record.recorder->Problem());
  }
  fields["released"] = released->outcome == ReleaseOutcome::Released ? 1 : 0;
  switch (released->outcome) {
    case ReleaseOutcome::Released:
      fields["claim"] = ClaimJson(released->claim);
      reporter.Success("record", fields,
                       "released the claim on " + ClaimHolderText(released->claim) + "\n");
      return kExitOk;
    case ReleaseOutcome::NoClaim:
      return reporter.Failure("record", ErrorCode::NoSuchClaim, fields,
                              "no claim on " + OneLine(options.release) + " in " +
                                  OneLine(record.where) + ": nothing was released");
    case ReleaseOutcome::Ambiguous: {
      json matches = json::array();
      std::string names;
      for (const ClaimEntry& claim : released->matches) {
        matches.push_back(ClaimJson(claim));
        names += (names.empty() ? "" : ", ") + ("key:" + claim.serial.key);
      }
      fields["matches"] = matches;
      return reporter.Failure("record", ErrorCode::Failed, fields,
                              std::to_string(released->matches.size()) + " claims show " +
                                  OneLine(options.release) +
                                  ": nothing was released; name one by its key: " + names);
    }
    case ReleaseOutcome::HolderAlive:
      fields["claim"] = ClaimJson(released->claim);
      return reporter.Failure(
          "record", ErrorCode::Failed, fields,
          "not released: " + ClaimHolderText(released->claim) +
              " is alive and may be writing; wait for it, or, once that program is surely "
              "stopped: tavrel-cli record --release key:" +
              released->claim.serial.key + " --force --confirm " +
              OneLine(HolderConfirmation(released->claim)));
  }
  return kExitOk;
}

int RunRecord(CommandContext& context) {
  const Options& options = context.options;
  Reporter& reporter = context.reporter;
  if (options.claims) return RunClaims(context);
  if (!options.release.empty()) return RunRelease(context);
  const OpenedRecord record = OpenCommandRecord(context.platform, options.board, RecordUse::Read);
  if (!record.recorder) {
    return reporter.Failure("record", ErrorCode::RecordUnavailable, {{"where", nullptr}},
                            kNoRecordText);
  }
  json fields = {{"where", record.where}};
  const std::optional<std::vector<RecordRow>> rows =
      NotMadeYet(context, record) ? std::vector<RecordRow>() : record.recorder->Rows();
  if (!rows) {
    // The problem names the record itself.
    return reporter.Failure("record", ErrorCode::RecordUnavailable, fields,
                            record.recorder->Problem());
  }

  json list = json::array();
  if (options.summary) {
    list = Summary(*rows);
  } else {
    for (const RecordRow& row : *rows) list.push_back(RowJson(row));
  }
  const Columns columns = options.summary ? Columns(kSummaryColumns) : Columns(kRowColumns);
  const std::string text = RowsText(list, columns, options.csv);
  const char* key = options.summary ? "summary" : "rows";

  if (!options.output.empty()) {
    const std::string exported = options.json ? JsonText(list) + "\n" : text;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(exported.data());
    const OutputFile written = WriteOutputFile(
        options.output, std::span<const std::uint8_t>(bytes, exported.size()), options.force);
    if (written != OutputFile::Written) {
      fields["output"] = options.output;
      const auto [code, error] = OutputFileFailure(written, options.output);
      return reporter.Failure("record", code, fields, error);
    }
    fields[key] = list.size();
    fields["output"] = options.output;
    reporter.Success("record", fields,
                     std::to_string(list.size()) + (options.summary ? " summary lines" : " rows") +
                         " of " + OneLine(record.where) + " written to " + OneLine(options.output) +
                         "\n");
    return kExitOk;
  }
  fields[key] = list;
  // A CSV listing stays a table alone; the plain one says where it comes from.
  reporter.Success(
      "record", fields,
      options.csv ? text : "production record: " + OneLine(record.where) + "\n" + text);
  return kExitOk;
}

void AddRecordOptions(CLI::App& command, Options& options) {
  CLI::Option* csv = command.add_flag("--csv", options.csv, "as CSV");
  CLI::Option* output = command.add_option("-o,--output", options.output, "export into this file");
  command.add_flag("--force", options.force, "with -o: replace an existing regular file");
  CLI::Option* summary = command.add_flag("--summary", options.summary,
                                          "per bench and hour: passes, failures and yield");
  CLI::Option* claims = command.add_flag(
      "--claims", options.claims,
      "the serial numbers claimed by benches, with the writes that broke off (in doubt)");
  command
      .add_option("--release", options.release,
                  "free the claim on this serial number (key:HEX, or the text when one claim "
                  "shows it) once the module of a write that broke off has been checked")
      ->check([](const std::string& value) {
        return value.empty() ? std::string("an empty serial number names no claim") : std::string();
      })
      ->excludes(claims)
      ->excludes(summary)
      ->excludes(csv)
      ->excludes(output);
  claims->excludes(summary)->excludes(csv)->excludes(output);
  command.add_option("--confirm", options.confirm,
                     "with --release and --force: the live holder (BENCH:PID) to free all the "
                     "same");
}

}  // namespace

const Command kRecordCommand{"record", "list or export the production record", AddRecordOptions,
                             RunRecord};

}  // namespace tavrel::cli
