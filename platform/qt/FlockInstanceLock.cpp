/*
 * Lets one copy of the program run per user and lock name, by holding an flock on a file in a
 * folder of the user's own. Acquire makes and checks the folder, opens and checks the file inside
 * it, then tries the lock without waiting. The descriptor it keeps is the lock, which lasts until
 * the object is destroyed or the process ends, even by a crash. If the folder cannot be made or
 * flock itself fails, the program runs unlocked with a warning; a folder or file that cannot be
 * opened or fails the ownership check refuses the start.
 */
#include "platform/qt/FlockInstanceLock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <utility>
#include <vector>

namespace tavrel {
namespace {

constexpr const char* kLockFolderInHome = ".local/state/tavrel";

// Slashes become '_' as well, so the name stays a single file name inside the lock folder: "a/b"
// gives "a_b".
std::string Sanitised(const std::string& name) {
  std::string result;
  for (char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.';
    result += plain ? c : '_';
  }
  return result;
}

// Asks the user database, not the HOME variable, so copies started with different environments
// still meet at the same lock. Empty when there is no usable entry.
std::string HomeOfUser() {
  // sysconf gives -1 when the system names no size, hence the fallback.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return {};
  }
  return found->pw_dir;
}

void Warn(const std::string& what) {
  std::cerr << "tavrel: single-instance lock: " << what << "\n";
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor over; the -1 left behind keeps the destructor from closing it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Whether something we opened belongs to us and to nobody else.
bool OwnedByUs(int fd, bool folder, const std::string& path) {
  // Looks at the open descriptor, not the path, so the thing checked is the thing used afterwards.
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  if (folder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode)) {
    Warn(path + " is not a plain " + (folder ? "folder" : "file"));
    return false;
  }
  if (status.st_uid != ::geteuid()) {
    Warn(path + " belongs to another user");
    return false;
  }
  // Ours, but open to others: make it ours alone.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && ::fchmod(fd, folder ? 0700 : 0600) != 0) {
    return false;
  }
  // Only write permission for group or others leads to a change: a folder with 0755 passes as it
  // is, one with 0775 becomes 0700.
  return true;
}

}  // namespace

std::string FlockInstanceLock::UserLockDirectory() {
  const std::string home = HomeOfUser();
  // A user without a home of its own has the lock in /tmp, under its number.
  if (home.empty()) return "/tmp/tavrel-" + std::to_string(::getuid());
  return home + "/" + kLockFolderInHome;
}

FlockInstanceLock::FlockInstanceLock(std::string directory)
    : directory_(directory.empty() ? UserLockDirectory() : std::move(directory)) {}

FlockInstanceLock::~FlockInstanceLock() {
  // Closing frees the lock. The file stays on disk, and the next copy locks the same one.
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::string FlockInstanceLock::LockPath(const std::string& name) const {
  return directory_ + "/tavrel-" + Sanitised(name) + ".lock";
}

bool FlockInstanceLock::Acquire(const std::string& name) {
  // One object holds one lock: once it has it, further calls succeed whatever the name.
  if (descriptor_ >= 0) return true;

  // The folders above ours are the user's business; ours is made for the
  // owner alone.
  std::error_code ignored;
  // A failure here needs no report of its own, because the mkdir below then fails and warns.
  std::filesystem::create_directories(std::filesystem::path(directory_).parent_path(), ignored);
  if (::mkdir(directory_.c_str(), 0700) != 0 && errno != EEXIST) {
    Warn(directory_ + ": " + std::strerror(errno) + "; running without it");
    return true;
  }
  // O_NOFOLLOW refuses a symbolic link in place of the folder. The lock file is opened relative to
  // this descriptor, so it lands in the folder that was checked even if the path changes
  // meanwhile.
  const Descriptor folder(
      ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) {
    Warn(directory_ + ": " + std::strerror(errno));
    return false;
  }
  if (!OwnedByUs(folder.get(), true, directory_)) return false;

  // Close-on-exec: a browser started from the link must not inherit the lock
  // and keep it after this copy has ended.
  const std::string file = LockPath(name);
  // Drops the directory and the slash after it, as openat wants the bare name.
  const std::string fileName = file.substr(directory_.size() + 1);
  Descriptor lock(
      ::openat(folder.get(), fileName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (lock.get() < 0) {
    Warn(file + ": " + std::strerror(errno));
    return false;
  }
  if (!OwnedByUs(lock.get(), false, file)) return false;

  int result = 0;
  do {
    // LOCK_NB makes a second copy fail at once instead of waiting for the first to end; a signal
    // only causes another try.
    result = ::flock(lock.get(), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    if (errno == EWOULDBLOCK) return false;  // another copy holds it
    Warn(file + ": " + std::strerror(errno) + "; running without it");
    return true;
  }
  // Without the release, `lock` would close the descriptor on return and the lock would be gone.
  descriptor_ = lock.release();
  return true;
}

}  // namespace tavrel
