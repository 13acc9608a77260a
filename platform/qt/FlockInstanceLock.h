#pragma once

#include <string>

#include "app/InstanceLock.h"

namespace tavrel {

// The single-instance lock on Linux: an exclusive flock on a file in the
// user's runtime directory. The kernel drops the lock when the holder exits,
// however it exits, so a crashed copy never locks out the next start.
class FlockInstanceLock final : public InstanceLock {
 public:
  // Lock files go to `directory`; empty means $XDG_RUNTIME_DIR, or /tmp.
  explicit FlockInstanceLock(std::string directory = {});
  ~FlockInstanceLock() override;
  FlockInstanceLock(const FlockInstanceLock&) = delete;
  FlockInstanceLock& operator=(const FlockInstanceLock&) = delete;

  bool Acquire(const std::string& name) override;

  // "Nolo Tools is running!" -> "<directory>/tavrel-Nolo_Tools_is_running_.lock";
  // in the shared /tmp the user's number is part of the name as well.
  std::string LockPath(const std::string& name) const;

 private:
  std::string directory_;
  bool sharedDirectory_ = false;
  int descriptor_ = -1;
};

}  // namespace tavrel
