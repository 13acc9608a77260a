#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

// The Settings record: texts kept exactly as the operator typed them, each
// converted by its reader at the moment of use.
struct Settings {
  std::string initTime;
  std::string saveTime;
  std::string writeByte;
  std::array<std::string, 4> passwordBytes;
  bool notWriteA0High = false;
};

// Longest pause a time setting can ask for. Larger values are clamped and
// negative ones count as 0, so a typo never becomes an endless wait.
inline constexpr int kMaxPauseMs = 60000;

// Signed decimal: leading blanks, optional sign, digits up to the first other
// character; no digits give 0. Saturates at the range of a 32-bit integer.
std::int32_t SignedDecimal(std::string_view text);
// Unsigned conversion in base 10 or 16 (base 16 also takes a leading 0x):
// a minus sign negates modulo 2^32, a value beyond 32 bits gives 0xFFFFFFFF.
std::uint32_t UnsignedConvert(std::string_view text, int base);

// A time text as a pause: SignedDecimal clamped to 0..kMaxPauseMs.
int PauseFromText(std::string_view text);
// The write chunk: WriteByte clamped to 1..59 bytes, the most one request
// frame carries.
int ChunkFromText(std::string_view text);
// A password text as its byte: the low 8 bits of the base-16 conversion.
std::uint8_t PasswordByteFromText(std::string_view text);

}  // namespace tavrel
