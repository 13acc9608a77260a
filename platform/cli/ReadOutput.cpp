/*
 * Turns bytes already read into the read command's result: a file, raw bytes, plain hex or a hex
 * dump. ReportBytesRead picks the form from the options and uses OutputFileFailure to word a
 * refused write. PagedHexText separately lays out several memories as one text.
 */
#include "platform/cli/ReadOutput.h"

#include <algorithm>

#include "codefiles/AtomicCodeFile.h"
#include "platform/cli/ExitCodes.h"

namespace tavrel::cli {

std::pair<ErrorCode, std::string> OutputFileFailure(OutputFile result, const std::string& path) {
  switch (result) {
    case OutputFile::Exists:
      return {ErrorCode::FileExists, path + ": exists; --force replaces it"};
    case OutputFile::NotRegular:
      return {ErrorCode::FileUnwritable,
              path +
                  ": not a regular file (a link, FIFO, device or folder); nothing is written "
                  "there"};
    // Written is listed only to complete the switch; the caller asks for a failure after ruling it
    // out.
    case OutputFile::Written:
    case OutputFile::Failed:
      break;
  }
  return {ErrorCode::FileUnwritable, path + ": cannot be written"};
}

int ReportBytesRead(CommandContext& context, json fields, std::span<const std::uint8_t> bytes,
                    int firstOffset) {
  const Options& options = context.options;
  // Set before the branches, so a failed file write still reports the bytes that were read.
  fields["hex"] = HexString(bytes);
  // An output file takes precedence: the format is not looked at, and the file receives the bytes
  // themselves.
  if (!options.output.empty()) {
    fields["output"] = options.output;
    const OutputFile written = WriteOutputFile(options.output, bytes, options.force);
    if (written != OutputFile::Written) {
      const auto [code, error] = OutputFileFailure(written, options.output);
      return context.reporter.Failure("read", code, std::move(fields), error);
    }
    context.reporter.Success("read", std::move(fields), "");
    return kExitOk;
  }
  std::string text;
  if (options.format == "hex") {
    text = HexString(bytes) + "\n";
  } else if (options.format == "raw") {
    // Asked for as they are: the bytes go out unchanged.
    context.reporter.SuccessBytes("read", std::move(fields),
                                  std::string(bytes.begin(), bytes.end()));
    return kExitOk;
  } else {
    text = HexDumpC(bytes, firstOffset);
  }
  context.reporter.Success("read", std::move(fields), text);
  return kExitOk;
}

std::string PagedHexText(std::span<const HexPage> pages) {
  constexpr std::size_t kBytesPerLine = 32;
  std::string text;
  for (const HexPage& page : pages) {
    // A negative page number marks memory without a page, such as the lower half, which gets no
    // header.
    if (page.page >= 0) text += "page " + Hex2(static_cast<unsigned>(page.page)) + "h:\n";
    // The last line may be shorter: 40 bytes give lines of 32 and 8, and an empty page gives none.
    for (std::size_t from = 0; from < page.bytes.size(); from += kBytesPerLine) {
      text +=
          HexString(page.bytes.subspan(from, std::min(kBytesPerLine, page.bytes.size() - from)));
      text += "\n";
    }
  }
  return text;
}

}  // namespace tavrel::cli
