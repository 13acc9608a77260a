#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tavrel {

// What a module does with a byte of its memory between two reads of it.
enum class ByteNature : std::uint8_t {
  Fixed,  // stays as written: two readings of it must be equal
  // A measured value, 16 bits with the most significant byte first: it moves
  // by a few counts on its own between two readings.
  MonitorHigh,
  MonitorLow,
  // Module or lane state: it changes with events, rarely, and is taken as
  // two readings in a row give it, but it says nothing of which module this is.
  State,
  // A latched alarm or warning that the module clears when it is read: the
  // first reading may carry a bit that the next no longer has.
  Latched,
};

// Two readings of a measured value that differ by no more than this many
// counts are one value that moved; the later one is taken. A step beyond it
// is read again.
inline constexpr int kMonitorBand = 8;

// A run of bytes of one nature. `page` -1 is the lower half (offsets 0..127),
// any other value the upper page of that number. Monitor runs are 16-bit
// values from `first` on.
struct VolatileRun {
  std::uint8_t device;
  int page;
  int first;
  int last;
  ByteNature nature;
};

// The nature of every offset of one device with a page mapped.
class VolatileMap {
 public:
  ByteNature At(int offset) const { return nature_[static_cast<std::size_t>(offset & 0xFF)]; }
  bool Volatile(int offset) const { return At(offset) != ByteNature::Fixed; }
  // Whether the upper half's page is known; an unknown page's upper bytes are
  // taken as Fixed and must not be read beyond what is asked for.
  bool upperKnown() const { return upperKnown_; }
  void Set(int first, int last, ByteNature nature);
  void SetUpperKnown(bool known) { upperKnown_ = known; }

 private:
  std::array<ByteNature, 256> nature_{};
  bool upperKnown_ = true;
};

// The runs each family's memory map names as volatile.
std::span<const VolatileRun> VolatileRuns(std::string_view moduleType);

// The map of a device of a module type, with `page` mapped in its upper half
// (nullopt: not known).
VolatileMap VolatileBytes(std::string_view moduleType, std::uint8_t device,
                          std::optional<std::uint8_t> page);

// Whether two readings of a monitor value lie within the band.
bool WithinBand(std::uint16_t a, std::uint16_t b);

}  // namespace tavrel
