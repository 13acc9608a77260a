/*
 * Turns the program's arguments into either options for a run or a text and exit code to end with.
 * ParseCommandLine reads them from left to right and returns at the first help, version or
 * mistake, so what follows is not looked at. Checks that concern several options wait until the
 * loop is done, which makes the order of the options irrelevant.
 */
#include "platform/qt/CommandLine.h"

#include <cstddef>
#include <string_view>

#include "platform/sim/DemoModules.h"

namespace tavrel {
namespace {

constexpr int kUsageError = 2;

std::string Choices() {
  std::string list;
  for (const std::string& type : sim::DemoModuleTypes()) {
    list += (list.empty() ? "" : ", ") + type;
  }
  return list;
}

std::string Usage() {
  std::string types;
  for (const std::string& type : sim::DemoModuleTypes()) types += (types.empty() ? "" : "|") + type;
  return "usage: tavrel [--demo [" + types +
         "] | --board sim:FILE] [--screenshot DIR]\n"
         "  --demo [TYPE]       run on a simulated board with a sample module of TYPE\n"
         "                      (any letter case; SFP when none is given)\n"
         "  --board sim:FILE    run on the simulated board whose module is kept in FILE,\n"
         "                      as tavrel-cli --board sim:FILE (a new FILE starts as the\n"
         "                      SFP sample), with the production record FILE.record.db\n"
         "  --screenshot DIR    save pictures of the windows on the sample module into DIR,\n"
         "                      then end\n"
         "  --help              show this help and end\n"
         "  --version           show the version and end\n";
}

// Leaves `run` empty, which is how the caller knows to print the text and end.
CommandLineOutcome EndWith(int exitCode, std::string text, bool isError) {
  return {std::nullopt, exitCode, std::move(text), isError};
}

// A mistake: what is wrong first, then how the program is called.
CommandLineOutcome Mistake(const std::string& what) {
  return EndWith(kUsageError, "tavrel: " + what + "\n" + Usage(), true);
}

constexpr std::string_view kSimPrefix = "sim:";

}  // namespace

CommandLineOutcome ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine options;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A word that starts with a dash is not taken as a value: "--demo --screenshot out" uses SFP
    // and still reads the second option. A folder named "-x" has to be given as "./-x".
    const bool hasValue = i + 1 < arguments.size() && !arguments[i + 1].starts_with('-');
    if (argument == "--help" || argument == "-h") {
      return EndWith(0, Usage(), false);
    }
    if (argument == "--version") {
      return EndWith(0, std::string("Tavrel ") + TAVREL_VERSION + "\n", false);
    }
    if (argument == "--demo") {
      const std::string name = hasValue ? arguments[++i] : "SFP";
      // The option holds what the lookup returns rather than the typed name; an empty result means
      // the type is unknown.
      options.demoModule = sim::DemoModuleType(name);
      if (!options.demoModule) {
        // Lists the types instead of the whole usage text, since only the name was wrong.
        return EndWith(kUsageError,
                       "tavrel: no sample module of the type \"" + name + "\"; choose one of " +
                           Choices() + "\n",
                       true);
      }
    } else if (argument == "--screenshot") {
      if (!hasValue) return Mistake("--screenshot needs the folder for the pictures");
      options.screenshotDirectory = arguments[++i];
    } else if (argument == "--board") {
      const std::string value = hasValue ? arguments[++i] : "";
      // A missing value arrives here as an empty string and fails the prefix test. "sim:" alone is
      // refused too, so the stored file name has at least one character.
      if (!value.starts_with(kSimPrefix) || value.size() == kSimPrefix.size()) {
        return Mistake(
            "--board takes sim:FILE, a simulated board (without --board: the real "
            "board)");
      }
      options.simulatedBoardFile = value.substr(kSimPrefix.size());
    } else if (argument.starts_with('-')) {
      return Mistake("unknown option \"" + argument + "\"");
    } else {
      return Mistake("unexpected argument \"" + argument + "\"");
    }
  }
  // Must come before the default below, which fills in demoModule itself and would blur what the
  // user asked for.
  if (options.simulatedBoardFile && (options.demoModule || options.screenshotDirectory)) {
    return Mistake("--board sim:FILE cannot be combined with --demo or --screenshot");
  }
  // Pictures always show the simulated board, so they need no hardware.
  if (options.screenshotDirectory && !options.demoModule) options.demoModule = "SFP";
  // In screenshot mode demoModule is set by now; main dereferences it there without a check.
  return {options, 0, {}, false};
}

}  // namespace tavrel
