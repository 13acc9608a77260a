#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

// The identifier byte (byte 0 of a code image and of a module's A0h) names
// a module family. A code image of one family written into a module of
// another leaves a module that no host recognises, so a write checks the
// identifiers it has at hand against the module-type box before it sends
// anything. Returns the status text of a contradiction, or an empty string
// when the identifier is blank, unknown or of the box's family (and for a
// type that names no family).
std::string ImageFamilyContradiction(std::uint8_t identifier, std::string_view moduleType);
std::string ModuleFamilyContradiction(std::uint8_t identifier, std::string_view moduleType);

}  // namespace tavrel
