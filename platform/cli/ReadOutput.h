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

// A CMIS module's pages as hex text that `decode` reads back: the lower page
// first, then each upper page under its header ("page 04h:"), 32 bytes a
// line. `pages` pairs each upper page number with its bytes, in the order
// they are to appear.
struct HexPage {
  int page;  // -1: the lower page
  std::span<const std::uint8_t> bytes;
};
std::string PagedHexText(std::span<const HexPage> pages);

}  // namespace tavrel::cli
