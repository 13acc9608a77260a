#pragma once

#include <cstdint>
#include <string>

#include "memory/DiagnosticCalibration.h"

namespace tavrel {

// The module keeps each diagnostic value as a 16-bit register, most
// significant byte first. These turn registers into the texts of the
// diagnostic boxes, each with two decimals.

// A count in the units of an internally calibrated register (what
// CalibratedRegister gives) as its box shows it: temperature in degree C,
// supply voltage in V, bias in mA, powers in dBm, and "LOW" for a power
// below -60 dBm (for a whole register that is exactly a count of 0).
std::string DdmText(DiagnosticQuantity quantity, double count);

// Internally calibrated registers:
// Two's-complement register in 1/256 degree C.
std::string TemperatureText(std::uint16_t raw);
// Units of 100 uV.
std::string SupplyVoltageText(std::uint16_t raw);
// Units of 2 uA.
std::string BiasText(std::uint16_t raw);
// Transmit or receive power in units of 0.1 uW.
std::string PowerText(std::uint16_t raw);

// The register whose high byte is at `bytes[0]`.
inline std::uint16_t RegisterAt(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

}  // namespace tavrel
