#pragma once

#include "platform/cli/Command.h"

namespace tavrel::cli {

// Merge and split: both take every code file of a source folder and write
// their results into an output folder. Returns the exit code.
int RunFolderJob(CommandContext& context, bool merge);

}  // namespace tavrel::cli
