#include "codefiles/CodeFolder.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace tavrel {
namespace {

constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

bool IsListedCodeFile(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view extension = name.substr(name.size() - 4);
  return extension == ".bin" || extension == ".BIN";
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

std::string CodeFilePath(const std::string& folder, const std::string& name) {
  const bool endsInSeparator = !folder.empty() && folder.back() == kSeparator;
  return folder + (endsInSeparator ? "" : std::string(1, kSeparator)) + name + ".bin";
}

}  // namespace tavrel
