/*
 * Turns module bytes, identity texts and decoded fields into the JSON and the text that commands
 * print. The identity text is made from the identity JSON, so both show the same values, and a key
 * changed in IdentityJson must be changed in IdentityText too. Null marks a value that is absent,
 * and the insertion order of the keys is the order of the output.
 */
#include "platform/cli/JsonFields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "memory/IdentityText.h"
#include "platform/cli/TerminalText.h"

namespace tavrel::cli {

// The mask keeps the result at two digits: 0x1A3 gives "a3".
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
    // Runs to 16 even past the last byte: three spaces replace each missing one, so the opening
    // bar stays in its column.
    for (std::size_t i = row; i < row + 16; ++i) {
      if (i - row == 8) text += " ";
      if (i < bytes.size()) {
        text += " " + Hex2(bytes[i]);
        // Bytes outside 0x20 to 0x7E become dots, which keeps control characters out of the
        // terminal.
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
  // The whole text must be a number: "12 dB" gives null, not 12.
  if (end == text.c_str() || *end != '\0') return nullptr;
  // The way the text is written picks the JSON type: "1310" becomes an integer, "1310.0" a
  // floating-point number.
  if (text.find_first_of(".eE") == std::string::npos) return static_cast<long long>(value);
  return value;
}

namespace {

template <class T>
json OrNull(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// Always two places, so 1310 is shown as "1310.00"; the unrounded number goes out beside it as
// wavelength_nm.
std::string TwoDecimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

json IdentityJson(const IdentityTexts& texts, bool asModuleBytes, const IdentitySummary& summary) {
  const auto shown = [asModuleBytes](const std::string& text) {
    return asModuleBytes ? ModuleText(text) : text;
  };
  // One value feeds three keys: 1250 gives "1250 MBd", 1250 and 12.5. Dividing by 100.0 keeps the
  // fraction.
  const std::optional<std::int64_t>& mbd = summary.bitRateMbd;
  return {
      {"vendor_name", shown(texts.vendorName)},
      {"vendor_pn", shown(texts.vendorPn)},
      {"vendor_rev", shown(texts.vendorRev)},
      {"serial_number", shown(texts.serialNumber)},
      {"date_code", shown(texts.dateCode)},
      {"date", OrNull(summary.date)},
      {"bit_rate", mbd ? json(std::to_string(*mbd) + " MBd") : json(nullptr)},
      {"bit_rate_mbd", OrNull(mbd)},
      {"bit_rate_100mbps", mbd ? json(static_cast<double>(*mbd) / 100.0) : json(nullptr)},
      {"copper_cable", summary.copperCable},
      {"wavelength",
       summary.wavelengthNm ? json(TwoDecimals(*summary.wavelengthNm)) : json(nullptr)},
      {"wavelength_nm", OrNull(summary.wavelengthNm)},
      {"length", summary.lengthSmfKm ? json(std::to_string(*summary.lengthSmfKm)) : json(nullptr)},
      {"length_km", OrNull(summary.lengthSmfKm)},
      {"length_om4_m", OrNull(summary.lengthOm4M)},
      {"length_copper_m", OrNull(summary.lengthCopperM)}};
}

// Needs an object with all the keys IdentityJson writes: reading a missing key of a const JSON
// object is undefined, while a null value is fine.
std::string IdentityText(const json& identity) {
  // Module texts may hold anything, line breaks and ESC included: each
  // stays on its line, harmless.
  const auto text = [&identity](const char* key) {
    const json& value = identity[key];
    return value.is_string() ? TerminalSafe(value.get<std::string>()) : std::string();
  };
  std::string date = text("date_code");
  if (identity["date"].is_null()) date += "  (not a valid date)";
  std::string lines = "vendor name    " + text("vendor_name") + "\n" + "vendor PN      " +
                      text("vendor_pn") + "\n" + "revision       " + text("vendor_rev") + "\n" +
                      "serial number  " + text("serial_number") + "\n" + "date code      " + date +
                      "\n";
  // A value the module's kind does not have (a CMIS module's bit rate,
  // wavelength and length) has no line.
  if (!identity["bit_rate"].is_null()) lines += "bit rate       " + text("bit_rate") + "\n";
  // Tested first, so a copper cable gets this line even if a wavelength is present.
  if (identity["copper_cable"].get<bool>()) {
    lines += "wavelength     none (copper cable)\n";
  } else if (!identity["wavelength"].is_null()) {
    lines += "wavelength     " + text("wavelength") + " nm\n";
  }
  if (!identity["length"].is_null()) lines += "length         " + text("length") + " km\n";
  // Both labels are padded to 13 characters; with the two spaces added below, values start in
  // column 16 like those above.
  for (const auto& [key, label] : {std::pair{"length_om4_m", "length OM4   "},
                                   std::pair{"length_copper_m", "length copper"}}) {
    if (identity[key].is_number()) {
      lines += std::string(label) + "  " + std::to_string(identity[key].get<long long>()) + " m\n";
    }
  }
  return lines;
}

namespace {

json FieldValueJson(const FieldValue& value) {
  return std::visit(
      [](const auto& held) -> json {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<Held, double>) {
          // JSON has no NaN or infinity, so such a reading becomes null.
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
    // Added here, before the memory, because the ordered object prints keys as they were inserted.
    // A power without a dBm value gets null and below_range true.
    if (IsPower(field)) {
      item["dbm"] = field.dbm ? json(*field.dbm) : json(nullptr);
      item["below_range"] = !field.dbm.has_value();
    }
    item["memory"] = memory;
    item["group"] = field.group;
    // A negative page means none: -1 gives null, while page 0 stays 0.
    item["page"] = field.page < 0 ? json(nullptr) : json(field.page);
    item["offset"] = field.offset;
    item["width"] = field.width;
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace tavrel::cli
