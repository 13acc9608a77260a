#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/BoardAccess.h"

namespace tavrel {

// A hidraw node of a programming board, as the kernel lists it.
struct BoardNode {
  std::string devicePath;  // e.g. /dev/hidraw3
  bool accessible = true;  // this user may open it for reading and writing
};

// Finds the programming boards' hidraw nodes through sysfs, without opening
// them, and tells whether this user may open each. Roots and the access test
// can be replaced, so that a test builds its own sysfs tree.
class HidrawAccess final : public BoardAccess {
 public:
  using AccessTest = std::function<bool(const std::string& devicePath)>;

  HidrawAccess();
  HidrawAccess(std::string sysRoot, std::string devRoot, AccessTest mayOpen);

  std::vector<BoardNode> BoardNodes() const;
  // Whether the node at this path may be opened (true for paths that are
  // no board's node).
  bool MayOpen(const std::string& devicePath) const { return mayOpen_(devicePath); }

  std::string DeniedBoardAdvice() override;

 private:
  std::string sysRoot_;
  std::string devRoot_;
  AccessTest mayOpen_;
};

// What to do about a board node this user may not open: the udev rule that
// the package and the run command install, and how to check it.
std::string DeniedBoardAdviceText(const std::string& devicePath);

}  // namespace tavrel
