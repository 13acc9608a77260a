#include "app/Settings.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

namespace tavrel {
namespace {

// The blanks that the C library's number conversions skip.
bool IsBlank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return std::numeric_limits<int>::max();
}

struct SignedStart {
  std::size_t position;
  bool negative;
};

SignedStart SkipBlanksAndSign(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  return {i, negative};
}

}  // namespace

std::int32_t SignedDecimal(std::string_view text) {
  auto [i, negative] = SkipBlanksAndSign(text);
  // Accumulate in 64 bits and stop growing once past the 32-bit range, so any
  // number of digits saturates instead of wrapping.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  for (; i < text.size() && DigitValue(text[i]) < 10; ++i) {
    magnitude = std::min(magnitude * 10 + DigitValue(text[i]), kLimit);
  }
  if (negative) return static_cast<std::int32_t>(-magnitude);
  return static_cast<std::int32_t>(std::min(magnitude, kLimit - 1));
}

std::uint32_t UnsignedConvert(std::string_view text, int base) {
  if (base < 2 || base > 36) return 0;
  auto [i, negative] = SkipBlanksAndSign(text);
  if (base == 16 && i + 1 < text.size() && text[i] == '0' &&
      (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    // "0x" without a hex digit after it reads as the single digit 0, as the
    // C library does; skipping the prefix then reads no digits, also 0.
    i += 2;
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t value = 0;
  bool overflow = false;
  for (; i < text.size() && DigitValue(text[i]) < base; ++i) {
    value =
        value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(DigitValue(text[i]));
    if (value > kMax) {
      overflow = true;
      value = kMax;
    }
  }
  if (overflow) return static_cast<std::uint32_t>(kMax);
  auto result = static_cast<std::uint32_t>(value);
  return negative ? static_cast<std::uint32_t>(0u - result) : result;
}

int PauseFromText(std::string_view text) {
  return std::clamp<std::int32_t>(SignedDecimal(text), 0, kMaxPauseMs);
}

int ChunkFromText(std::string_view text) {
  // One request frame carries at most 59 data bytes; a chunk of 0 would never
  // finish a write.
  constexpr std::uint32_t kMaxChunk = 59;
  return static_cast<int>(std::clamp<std::uint32_t>(UnsignedConvert(text, 10), 1, kMaxChunk));
}

std::uint8_t PasswordByteFromText(std::string_view text) {
  return static_cast<std::uint8_t>(UnsignedConvert(text, 16) & 0xFFu);
}

}  // namespace tavrel
