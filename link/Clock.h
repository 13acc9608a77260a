#pragma once

#include <cstdint>

namespace tavrel {

// Every pause of the module protocol and every transfer bound goes through a
// clock, so that tests can run them in virtual time and see which were taken.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual void SleepMs(int milliseconds) = 0;
  virtual std::int64_t NowMs() = 0;
};

// The real clock: steady time and real sleeps, never shorter than asked and
// only a few microseconds longer. Negative pauses do not wait.
class SteadyClock final : public Clock {
 public:
  void SleepMs(int milliseconds) override;
  std::int64_t NowMs() override;
};

}  // namespace tavrel
