/*
 * Describes the merge command as a table entry: one function declares its options, the other hands
 * the parsed context to the folder job.
 */
#include "platform/cli/Command.h"
#include "platform/cli/FolderJob.h"

namespace tavrel::cli {
namespace {

int RunMerge(CommandContext& context) {
  return RunFolderJob(context, true);
}

void AddMergeOptions(CLI::App& command, Options& options) {
  command.add_option("source", options.sourceFolder, "folder of code files")->required();
  command.add_option("output", options.outputFolder, "folder for the merged files")->required();
  // Neither high part is required: one left out keeps the empty string that Options starts with.
  command.add_option("--a0-high", options.a0High, "128-byte A0h high part");
  command.add_option("--a2-high", options.a2High, "128-byte A2h high part");
}

}  // namespace

const Command kMergeCommand{"merge", "put common high parts into every code file of a folder",
                            AddMergeOptions, RunMerge};

}  // namespace tavrel::cli
