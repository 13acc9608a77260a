#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::sim {

// The module types that a sample module exists for, as the module-type box
// spells them: "SFP", "XFP", "QSFP", "QSFP-DD".
const std::vector<std::string>& DemoModuleTypes();

// The type of that list that `name` names, letter case aside; nullopt when
// none does.
std::optional<std::string> DemoModuleType(std::string_view name);

}  // namespace tavrel::sim
