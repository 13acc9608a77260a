#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/sim/SimulatedModule.h"

namespace tavrel::testing {

// Bytes of a memory image kept as one hex string in a file; empty when the
// file cannot be read or does not hold hex.
std::vector<std::uint8_t> ReadHexImageFile(const std::string& path);

// `size` bytes of the image from `offset`; throws when the image is shorter.
std::span<const std::uint8_t> Slice(const std::vector<std::uint8_t>& image, std::size_t offset,
                                    std::size_t size);

// An SFP's A0h and A2h (512 bytes) with another diagnostic type (A0h byte 92)
// and calibration constants (A2h 56..91), their checksums (CC_EXT, CC_DMI)
// kept valid, as a module that was made so would hold them.
std::vector<std::uint8_t> WithDiagnosticType(std::vector<std::uint8_t> sfpImage,
                                             std::uint8_t diagnosticType,
                                             std::span<const std::uint8_t> constants);

// Only the test programs are told where the fixtures live.
#ifdef TAVREL_TESTDATA_DIR
// A real module's memory from the repository's fixtures (tests/data/modules,
// whose README.md says what each file holds and where it was published);
// empty when the file is missing.
inline std::vector<std::uint8_t> ModuleImage(const std::string& fileName) {
  return ReadHexImageFile(std::string(TAVREL_TESTDATA_DIR) + "/modules/" + fileName);
}
#endif

// A good SFP (A0h then A2h), the same layout with CC_BASE wrong as published,
// and a QSFP28 dump (lower page, then upper pages 00h..03h).
inline constexpr const char* kFlexoptixSfp = "sfp-flexoptix-a0a2.hex";
inline constexpr const char* kBadCcBaseSfp = "sfp-oem-sr-badccbase-a0a2.hex";
inline constexpr const char* kFsQsfp28 = "qsfp28-fs-lower-upper00-03.hex";

}  // namespace tavrel::testing
