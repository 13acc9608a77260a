/*
 * Turns module memory into labelled, typed fields by walking tables of field groups. DecodeGroups
 * skips what does not apply or was not read, Read picks a conversion by the entry's kind, and
 * Append joins the result with the entry's key, label and position. RenderFieldsText then prints
 * such a list, while MapLayout takes field positions from the tables alone, without any module
 * bytes. The conversions trust the table for widths: DecodeGroups checks only the entry's own
 * offset and width before Read runs.
 */
#include "memory/FieldDecode.h"

#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "memory/DiagnosticCalibration.h"
#include "memory/FieldTable.h"

namespace tavrel {
namespace fields {
namespace {

// Anything weaker is noise to a receiver; the window says "LOW" there too.
constexpr double kLowestShownDbm = -60.0;

// The attribute lets the compiler check the arguments against the format; GCC does not take it in
// this place on a definition, hence the separate declaration.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[128];
  va_list arguments;
  va_start(arguments, format);
  // vsnprintf terminates the buffer even when the text is too long, so a result is cut at 127
  // characters rather than overrunning.
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

std::string HexBytes(const Context& context, int offset, int width) {
  std::string text;
  for (int i = 0; i < width; ++i) {
    if (i > 0) text += ' ';
    text += HexByte(context.Byte(offset + i));
  }
  return text;
}

std::uint64_t BigEndian(const Context& context, int offset, int width) {
  std::uint64_t value = 0;
  // The first byte ends up highest: 01 2C gives 300. Beyond eight bytes the first ones would be
  // shifted out of the value.
  for (int i = 0; i < width; ++i) value = (value << 8) | context.Byte(offset + i);
  return value;
}

// Module texts are ASCII padded with blanks or zero bytes; anything else
// would not survive a terminal or a JSON document, so it shows as its
// visible escape ("\x1b", "\xff"), which says which byte it was.
std::string AsciiText(const Context& context, int offset, int width) {
  int end = width;
  // Only padding at the end goes; leading and inner blanks stay, and a field of nothing but
  // padding gives an empty text.
  while (end > 0 &&
         (context.Byte(offset + end - 1) == ' ' || context.Byte(offset + end - 1) == 0)) {
    --end;
  }
  std::string text;
  for (int i = 0; i < end; ++i) {
    const std::uint8_t byte = context.Byte(offset + i);
    if (byte >= 0x20 && byte < 0x7F) {
      text += static_cast<char>(byte);
    } else {
      text += Format("\\x%02x", byte);
    }
  }
  return text;
}

std::string NumberWithUnit(double value, std::string_view unit) {
  // Whole values print without decimals, others with up to six significant digits: 850.0 becomes
  // "850" and 0.25 stays "0.25".
  std::string text = std::floor(value) == value ? Format("%.0f", value) : Format("%g", value);
  if (!unit.empty()) text += ' ' + std::string(unit);
  return text;
}

// Lists the set bits as names, in byte order and from bit 7 down to bit 0 within a byte, next to
// the plain hex text. Clear bits leave no trace in the list, so a field of zeros has an empty one.
Reading ReadBits(const Context& context, const FieldEntry& field) {
  std::vector<std::string> names;
  for (int i = 0; i < field.width; ++i) {
    const std::uint8_t byte = context.Byte(field.offset + i);
    for (int bit = 7; bit >= 0; --bit) {
      if (!(byte & (1u << bit))) continue;
      std::string_view name;
      for (const BitName& named : field.show.bits) {
        // The table counts named.byte from the start of the field. The search runs to the end, so
        // with two entries for one bit the later name wins.
        if (named.byte == i && named.bit == bit) name = named.name;
      }
      // An unnamed bit is still reported, under its byte offset in the context rather than in the
      // field: bit 3 in the second byte of a field at 64 reads "reserved bit 3 of byte 65".
      names.push_back(name.empty() ? Format("reserved bit %d of byte %d", bit, field.offset + i)
                                   : std::string(name));
    }
  }
  return {.text = HexBytes(context, field.offset, field.width), .value = std::move(names)};
}

// The value keeps the module's own text in every case, and only the shown text tells a good date
// from a bad one. "240315A1" shows as "2024-03-15 lot A1" with the value "240315A1".
Reading ReadDate(const Context& context, const FieldEntry& field) {
  const std::string raw = AsciiText(context, field.offset, field.width);
  const std::string ymd = raw.substr(0, 6);
  // Trimming may leave fewer than six characters, and an escaped byte begins with a backslash, so
  // both end up as "not a date".
  const bool digits = ymd.size() == 6 && ymd.find_first_not_of("0123456789") == std::string::npos;
  if (!digits) return {.text = raw + " (not a date)", .value = raw};
  if (!ValidDateCode(ymd)) return {.text = raw + " (not a valid date)", .value = raw};
  std::string text = "20" + ymd.substr(0, 2) + "-" + ymd.substr(2, 2) + "-" + ymd.substr(4, 2);
  const std::string lot = AsciiText(context, field.offset + 6, field.width - 6);
  if (!lot.empty()) text += " lot " + lot;
  return {.text = text, .value = raw};
}

Reading ReadChecksum(const Context& context, const FieldEntry& field) {
  const std::uint8_t stored = context.Byte(field.offset);
  // Both ends of the range are inclusive, hence the + 1. The field itself may have been read
  // without the bytes it covers; the value is then left unset, which keeps "not checked" apart
  // from false.
  if (!context.Has(field.show.from, field.show.to - field.show.from + 1)) {
    return {.text = HexByte(stored) + " (not checked: the bytes it covers were not read)"};
  }
  std::uint8_t sum = 0;
  for (int i = field.show.from; i <= field.show.to; ++i) {
    // The cast keeps the sum to eight bits: 0xF0 + 0x20 wraps to 0x10.
    sum = static_cast<std::uint8_t>(sum + context.Byte(i));
  }
  if (sum == stored) return {.text = HexByte(stored) + " (valid)", .value = true};
  return {.text = HexByte(stored) + " (invalid, computed " + HexByte(sum) + ")", .value = false};
}

// Converts one field by its kind; nullopt means that the field gets no row at all. The caller must
// have checked that the field's bytes are present.
std::optional<Reading> Read(const Context& context, const FieldEntry& field) {
  const Show& show = field.show;
  switch (show.kind) {
    case Kind::Hex: {
      // A register of up to four bytes is a number; a longer block is its
      // bytes, as shown.
      Reading reading{.text = HexBytes(context, field.offset, field.width)};
      if (field.width <= 4) {
        // Naming the alternative settles which type the variant holds, whatever the width of the
        // field.
        reading.value.emplace<std::int64_t>(
            static_cast<std::int64_t>(BigEndian(context, field.offset, field.width)));
      } else {
        reading.value.emplace<std::string>(reading.text);
      }
      return reading;
    }
    case Kind::Code: {
      const std::uint8_t code = context.Byte(field.offset);
      return Reading{.text = CodeText(show.codes, code), .value = std::int64_t{code}};
    }
    case Kind::Bits:
      return ReadBits(context, field);
    case Kind::Number: {
      const double value =
          static_cast<double>(BigEndian(context, field.offset, field.width)) * show.scale;
      Reading reading{.text = NumberWithUnit(value, show.unit), .unit = std::string(show.unit)};
      // A scaled result that comes out whole is stored as an integer, so one field can give either
      // type: with a scale of 0.5, raw 4 gives the integer 2 and raw 5 the double 2.5.
      if (std::floor(value) == value) {
        reading.value.emplace<std::int64_t>(static_cast<std::int64_t>(value));
      } else {
        reading.value.emplace<double>(value);
      }
      return reading;
    }
    case Kind::Length: {
      const std::uint8_t raw = context.Byte(field.offset);
      const double value = raw * show.scale;
      std::string text = NumberWithUnit(value, show.unit);
      // The byte cannot hold more, so 255 stands for any longer reach.
      if (raw == 0xFF) text = "> " + NumberWithUnit(254 * show.scale, show.unit);
      return Reading{
          .text = text, .value = static_cast<std::int64_t>(value), .unit = std::string(show.unit)};
    }
    case Kind::Ascii: {
      std::string text = AsciiText(context, field.offset, field.width);
      return Reading{.text = text, .value = text};
    }
    case Kind::Oui: {
      // Reads three bytes whatever the entry's width says, so the table must give this kind a
      // width of at least 3.
      const std::string text =
          Format("%02x:%02x:%02x", context.Byte(field.offset), context.Byte(field.offset + 1),
                 context.Byte(field.offset + 2));
      return Reading{.text = text, .value = text};
    }
    case Kind::Date:
      return ReadDate(context, field);
    case Kind::Checksum:
      return ReadChecksum(context, field);
    case Kind::Measure: {
      // A conversion that the context brings along takes precedence over the standard one.
      const MeasureFn measure = context.measure ? context.measure : StandardMeasure;
      const Measurement m = measure(context, show.quantity, context.Word(field.offset));
      return Reading{.text = m.text, .value = m.value, .unit = m.unit, .dbm = m.dbm};
    }
    case Kind::Float: {
      const float value =
          std::bit_cast<float>(static_cast<std::uint32_t>(BigEndian(context, field.offset, 4)));
      return Reading{.text = Format("%g", value), .value = static_cast<double>(value)};
    }
    case Kind::Slope: {
      const double value = context.Word(field.offset) / 256.0;
      return Reading{.text = Format("%g", value), .value = value};
    }
    case Kind::Offset: {
      const auto value = static_cast<std::int16_t>(context.Word(field.offset));
      return Reading{.text = Format("%d", value), .value = std::int64_t{value}};
    }
    case Kind::Custom:
      // An entry of this kind must carry its function, as it is called without a check.
      return show.custom(context, field);
    case Kind::Reserved:
    case Kind::VendorSpecific:
      // These bytes produce no row, yet AppendExtents still lists them, marked as not shown.
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// Accepts a text whose first six characters are a real calendar day; what follows them, such as a
// lot code, is ignored. "240229" passes, "230229" does not.
bool ValidDateCode(std::string_view yymmdd) {
  if (yymmdd.size() < 6 ||
      yymmdd.substr(0, 6).find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const auto number = [yymmdd](std::size_t at) {
    return (yymmdd[at] - '0') * 10 + (yymmdd[at + 1] - '0');
  };
  // Two digits can only mean 2000 to 2099 here.
  const int year = 2000 + number(0);
  const int month = number(2);
  const int day = number(4);
  // The month must be checked before it indexes kDays below.
  if (month < 1 || month > 12 || day < 1) return false;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= days;
}

std::string HexByte(std::uint8_t byte) {
  return Format("0x%02x", byte);
}

// Returns the first match, or an empty view for an unknown code. The view points at the table's
// text, so it must not outlive that.
std::string_view NameOf(std::span<const CodeName> codes, unsigned code) {
  for (const CodeName& named : codes) {
    if (named.code == code) return named.name;
  }
  return {};
}

std::string CodeText(std::span<const CodeName> codes, unsigned code) {
  std::string_view name = NameOf(codes, code);
  // Codes without a name split at 0x80: 0x7F reads "reserved" and 0x80 "vendor specific".
  if (name.empty()) name = code >= 0x80 ? "vendor specific" : "reserved";
  return Format("0x%02x", code) + " (" + std::string(name) + ")";
}

Measurement TemperatureReading(double celsius) {
  return {celsius, "C", Format("%.2f degrees C", celsius), std::nullopt};
}

Measurement VoltageReading(double volts) {
  return {volts, "V", Format("%.4f V", volts), std::nullopt};
}

Measurement CurrentReading(double milliamps) {
  return {milliamps, "mA", Format("%.3f mA", milliamps), std::nullopt};
}

Measurement PowerReading(double milliwatts) {
  // Zero has no logarithm, and a calibration offset can push a reading below zero; minus infinity
  // sends both into the LOW branch.
  const double dbm = milliwatts > 0 ? 10.0 * std::log10(milliwatts) : -INFINITY;
  if (dbm <= kLowestShownDbm) {
    // The dBm value stays unset here, so no consumer gets an infinite number; the milliwatts are
    // still reported.
    return {milliwatts, "mW", Format("%.4f mW / LOW", milliwatts), std::nullopt};
  }
  // 0.5 mW gives 10 * log10(0.5), shown as "0.5000 mW / -3.01 dBm".
  return {milliwatts, "mW", Format("%.4f mW / %.2f dBm", milliwatts, dbm), dbm};
}

// Takes the register as already calibrated and only scales it, without looking at the context. The
// unused parameter keeps the signature that context.measure is called with.
Measurement StandardMeasure(const Context&, Quantity quantity, std::uint16_t raw) {
  switch (quantity) {
    case Quantity::Temperature:
      // Without the signed cast a reading just below zero would come out near 256 degrees.
      return TemperatureReading(
          InUnit(DiagnosticQuantity::Temperature, static_cast<std::int16_t>(raw)));
    case Quantity::Vcc:
      return VoltageReading(InUnit(DiagnosticQuantity::Vcc, raw));
    case Quantity::Bias:
      return CurrentReading(InUnit(DiagnosticQuantity::Bias, raw));
    case Quantity::TxPower:
    case Quantity::RxPower:
      // Both directions count in the same unit, so the TxPower scale serves received power too.
      return PowerReading(InUnit(DiagnosticQuantity::TxPower, raw));
    case Quantity::Aux1:
    case Quantity::Aux2:
      break;
  }
  // The auxiliary quantities have no fixed unit here, so the raw count is shown with an empty one.
  return {static_cast<double>(raw), "", Format("%u", raw), std::nullopt};
}

// Takes the reading by value so that its strings can be moved into the row. A reading's own key or
// label wins, and an empty one falls back to the table's; position and width are the table entry's
// in either case.
static void Append(const Context& context, const FieldGroup& group, const FieldEntry& field,
                   Reading reading, std::vector<DecodedField>& out) {
  out.push_back(DecodedField{
      .key = reading.key.empty() ? std::string(field.key) : std::move(reading.key),
      .label = reading.label.empty() ? std::string(field.label) : std::move(reading.label),
      .text = std::move(reading.text),
      .value = std::move(reading.value),
      .unit = std::move(reading.unit),
      .dbm = reading.dbm,
      .group = std::string(group.name),
      .page = context.page,
      .offset = field.offset,
      .width = field.width,
      .absent = reading.absent});
}

void DecodeGroups(const Context& context, std::span<const FieldGroup> groups,
                  std::vector<DecodedField>& out) {
  for (const FieldGroup& group : groups) {
    // A group without a predicate applies to every module.
    if (group.present && !group.present(context)) continue;
    for (const FieldEntry& field : group.fields) {
      // A field that was read only in part is left out rather than decoded from missing bytes.
      if (!context.Has(field.offset, field.width)) continue;
      std::optional<Reading> reading = Read(context, field);
      if (!reading) continue;
      // The extra readings are taken out before the main one is moved away. They become rows of
      // their own right after it, with the same offset and width; extras nested inside them are
      // not followed.
      std::vector<Reading> alongside = std::move(reading->alongside);
      Append(context, group, field, std::move(*reading), out);
      for (Reading& other : alongside) Append(context, group, field, std::move(other), out);
    }
  }
}

// Lists each entry without asking group.present, since there is no context to ask: fields of
// groups that a given module lacks are included.
void AppendExtents(std::span<const FieldGroup> groups, std::vector<FieldExtent>& out) {
  for (const FieldGroup& group : groups) {
    for (const FieldEntry& field : group.fields) {
      const bool shown =
          field.show.kind != Kind::Reserved && field.show.kind != Kind::VendorSpecific;
      out.push_back({field.offset, field.width, field.key, shown});
    }
  }
}

}  // namespace fields

std::string RenderFieldsText(const std::vector<DecodedField>& fields) {
  std::string text;
  auto line = [&text](std::string_view label, std::string_view shown) {
    char padded[64];
    // The precision bounds the read, because a string_view need not end in a zero byte. Shorter
    // labels are padded to 41 columns so that the colons line up.
    std::snprintf(padded, sizeof padded, "\t%-41.*s : ", static_cast<int>(label.size()),
                  label.data());
    text += padded;
    text += shown;
    text += '\n';
  };
  for (const DecodedField& field : fields) {
    if (field.absent) continue;
    line(field.label, field.text);
    // A bit field takes one line for its hex bytes and then one for each set bit, all under the
    // same label.
    if (const auto* names = std::get_if<std::vector<std::string>>(&field.value)) {
      for (const std::string& name : *names) line(field.label, name);
    }
  }
  return text;
}

// Extents come in table order, group by group, and are not sorted by offset here.
std::vector<FieldExtent> MapLayout(MemoryMap map) {
  std::vector<FieldExtent> extents;
  switch (map) {
    case MemoryMap::SfpA0:
      fields::AppendExtents(fields::SfpA0Groups(), extents);
      break;
    case MemoryMap::SfpA2:
      fields::AppendExtents(fields::SfpA2Groups(), extents);
      break;
    case MemoryMap::XfpLower:
      fields::AppendExtents(fields::XfpLowerGroups(), extents);
      break;
    case MemoryMap::XfpPage01:
      fields::AppendExtents(fields::XfpPage01Groups(), extents);
      break;
    case MemoryMap::QsfpLower:
      fields::AppendExtents(fields::QsfpLowerGroups(), extents);
      break;
    case MemoryMap::QsfpPage00:
      fields::AppendExtents(fields::QsfpPage00Groups(), extents);
      break;
    case MemoryMap::QsfpPage03:
      fields::AppendExtents(fields::QsfpPage03Groups(), extents);
      break;
  }
  return extents;
}

}  // namespace tavrel
