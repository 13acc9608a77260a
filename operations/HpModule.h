#pragma once

#include <cstdint>

namespace tavrel {

// "HP" modules carry a marker in A2h that tells which block was written
// last, and keep A0h bytes 146..161 to themselves: a read-back compares
// those as zeros, whatever the module holds there. The write's own verify
// and the command line's verify both mask them with these.
inline constexpr std::uint8_t kHpMarkerOffset = 0x7A;
inline constexpr std::uint8_t kHpMarkerAfterA0 = 1;
inline constexpr std::uint8_t kHpMarkerAfterA2 = 3;
inline constexpr int kHpMaskFirst = 146;
inline constexpr int kHpMaskCount = 16;

}  // namespace tavrel
