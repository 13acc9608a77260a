#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "codefiles/AtomicCodeFile.h"

#include "platform/cli/Command.h"
#include "platform/cli/JsonFields.h"

namespace tavrel::cli {

// Why an output file was not written, as the error code and message of a
// result.
std::pair<ErrorCode, std::string> OutputFileFailure(OutputFile result, const std::string& path);

// Bytes read from a module, as `read` hands them out: into the file of -o,
// else on standard output in the --format chosen (hexdump, hex or raw); the
// JSON document carries them as hex either way. Returns the exit code.
int ReportBytesRead(CommandContext& context, json fields, std::span<const std::uint8_t> bytes,
                    int firstOffset);

}  // namespace tavrel::cli
