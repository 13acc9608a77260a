#include "ddm/DdmConversions.h"

#include <cmath>
#include <cstdio>

namespace tavrel {
namespace {

// Anything weaker is noise to the receiver, so the box says so in words.
constexpr double kLowestShownDbm = -60.0;

std::string TwoDecimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%3.2f", value);
  return text;
}

}  // namespace

std::string DdmText(DiagnosticQuantity quantity, double count) {
  switch (quantity) {
    case DiagnosticQuantity::Temperature:
      return TwoDecimals(count / 256.0);
    case DiagnosticQuantity::Vcc:
      return TwoDecimals(count * 0.0001);
    case DiagnosticQuantity::Bias:
      return TwoDecimals(count * 0.002);
    case DiagnosticQuantity::TxPower:
    case DiagnosticQuantity::RxPower: {
      const double milliwatts = count * 0.1 / 1000.0;
      // log10(0) is minus infinity, and a calibrated count below zero has no
      // logarithm at all: both are below the range.
      const double dbm = 10.0 * std::log10(milliwatts);
      if (!(dbm >= kLowestShownDbm)) return "LOW";
      return TwoDecimals(dbm);
    }
  }
  return {};
}

std::string TemperatureText(std::uint16_t raw) {
  return DdmText(DiagnosticQuantity::Temperature, static_cast<std::int16_t>(raw));
}

std::string SupplyVoltageText(std::uint16_t raw) {
  return DdmText(DiagnosticQuantity::Vcc, raw);
}

std::string BiasText(std::uint16_t raw) {
  return DdmText(DiagnosticQuantity::Bias, raw);
}

std::string PowerText(std::uint16_t raw) {
  return DdmText(DiagnosticQuantity::TxPower, raw);
}

}  // namespace tavrel
