#pragma once

#include <string>

#include "link/BoardHolder.h"

namespace tavrel {

// One board, one program: an exclusive flock on a file that stands for the
// board, for every user alike. For a real board that file is its hidraw node
// itself (every user who may use the board can open it, and only root can
// put anything in /dev); for a simulated board it is a file beside its module
// file. The kernel drops the lock with the holder, however it ends, so a
// crashed program never keeps a board.
class BoardLock {
 public:
  enum class Outcome {
    Taken,     // this object holds the board now
    Held,      // another program holds it; see the holder
    Unusable,  // the file cannot be opened or locked; see the problem
  };

  BoardLock() = default;
  ~BoardLock();
  BoardLock(BoardLock&& other) noexcept;
  BoardLock& operator=(BoardLock&& other) noexcept;
  BoardLock(const BoardLock&) = delete;
  BoardLock& operator=(const BoardLock&) = delete;

  // Takes the lock of `file`, never through a link. With `create`, a missing
  // file is made (readable by all, so that other users' programs can lock it
  // too). Held names the holder; Unusable says why in `problem`.
  Outcome Take(const std::string& file, bool create, BoardHolder& holder, std::string& problem);

  bool held() const { return descriptor_ >= 0; }
  // Whether this lock is on the file that `file` names now: a board plugged
  // in again gets a new node, which the old lock does not cover.
  bool Covers(const std::string& file) const;

 private:
  int descriptor_ = -1;
};

// The program that holds a flock on the file with this device and inode
// number, as the kernel lists it in `locksTable` (/proc/locks), with its name
// from `procRoot`/<pid>/comm; nothing known when no lock is listed.
BoardHolder FlockHolder(unsigned long device, unsigned long inode,
                        const std::string& locksTable = "/proc/locks",
                        const std::string& procRoot = "/proc");

}  // namespace tavrel
