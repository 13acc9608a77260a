// The merge and split tools on a folder of sources of any name, ending, size
// and content, with or without the common high parts, into an output folder
// that may be missing.
//
// Rules: nothing is written outside the output folder and the sources stay
// as they were; an output folder that is the source folder (also through a
// link) is refused and nothing is written; a merged file holds the bytes of
// the source of the same name, "X.bin" and "X.BIN" each their own, with the
// chosen high parts in their places; a split file is the A2h high part of
// its source under the name its text gives, and no split name is empty or
// leads out of the folder; the run's counts add up.

#include <algorithm>
#include <map>
#include <set>

#include "codefiles/CodeFolder.h"
#include "codefiles/MergeSplit.h"
#include "fuzz/FuzzSupport.h"

namespace tavrel::fuzz {
namespace {

class QuietHost final : public MergeSplitHost {
 public:
  void ShowStatus(const std::string&) override {}
  bool LoadCodeFile(const std::string& path, std::uint8_t* destination, int& length) override {
    return ReadCodeFile(path, destination, length, [](const std::string&) {});
  }
  void ShowHexView(const std::uint8_t*, int) override {}
};

using Folder = std::map<std::filesystem::path, std::vector<std::uint8_t>>;

Folder Contents(const std::filesystem::path& root) {
  Folder folder;
  for (const std::filesystem::path& file : FilesUnder(root)) folder[file] = ReadFile(root / file);
  return folder;
}

void CheckSplitName(const std::uint8_t* highPart) {
  const std::string name = SplitOutputName(highPart);
  Require(name.size() <= 10, "a split name is longer than its field");
  Require(!name.empty(), "a split name is empty: a hidden file");
  Require(name != "." && name != "..", "a split name leads out of the output folder");
  Require(std::none_of(name.begin(), name.end(),
                       [](char c) {
                         const auto byte = static_cast<unsigned char>(c);
                         return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F;
                       }),
          "a split name holds a separator or a control character");
}

// What the run may have written: files directly in the output folder.
Folder Outputs(const Folder& before, const Folder& after, const std::filesystem::path& output) {
  Folder outputs;
  for (const auto& [path, bytes] : after) {
    const auto old = before.find(path);
    if (old != before.end() && old->second == bytes) continue;
    Require(path.parent_path() == output, "a file is written outside the output folder");
    outputs[path.filename()] = bytes;
  }
  for (const auto& [path, bytes] : before) {
    Require(after.count(path) == 1, "a file disappeared");
  }
  return outputs;
}

}  // namespace
}  // namespace tavrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrel;
  using namespace tavrel::fuzz;
  FuzzedDataProvider input(data, size);
  const std::filesystem::path& root = FreshScratch();
  const std::filesystem::path sources = "sources";
  static constexpr const char* kOutputs[] = {"out", "out/deeper", "sources", "link"};
  const std::filesystem::path output = kOutputs[input.ConsumeIntegralInRange<std::size_t>(0, 3)];
  std::filesystem::create_directories(root / sources);
  std::filesystem::create_directory_symlink("sources", root / "link");
  if (input.ConsumeBool()) std::filesystem::create_directories(root / output);
  const bool intoSources = output == "sources" || output == "link";

  static constexpr const char* kEndings[] = {".bin", ".BIN", ".Bin", ".dat"};
  const int files = input.ConsumeIntegralInRange(0, 5);
  for (int i = 0; i < files; ++i) {
    const std::string name =
        PlainName(input, 12) + kEndings[input.ConsumeIntegralInRange<std::size_t>(0, 3)];
    const auto length = input.ConsumeIntegralInRange<std::size_t>(0, 600);
    WriteFile(root / sources / name, input.ConsumeBytes<std::uint8_t>(length));
  }
  std::vector<std::uint8_t> a0High = input.ConsumeBytes<std::uint8_t>(kHighPartBytes);
  std::vector<std::uint8_t> a2High = input.ConsumeBytes<std::uint8_t>(kHighPartBytes);
  a0High.resize(kHighPartBytes);
  a2High.resize(kHighPartBytes);
  const bool withA0High = input.ConsumeBool();
  const bool withA2High = input.ConsumeBool();
  const bool split = input.ConsumeBool();
  std::vector<std::uint8_t> probe = input.ConsumeRemainingBytes<std::uint8_t>();
  probe.resize(kHighPartBytes);
  CheckSplitName(probe.data());

  CodeFileImage image{};
  std::uint16_t codeLength = 0;
  std::string name;
  std::vector<std::string> names;
  const MergeSplitBuffers buffers{image, codeLength, name, names};
  QuietHost host;
  const std::string sourceFolder = (root / sources).string();
  const std::string outputFolder = (root / output).string();
  ScanSources(buffers, sourceFolder);
  const Folder before = Contents(root);
  // Equal names are X.bin and X.BIN: each source is read from its own file.
  std::vector<std::filesystem::path> sourceFiles;
  std::map<std::string, int> ranks;
  for (const std::string& source : names) {
    sourceFiles.emplace_back(CodeFilePath(sourceFolder, source, ranks[source]++));
  }

  if (intoSources) {
    const RunReport report =
        split ? SplitSources(host, buffers, sourceFolder, outputFolder)
              : MergeSources(host, buffers,
                             {sourceFolder, outputFolder, withA0High ? a0High.data() : nullptr,
                              withA2High ? a2High.data() : nullptr});
    Require(Contents(root) == before, "a run into its source folder wrote");
    Require(report.written == 0, "a run into its source folder counts a written file");
    Require(RunProblems(report) != "" || (!split && !withA0High && !withA2High),
            "a run into its source folder is not refused");
    return 0;
  }

  if (split) {
    const RunReport report = SplitSources(host, buffers, sourceFolder, outputFolder);
    const Folder outputs = Outputs(before, Contents(root), output);
    Require(report.written + report.failedWrites <= static_cast<int>(names.size()),
            "more split outputs than sources");
    std::set<std::string> expected;
    for (const std::filesystem::path& sourceFile : sourceFiles) {
      const std::vector<std::uint8_t> bytes = ReadFile(sourceFile);
      const int sizeClass = SizeClassOf(static_cast<int>(bytes.size()));
      if (sizeClass < 384 || bytes.size() > kMaxCodeFileBytes) break;
      const std::uint8_t* part = bytes.data() + (sizeClass == 384 ? 256 : 384);
      CheckSplitName(part);
      expected.insert(SplitOutputName(part) + ".bin");
      const auto written = outputs.find(SplitOutputName(part) + ".bin");
      Require(written != outputs.end() || report.failedWrites > 0, "a split output is missing");
    }
    for (const auto& [file, bytes] : outputs) {
      Require(expected.count(file.string()) == 1, "a split output no source gives");
      Require(bytes.size() == kHighPartBytes, "a split output is not one high part");
    }
    return 0;
  }

  const MergeJob job{sourceFolder, outputFolder, withA0High ? a0High.data() : nullptr,
                     withA2High ? a2High.data() : nullptr};
  const RunReport report = MergeSources(host, buffers, job);
  const Folder outputs = Outputs(before, Contents(root), output);
  if (!withA0High && !withA2High) {
    Require(outputs.empty() && report.written == 0, "a merge without high parts writes");
    return 0;
  }
  Require(report.written + report.failedWrites + report.skippedSources ==
              static_cast<int>(names.size()),
          "the merge's counts do not add up");
  Require(static_cast<int>(outputs.size()) <= report.written, "more merged files than counted");
  const std::size_t count = withA2High ? 384 : 256;
  for (const auto& [file, bytes] : outputs) {
    const std::filesystem::path sourceFile = root / sources / file;
    Require(std::find(sourceFiles.begin(), sourceFiles.end(), sourceFile) != sourceFiles.end(),
            "a merged file no source gives");
    std::vector<std::uint8_t> source = ReadFile(sourceFile);
    source.resize(count);
    if (withA0High) std::copy(a0High.begin(), a0High.end(), source.begin() + 128);
    if (withA2High) std::copy(a2High.begin(), a2High.end(), source.begin() + 256);
    Require(bytes == source, "a merged file is not its source with the high parts");
  }
  return 0;
}
