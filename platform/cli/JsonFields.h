#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "memory/FieldDecode.h"
#include "memory/IdentityBlock.h"
#include "memory/IdentitySummary.h"

namespace tavrel::cli {

using json = nlohmann::ordered_json;

// Two lower-case hex digits.
std::string Hex2(unsigned value);
// The bytes as one string of hex digits.
std::string HexString(std::span<const std::uint8_t> bytes);
// As `hexdump -C`: the module offset, 16 bytes in two groups of eight, the
// printable characters between bars, and the end offset on a line of its own.
std::string HexDumpC(std::span<const std::uint8_t> bytes, int firstOffset);

// A number shown in a box as a JSON number; null for an empty or
// non-numeric text.
json NumberOrNull(const std::string& text);

// The identity fields, as texts and, beside them, the numbers a script
// reads, by the module standards' rules (`summary`): bit_rate_mbd (and
// bit_rate_100mbps), wavelength_nm, length_km, length_om4_m,
// length_copper_m, date. Every key is always there; a value the module does
// not have is null. Module bytes are GBK and turned into UTF-8; the window's
// boxes already hold UTF-8.
json IdentityJson(const IdentityTexts& texts, bool asModuleBytes, const IdentitySummary& summary);
// The same fields, a line each, for people.
std::string IdentityText(const json& identity);

// The fields of one memory of a full decode (named `memory`) as a list of
// objects in the order the text shows them: {key, label, text, value, unit,
// memory, group, page, offset, width}, and for a power also dbm and
// below_range after unit. `value` is typed (number, boolean,
// string, array of the names of set bits, or null for a checksum whose
// bytes were not all at hand); `unit` and `page` are null where a field has
// none (a lower page or a flat memory); `dbm` is null below the shown range.
json DecodedFieldsJson(const std::vector<DecodedField>& fields, const std::string& memory);

}  // namespace tavrel::cli
