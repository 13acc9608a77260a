#pragma once

#include <condition_variable>
#include <mutex>

namespace tavrel {

// An auto-reset event: Signal lets exactly one Take through. Created not
// signalled; a Take before the first Signal fails at once instead of waiting
// for a connect that may never come.
class BusLock {
 public:
  // Waits until signalled, then clears the signal. False when the lock was
  // never signalled since construction.
  bool Take();
  void Signal();
  bool everSignalled() const;
  // Whether a Take would pass at once; lets callers check the lock was released.
  bool signalled() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable signalled_;
  bool isSignalled_ = false;
  bool everSignalled_ = false;
};

}  // namespace tavrel
