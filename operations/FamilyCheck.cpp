/*
 * Maps an identifier byte and a module-type string each to a family, and words a status text when
 * the two differ. Both public functions go through one helper and differ only in the subject that
 * opens the text. Nothing here reads the module or keeps state, so the caller supplies the byte
 * and acts on the text.
 */
#include "operations/FamilyCheck.h"

#include <array>
#include <cstdio>
#include <optional>

#include "memory/ModuleType.h"

namespace tavrel {
namespace {

enum class Family { Sfp, Xfp, Qsfp, Cmis };

struct IdentifierRow {
  std::uint8_t identifier;
  Family family;
};

// The identifiers of the transceiver families this writer serves.
constexpr std::array<IdentifierRow, 16> kIdentifiers = {{
    {0x03, Family::Sfp},
    {0x0B, Family::Sfp},
    {0x06, Family::Xfp},
    {0x0C, Family::Qsfp},
    {0x0D, Family::Qsfp},
    {0x11, Family::Qsfp},
    {0x18, Family::Cmis},
    {0x19, Family::Cmis},
    {0x1E, Family::Cmis},
    {0x1F, Family::Cmis},
    {0x20, Family::Cmis},
    {0x21, Family::Cmis},
    {0x22, Family::Cmis},
    {0x23, Family::Cmis},
    {0x24, Family::Cmis},
    {0x25, Family::Cmis},
}};

// An identifier without a row yields nullopt, which switches the check off for it rather than
// failing it.
std::optional<Family> FamilyOfIdentifier(std::uint8_t identifier) {
  for (const IdentifierRow& row : kIdentifiers) {
    if (row.identifier == identifier) return row.family;
  }
  return std::nullopt;
}

// The names are compared exactly, case included.
std::optional<Family> FamilyOfType(std::string_view moduleType) {
  // "HP" modules are SFP modules with a marker of their own.
  if (moduleType == "SFP" || moduleType == "HP") return Family::Sfp;
  if (moduleType == "XFP") return Family::Xfp;
  if (moduleType == "QSFP") return Family::Qsfp;
  if (IsCmisFamily(moduleType)) return Family::Cmis;
  return std::nullopt;
}

std::string_view FamilyName(Family family) {
  switch (family) {
    case Family::Sfp:
      return "SFP";
    case Family::Xfp:
      return "XFP";
    case Family::Qsfp:
      return "QSFP";
    case Family::Cmis:
      return "CMIS";
  }
  return "";
}

std::string Contradiction(std::string_view whose, std::uint8_t identifier,
                          std::string_view moduleType) {
  const std::optional<Family> named = FamilyOfIdentifier(identifier);
  const std::optional<Family> chosen = FamilyOfType(moduleType);
  // Both sides must be known to disagree: 0x0D with "SFP" is Qsfp against Sfp and gets a text,
  // 0x0B with "HP" is Sfp twice and passes, and 0xFF has no row and passes with every type.
  if (!named || !chosen || *named == *chosen) return {};
  std::array<char, 8> hex{};
  std::snprintf(hex.data(), hex.size(), "0x%02X", identifier);
  // The type is shown as given, so an "HP" mismatch says HP, not SFP.
  return std::string(whose) + "标识 " + hex.data() + " (" + std::string(FamilyName(*named)) +
         ") 与模块类型 " + std::string(moduleType) + " 不符";
}

}  // namespace

std::string ImageFamilyContradiction(std::uint8_t identifier, std::string_view moduleType) {
  return Contradiction("码文件", identifier, moduleType);
}

std::string ModuleFamilyContradiction(std::uint8_t identifier, std::string_view moduleType) {
  return Contradiction("模块", identifier, moduleType);
}

}  // namespace tavrel
