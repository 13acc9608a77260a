/*
 * Makes the code files that tests load and the temporary folders that hold them. MakeCodeFile lays
 * a filler pattern over the whole length, puts the identity fields on top and then computes the
 * checksums; TempFolder writes such bytes to disk through WriteBytes and deletes its folder when
 * it goes.
 */
#include "support/CodeFiles.h"

#include "memory/IdentityBlock.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace tavrel::testing {
namespace {}  // namespace

std::uint8_t FillerByte(int offset) {
  // For offsets from 0 up the result lies in 1 to 255: offset 0 gives 4 and offset 36 gives 1. The
  // pattern repeats after 255 bytes, so offset 255 gives 4 again.
  return static_cast<std::uint8_t>((offset * 7 + 3) % 255 + 1);
}

std::vector<std::uint8_t> MakeCodeFile(int length, const CodeFileIdentity& identity) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) bytes[static_cast<std::size_t>(i)] = FillerByte(i);
  // A shorter file stays pure filler, without identity or checksums.
  if (length < 128) return bytes;
  std::uint8_t* block = bytes.data();
  // An optical SFP (no cable bits in byte 8) that keeps internally
  // calibrated diagnostics (byte 92), as a real module's code file says.
  block[8] = 0x00;
  block[92] = 0x68;
  block[kBitRateField.offset] = identity.bitRate;
  block[kLengthField.offset] = identity.lengthKm;
  WriteTextField(block, kVendorNameField.offset, kVendorNameField.width, identity.vendorName);
  WriteTextField(block, kVendorPnField.offset, kVendorPnField.width, identity.partNumber);
  WriteTextField(block, kVendorRevOffset, 4, identity.revision);
  WriteTextField(block, kSerialNumberField.offset, kSerialNumberField.width, identity.serialNumber);
  WriteTextField(block, kDateCodeField.offset, kDateCodeField.width, identity.dateCode);
  // Must come after the fields above, since the checksums cover them.
  RecomputeChecksums(block);
  return bytes;
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Also catches a file that could not be opened, as the write then leaves the stream failed.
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
  // The error_code overload does not throw on a file system error; an exception leaving a
  // destructor would end the test program.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::Write(const std::string& name,
                              const std::vector<std::uint8_t>& bytes) const {
  WriteBytes(path_ / name, bytes);
  return File(name);
}

}  // namespace tavrel::testing
