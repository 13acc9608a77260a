/*
 * Hands one signal to one waiter at a time: Take consumes under the mutex what Signal sets, and
 * the first Signal ends the early refusal for good.
 */
#include "link/BusLock.h"

namespace tavrel {

bool BusLock::Take() {
  std::unique_lock lock(mutex_);
  if (!everSignalled_) return false;
  signalled_.wait(lock, [this] { return isSignalled_; });
  isSignalled_ = false;
  return true;
}

void BusLock::Signal() {
  {
    std::lock_guard lock(mutex_);
    isSignalled_ = true;
    everSignalled_ = true;
  }
  signalled_.notify_one();
}

bool BusLock::everSignalled() const {
  std::lock_guard lock(mutex_);
  return everSignalled_;
}

bool BusLock::signalled() const {
  std::lock_guard lock(mutex_);
  return isSignalled_;
}

}  // namespace tavrel
