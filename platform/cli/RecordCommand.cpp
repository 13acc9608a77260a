#include <optional>
#include <span>
#include <vector>

#include "codefiles/AtomicCodeFile.h"
#include "platform/cli/Command.h"
#include "platform/cli/ExitCodes.h"
#include "platform/cli/JsonFields.h"
#include "platform/record/SqliteRecorder.h"

namespace tavrel::cli {
namespace {

constexpr const char* kColumns[] = {"id",          "time",      "host",
                                    "module_type", "code_file", "serial_number",
                                    "vendor_pn",   "result",    "failure"};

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

// The rows as text: columns separated by two blanks, or CSV with a header.
std::string RowsText(const json& rows, bool csv) {
  std::string text;
  if (csv) {
    for (const char* column : kColumns) text += std::string(text.empty() ? "" : ",") + column;
    text += "\n";
  }
  for (const json& row : rows) {
    std::string line;
    for (const char* column : kColumns) {
      const json& value = row[column];
      const std::string cell = value.is_string() ? value.get<std::string>() : value.dump();
      if (csv) {
        line += (line.empty() ? "" : ",") + CsvField(cell);
      } else {
        line += (line.empty() ? "" : "  ") + cell;
      }
    }
    text += line + "\n";
  }
  return text;
}

int RunRecord(CommandContext& context) {
  const Options& options = context.options;
  Reporter& reporter = context.reporter;
  const std::string& database = context.platform.config.recordDatabase;
  if (database.empty()) {
    return reporter.Failure("record", ErrorCode::RecordUnavailable, {},
                            "no production record is kept: record_database is not set in the "
                            "configuration file");
  }
  SqliteRecorder record(database, SqliteRecorder::Access::ReadOnly);
  const std::optional<std::vector<RecordRow>> rows = record.Rows();
  if (!rows) return reporter.Failure("record", ErrorCode::RecordUnavailable, {}, record.Problem());

  json list = json::array();
  for (const RecordRow& row : *rows) list.push_back(RowJson(row));
  const std::string text = RowsText(list, options.csv);

  if (!options.output.empty()) {
    const std::string exported = options.json ? JsonText(list) + "\n" : text;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(exported.data());
    if (!WriteCodeFileAtomically(options.output,
                                 std::span<const std::uint8_t>(bytes, exported.size()))) {
      return reporter.Failure("record", ErrorCode::FileUnwritable, {{"output", options.output}},
                              options.output + ": cannot be written");
    }
    reporter.Success("record", {{"rows", rows->size()}, {"output", options.output}},
                     std::to_string(rows->size()) + " rows written to " + options.output + "\n");
    return kExitOk;
  }
  reporter.Success("record", {{"rows", list}}, text);
  return kExitOk;
}

void AddRecordOptions(CLI::App& command, Options& options) {
  command.add_flag("--csv", options.csv, "as CSV");
  command.add_option("-o,--output", options.output, "export into this file");
}

}  // namespace

const Command kRecordCommand{"record", "list or export the production record", AddRecordOptions,
                             RunRecord};

}  // namespace tavrel::cli
