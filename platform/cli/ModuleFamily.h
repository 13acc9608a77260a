#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavrel::cli {

// The module family that an identifier byte (SFF-8024) names: "SFP" for
// 0x03 and 0x0B, "XFP" for 0x06, "QSFP" for 0x0C, 0x0D and 0x11, "QSFP-DD"
// for 0x18, "OSFP" for 0x19 and "CMIS" for the other CMIS identifiers (0x1E,
// 0x1F..0x25); nullopt for a blank or any other identifier.
std::optional<std::string> FamilyOfIdentifier(std::uint8_t identifier);

}  // namespace tavrel::cli
