#pragma once

#include <string>

namespace tavrel {

// The other program that holds a board, as far as it can be learnt: its
// name and process number, nothing of its arguments or its user.
struct BoardHolder {
  std::string program;  // empty when it cannot be learnt
  int pid = 0;          // 0 when it cannot be learnt
};

// "tavrel-cli (pid 4242)"; "pid 4242" or "another program" for less.
std::string DescribeHolder(const BoardHolder& holder);

}  // namespace tavrel
