#include "operations/JobTime.h"

#include <algorithm>

namespace tavrel {

std::string WithJobTime(std::string_view successText, std::int64_t elapsedMs) {
  // Hundredths, rounded half up; a clock that went back counts as no time.
  const std::int64_t hundredths = (std::max<std::int64_t>(elapsedMs, 0) + 5) / 10;
  const std::int64_t fraction = hundredths % 100;
  return std::string(successText) + " 用时 " + std::to_string(hundredths / 100) + "." +
         (fraction < 10 ? "0" : "") + std::to_string(fraction) + " s";
}

}  // namespace tavrel
