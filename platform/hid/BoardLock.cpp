/*
 * Takes, keeps and tests an exclusive flock on a file, and finds out which process has one. Take
 * opens the file, checks its kind and tries the lock without waiting; when refused, it hands the
 * device and inode numbers from fstat to FlockHolder, which looks them up in the kernel's lock
 * table. The lock lives as long as the open descriptor that a BoardLock owns, so closing that
 * descriptor is how it is released.
 */
#include "platform/hid/BoardLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tavrel {
namespace {

// A name from another process is shown on terminals and in boxes: plain
// printable characters only.
std::string PlainText(const std::string& text) {
  std::string plain;
  for (const char c : text) plain += (c >= 0x20 && c < 0x7F) ? c : '?';
  return plain;
}

std::string ProgramName(const std::string& procRoot, int pid) {
  std::ifstream comm(procRoot + "/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return PlainText(name);
}

// Opens an existing file, or makes it when asked; a file that someone else
// makes at the same moment is opened as it is.
int OpenLockFile(const std::string& file, bool create) {
  // O_NONBLOCK keeps a FIFO from stalling the open until a writer comes, so Take gets to reject
  // it; O_CLOEXEC keeps an exec'd program from inheriting the descriptor and the lock with it.
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int descriptor = ::open(file.c_str(), kFlags);
    if (descriptor >= 0 || errno != ENOENT || !create) return descriptor;
    // EEXIST means the file appeared since the open above, so the loop goes back to opening it
    // plainly.
    const int made = ::open(file.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
    if (made >= 0 || errno != EEXIST) return made;
  }
  return -1;
}

}  // namespace

BoardLock::~BoardLock() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

BoardLock::BoardLock(BoardLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

BoardLock& BoardLock::operator=(BoardLock&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

// flock counts each open separately, so taking a file this object already holds answers Held;
// HidapiDevice::Claim asks Covers first.
BoardLock::Outcome BoardLock::Take(const std::string& file, bool create, BoardHolder& holder,
                                   std::string& problem) {
  const int descriptor = OpenLockFile(file, create);
  if (descriptor < 0) {
    problem = file + ": " + std::strerror(errno);
    return Outcome::Unusable;
  }
  struct stat status {};
  // A FIFO or a folder in the file's place is nothing to lock a board by.
  if (::fstat(descriptor, &status) != 0 || !(S_ISREG(status.st_mode) || S_ISCHR(status.st_mode))) {
    ::close(descriptor);
    problem = file + ": neither a file nor a device";
    return Outcome::Unusable;
  }
  int result = 0;
  do {
    result = ::flock(descriptor, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(descriptor);
    if (error == EWOULDBLOCK) {
      // The holder may let go before the table is read; the outcome is then Held with an empty
      // holder.
      holder = FlockHolder(status.st_dev, status.st_ino);
      return Outcome::Held;
    }
    problem = file + ": " + std::strerror(error);
    return Outcome::Unusable;
  }
  // The old lock goes only once the new one is held, so a failed Take leaves it in place.
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = descriptor;
  return Outcome::Taken;
}

bool BoardLock::Covers(const std::string& file) const {
  if (descriptor_ < 0) return false;
  struct stat held {};
  struct stat named {};
  return ::fstat(descriptor_, &held) == 0 &&
         ::fstatat(AT_FDCWD, file.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

BoardHolder FlockHolder(unsigned long device, unsigned long inode, const std::string& locksTable,
                        const std::string& procRoot) {
  // Lines such as "1: FLOCK  ADVISORY  WRITE 4242 fe:00:10953515 0 EOF",
  // the device as hexadecimal major:minor; "->" marks a waiter.
  std::ifstream table(locksTable);
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    // A waiter's second word is "->", so it fails the FLOCK test.
    if (words.size() < 6 || words[1] != "FLOCK") continue;
    unsigned int majorNumber = 0;
    unsigned int minorNumber = 0;
    unsigned long number = 0;
    // In the sample line, fe:00:10953515 gives major 254, minor 0 and the decimal inode 10953515.
    if (std::sscanf(words[5].c_str(), "%x:%x:%lu", &majorNumber, &minorNumber, &number) != 3) {
      continue;
    }
    if (number != inode || makedev(majorNumber, minorNumber) != device) continue;
    BoardHolder holder;
    try {
      holder.pid = std::stoi(words[4]);
    } catch (const std::exception&) {
      return {};
    }
    if (holder.pid > 0) holder.program = ProgramName(procRoot, holder.pid);
    return holder;
  }
  return {};
}

}  // namespace tavrel
