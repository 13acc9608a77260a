/*
 * Loads module memory images from hex text and cuts or alters them for tests.
 */
#include "support/ModuleImages.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavrel::testing {

std::vector<std::uint8_t> ReadHexImageFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  return sim::ParseHexImage(text.str());
}

std::span<const std::uint8_t> Slice(const std::vector<std::uint8_t>& image, std::size_t offset,
                                    std::size_t size) {
  if (offset + size > image.size()) throw std::out_of_range("image too short for the slice");
  return std::span<const std::uint8_t>(image).subspan(offset, size);
}

std::vector<std::uint8_t> WithDiagnosticType(std::vector<std::uint8_t> sfpImage,
                                             std::uint8_t diagnosticType,
                                             std::span<const std::uint8_t> constants) {
  constexpr std::size_t kA2 = 256;
  constexpr std::size_t kConstants = 56;
  // Adds the bytes from first to last, both included, and keeps the low 8 bits: 200 + 100 gives
  // 44.
  const auto sum = [&sfpImage](std::size_t first, std::size_t last) {
    std::uint8_t total = 0;
    for (std::size_t i = first; i <= last; ++i)
      total = static_cast<std::uint8_t>(total + sfpImage[i]);
    return total;
  };
  sfpImage.at(92) = diagnosticType;
  // Byte 92 lies in the summed range 64..94, so it has to be set before this sum is taken.
  sfpImage.at(95) = sum(64, 94);  // CC_EXT
  // The constants start at image byte 256 + 56 = 312, inside the range of the CC_DMI sum below,
  // which is why that sum comes last.
  std::copy(constants.begin(), constants.end(), sfpImage.begin() + kA2 + kConstants);
  sfpImage.at(kA2 + 95) = sum(kA2, kA2 + 94);  // CC_DMI
  return sfpImage;
}

}  // namespace tavrel::testing
