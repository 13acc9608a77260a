#include "platform/cli/JsonFields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

#include "memory/IdentityText.h"

namespace tavrel::cli {

std::string Hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x", value & 0xFFu);
  return text;
}

std::string HexString(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) text += Hex2(byte);
  return text;
}

std::string HexDumpC(std::span<const std::uint8_t> bytes, int firstOffset) {
  const auto offsetText = [](std::size_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "%08zx", offset);
    return std::string(text);
  };
  const auto first = static_cast<std::size_t>(firstOffset);
  std::string text;
  for (std::size_t row = 0; row < bytes.size(); row += 16) {
    text += offsetText(first + row) + " ";
    std::string chars;
    for (std::size_t i = row; i < row + 16; ++i) {
      if (i - row == 8) text += " ";
      if (i < bytes.size()) {
        text += " " + Hex2(bytes[i]);
        chars.push_back(bytes[i] >= 0x20 && bytes[i] <= 0x7E ? static_cast<char>(bytes[i]) : '.');
      } else {
        text += "   ";
      }
    }
    text += "  |" + chars + "|\n";
  }
  if (!bytes.empty()) text += offsetText(first + bytes.size()) + "\n";
  return text;
}

json NumberOrNull(const std::string& text) {
  if (text.empty()) return nullptr;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0') return nullptr;
  if (text.find_first_of(".eE") == std::string::npos) return static_cast<long long>(value);
  return value;
}

json IdentityJson(const IdentityTexts& texts, bool asModuleBytes) {
  const auto shown = [asModuleBytes](const std::string& text) {
    return asModuleBytes ? ShownText(PiecesOfBytes(text)) : text;
  };
  return {{"vendor_name", shown(texts.vendorName)},
          {"vendor_pn", shown(texts.vendorPn)},
          {"vendor_rev", shown(texts.vendorRev)},
          {"serial_number", shown(texts.serialNumber)},
          {"date_code", shown(texts.dateCode)},
          {"bit_rate", texts.bitRate},
          {"bit_rate_100mbps", NumberOrNull(texts.bitRate)},
          {"wavelength", texts.wavelength},
          {"wavelength_nm", NumberOrNull(texts.wavelength)},
          {"length", texts.length},
          {"length_km", NumberOrNull(texts.length)}};
}

std::string IdentityText(const json& identity) {
  static constexpr std::pair<const char*, const char*> kLines[] = {
      {"vendor_name", "vendor name  "}, {"vendor_pn", "vendor PN    "},
      {"vendor_rev", "revision     "},  {"serial_number", "serial number"},
      {"date_code", "date code    "},   {"bit_rate", "bit rate     "},
      {"wavelength", "wavelength   "},  {"length", "length       "}};
  static constexpr const char* kUnits[] = {"", "", "", "", "", " x 100 Mb/s", " nm", " km"};
  std::string text;
  for (std::size_t i = 0; i < std::size(kLines); ++i) {
    // A CMIS identity has no bit rate, wavelength or length to show.
    const std::string& shown = identity[kLines[i].first].get_ref<const std::string&>();
    if (shown.empty() && kUnits[i][0] != '\0') continue;
    text += std::string(kLines[i].second) + "  " + identity[kLines[i].first].get<std::string>() +
            kUnits[i] + "\n";
  }
  return text;
}

namespace {

json FieldValueJson(const FieldValue& value) {
  return std::visit(
      [](const auto& held) -> json {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<Held, double>) {
          return std::isfinite(held) ? json(held) : json(nullptr);
        } else {
          return held;
        }
      },
      value);
}

// Powers are the fields in milliwatts; each also has its dBm.
bool IsPower(const DecodedField& field) {
  return field.unit == "mW";
}

}  // namespace

json DecodedFieldsJson(const std::vector<DecodedField>& fields, const std::string& memory) {
  json list = json::array();
  for (const DecodedField& field : fields) {
    json item = {{"key", field.key},
                 {"label", field.label},
                 {"text", field.text},
                 {"value", FieldValueJson(field.value)},
                 {"unit", field.unit.empty() ? json(nullptr) : json(field.unit)}};
    if (IsPower(field)) {
      item["dbm"] = field.dbm ? json(*field.dbm) : json(nullptr);
      item["below_range"] = !field.dbm.has_value();
    }
    item["memory"] = memory;
    item["group"] = field.group;
    item["page"] = field.page < 0 ? json(nullptr) : json(field.page);
    item["offset"] = field.offset;
    item["width"] = field.width;
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace tavrel::cli
