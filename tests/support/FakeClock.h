#pragma once

#include <cstdint>
#include <vector>

#include "link/Clock.h"

namespace tavrel::testing {

// Virtual time: pauses return at once, advance the clock and are recorded.
class FakeClock final : public Clock {
 public:
  void SleepMs(int milliseconds) override {
    pauses.push_back(milliseconds);
    if (milliseconds > 0) now += milliseconds;
  }
  std::int64_t NowMs() override { return now; }

  std::int64_t now = 0;
  std::vector<int> pauses;
};

}  // namespace tavrel::testing
