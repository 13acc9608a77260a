#include "platform/cli/PasswordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace tavrel::cli {
namespace {

constexpr std::size_t kPasswordDigits = 8;
// A password line is short; a longer file is no password file.
constexpr std::size_t kLongestFile = 64;

// Closes the file however the reading ends.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<std::array<std::string, 4>> ReadPasswordFile(const std::string& path,
                                                           std::string& error) {
  // The mode is judged on the file that is read, not on a name that could
  // be replaced in between.
  const OpenFile file(path);
  struct stat status {};
  if (file.fd() < 0 || ::fstat(file.fd(), &status) != 0 || !S_ISREG(status.st_mode)) {
    error = path + ": no such file";
    return std::nullopt;
  }
  if ((status.st_mode & 077) != 0) {
    error = path + ": group or others may read it; allow its owner only (chmod 600)";
    return std::nullopt;
  }
  std::string text(kLongestFile + 1, '\0');
  const ssize_t length = ::read(file.fd(), text.data(), text.size());
  if (length < 0) {
    error = path + ": cannot be read";
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(length));
  std::erase_if(text, [](unsigned char c) { return std::isspace(c) != 0; });
  if (text.size() != kPasswordDigits ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); })) {
    error = path + ": holds no password of 8 hex digits";
    return std::nullopt;
  }
  std::array<std::string, 4> bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = text.substr(2 * i, 2);
  return bytes;
}

}  // namespace tavrel::cli
