#pragma once

// The tables behind FieldDecode.h: each memory map is a list of groups, each
// group a list of fields with their offset, width, key, label and how they
// are shown. Adding a field to a map is adding its line to a table.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "memory/FieldDecode.h"
#include "memory/ModuleCodes.h"

namespace tavrel::fields {

// A named bit of a field; `byte` counts from the field's first byte.
struct BitName {
  std::uint8_t byte;
  std::uint8_t bit;
  std::string_view name;
};

// What a diagnostics register measures; the map's context turns the raw
// register into the unit of the quantity.
enum class Quantity { Temperature, Vcc, Bias, TxPower, RxPower, Aux1, Aux2 };

struct Context;
struct FieldEntry;

// How a field reads; key and label, when set, replace the table's (a field
// whose meaning another byte switches).
struct Reading {
  std::string text{};
  FieldValue value{};
  std::string unit{};
  std::optional<double> dbm{};
  std::string key{};
  std::string label{};
  // The meaning the switching byte did not choose: kept under its key, with
  // no value, so that a layout always gives the same keys.
  bool absent = false;
  // The other meanings of the same bytes, each under its own key.
  std::vector<Reading> alongside{};
};

// A meaning of a field that its switching byte did not choose.
inline Reading Absent(std::string_view key, std::string_view label) {
  return Reading{.key = std::string(key), .label = std::string(label), .absent = true};
}
// nullopt leaves the field out of the decode.
using ShowFn = std::optional<Reading> (*)(const Context&, const FieldEntry&);

enum class Kind {
  Hex,             // raw bytes in hex
  Code,            // one byte looked up in `codes`: "0x07 (LC)"
  Bits,            // the names of the set bits; raw bytes as text
  Number,          // unsigned big-endian number times `scale`, in `unit`
  Length,          // one byte times `scale`, 255 meaning "more than 254 units"
  Ascii,           // text with trailing blanks removed
  Oui,             // three bytes as "00:90:65"
  Date,            // YYMMDD and a lot code
  Checksum,        // 8-bit sum of bytes from..to
  Measure,         // 16-bit register of `quantity`
  Float,           // IEEE-754 single precision, most significant byte first
  Slope,           // unsigned 8.8 fixed point
  Offset,          // signed 16-bit
  Custom,          // `custom` decides
  Reserved,        // not shown
  VendorSpecific,  // not shown
};

struct Show {
  Kind kind = Kind::Hex;
  std::span<const CodeName> codes{};
  std::span<const BitName> bits{};
  double scale = 1;
  std::string_view unit{};
  int from = 0;
  int to = 0;
  Quantity quantity = Quantity::Temperature;
  ShowFn custom = nullptr;
};

constexpr Show Hex() {
  return {.kind = Kind::Hex};
}
constexpr Show Code(std::span<const CodeName> codes) {
  return {.kind = Kind::Code, .codes = codes};
}
constexpr Show Bits(std::span<const BitName> bits) {
  return {.kind = Kind::Bits, .bits = bits};
}
constexpr Show Number(double scale, std::string_view unit) {
  return {.kind = Kind::Number, .scale = scale, .unit = unit};
}
constexpr Show Length(double scale, std::string_view unit) {
  return {.kind = Kind::Length, .scale = scale, .unit = unit};
}
constexpr Show Ascii() {
  return {.kind = Kind::Ascii};
}
constexpr Show Oui() {
  return {.kind = Kind::Oui};
}
constexpr Show Date() {
  return {.kind = Kind::Date};
}
constexpr Show Checksum(int from, int to) {
  return {.kind = Kind::Checksum, .from = from, .to = to};
}
constexpr Show Measure(Quantity quantity) {
  return {.kind = Kind::Measure, .quantity = quantity};
}
constexpr Show Float() {
  return {.kind = Kind::Float};
}
constexpr Show Slope() {
  return {.kind = Kind::Slope};
}
constexpr Show Offset() {
  return {.kind = Kind::Offset};
}
constexpr Show Custom(ShowFn fn) {
  return {.kind = Kind::Custom, .custom = fn};
}
constexpr Show Reserved() {
  return {.kind = Kind::Reserved};
}
constexpr Show VendorSpecific() {
  return {.kind = Kind::VendorSpecific};
}

struct FieldEntry {
  int offset;  // in the device: upper pages use 128..255
  int width;
  std::string_view key;
  std::string_view label;
  Show show;
};

struct FieldGroup {
  std::string_view name;
  std::span<const FieldEntry> fields;
  bool (*present)(const Context&) = nullptr;  // null: always present
};

// A measured value in its unit, and how it reads.
struct Measurement {
  double value = 0;
  std::string unit{};
  std::string text{};
  std::optional<double> dbm{};
};
using MeasureFn = Measurement (*)(const Context&, Quantity, std::uint16_t raw);

// The bytes of one map and what other memory tells about reading them.
struct Context {
  std::span<const std::uint8_t> bytes;
  int base = 0;   // device offset of bytes[0]
  int page = -1;  // upper page number, -1 for flat or lower memory
  MeasureFn measure = nullptr;
  std::span<const std::uint8_t> sfpA0{};       // SFP A2h: the identity memory
  std::span<const std::uint8_t> sfpA2{};       // SFP A2h: the calibration constants
  std::optional<std::uint8_t> xfpAuxTypes{};   // XFP table 01h byte 222
  std::optional<bool> qsfpAveragePower{};      // QSFP page 00h byte 220 bit 3
  int cmisBiasScale = 1;                       // CMIS page 01h byte 160: 1, 2 or 4
  std::optional<std::uint8_t> cmisAuxTypes{};  // CMIS page 01h byte 145
  std::span<const std::uint8_t> cmisLower{};   // CMIS page 01h: the lower page

  bool Has(int offset, int width) const {
    return offset >= base && offset + width <= base + static_cast<int>(bytes.size());
  }
  std::uint8_t Byte(int offset) const { return bytes[offset - base]; }
  std::uint16_t Word(int offset) const {
    return static_cast<std::uint16_t>((Byte(offset) << 8) | Byte(offset + 1));
  }
};

// The quantities as the standards define them for internally calibrated
// registers: 1/256 degree C (signed), 100 uV, 2 uA, 0.1 uW.
Measurement StandardMeasure(const Context&, Quantity quantity, std::uint16_t raw);
Measurement TemperatureReading(double celsius);
Measurement VoltageReading(double volts);
Measurement CurrentReading(double milliamps);
Measurement PowerReading(double milliwatts);

void DecodeGroups(const Context& context, std::span<const FieldGroup> groups,
                  std::vector<DecodedField>& out);
void AppendExtents(std::span<const FieldGroup> groups, std::vector<FieldExtent>& out);

std::string HexByte(std::uint8_t byte);
// Whether the first six characters of a date code (YYMMDD, year 20YY) name a
// day of the calendar.
bool ValidDateCode(std::string_view yymmdd);
std::string_view NameOf(std::span<const CodeName> codes, unsigned code);
// "0x07 (LC)"; unknown codes read "reserved" or "vendor specific".
std::string CodeText(std::span<const CodeName> codes, unsigned code);

// Paged modules: the device technology byte (transmitter in bits 7..4).
std::optional<Reading> DeviceTechnology(const Context& context, const FieldEntry& field);
// QSFP page 00h: the transmitter technology (byte 147) names a copper cable.
bool IsCopperCable(const Context& context);
// Paged modules: 16-bit wavelength in units of 0.05 nm.
std::optional<Reading> PagedWavelength(const Context& context, const FieldEntry& field);
// Paged modules: 16-bit tolerance in units of 0.005 nm.
std::optional<Reading> PagedWavelengthTolerance(const Context& context, const FieldEntry& field);

// Tables per map (SfpFields.cpp, QsfpFields.cpp, XfpFields.cpp).
std::span<const FieldGroup> SfpA0Groups();
std::span<const FieldGroup> SfpA2Groups();
std::span<const FieldGroup> XfpLowerGroups();
std::span<const FieldGroup> XfpPage01Groups();
std::span<const FieldGroup> QsfpLowerGroups();
std::span<const FieldGroup> QsfpPage00Groups();
std::span<const FieldGroup> QsfpPage03Groups();
std::span<const FieldGroup> CmisLowerGroups();
std::span<const FieldGroup> CmisPage00Groups();
std::span<const FieldGroup> CmisPage01Groups();
std::span<const FieldGroup> CmisPage02Groups();
std::span<const FieldGroup> CmisPage11Groups();
std::span<const FieldGroup> CmisPage04Groups();
std::span<const FieldGroup> CmisPage12Groups();

// The four thresholds (high alarm, low alarm, high warning, low warning) of
// one monitored value, 2 bytes each from `offset`, as the diagnostic maps lay
// them out. `unit` is the key's unit suffix ("_c", "_mw", or "" for none).
#define TAVREL_THRESHOLD_FIELDS(offset, key, label, unit, quantity)                            \
  {offset, 2, key "_high_alarm" unit, label " high alarm threshold", Measure(quantity)},       \
      {offset + 2, 2, key "_low_alarm" unit, label " low alarm threshold", Measure(quantity)}, \
      {offset + 4, 2, key "_high_warning" unit, label " high warning threshold",               \
       Measure(quantity)},                                                                     \
  {                                                                                            \
    offset + 6, 2, key "_low_warning" unit, label " low warning threshold", Measure(quantity)  \
  }

}  // namespace tavrel::fields
