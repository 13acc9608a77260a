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

std::string TemperatureText(std::uint16_t raw) {
  return TwoDecimals(static_cast<std::int16_t>(raw) / 256.0);
}

std::string SupplyVoltageText(std::uint16_t raw) {
  return TwoDecimals(raw * 0.0001);
}

std::string BiasText(std::uint16_t raw) {
  return TwoDecimals(raw * 0.002);
}

std::string BiasText(std::uint16_t raw, int multiplier) {
  return TwoDecimals(raw * 0.002 * multiplier);
}

std::string PowerText(std::uint16_t raw) {
  const double milliwatts = raw * 0.1 / 1000.0;
  // log10(0) is minus infinity, which lands here too.
  const double dbm = 10.0 * std::log10(milliwatts);
  if (dbm < kLowestShownDbm) return "LOW";
  return TwoDecimals(dbm);
}

}  // namespace tavrel
