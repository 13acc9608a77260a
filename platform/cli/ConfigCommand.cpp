/*
 * Lists the configuration keys with the value in use and its origin, and fails when the
 * configuration has problems. A table pairs each key with a function that turns its value into
 * text, and one pass over that table feeds both the JSON fields and the aligned text. Where a
 * value came from is told by the line numbers recorded for the keys found in the file. The command
 * works on a configuration that was parsed before it runs.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/cli/Command.h"
#include "platform/cli/ExitCodes.h"
#include "platform/cli/JsonFields.h"
#include "platform/cli/LineText.h"

namespace tavrel::cli {
namespace {

// One key of the configuration as `config --check` lists it.
struct KeyRow {
  // Must match the name used in keyLines, since SourceOf() looks the origin up by it.
  const char* key;
  // The value in use, as text; a password only as "set" or "unset".
  std::string (*value)(const AppConfig& config);
};

// Goes by whether a line is recorded for the key, not by the value, so a password set to its
// built-in value still shows as set.
std::string PasswordState(const AppConfig& config, const char* key) {
  return config.keyLines.contains(key) ? "set" : "unset (built-in 00)";
}

std::string YesNoText(bool value) {
  return value ? "yes" : "no";
}

// Every key the file can hold, in the file's own order. Passwords are never
// printed, not even to the administrator who wrote them.
const KeyRow kKeys[] = {
    {"password1", [](const AppConfig& c) { return PasswordState(c, "password1"); }},
    {"password2", [](const AppConfig& c) { return PasswordState(c, "password2"); }},
    {"password3", [](const AppConfig& c) { return PasswordState(c, "password3"); }},
    {"password4", [](const AppConfig& c) { return PasswordState(c, "password4"); }},
    {"readout_password",
     [](const AppConfig& c) {
       return c.keyLines.contains("readout_password") ? std::string("set")
                                                      : std::string("unset (built-in 00000000)");
     }},
    {"maker_url", [](const AppConfig& c) { return c.makerUrl; }},
    {"about_notice", [](const AppConfig& c) { return c.aboutNotice; }},
    {"record_database",
     [](const AppConfig& c) {
       if (c.recordDatabase.empty()) return std::string("(the user's own SQLite file)");
       // A connection string that holds a password is refused when used; it
       // is not shown either.
       if (c.recordDatabase.find("password") != std::string::npos) {
         return std::string("(holds a password: not shown)");
       }
       return c.recordDatabase;
     }},
    {"bench_name",
     [](const AppConfig& c) {
       return c.benchName.empty() ? std::string("(the host name)") : c.benchName;
     }},
    {"claim_takeover_minutes",
     [](const AppConfig& c) { return std::to_string(c.claimTakeOverMinutes); }},
    {"write_without_record", [](const AppConfig& c) { return YesNoText(c.writeWithoutRecord); }},
    {"write_cycle_polling", [](const AppConfig& c) { return YesNoText(c.writeCyclePolling); }},
};

std::string SourceOf(const AppConfig& config, const char* key) {
  const auto line = config.keyLines.find(key);
  if (line == config.keyLines.end()) return "built-in";
  return config.sourcePath + " line " + std::to_string(line->second);
}

int RunConfig(CommandContext& context) {
  Reporter& reporter = context.reporter;
  const AppConfig& config = context.platform.config;
  if (!context.options.check) {
    return reporter.Failure("config", ErrorCode::Usage, {}, "config takes --check");
  }
  std::error_code error;
  // An empty path skips the lookup, and the overload with an error code gives false instead of
  // throwing when the path cannot be examined.
  const bool found =
      !config.sourcePath.empty() && std::filesystem::exists(config.sourcePath, error);
  json fields = {{"file", config.sourcePath.empty() ? json(nullptr) : json(config.sourcePath)},
                 {"file_found", found}};
  std::string text = "configuration file  " + OneLine(config.sourcePath) +
                     (found ? "" : "  (not found: every value is built in)") + "\n";
  std::vector<std::vector<std::string>> rows;
  std::size_t keyWidth = 0;
  std::size_t valueWidth = 0;
  json keys = json::array();
  for (const KeyRow& row : kKeys) {
    const std::string value = OneLine(row.value(config));
    const std::string source = SourceOf(config, row.key);
    keys.push_back({{"key", row.key}, {"value", value}, {"source", source}});
    // The JSON carries the source unaltered; only the table's copy goes through OneLine().
    rows.push_back({row.key, value, OneLine(source)});
    keyWidth = std::max(keyWidth, std::string(row.key).size());
    valueWidth = std::max(valueWidth, value.size());
  }
  for (const std::vector<std::string>& row : rows) {
    // The longest key, claim_takeover_minutes, has 22 characters, so password1 with 9 gets 22 - 9
    // + 2 = 15 spaces. Both widths are maxima over these rows, so the unsigned subtraction cannot
    // wrap.
    text += row[0] + std::string(keyWidth - row[0].size() + 2, ' ') + row[1] +
            std::string(valueWidth - row[1].size() + 2, ' ') + row[2] + "\n";
  }
  fields["keys"] = keys;
  fields["problems"] = config.problems;
  if (!config.problems.empty()) {
    std::string problems;
    for (const std::string& problem : config.problems) problems += OneLine(problem) + "\n";
    // The table is printed apart from the failure, whose message holds only the problems; the keys
    // travel in its fields too.
    reporter.Print(text);
    return reporter.Failure("config", ErrorCode::BadConfig, fields,
                            "the configuration has lines that cannot be used:\n" + problems);
  }
  reporter.Success("config", fields, text);
  return kExitOk;
}

void AddConfigOptions(CLI::App& command, Options& options) {
  command.add_flag("--check", options.check,
                   "list every key with the value in use and where it came from, and the lines "
                   "that cannot be used (passwords only as set or unset)");
}

}  // namespace

// Command.h declares this extern; without that declaration a const here would be local to the file
// and the command table in CliApp.cpp would not link.
const Command kConfigCommand{"config", "check the installation's configuration file",
                             AddConfigOptions, RunConfig};

}  // namespace tavrel::cli
