#include "platform/qt/FlockInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tavrel {
namespace {

std::string Sanitised(const std::string& name) {
  std::string result;
  for (char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.';
    result += plain ? c : '_';
  }
  return result;
}

}  // namespace

FlockInstanceLock::FlockInstanceLock(std::string directory) : directory_(std::move(directory)) {
  if (directory_.empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') {
      directory_ = runtime;
    } else {
      directory_ = "/tmp";
      sharedDirectory_ = true;
    }
  }
}

FlockInstanceLock::~FlockInstanceLock() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::string FlockInstanceLock::LockPath(const std::string& name) const {
  std::string file = "tavrel-";
  if (sharedDirectory_) file += std::to_string(::getuid()) + "-";
  return directory_ + "/" + file + Sanitised(name) + ".lock";
}

bool FlockInstanceLock::Acquire(const std::string& name) {
  if (descriptor_ >= 0) return true;
  // Close-on-exec: a browser started from the link must not inherit the lock
  // and keep it after this copy has ended. No following of links planted in
  // a shared directory.
  const int descriptor =
      ::open(LockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // A lock file that cannot be made at all must not keep the program from
  // starting: only another running copy does.
  if (descriptor < 0) return true;
  int result = 0;
  do {
    result = ::flock(descriptor, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const bool heldElsewhere = errno == EWOULDBLOCK;
    ::close(descriptor);
    return !heldElsewhere;
  }
  descriptor_ = descriptor;
  return true;
}

}  // namespace tavrel
