#include "support/CodeFiles.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace tavrel::testing {
namespace {

void PutText(std::vector<std::uint8_t>& bytes, int offset, int width, const std::string& text) {
  std::fill_n(bytes.begin() + offset, width, std::uint8_t{' '});
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), static_cast<std::size_t>(width)),
              bytes.begin() + offset);
}

}  // namespace

std::uint8_t FillerByte(int offset) {
  return static_cast<std::uint8_t>((offset * 7 + 3) % 255 + 1);
}

void SetChecksums(std::uint8_t* block) {
  std::uint8_t base = 0;
  for (int i = 0; i < 63; ++i) base = static_cast<std::uint8_t>(base + block[i]);
  block[63] = base;
  std::uint8_t ext = 0;
  for (int i = 64; i < 95; ++i) ext = static_cast<std::uint8_t>(ext + block[i]);
  block[95] = ext;
}

std::vector<std::uint8_t> MakeCodeFile(int length, const CodeFileIdentity& identity) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) bytes[static_cast<std::size_t>(i)] = FillerByte(i);
  if (length < 128) return bytes;
  bytes[12] = identity.bitRate;
  bytes[14] = identity.lengthKm;
  PutText(bytes, 20, 16, identity.vendorName);
  PutText(bytes, 40, 16, identity.partNumber);
  PutText(bytes, 56, 4, identity.revision);
  PutText(bytes, 68, 16, identity.serialNumber);
  PutText(bytes, 84, 8, identity.dateCode);
  SetChecksums(bytes.data());
  return bytes;
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

TempFolder::TempFolder() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() /
          ("tavrel-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::Write(const std::string& name,
                              const std::vector<std::uint8_t>& bytes) const {
  WriteBytes(path_ / name, bytes);
  return File(name);
}

}  // namespace tavrel::testing
