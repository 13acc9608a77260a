#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tavrel {

// SFF-8472 A0h byte 92, the diagnostic monitoring type: whether the module
// keeps diagnostics at all, and whether its registers hold the measured
// values themselves (internal calibration) or raw converter counts that the
// constants in A2h turn into them (external calibration).
inline constexpr int kDiagnosticTypeOffset = 92;
inline constexpr std::uint8_t kDiagnosticsImplemented = 0x40;
inline constexpr std::uint8_t kExternallyCalibrated = 0x10;

// The calibration constants of A2h: bytes 56..91.
inline constexpr int kCalibrationOffset = 56;
inline constexpr int kCalibrationBytes = 36;

enum class DiagnosticQuantity { Temperature, Vcc, Bias, TxPower, RxPower };

// A slope (unsigned 8.8 fixed point) and an offset (signed, in the
// register's units).
struct LinearCalibration {
  double slope = 1.0;
  double offset = 0.0;
};

// How a module's registers become values. The default is internal
// calibration: every register already holds its value.
struct Calibration {
  // Received power as a polynomial of the register: rxPower[i] * raw^i.
  std::array<float, 5> rxPower{0.0F, 1.0F, 0.0F, 0.0F, 0.0F};
  LinearCalibration bias{};
  LinearCalibration txPower{};
  LinearCalibration temperature{};
  LinearCalibration vcc{};

  // The constants as A2h bytes 56..91 hold them (kCalibrationBytes).
  static Calibration FromConstants(std::span<const std::uint8_t> constants);
};

// What the register of `quantity` means, in the units an internally
// calibrated register counts: 1/256 degree C (signed), 100 uV, 2 uA, 0.1 uW.
double CalibratedRegister(const Calibration& calibration, DiagnosticQuantity quantity,
                          std::uint16_t raw);

// A register count in those units as degree C, V, mA or mW. Divided rather
// than multiplied, so that a count reads as its decimal value (3.3, not
// 3.3000000000000003).
double InUnit(DiagnosticQuantity quantity, double count);

}  // namespace tavrel
