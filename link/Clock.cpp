#include "link/Clock.h"

#include <chrono>
#include <thread>

namespace tavrel {

namespace {

using Steady = std::chrono::steady_clock;

// A sleeping thread wakes up late: by the kernel's timer slack (50 us by
// default on Linux) plus the scheduler's wake-up delay. A job makes hundreds
// of short pauses, so that lateness adds up to several per cent of its time.
// The pauses are the modules' minimum times and must never be shortened, so
// instead of sleeping less the thread sleeps until this long before the end
// and waits out the rest on the clock itself.
constexpr auto kWakeUpMargin = std::chrono::microseconds(200);

}  // namespace

void SteadyClock::SleepMs(int milliseconds) {
  if (milliseconds <= 0) return;
  const Steady::time_point end = Steady::now() + std::chrono::milliseconds(milliseconds);
  std::this_thread::sleep_until(end - kWakeUpMargin);
  while (Steady::now() < end) std::this_thread::yield();
}

std::int64_t SteadyClock::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now().time_since_epoch())
      .count();
}

}  // namespace tavrel
