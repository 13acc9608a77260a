/*
 * Runs the merge and split commands, from the parsed options to an exit code. The inputs are
 * checked first, high parts, then source folder, then its scan, and only then is the output folder
 * created, so a command refused for its inputs creates nothing. The same buffers go to the scan
 * and then to the run, which speaks to the reporter through a small host object. The run's counts
 * enter the JSON whether it was complete or not.
 */
#include "platform/cli/FolderJob.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "codefiles/CodeFileReader.h"
#include "codefiles/MergeSplit.h"
#include "platform/cli/ExitCodes.h"
#include "platform/cli/JsonFields.h"

namespace tavrel::cli {
namespace {

// Holds the reporter by reference, so a host must not outlive it; RunFolderJob keeps its host on
// the stack, beside a reporter owned by the context.
class CliMergeHost final : public MergeSplitHost {
 public:
  explicit CliMergeHost(Reporter& reporter) : reporter_(reporter) {}
  void ShowStatus(const std::string& text) override { reporter_.Status(text); }
  bool LoadCodeFile(const std::string& path, std::uint8_t* destination, int& length) override {
    return ReadCodeFile(path, destination, length,
                        [this](const std::string& text) { reporter_.Message(text); });
  }
  // There is no pane to draw in here, so the bytes are ignored.
  void ShowHexView(const std::uint8_t*, int) override {}

 private:
  Reporter& reporter_;
};

json RunReportJson(const RunReport& report) {
  // Every inner pair starts with a string, which makes the JSON library build an object with these
  // keys and not an array of pairs.
  return {{"written", report.written},
          {"failed_writes", report.failedWrites},
          {"skipped_sources", report.skippedSources},
          {"name_collisions", report.nameCollisions},
          {"stopped", report.stopped}};
}

// A high part named on the command line: exactly 128 bytes.
std::optional<HighPart> ReadHighPartArgument(CliMergeHost& host, Reporter& reporter,
                                             const std::string& path) {
  // The error_code overloads do not throw. A path that cannot be examined counts as not a regular
  // file and gets the same message as a missing one.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    reporter.Message("文件不存在!");
    return std::nullopt;
  }
  HighPart part{};
  switch (ReadHighPartFile(host, path, part)) {
    case HighPartRead::Accepted:
      return part;
    case HighPartRead::NotOneHighPart:
      reporter.Status("文件不是128字节");
      return std::nullopt;
    case HighPartRead::FolderMissing:
    case HighPartRead::Unreadable:
      reporter.Message(path + ": cannot be read");
      return std::nullopt;
  }
  // The switch has no default, so a compiler can warn when an enumerator is added; this line
  // covers a value outside the list.
  return std::nullopt;
}

}  // namespace

int RunFolderJob(CommandContext& context, bool merge) {
  const Options& options = context.options;
  Reporter& reporter = context.reporter;
  const std::string command = merge ? "merge" : "split";
  const json folders = {{"source", options.sourceFolder}, {"output", options.outputFolder}};
  if (merge && options.a0High.empty() && options.a2High.empty()) {
    return reporter.Failure(command, ErrorCode::Usage, folders,
                            "请选择A0 或者A2 high文件 (--a0-high FILE and/or --a2-high FILE)");
  }
  CliMergeHost host(reporter);
  std::optional<HighPart> a0High;
  std::optional<HighPart> a2High;
  // The conditions short-circuit: a bad A0 part ends the check before the A2 file is touched.
  // ReadHighPartArgument has already told the reason, so the failure below carries no text of its
  // own.
  if ((!options.a0High.empty() &&
       !(a0High = ReadHighPartArgument(host, reporter, options.a0High))) ||
      (!options.a2High.empty() &&
       !(a2High = ReadHighPartArgument(host, reporter, options.a2High)))) {
    return reporter.Failure(command, ErrorCode::FileUnreadable, folders);
  }

  std::error_code error;
  if (!std::filesystem::is_directory(options.sourceFolder, error)) {
    return reporter.Failure(command, ErrorCode::FileUnreadable, folders,
                            options.sourceFolder + ": no such folder");
  }
  CodeFileImage image{};
  std::uint16_t codeLength = 0;
  std::string name;
  std::vector<std::string> names;
  const MergeSplitBuffers buffers{image, codeLength, name, names};
  if (!ScanSources(buffers, options.sourceFolder)) {
    reporter.Status("文件夹中没有 .bin 码文件");
    return reporter.Failure(command, ErrorCode::FileUnreadable, folders);
  }
  // The result is not looked at, since create_directories also returns false for a folder that
  // already exists. The is_directory test after it decides for both cases.
  std::filesystem::create_directories(options.outputFolder, error);
  if (!std::filesystem::is_directory(options.outputFolder, error)) {
    return reporter.Failure(command, ErrorCode::FileUnwritable, folders,
                            options.outputFolder + ": cannot be created");
  }

  RunReport report;
  if (merge) {
    // A null pointer stands for a high part that was not given. The others point into a0High and
    // a2High, which stay alive until the run has ended.
    const MergeJob job{options.sourceFolder, options.outputFolder,
                       a0High ? a0High->data() : nullptr, a2High ? a2High->data() : nullptr};
    report = MergeSources(host, buffers, job);
  } else {
    report = SplitSources(host, buffers, options.sourceFolder, options.outputFolder);
  }
  json fields = folders;
  fields.update(RunReportJson(report));
  const std::string problems = RunProblems(report);
  if (!problems.empty()) reporter.Message(problems);
  // A run that stopped early did not do every file, whatever it wrote.
  if (!problems.empty() || report.stopped) {
    return reporter.Failure(command, ErrorCode::Incomplete, std::move(fields));
  }
  reporter.Success(
      command, std::move(fields),
      std::to_string(report.written) + " files written to " + options.outputFolder + "\n");
  return kExitOk;
}

}  // namespace tavrel::cli
