#pragma once

#include <string>

#include "app/InstanceLock.h"

namespace tavrel {

// The single-instance lock on Linux: an exclusive flock on a file in a folder
// that only the user can write. The kernel drops the lock when the holder
// exits, however it exits, so a crashed copy never locks out the next start.
//
// Neither the folder nor the file is ever reached through a link, and a
// folder or file that belongs to someone else is not trusted: the copy then
// refuses to start rather than run without the lock. A folder that cannot be
// made at all (a read-only home, say) does not keep the program from
// starting.
class FlockInstanceLock final : public InstanceLock {
 public:
  // The lock file goes into `directory`; empty means UserLockDirectory().
  explicit FlockInstanceLock(std::string directory = {});
  ~FlockInstanceLock() override;
  FlockInstanceLock(const FlockInstanceLock&) = delete;
  FlockInstanceLock& operator=(const FlockInstanceLock&) = delete;

  bool Acquire(const std::string& name) override;

  // "Nolo Tools is running!" -> "<directory>/tavrel-Nolo_Tools_is_running_.lock".
  std::string LockPath(const std::string& name) const;

  // One folder per user whatever the environment: ".local/state/tavrel" in
  // the home folder that the user database names (not $HOME), so that every
  // copy the user starts finds the same lock.
  static std::string UserLockDirectory();

 private:
  std::string directory_;
  int descriptor_ = -1;
};

}  // namespace tavrel
