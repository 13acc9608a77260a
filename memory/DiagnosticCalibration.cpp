/*
 * Turns raw diagnostic registers into physical values in two steps: CalibratedRegister applies the
 * constants and yields a count in the register's own units, and InUnit scales that count to degree
 * C, V, mA or mW. FromConstants reads the constants from module bytes, while a default Calibration
 * passes registers through unchanged, so both kinds of module can take the same path.
 */
#include "memory/DiagnosticCalibration.h"

#include <bit>
#include <cmath>

namespace tavrel {
namespace {

// Offsets inside the constants (A2h 56..91).
constexpr int kRxPower4 = 0;
constexpr int kBias = 20;
constexpr int kTxPower = 24;
constexpr int kTemperature = 28;
constexpr int kVcc = 32;

std::uint16_t Word(std::span<const std::uint8_t> bytes, int offset) {
  return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

float FloatAt(std::span<const std::uint8_t> bytes, int offset) {
  const auto word =
      static_cast<std::uint32_t>((Word(bytes, offset) << 16) | Word(bytes, offset + 2));
  // The bits are a big-endian IEEE 754 float: 3F 80 00 00 gives 1.0.
  return std::bit_cast<float>(word);
}

LinearCalibration LinearAt(std::span<const std::uint8_t> bytes, int offset) {
  // A slope word of 0x0180 is 384 / 256 = 1.5; an offset word of 0xFFF6 becomes -10 through the
  // signed cast.
  return {Word(bytes, offset) / 256.0,
          static_cast<double>(static_cast<std::int16_t>(Word(bytes, offset + 2)))};
}

double Apply(const LinearCalibration& linear, double raw) {
  return linear.slope * raw + linear.offset;
}

}  // namespace

Calibration Calibration::FromConstants(std::span<const std::uint8_t> constants) {
  Calibration calibration;
  // A block that is too short yields the defaults, which leave registers as they are.
  if (constants.size() < kCalibrationBytes) return calibration;
  // Stored from the fourth power down to the constant term.
  for (int power = 4; power >= 0; --power) {
    // rxPower[4] comes from offset 0 and rxPower[0] from offset 16.
    calibration.rxPower[static_cast<std::size_t>(power)] =
        FloatAt(constants, kRxPower4 + 4 * (4 - power));
  }
  calibration.bias = LinearAt(constants, kBias);
  calibration.txPower = LinearAt(constants, kTxPower);
  calibration.temperature = LinearAt(constants, kTemperature);
  calibration.vcc = LinearAt(constants, kVcc);
  return calibration;
}

double CalibratedRegister(const Calibration& calibration, DiagnosticQuantity quantity,
                          std::uint16_t raw) {
  switch (quantity) {
    case DiagnosticQuantity::Temperature:
      // This register is two's complement: 0xFF00 has to enter as -256, not as 65280.
      return Apply(calibration.temperature, static_cast<std::int16_t>(raw));
    case DiagnosticQuantity::Vcc:
      return Apply(calibration.vcc, raw);
    case DiagnosticQuantity::Bias:
      return Apply(calibration.bias, raw);
    case DiagnosticQuantity::TxPower:
      return Apply(calibration.txPower, raw);
    case DiagnosticQuantity::RxPower: {
      double sum = 0;
      for (int power = 4; power >= 0; --power) {
        // pow(raw, 0) is 1 even for raw 0, so the constant term still counts.
        sum += calibration.rxPower[static_cast<std::size_t>(power)] * std::pow(raw, power);
      }
      return sum;
    }
  }
  return raw;
}

double InUnit(DiagnosticQuantity quantity, double count) {
  switch (quantity) {
    case DiagnosticQuantity::Temperature:
      return count / 256.0;
    case DiagnosticQuantity::Vcc:
    case DiagnosticQuantity::TxPower:
    case DiagnosticQuantity::RxPower:
      return count / 10000.0;
    case DiagnosticQuantity::Bias:
      // At 2 uA a count, 500 counts make one mA: 3000 reads as 6 mA.
      return count / 500.0;
  }
  return count;
}

}  // namespace tavrel
