#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// What the program was asked to do.
struct CommandLine {
  // The sample module's type ("SFP", "XFP", "QSFP", "QSFP-DD") on the simulated board;
  // none: the real board.
  std::optional<std::string> demoModule;
  // Where the pictures go in screenshot mode.
  std::optional<std::string> screenshotDirectory;
  // A simulated board whose module is kept in this file (--board sim:FILE),
  // the same board tavrel-cli --board sim:FILE uses; none: as above.
  std::optional<std::string> simulatedBoardFile;
};

// The result of reading the arguments: either a run, or an end at once with
// an exit code and a text for standard output (help, version) or standard
// error (a mistake). Reading needs no display.
struct CommandLineOutcome {
  std::optional<CommandLine> run;
  int exitCode = 0;
  std::string text;
  bool isError = false;
};

// `arguments` as main receives them, the program's name first.
CommandLineOutcome ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace tavrel
