/*
 * Filters bytes already read down to the nonzero ones that the family's map marks as latched, then
 * renders that JSON list as text. The text function reads the same three keys that the JSON
 * function writes, so both must change together.
 */
#include "platform/cli/LatchedFlags.h"

#include <cstdio>

#include "memory/VolatileBytes.h"

namespace tavrel::cli {

json LatchedFlagsJson(std::string_view moduleType, std::uint8_t device,
                      std::optional<std::uint8_t> page, const std::string& memory, int firstOffset,
                      std::span<const std::uint8_t> bytes) {
  const VolatileMap map = VolatileBytes(moduleType, device, page);
  json flags = json::array();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int offset = firstOffset + static_cast<int>(i);
    // With firstOffset 128, index 3 is offset 131; offsets past 255 are dropped before the map is
    // asked.
    if (offset > 0xFF || map.At(offset) != ByteNature::Latched || bytes[i] == 0) continue;
    flags.push_back({{"memory", memory}, {"offset", offset}, {"value", bytes[i]}});
  }
  return flags;
}

std::string LatchedFlagsText(const json& flags) {
  if (flags.empty()) return "";
  std::string text = "latched flags ";
  for (const json& flag : flags) {
    char value[8];
    std::snprintf(value, sizeof value, "0x%02x", flag["value"].get<int>());
    text += " " + flag["memory"].get<std::string>() + " " +
            std::to_string(flag["offset"].get<int>()) + "=" + value;
  }
  return text + "\n";
}

}  // namespace tavrel::cli
