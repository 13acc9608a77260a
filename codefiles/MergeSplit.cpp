#include "codefiles/MergeSplit.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <span>
#include <system_error>
#include <unordered_map>

#include "codefiles/AtomicCodeFile.h"
#include "codefiles/CodeFolder.h"

namespace tavrel {
namespace {

constexpr int kGridBytes = 256;
constexpr std::size_t kSplitNameBytes = 10;

// Creates every missing folder named before the last separator of `path`.
bool MakeFoldersOf(const std::string& path) {
  const std::string folder = FolderOfPath(path);
  if (folder.empty()) return true;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return !error && std::filesystem::is_directory(folder, error);
}

// Only a regular file is opened: opening a pipe for reading would block the
// window until something writes into it.
bool CanOpenForReading(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

// Where a loaded source of a full size class keeps its A2h high part.
int HighPartOffset(int sizeClass) {
  return sizeClass == 384 ? 256 : 384;
}

// Loads `buffers.name` of `folder` into the (zeroed) image and shows what a
// full source holds. The size class, 0 when nothing usable was read.
int LoadSource(MergeSplitHost& host, MergeSplitBuffers buffers, const std::string& folder,
               int sameNamesBefore) {
  int length = 0;
  const std::string path = CodeFilePath(folder, buffers.name, sameNamesBefore);
  if (!host.LoadCodeFile(path, buffers.image.data(), length)) {
    host.ShowStatus("载入文件错误1");
    return 0;
  }
  const int sizeClass = SizeClassOf(length);
  switch (sizeClass) {
    case 0:
      host.ShowStatus("载入文件错误,文件小于128字节");
      break;
    case 128:
      host.ShowStatus("载入文件错误,文件为128字节");
      break;
    case 256:
      host.ShowStatus("载入文件错误,文件为256字节");
      break;
    default:
      host.ShowHexView(buffers.image.data(), kGridBytes);
      host.ShowHexView(buffers.image.data() + HighPartOffset(sizeClass), kHighPartBytes);
      break;
  }
  return sizeClass;
}

void WriteOutput(MergeSplitHost& host, RunReport& report, const std::string& path,
                 const std::uint8_t* bytes, int count) {
  if (WriteCodeFileAtomically(path, std::span(bytes, static_cast<std::size_t>(count)))) {
    ++report.written;
    return;
  }
  ++report.failedWrites;
  host.ShowStatus("无法写入 " + path);
}

// Counts the names of a listing as a run meets them: "X" listed twice
// (X.bin and X.BIN) is two sources, each read from its own file.
class NameRanks {
 public:
  int Next(const std::string& name) { return seen_[name]++; }

 private:
  std::unordered_map<std::string, int> seen_;
};

// Nothing is written into the source folder: merged files would replace the
// sources they came from, split files would join the sources of the next
// run.
bool RefuseSameFolder(MergeSplitHost& host, RunReport& report, const std::string& sourceFolder,
                      const std::string& outputFolder) {
  if (!IsSameFolder(sourceFolder, outputFolder)) return false;
  report.sameFolder = true;
  host.ShowStatus(kSameFolderText);
  return true;
}

bool IsTrailingSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Path separators of either convention and control characters could turn a
// name into a path or into something no file can be called.
bool IsUnsafeInName(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F;
}

}  // namespace

SourceFileCheck CheckSourceFile(const std::string& path) {
  if (!MakeFoldersOf(path)) return SourceFileCheck::FolderMissing;
  return CanOpenForReading(path) ? SourceFileCheck::Ok : SourceFileCheck::CannotOpen;
}

HighPartRead ReadHighPartFile(MergeSplitHost& host, const std::string& path, HighPart& part) {
  if (!MakeFoldersOf(path)) return HighPartRead::FolderMissing;
  CodeFileImage scratch{};
  int length = 0;
  if (!host.LoadCodeFile(path, scratch.data(), length)) return HighPartRead::Unreadable;
  if (length != kHighPartBytes) return HighPartRead::NotOneHighPart;
  std::copy_n(scratch.begin(), kHighPartBytes, part.begin());
  return HighPartRead::Accepted;
}

bool ScanSources(MergeSplitBuffers buffers, const std::string& folder) {
  buffers.names.clear();
  ScanCodeFolder(folder, buffers.names);
  return !buffers.names.empty();
}

bool ReadMergeSource(MergeSplitHost& host, MergeSplitBuffers buffers, const std::string& folder,
                     int sameNamesBefore) {
  buffers.image.fill(0);
  buffers.codeLength = 0;
  const int sizeClass = LoadSource(host, buffers, folder, sameNamesBefore);
  buffers.codeLength = static_cast<std::uint16_t>(sizeClass);
  return sizeClass >= 384;
}

bool ReadSplitSource(MergeSplitHost& host, MergeSplitBuffers buffers, const std::string& folder,
                     int& lengthClass, std::string& outputName, int sameNamesBefore) {
  buffers.image.fill(0);
  const int sizeClass = LoadSource(host, buffers, folder, sameNamesBefore);
  if (sizeClass != 0) lengthClass = sizeClass;
  if (sizeClass < 384) return false;
  outputName = SplitOutputName(buffers.image.data() + HighPartOffset(sizeClass));
  return true;
}

RunReport MergeSources(MergeSplitHost& host, MergeSplitBuffers buffers, const MergeJob& job) {
  RunReport report;
  if (job.a0High == nullptr && job.a2High == nullptr) return report;
  if (RefuseSameFolder(host, report, job.sourceFolder, job.outputFolder)) return report;
  NameRanks ranks;
  for (const std::string& name : buffers.names) {
    buffers.name = name;
    const int rank = ranks.Next(name);
    ReadMergeSource(host, buffers, job.sourceFolder, rank);
    // A file that could not be read at all would come out as zeros under a
    // real serial number; 128- and 256-byte sources still lend their bytes.
    if (buffers.codeLength == 0) {
      ++report.skippedSources;
      continue;
    }
    int count = 0;
    if (job.a0High != nullptr) {
      std::copy_n(job.a0High, kHighPartBytes, buffers.image.begin() + 128);
      count = 256;
    }
    if (job.a2High != nullptr) {
      std::copy_n(job.a2High, kHighPartBytes, buffers.image.begin() + 256);
      count = 384;
    }
    // The merged file keeps its source's name, the extension's letter case
    // included.
    const std::string fileName = ListedFileName(job.sourceFolder, name, rank);
    WriteOutput(host, report, PathInFolder(job.outputFolder, fileName), buffers.image.data(),
                count);
  }
  return report;
}

RunReport SplitSources(MergeSplitHost& host, MergeSplitBuffers buffers,
                       const std::string& sourceFolder, const std::string& outputFolder) {
  RunReport report;
  if (RefuseSameFolder(host, report, sourceFolder, outputFolder)) return report;
  std::set<std::string> produced;
  NameRanks ranks;
  for (const std::string& name : buffers.names) {
    buffers.name = name;
    int lengthClass = 0;
    std::string outputName;
    if (!ReadSplitSource(host, buffers, sourceFolder, lengthClass, outputName, ranks.Next(name))) {
      report.stopped = true;
      break;
    }
    // Equal names write the same file; the later source wins, as the
    // operator is told at the end.
    if (!produced.insert(outputName).second) ++report.nameCollisions;
    WriteOutput(host, report, PathInFolder(outputFolder, outputName + ".bin"),
                buffers.image.data() + HighPartOffset(lengthClass), kHighPartBytes);
  }
  return report;
}

std::string RunProblems(const RunReport& report) {
  if (report.sameFolder) return kSameFolderText;
  std::string text;
  const auto add = [&text](int count, const char* before, const char* after) {
    if (count == 0) return;
    if (!text.empty()) text += '\n';
    text += before + std::to_string(count) + after;
  };
  add(report.failedWrites, "有 ", " 个文件无法写入");
  add(report.skippedSources, "有 ", " 个源文件无法载入, 没有合并");
  add(report.nameCollisions, "有 ", " 个文件与前面的文件同名, 覆盖了前面的文件");
  return text;
}

std::string SplitOutputName(const std::uint8_t* highPart) {
  const std::uint8_t* end = std::find(highPart, highPart + kSplitNameBytes, 0);
  std::string name(highPart, end);
  while (!name.empty() && IsTrailingSpace(name.back())) name.pop_back();
  if (name.empty()) return std::string(1, kSafeNameChar);
  if (name == "." || name == "..") return std::string(name.size(), kSafeNameChar);
  std::replace_if(name.begin(), name.end(), IsUnsafeInName, kSafeNameChar);
  return name;
}

}  // namespace tavrel
