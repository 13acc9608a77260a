/*
 * Maps an identifier byte to its family name by scanning a small constant table, where several
 * codes may share one name.
 */
#include "platform/cli/ModuleFamily.h"

#include <array>
#include <utility>

namespace tavrel::cli {

std::optional<std::string> FamilyOfIdentifier(std::uint8_t identifier) {
  static constexpr std::array<std::pair<std::uint8_t, const char*>, 16> kFamilies = {{
      {0x03, "SFP"},
      {0x0B, "SFP"},
      {0x06, "XFP"},
      {0x0C, "QSFP"},
      {0x0D, "QSFP"},
      {0x11, "QSFP"},
      {0x18, "QSFP-DD"},
      {0x19, "OSFP"},
      {0x1E, "CMIS"},
      {0x1F, "CMIS"},
      {0x20, "CMIS"},
      {0x21, "CMIS"},
      {0x22, "CMIS"},
      {0x23, "CMIS"},
      {0x24, "CMIS"},
      {0x25, "CMIS"},
  }};
  // Each code is listed once, so order doesn't matter: 0x11 gives "QSFP", while 0x00 matches
  // nothing and falls through.
  for (const auto& [code, family] : kFamilies) {
    if (code == identifier) return family;
  }
  return std::nullopt;
}

}  // namespace tavrel::cli
