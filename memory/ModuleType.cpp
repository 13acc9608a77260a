/*
 * Sorts module types into families by comparing their text with fixed names; a text that matches
 * none gets four revision bytes and no identity page.
 */
#include "memory/ModuleType.h"

namespace tavrel {

bool IsSfpFamily(std::string_view moduleType) {
  return moduleType == "SFP" || moduleType == "HP";
}

bool IsPagedFamily(std::string_view moduleType) {
  return moduleType == "XFP" || moduleType == "QSFP";
}

bool IsCmisFamily(std::string_view moduleType) {
  return moduleType == "QSFP-DD" || moduleType == "OSFP" || moduleType == "CMIS";
}

int RevisionWidth(std::string_view moduleType) {
  return IsPagedFamily(moduleType) ? 2 : 4;
}

// Needs a page for each type that IsPagedFamily accepts.
std::optional<std::uint8_t> IdentityPage(std::string_view moduleType) {
  if (moduleType == "XFP") return 1;
  if (moduleType == "QSFP") return 0;
  return std::nullopt;
}

}  // namespace tavrel
