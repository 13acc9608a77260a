#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "codefiles/CodeFileReader.h"
#include "platform/cli/JsonFields.h"
#include "platform/cli/Reporter.h"

namespace tavrel::cli {

// Why the file named `path` cannot be read, in a few words ("no such file",
// "is a folder", "not a regular file", "cannot be read: Permission denied");
// empty when it is a regular file this user may read. Nothing is opened, so
// a FIFO never blocks.
std::string InputFileProblem(const std::string& path);

// Whether `path` names a code file by its extension: ".bin", or ".dat" as
// `save` writes it, in any letter case.
bool IsCodeFileName(const std::string& path);

// A code file named on the command line, as read.
struct CodeFileArgument {
  std::array<std::uint8_t, kMaxCodeFileBytes> image{};
  int length = 0;
};

// Reads the code file `path` for `command` on a module of `moduleType`.
// A failure is reported (`usage` for a name that is no code file's,
// `file_unreadable` saying why, `bad_code_file` naming the length, also in
// the status line) with `fields`, and its exit code returned; kExitOk with
// `file` filled otherwise.
int ReadCodeFileArgument(Reporter& reporter, const std::string& command, const std::string& path,
                         const std::string& moduleType, const json& fields, CodeFileArgument& file);

}  // namespace tavrel::cli
