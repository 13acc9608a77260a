/*
 * Names a board's holder from whatever is known, so a missing name or pid still reads.
 */
#include "link/BoardHolder.h"

namespace tavrel {

std::string DescribeHolder(const BoardHolder& holder) {
  if (holder.pid <= 0) return holder.program.empty() ? "another program" : holder.program;
  const std::string pid = "pid " + std::to_string(holder.pid);
  return holder.program.empty() ? pid : holder.program + " (" + pid + ")";
}

}  // namespace tavrel
