#pragma once

#include <CLI/CLI.hpp>

#include "platform/cli/CliApp.h"
#include "platform/cli/Options.h"
#include "platform/cli/Reporter.h"

namespace tavrel::cli {

// What a command runs with.
struct CommandContext {
  CliPlatform& platform;
  Reporter& reporter;
  const Options& options;
};

// One command of the command line: its name and help, the options and
// arguments it adds to its subcommand, and what it does. Each lives in a
// file of its own; CliApp.cpp lists them.
struct Command {
  const char* name;
  const char* help;
  void (*addOptions)(CLI::App& command, Options& options);
  int (*run)(CommandContext& context);
};

extern const Command kBoardsCommand;
extern const Command kStatusCommand;
extern const Command kReadCommand;
extern const Command kDecodeCommand;
extern const Command kWriteCommand;
extern const Command kVerifyCommand;
extern const Command kSaveCommand;
extern const Command kDdmCommand;
extern const Command kMergeCommand;
extern const Command kSplitCommand;
extern const Command kRecordCommand;
extern const Command kDashboardCommand;
extern const Command kConfigCommand;

}  // namespace tavrel::cli
