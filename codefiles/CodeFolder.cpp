#include "codefiles/CodeFolder.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace tavrel {
namespace {

constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);
constexpr std::string_view kLowerExtension = ".bin";
constexpr std::string_view kUpperExtension = ".BIN";

bool IsListedCodeFile(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view extension = name.substr(name.size() - 4);
  return extension == kLowerExtension || extension == kUpperExtension;
}

// Any directory entry counts, as in the listing: a folder or a dangling link
// named "X.bin" is listed, so it is what the first "X" stands for.
bool HasEntry(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// Where the files of a folder text land: a relative text is taken from the
// working folder, and a folder that does not exist yet is compared by its
// resolved path.
std::filesystem::path ResolvedFolder(const std::string& folder) {
  std::error_code error;
  const std::filesystem::path absolute =
      std::filesystem::absolute(std::filesystem::path(PathInFolder(folder, "")), error);
  if (error) return std::filesystem::path(folder);
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : resolved;
}

}  // namespace

void ScanCodeFolder(const std::string& folder, std::vector<std::string>& names) {
  if (folder.empty()) return;
  std::error_code error;
  std::filesystem::directory_iterator entry(folder, error);
  // A folder that vanishes or cannot be read mid-scan keeps what was found.
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    // string() hands the native bytes over unconverted, so names that are
    // not valid UTF-8 survive the round trip to the loader.
    std::string name = entry->path().filename().string();
    if (name == "." || name == ".." || !IsListedCodeFile(name)) continue;
    name.resize(name.size() - 4);
    names.push_back(std::move(name));
  }
}

std::string FolderOfPath(const std::string& path) {
  const std::size_t last = path.rfind(kSeparator);
  if (last == std::string::npos) return std::string();
  // A file right in the root: its folder is the root, not "".
  if (last == 0) return std::string(1, kSeparator);
  return path.substr(0, last);
}

std::string PathInFolder(const std::string& folder, const std::string& fileName) {
  const bool endsInSeparator = !folder.empty() && folder.back() == kSeparator;
  return folder + (endsInSeparator ? "" : std::string(1, kSeparator)) + fileName;
}

std::string ListedFileName(const std::string& folder, const std::string& name,
                           int sameNamesBefore) {
  const std::string lower = name + std::string(kLowerExtension);
  const std::string upper = name + std::string(kUpperExtension);
  if (sameNamesBefore > 0) return upper;
  if (!HasEntry(PathInFolder(folder, lower)) && HasEntry(PathInFolder(folder, upper))) return upper;
  return lower;
}

std::string CodeFilePath(const std::string& folder, const std::string& name, int sameNamesBefore) {
  return PathInFolder(folder, ListedFileName(folder, name, sameNamesBefore));
}

bool IsSameFolder(const std::string& first, const std::string& second) {
  std::error_code error;
  // Device and inode: links, bind mounts and any spelling of the path.
  if (std::filesystem::equivalent(PathInFolder(first, ""), PathInFolder(second, ""), error))
    return true;
  return ResolvedFolder(first) == ResolvedFolder(second);
}

}  // namespace tavrel
