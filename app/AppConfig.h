#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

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
  // The production record: empty (not set) for an SQLite file in the
  // user's data folder, "none" for no record, a postgresql:// URI or a libpq
  // "key=value" string for the line's PostgreSQL database, anything else an
  // SQLite file.
  std::string recordDatabase;
  // The bench's folder of rows that wait for a PostgreSQL record, shared by
  // every operator's program of the bench; empty: /var/lib/tavrel/spool when
  // the package made it, else the user's data folder.
  std::string spoolFolder;
  // The bench's name in the record and in its claims; empty: the host name.
  std::string benchName;
  // After how long any bench may take over a serial-number claim that
  // another bench left behind (it died mid-write).
  int claimTakeOverMinutes = 10;
  // Why the file's record settings cannot be used (a take-over time that is
  // no whole number of minutes from 1 to a week); empty when they can. The
  // record is then refused as a whole rather than run on a take-over time
  // nobody chose, which could hand a live bench's serial number to another.
  std::string recordSettingsProblem;
  // Whether the automatic mode goes on writing while the record cannot be
  // reached, without claims; each write then says so.
  bool writeWithoutRecord = false;
  // Whether a write waits for the module's write cycle by asking it, with a
  // one-byte read, until it answers again (for no longer than SaveTime),
  // instead of pausing SaveTime after every write.
  bool writeCyclePolling = false;

  // Where the values came from: the file asked for (empty when none was),
  // and the line of each key it set; a key not listed keeps its built-in
  // value.
  std::string sourcePath;
  std::map<std::string, int> keyLines;
  // The lines that could not be used, each saying where and why, so that a
  // value nobody meant (a password "zz" taken as 00) is reported at start
  // instead of used in silence. A password's value is never repeated.
  std::vector<std::string> problems;
};

// A configuration of a few lines; a larger file is no configuration of ours.
inline constexpr std::size_t kMaxConfigFileBytes = 64 * 1024;

// Reads "key = value" lines (# starts a comment). Unknown keys and bad
// values leave the built-in value and are listed in `problems`; the
// record's settings also say so in recordSettingsProblem; a file that is
// missing gives the neutral defaults above, one that is not a regular file,
// cannot be read or is larger than kMaxConfigFileBytes the same with a
// problem that says so.
AppConfig LoadAppConfig(const std::string& path);
AppConfig ParseAppConfig(const std::string& text);

}  // namespace tavrel
