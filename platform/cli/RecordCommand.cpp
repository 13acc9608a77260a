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
#include "platform/cli/ReadOutput.h"
#include "platform/cli/LineText.h"
#include "platform/cli/Session.h"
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

// The rows as text: columns separated by two blanks, or CSV with a header.
std::string RowsText(const json& rows, Columns columns, bool csv) {
  std::string text;
  if (csv) {
    for (const char* column : columns) text += std::string(text.empty() ? "" : ",") + column;
    text += "\n";
  }
  for (const json& row : rows) {
    std::string line;
    for (const char* column : columns) {
      const std::string cell = CellText(row[column]);
      if (csv) {
        line += (line.empty() ? "" : ",") + CsvField(cell);
      } else {
        line += (line.empty() ? "" : "  ") + OneLine(cell);
      }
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

int RunRecord(CommandContext& context) {
  const Options& options = context.options;
  Reporter& reporter = context.reporter;
  const OpenedRecord record =
      OpenRecorder(RecordConfigOf(context.platform.config, options.board), RecordUse::Read);
  if (!record.recorder) {
    return reporter.Failure("record", ErrorCode::RecordUnavailable, {{"where", nullptr}},
                            "no production record is kept: record_database = none in the "
                            "configuration file");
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
  command.add_flag("--csv", options.csv, "as CSV");
  command.add_option("-o,--output", options.output, "export into this file");
  command.add_flag("--force", options.force, "with -o: replace an existing regular file");
  command.add_flag("--summary", options.summary, "per bench and hour: passes, failures and yield");
}

}  // namespace

const Command kRecordCommand{"record", "list or export the production record", AddRecordOptions,
                             RunRecord};

}  // namespace tavrel::cli
