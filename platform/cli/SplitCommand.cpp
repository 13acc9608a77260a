/*
 * Registers the split command, which leaves its work to RunFolderJob, called with false.
 */
#include "platform/cli/Command.h"
#include "platform/cli/FolderJob.h"

namespace tavrel::cli {
namespace {

int RunSplit(CommandContext& context) {
  return RunFolderJob(context, false);
}

void AddSplitOptions(CLI::App& command, Options& options) {
  // Both folders are required, so parsing refuses the call before RunSplit when either is missing.
  command.add_option("source", options.sourceFolder, "folder of code files")->required();
  command.add_option("output", options.outputFolder, "folder for the high parts")->required();
}

}  // namespace

const Command kSplitCommand{"split", "write the A2h high part of every code file of a folder",
                            AddSplitOptions, RunSplit};

}  // namespace tavrel::cli
