#include "codefiles/CodeFileReader.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace tavrel {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

std::string_view LastFourCharacters(std::string_view path) {
  return path.size() <= 4 ? path : path.substr(path.size() - 4);
}

// The folder listing also finds ".BIN" files and hands their names on with
// ".bin"; on a file system that tells letter case apart that name must
// still reach the file.
FileHandle OpenCodeFile(const std::string& path) {
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file && errno == ENOENT && LastFourCharacters(path) == ".bin") {
    const std::string upperCased = path.substr(0, path.size() - 4) + ".BIN";
    file.reset(std::fopen(upperCased.c_str(), "rb"));
  }
  return file;
}

}  // namespace

bool ReadCodeFile(const std::string& path, std::uint8_t* destination, int& length,
                  const std::function<void(const std::string&)>& showMessage) {
  const std::string_view extension = LastFourCharacters(path);
  if (extension != ".bin" && extension != ".BIN" && extension != ".Bin") {
    if (extension == ".hex" || extension == ".HEX") {
      showMessage("不支持.hex文件");
    } else {
      showMessage("文件后缀不是bin BIN Bin");
    }
    return false;
  }

  FileHandle file = OpenCodeFile(path);
  if (!file) return false;

  // One byte more than a code file may hold tells a too long file apart
  // without reading it whole.
  std::array<std::uint8_t, kMaxCodeFileBytes + 1> bytes{};
  std::size_t count = 0;
  while (count < bytes.size()) {
    const std::size_t got = std::fread(bytes.data() + count, 1, bytes.size() - count, file.get());
    count += got;
    if (got == 0) break;
  }
  // A folder opens, but reading it fails: that is caught here as well.
  if (std::ferror(file.get()) || count > static_cast<std::size_t>(kMaxCodeFileBytes)) {
    return false;
  }
  file.reset();

  std::memcpy(destination, bytes.data(), count);
  length = static_cast<int>(count);
  return true;
}

int SizeClassOf(int length) {
  if (length >= 512) return 512;
  if (length >= 384) return 384;
  if (length >= 256) return 256;
  if (length >= 128) return 128;
  return 0;
}

}  // namespace tavrel
