#include "platform/cli/ModuleFamily.h"

#include <array>
#include <utility>

namespace tavrel::cli {

std::optional<std::string> FamilyOfIdentifier(std::uint8_t identifier) {
  static constexpr std::array<std::pair<std::uint8_t, const char*>, 6> kFamilies = {{
      {0x03, "SFP"},
      {0x0B, "SFP"},
      {0x06, "XFP"},
      {0x0C, "QSFP"},
      {0x0D, "QSFP"},
      {0x11, "QSFP"},
  }};
  for (const auto& [code, family] : kFamilies) {
    if (code == identifier) return family;
  }
  return std::nullopt;
}

}  // namespace tavrel::cli
