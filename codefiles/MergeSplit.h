#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "codefiles/CodeFileReader.h"

// The merge and split tools for whole folders of serial-number files, free of
// any dialog: folders and paths come in as arguments, so that the main
// window's commands and a run without a window do the same work.
namespace tavrel {

inline constexpr int kHighPartBytes = 128;
using HighPart = std::array<std::uint8_t, kHighPartBytes>;
using CodeFileImage = std::array<std::uint8_t, kMaxCodeFileBytes>;

// What a run needs from whoever started it: the main window (status line,
// the reader's message boxes, hex views) or a run that prints its texts.
class MergeSplitHost {
 public:
  virtual ~MergeSplitHost() = default;
  virtual void ShowStatus(const std::string& text) = 0;
  // The one reader of code files; it reports refused extensions itself.
  virtual bool LoadCodeFile(const std::string& path, std::uint8_t* destination, int& length) = 0;
  // 256 bytes fill the grid; 128 bytes show a high part in its first rows.
  virtual void ShowHexView(const std::uint8_t* buffer, int length) = 0;
};

// The buffers a run works in. The main window lends its own, so that after a
// run they hold the last file processed.
struct MergeSplitBuffers {
  CodeFileImage& image;
  std::uint16_t& codeLength;        // size class of the last merge source, 0: not loaded
  std::string& name;                // base name of the source being processed
  std::vector<std::string>& names;  // the sources, in the order the folder listed them
};

// ---- Choosing the files

enum class SourceFileCheck { Ok, FolderMissing, CannotOpen };

// The A0-low file: only its folder counts, the source folder of both tools.
// Missing folders of its path are created first.
SourceFileCheck CheckSourceFile(const std::string& path);

enum class HighPartRead { Accepted, FolderMissing, Unreadable, NotOneHighPart };

// An A0-high or A2-high file: accepted only at exactly 128 bytes, which then
// land in `part`; otherwise `part` stays as it was. Missing folders of its
// path are created first.
HighPartRead ReadHighPartFile(MergeSplitHost& host, const std::string& path, HighPart& part);

// ---- Running the tools

// Empties `buffers.names` and lists the sources of `folder` into it; false
// when the folder holds none.
bool ScanSources(MergeSplitBuffers buffers, const std::string& folder);

// Loads the source `buffers.name` of `folder` for the merge. True for a full
// source (384 or 512 bytes); a 128- or 256-byte source is reported but
// still loaded, with `codeLength` set to its class. `codeLength` stays 0 when
// nothing usable was read. `sameNamesBefore` picks among equal names (see
// ListedFileName).
bool ReadMergeSource(MergeSplitHost& host, MergeSplitBuffers buffers, const std::string& folder,
                     int sameNamesBefore = 0);

// Loads the source `buffers.name` of `folder` for the split. True only for a
// source of 384 or 512 bytes: then `lengthClass` is its class and
// `outputName` the file name its A2h high part gives.
bool ReadSplitSource(MergeSplitHost& host, MergeSplitBuffers buffers, const std::string& folder,
                     int& lengthClass, std::string& outputName, int sameNamesBefore = 0);

struct MergeJob {
  std::string sourceFolder;
  std::string outputFolder;
  const std::uint8_t* a0High = nullptr;  // 128 bytes for merged bytes 128-255, or none
  const std::uint8_t* a2High = nullptr;  // 128 bytes for merged bytes 256-383, or none
};

// What a run did, for the report at its end.
struct RunReport {
  int written = 0;
  int failedWrites = 0;     // output files that could not be created or written
  int skippedSources = 0;   // merge sources that could not be loaded at all
  int nameCollisions = 0;   // split outputs that replaced an earlier one of the same run
  bool stopped = false;     // the split met a source that holds no A2h high part
  bool sameFolder = false;  // refused: the output folder is the source folder
};

// Why a run into its own source folder writes nothing: the merged files would
// replace their sources, the split files would join them.
inline constexpr const char* kSameFolderText = "输出文件夹就是源文件夹, 没有写入任何文件";

// Merges every source of `buffers.names` with the chosen high parts into a
// file of the same name in the output folder: 256 bytes with the A0-high
// part only, 384 bytes once the A2-high part is given. Does nothing when
// neither is given, and nothing but report kSameFolderText when the output
// folder is the source folder.
RunReport MergeSources(MergeSplitHost& host, MergeSplitBuffers buffers, const MergeJob& job);

// Writes the A2h high part of every source of `buffers.names` as a 128-byte
// file named by its text; stops at the first source that has none. Refused
// like the merge when the output folder is the source folder.
RunReport SplitSources(MergeSplitHost& host, MergeSplitBuffers buffers,
                       const std::string& sourceFolder, const std::string& outputFolder);

// The operator's summary of what went wrong in a run; empty when nothing did.
std::string RunProblems(const RunReport& report);

// The base name of a split output: the high part's leading text (up to the
// first zero byte, at most 10 bytes, trailing white space removed), with
// every character that could lead out of the output folder replaced by
// kSafeNameChar. No text at all gives kSafeNameChar alone, so that the file
// is no hidden ".bin".
inline constexpr char kSafeNameChar = '_';
std::string SplitOutputName(const std::uint8_t* highPart);

}  // namespace tavrel
