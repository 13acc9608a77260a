#include "codefiles/CodeFileReader.h"

#include "memory/ModuleType.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace tavrel {
namespace {

// Owns an open file descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string_view LastFourCharacters(std::string_view path) {
  return path.size() <= 4 ? path : path.substr(path.size() - 4);
}

// Opening never waits: a FIFO or a device named like a code file would
// otherwise block until someone writes to it, and the window with it. Only
// a regular file is a code file.
Descriptor OpenRegularFile(const std::string& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat status {};
  if (!file) return file;
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    errno = EINVAL;
    return Descriptor(-1);
  }
  return file;
}

// The folder listing also finds ".BIN" files and hands their names on with
// ".bin"; on a file system that tells letter case apart that name must
// still reach the file.
Descriptor OpenCodeFile(const std::string& path) {
  Descriptor file = OpenRegularFile(path);
  if (!file && errno == ENOENT && LastFourCharacters(path) == ".bin") {
    return OpenRegularFile(path.substr(0, path.size() - 4) + ".BIN");
  }
  return file;
}

// Reads until the end of the file or until `bytes` is full; -1 on an error.
long ReadUpTo(int fd, std::uint8_t* bytes, std::size_t size) {
  std::size_t count = 0;
  while (count < size) {
    const ssize_t got = ::read(fd, bytes + count, size - count);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    count += static_cast<std::size_t>(got);
  }
  return static_cast<long>(count);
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

  return ReadCodeFileBytes(path, destination, length);
}

bool ReadCodeFileBytes(const std::string& path, std::uint8_t* destination, int& length) {
  long count = 0;
  // One byte more than a code file may hold tells a too long file apart
  // without reading it whole.
  std::array<std::uint8_t, kMaxCodeFileBytes + 1> bytes{};
  {
    const Descriptor file = OpenCodeFile(path);
    if (!file) return false;
    count = ReadUpTo(file.get(), bytes.data(), bytes.size());
  }
  if (count < 0 || count > kMaxCodeFileBytes) return false;

  std::memcpy(destination, bytes.data(), static_cast<std::size_t>(count));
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

bool IsCodeFileLength(int length, std::string_view moduleType) {
  if (length == 128) return !IsCmisFamily(moduleType);
  return length == 256 || length == 384 || length == 512;
}

std::string CodeFileLengthsText(std::string_view moduleType) {
  return IsCmisFamily(moduleType) ? "256/384/512" : "128/256/384/512";
}

std::string BadCodeFileLengthText(long long length, std::string_view moduleType) {
  return "码文件长度 " + std::to_string(length) + " 字节, 不是 " + CodeFileLengthsText(moduleType) +
         " 字节";
}

std::optional<int> BadCodeFileLength(const std::string& path, std::string_view moduleType) {
  std::array<std::uint8_t, kMaxCodeFileBytes> image{};
  int length = 0;
  if (!ReadCodeFileBytes(path, image.data(), length)) return std::nullopt;
  if (IsCodeFileLength(length, moduleType)) return std::nullopt;
  return length;
}

}  // namespace tavrel
