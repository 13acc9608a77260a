#include "platform/cli/ReadOutput.h"

#include "codefiles/AtomicCodeFile.h"
#include "platform/cli/ExitCodes.h"

namespace tavrel::cli {

int ReportBytesRead(CommandContext& context, json fields, std::span<const std::uint8_t> bytes,
                    int firstOffset) {
  const Options& options = context.options;
  fields["hex"] = HexString(bytes);
  if (!options.output.empty()) {
    fields["output"] = options.output;
    if (!WriteCodeFileAtomically(options.output, bytes)) {
      return context.reporter.Failure("read", ErrorCode::FileUnwritable, std::move(fields),
                                      options.output + ": cannot be written");
    }
    context.reporter.Success("read", std::move(fields), "");
    return kExitOk;
  }
  std::string text;
  if (options.format == "hex") {
    text = HexString(bytes) + "\n";
  } else if (options.format == "raw") {
    text.assign(bytes.begin(), bytes.end());
  } else {
    text = HexDumpC(bytes, firstOffset);
  }
  context.reporter.Success("read", std::move(fields), text);
  return kExitOk;
}

}  // namespace tavrel::cli
