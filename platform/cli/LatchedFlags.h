#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/cli/JsonFields.h"

namespace tavrel::cli {

// The latched alarms and warnings among bytes read from `firstOffset` of a
// device (with `page` in its upper half): every clear-on-read byte of the
// family's map that holds a set bit, as {"memory", "offset", "value"}. The
// module cleared them when they were read: this is the one report of them.
json LatchedFlagsJson(std::string_view moduleType, std::uint8_t device,
                      std::optional<std::uint8_t> page, const std::string& memory, int firstOffset,
                      std::span<const std::uint8_t> bytes);

// The same as a line of text ("latched flags  lower 9=0x01 ..."), empty when
// none is set.
std::string LatchedFlagsText(const json& flags);

}  // namespace tavrel::cli
