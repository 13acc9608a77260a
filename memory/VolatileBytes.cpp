#include "memory/VolatileBytes.h"

#include <cstdlib>

#include "memory/ModuleType.h"

namespace tavrel {
namespace {

constexpr std::uint8_t kA0 = 0xA0;
constexpr std::uint8_t kA2 = 0xA2;
constexpr int kLower = -1;

using N = ByteNature;

// SFF-8472, A2h: the measured values (and the optional laser temperature and
// TEC current), then the status bits and the alarm and warning flags, which
// follow the module's condition and are not latched.
constexpr VolatileRun kSfpRuns[] = {{kA2, kLower, 96, 109, N::MonitorHigh},
                                    {kA2, kLower, 110, 119, N::State}};

// INF-8077i, A0h: latched interrupt flags, the measured values and the
// general status bits.
constexpr VolatileRun kXfpRuns[] = {{kA0, kLower, 80, 87, N::Latched},
                                    {kA0, kLower, 96, 109, N::MonitorHigh},
                                    {kA0, kLower, 110, 111, N::State}};

// SFF-8636, A0h: status, the interrupt flags latched until read, the module
// and the channel monitors.
constexpr VolatileRun kQsfpRuns[] = {{kA0, kLower, 1, 2, N::State},
                                     {kA0, kLower, 3, 21, N::Latched},
                                     {kA0, kLower, 22, 33, N::MonitorHigh},
                                     {kA0, kLower, 34, 57, N::MonitorHigh}};

// CMIS: the lower page's module state and flag summaries, the module flags
// latched until read and the module monitors; page 11h (bank 0) the lanes'
// states, their latched flags, their monitors and their configuration status.
constexpr VolatileRun kCmisRuns[] = {
    {kA0, kLower, 3, 7, N::State},         {kA0, kLower, 8, 13, N::Latched},
    {kA0, kLower, 14, 25, N::MonitorHigh}, {kA0, 0x11, 128, 133, N::State},
    {kA0, 0x11, 134, 153, N::Latched},     {kA0, 0x11, 154, 201, N::MonitorHigh},
    {kA0, 0x11, 202, 255, N::State}};

}  // namespace

void VolatileMap::Set(int first, int last, ByteNature nature) {
  for (int offset = first; offset <= last; ++offset) {
    ByteNature here = nature;
    if (nature == N::MonitorHigh && (offset - first) % 2 == 1) here = N::MonitorLow;
    nature_[static_cast<std::size_t>(offset & 0xFF)] = here;
  }
}

std::span<const VolatileRun> VolatileRuns(std::string_view moduleType) {
  if (IsSfpFamily(moduleType)) return kSfpRuns;
  if (moduleType == "XFP") return kXfpRuns;
  if (moduleType == "QSFP") return kQsfpRuns;
  if (IsCmisFamily(moduleType)) return kCmisRuns;
  return {};
}

VolatileMap VolatileBytes(std::string_view moduleType, std::uint8_t device,
                          std::optional<std::uint8_t> page) {
  VolatileMap map;
  bool upperRuns = false;
  for (const VolatileRun& run : VolatileRuns(moduleType)) {
    if (run.device != device) continue;
    upperRuns |= run.page != kLower;
    if (run.page != kLower && (!page || run.page != *page)) continue;
    map.Set(run.first, run.last, run.nature);
  }
  // Without volatile upper pages, whichever page is mapped is fixed memory.
  map.SetUpperKnown(page.has_value() || !upperRuns);
  return map;
}

bool WithinBand(std::uint16_t a, std::uint16_t b) {
  // Signed values (temperature) move through 0 as 0xFFFF..0x0000.
  const int difference = static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b));
  return std::abs(difference) <= kMonitorBand;
}

}  // namespace tavrel
