#include "codefiles/AtomicCodeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace tavrel {
namespace {

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

mode_t NewFileMode() {
  // umask can only be read by setting it.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The bytes in a new temporary file beside `path`; its name, or empty.
std::string WriteTemporary(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::string temporary = path + ".XXXXXX";
  std::vector<char> pattern(temporary.begin(), temporary.end());
  pattern.push_back('\0');
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return {};
  temporary.assign(pattern.data());
  const bool written = WriteAll(fd, bytes) && ::fchmod(fd, NewFileMode()) == 0 && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (written && closed) return temporary;
  ::unlink(temporary.c_str());
  return {};
}

// Gives the temporary file the new name unless something holds it: a
// second link fails on any existing name, a link or device included.
OutputFile TakeNewName(const std::string& temporary, const std::string& path) {
  if (::link(temporary.c_str(), path.c_str()) == 0) {
    ::unlink(temporary.c_str());
    return OutputFile::Written;
  }
  const int error = errno;
  if (error == EEXIST) {
    ::unlink(temporary.c_str());
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return OutputFile::Exists;
    return OutputFile::NotRegular;
  }
  // A file system without hard links: the rename that replaces nothing.
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
    return OutputFile::Written;
  }
  const bool taken = errno == EEXIST;
  ::unlink(temporary.c_str());
  return taken ? OutputFile::Exists : OutputFile::Failed;
}

}  // namespace

OutputFile WriteOutputFile(const std::string& path, std::span<const std::uint8_t> bytes,
                           bool replace) {
  struct stat status {};
  const bool exists = ::lstat(path.c_str(), &status) == 0;
  if (exists && !S_ISREG(status.st_mode)) return OutputFile::NotRegular;
  if (exists && !replace) return OutputFile::Exists;

  const std::string temporary = WriteTemporary(path, bytes);
  if (temporary.empty()) return OutputFile::Failed;
  if (!exists) return TakeNewName(temporary, path);
  if (std::rename(temporary.c_str(), path.c_str()) == 0) return OutputFile::Written;
  ::unlink(temporary.c_str());
  return OutputFile::Failed;
}

bool WriteCodeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  return WriteOutputFile(path, bytes, true) == OutputFile::Written;
}

}  // namespace tavrel
