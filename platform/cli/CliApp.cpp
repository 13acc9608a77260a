#include "platform/cli/CliApp.h"

#include <CLI/CLI.hpp>

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/cli/Command.h"
#include "platform/cli/LineText.h"
#include "platform/cli/Options.h"
#include "platform/cli/Reporter.h"

namespace tavrel::cli {
namespace {

// The commands in the order the help lists them.
constexpr std::array<const Command*, 13> kCommands = {
    &kBoardsCommand, &kStatusCommand,    &kReadCommand,   &kDecodeCommand, &kWriteCommand,
    &kVerifyCommand, &kSaveCommand,      &kDdmCommand,    &kMergeCommand,  &kSplitCommand,
    &kRecordCommand, &kDashboardCommand, &kConfigCommand,
};

const Command* FindCommand(std::string_view name) {
  for (const Command* command : kCommands) {
    if (name == command->name) return command;
  }
  return nullptr;
}

// A time in milliseconds, as the settings dialog takes it: a number, 0 or
// more. Said in these words, not with the largest number there is.
const CLI::Validator kMilliseconds(
    [](const std::string& text) -> std::string {
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      if (text.empty() || end != text.c_str() + text.size() || !(value >= 0)) {
        return "takes milliseconds, a number 0 or more, not " + text;
      }
      return {};
    },
    "MS");

// The options of every command that take a value: what follows them is no
// command's name.
constexpr std::array<std::string_view, 6> kValueOptions = {
    "--type", "--board", "--init-time", "--save-time", "--write-bytes", "--password-file"};

// The first word that stands where a command's name goes; empty when there
// is none.
std::string CommandWord(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!argument.starts_with("-")) return std::string(argument);
    for (const std::string_view option : kValueOptions) {
      if (argument == option) ++i;
    }
  }
  return {};
}

void AddCommonOptions(CLI::App& app, Options& options, std::string& type) {
  app.add_option("--type", type, "module type, as in the module-type box")
      ->check(CLI::IsMember({"SFP", "XFP", "QSFP", "HP", "QSFP-DD", "OSFP", "CMIS"}));
  app.add_flag("--json", options.json, "one JSON document per result on standard output");
  app.add_option("--board", options.board,
                 "sim:FILE: a simulated board whose module memory is kept in FILE");
  app.add_option("--init-time", options.initTime, "ms to wait before a write (InitTime)")
      ->check(kMilliseconds);
  app.add_option("--save-time", options.saveTime, "ms to wait after each chunk (SaveTime)")
      ->check(kMilliseconds);
  app.add_option("--write-bytes", options.writeBytes, "bytes per write chunk (WriteByte)")
      ->check(CLI::Range(1, 59));
  app.add_flag("--fast", options.fast,
               "after each write, poll the module until it answers (at most SaveTime) "
               "instead of pausing SaveTime; every byte is still read back");
  app.add_option("--password-file", options.passwordFile,
                 "module password: 8 hex digits in a file only its owner may read");
}

// The parser's error as the usual document under --json: the command line is
// read for --json by hand, since a line that failed to parse set nothing.
int ParseFailure(int argc, const char* const* argv, CliPlatform& platform,
                 const CLI::ParseError& error) {
  bool json = false;
  std::string command;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    json = json || argument == "--json" || argument == "--format=json" ||
           (argument == "--format" && i + 1 < argc && std::string_view(argv[i + 1]) == "json");
    if (command.empty() && FindCommand(argument) != nullptr) command = argument;
  }
  Reporter reporter(platform.out, platform.err, json, false);
  const std::string word = CommandWord(argc, argv);
  if (!word.empty() && FindCommand(word) == nullptr) {
    std::string names;
    for (const Command* known : kCommands) {
      names += std::string(names.empty() ? "" : ", ") + known->name;
    }
    return reporter.Failure(command, ErrorCode::Usage, {},
                            OneLine(word) + ": unknown command; the commands are " + names +
                                "\nRun with --help for more information.");
  }
  return reporter.Failure(command, ErrorCode::Usage, {},
                          std::string(error.what()) + "\nRun with --help for more information.");
}

}  // namespace

int RunCli(int argc, const char* const* argv, CliPlatform& platform) {
  Options options;
  std::string type;
  CLI::App app{
      "tavrel-cli: the Tavrel code writer's commands without a window, on the programming "
      "board (USB 10c4:8468) or a simulated one.\nExit codes: 0 success, 1 the operation "
      "failed, 2 usage error, 3 no board found, 4 written but not recorded, 5 the SN folder "
      "is used up.",
      "tavrel-cli"};
  app.require_subcommand(1);
  app.fallthrough();
  app.set_version_flag("--version", TAVREL_VERSION);
  AddCommonOptions(app, options, type);
  for (const Command* command : kCommands) {
    command->addOptions(*app.add_subcommand(command->name, command->help), options);
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help, platform.out, platform.err);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help, platform.out, platform.err);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version, platform.out, platform.err);
  } catch (const CLI::ParseError& error) {
    return ParseFailure(argc, argv, platform, error);
  }
  if (!type.empty()) options.type = type;
  if (options.format == "json") options.json = true;

  Reporter reporter(platform.out, platform.err, options.json, platform.errIsTerminal);
  CommandContext context{platform, reporter, options};
  const Command* command = FindCommand(app.get_subcommands().front()->get_name());
  // A value nobody meant must not be used in silence; `config --check`
  // lists them itself.
  if (command != &kConfigCommand) {
    for (const std::string& problem : platform.config.problems) {
      reporter.Message("configuration: " + problem);
    }
  }
  const int code = command->run(context);
  // Output that did not arrive (a full disk, a reader that went away) is no
  // success: a script must not take a cut result for the whole.
  platform.out.flush();
  if (platform.out.fail()) {
    platform.err << "tavrel-cli: standard output: write error\n" << std::flush;
    return code == kExitOk ? kExitFailed : code;
  }
  return code;
}

}  // namespace tavrel::cli
