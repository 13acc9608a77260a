#pragma once

#include <string>

namespace tavrel {

// Tells apart "no board plugged in" from "a board this user may not open", so
// that a failed connect can name the fix instead of only saying that no board
// was found.
class BoardAccess {
 public:
  virtual ~BoardAccess() = default;
  // What to do about a programming board that is plugged in but cannot be
  // opened for lack of permission; empty when there is none such.
  virtual std::string DeniedBoardAdvice() = 0;
};

}  // namespace tavrel
