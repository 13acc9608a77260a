#include "support/ModuleImages.h"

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

}  // namespace tavrel::testing
