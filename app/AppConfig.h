#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel {

// Values the installation supplies: read once at start from a read-only
// file, never written by the program. Passwords are never logged.
struct AppConfig {
  // The four default password texts of the settings, two hex digits each.
  std::array<std::string, 4> defaultPassword{"00", "00", "00", "00"};
  // Sent before the A2h high half of an SFP module is read out.
  std::array<std::uint8_t, 4> readoutPassword{0, 0, 0, 0};
  std::string makerUrl;
  std::string aboutNotice;
  // The production record's database file; empty: no record is kept.
  std::string recordDatabase;
};

// A configuration of a few lines; a larger file is no configuration of ours.
inline constexpr std::size_t kMaxConfigFileBytes = 64 * 1024;

// Reads "key = value" lines (# starts a comment). Unknown keys and bad
// values are ignored; a file that is missing, not a regular file or larger
// than kMaxConfigFileBytes gives the neutral defaults above.
AppConfig LoadAppConfig(const std::string& path);
AppConfig ParseAppConfig(const std::string& text);

}  // namespace tavrel
