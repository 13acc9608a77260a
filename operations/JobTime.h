#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

// A write's success text with the time the write took on the dialog's clock,
// in seconds with two decimals ("写 码 成 功! 用时 0.71 s"): what the operator
// sees of the write mode's cost, module after module.
std::string WithJobTime(std::string_view successText, std::int64_t elapsedMs);

}  // namespace tavrel
