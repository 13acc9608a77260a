#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

// The module keeps each diagnostic value as a 16-bit register, most
// significant byte first. These turn raw registers into the texts of the
// diagnostic boxes, each with two decimals.

// Two's-complement register in 1/256 degree C.
std::string TemperatureText(std::uint16_t raw);
// Units of 100 uV.
std::string SupplyVoltageText(std::uint16_t raw);
// Units of 2 uA.
std::string BiasText(std::uint16_t raw);
// CMIS: units of 2 uA times the module's multiplier (1, 2 or 4).
std::string BiasText(std::uint16_t raw, int multiplier);
// Transmit or receive power in units of 0.1 uW, shown in dBm; "LOW" when the
// power is below -60 dBm (for a whole register that is exactly raw 0).
std::string PowerText(std::uint16_t raw);

// The register whose high byte is at `bytes[0]`.
inline std::uint16_t RegisterAt(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

}  // namespace tavrel
