#pragma once

#include <string>

namespace tavrel {

// The single-instance lock: held by the first copy for its whole run and
// freed by the system when that process ends, however it ends.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
  // True when this process now holds the lock of this name; false when
  // another running copy holds it.
  virtual bool Acquire(const std::string& name) = 0;
};

}  // namespace tavrel
