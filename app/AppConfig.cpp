/*
 * Turns the text of a settings file into an AppConfig whose members already hold usable defaults.
 * LoadAppConfig checks and reads the file and passes its text to ParseAppConfig, which cuts it
 * into lines, keys and values and gives each pair to ApplySetting. A value is stored only after it
 * has passed its check, so a refused one leaves the config's value as it was. An empty string
 * coming back from ApplySetting means success; other text is the reason, which ends up in
 * `problems`.
 */
#include "app/AppConfig.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

namespace tavrel {
namespace {

// The carriage return counts as a blank so that lines ending in "\r\n" lose it in Trim; the line
// feed is missing because lines are already split there.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The result points into the caller's text and is valid only as long as that text lives. Text of
// blanks alone gives an empty view.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A '#' at the start of a line or after a blank opens a comment; one inside a
// word is kept, so an address with a "#fragment" survives.
std::string_view WithoutComment(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    // With "key = #x" the value is cut away and becomes empty, while "key=#x" keeps "#x", because
    // the character before the '#' is '=' and no blank.
    if (line[i] == '#' && (i == 0 || IsBlank(line[i - 1]))) return line.substr(0, i);
  }
  return line;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The exact length matters as much as the digits: ApplySetting indexes the value by position
// afterwards and relies on it.
bool IsHexText(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (HexDigit(c) < 0) return false;
  }
  return true;
}

// "yes"/"no" and their usual spellings.
std::optional<bool> YesNo(std::string_view value) {
  // The comparison is exact, so "Yes" or "TRUE" matches neither list and is reported as a bad
  // value.
  for (std::string_view yes : {"yes", "true", "on", "1"}) {
    if (value == yes) return true;
  }
  for (std::string_view no : {"no", "false", "off", "0"}) {
    if (value == no) return false;
  }
  return std::nullopt;
}

// A longer take-over time would leave a dead bench's serial number
// unwritten for good.
constexpr int kMaxTakeOverMinutes = 7 * 24 * 60;

// A whole number of minutes up to a week.
std::optional<int> Minutes(std::string_view value) {
  int minutes = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), minutes);
  // An overflowing number sets the error, and the end test refuses trailing text: "10m" parses as
  // 10 but stops at the 'm'.
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  if (minutes < 1 || minutes > kMaxTakeOverMinutes) return std::nullopt;
  return minutes;
}

// Maps "password1" to "password4" onto the indexes 0 to 3. The length test turns away "password"
// and "password12", and the digit range keeps the index inside the array of four.
std::optional<std::size_t> PasswordIndex(std::string_view key) {
  constexpr std::string_view kPrefix = "password";
  if (key.size() != kPrefix.size() + 1 || !key.starts_with(kPrefix)) return std::nullopt;
  char digit = key.back();
  if (digit < '1' || digit > '4') return std::nullopt;
  return static_cast<std::size_t>(digit - '1');
}

constexpr const char* kBuiltInUsed = "; the built-in value is used";

// Takes one setting; why it cannot be used and what is done instead, or
// empty when it was taken.
std::string ApplySetting(AppConfig& config, std::string_view key, std::string_view value) {
  if (auto index = PasswordIndex(key)) {
    if (!IsHexText(value, 2)) return std::string("not two hexadecimal digits") + kBuiltInUsed;
    config.defaultPassword[*index] = std::string(value);
  } else if (key == "readout_password") {
    if (!IsHexText(value, 8)) return std::string("not eight hexadecimal digits") + kBuiltInUsed;
    for (std::size_t i = 0; i < config.readoutPassword.size(); ++i) {
      // Two digits make one byte, high digit first: "1A" gives 1 * 16 + 10 = 26.
      config.readoutPassword[i] =
          static_cast<std::uint8_t>(HexDigit(value[2 * i]) * 16 + HexDigit(value[2 * i + 1]));
    }
  } else if (key == "maker_url") {
    config.makerUrl = std::string(value);
  } else if (key == "about_notice") {
    config.aboutNotice = std::string(value);
  } else if (key == "record_database") {
    config.recordDatabase = std::string(value);
  } else if (key == "spool_folder") {
    config.spoolFolder = std::string(value);
  } else if (key == "bench_name") {
    config.benchName = std::string(value);
  } else if (key == "claim_takeover_minutes") {
    if (auto minutes = Minutes(value)) {
      config.claimTakeOverMinutes = *minutes;
      // The last take-over line decides: a good one clears what an earlier bad one left here,
      // though the earlier line stays listed in `problems`.
      config.recordSettingsProblem.clear();
    } else {
      // Kept apart from the returned reason because it must make sense without a line number, and
      // because it blocks the whole record instead of falling back to a default.
      config.recordSettingsProblem = "claim_takeover_minutes = " + std::string(value) +
                                     " in the configuration file: not a whole number of minutes "
                                     "from 1 to " +
                                     std::to_string(kMaxTakeOverMinutes) + " (a week)";
      return "not a whole number of minutes from 1 to " + std::to_string(kMaxTakeOverMinutes) +
             "; the production record is refused until it is mended";
    }
  } else if (key == "write_without_record") {
    auto allowed = YesNo(value);
    if (!allowed) return std::string("not yes or no") + kBuiltInUsed;
    config.writeWithoutRecord = *allowed;
  } else if (key == "write_cycle_polling") {
    auto polled = YesNo(value);
    if (!polled) return std::string("not yes or no") + kBuiltInUsed;
    config.writeCyclePolling = *polled;
  } else {
    return "no such key, ignored";
  }
  return {};
}

// A line as a problem names it: a password's value is left out.
std::string ProblemText(std::string_view key, std::string_view value, int line,
                        const std::string& why) {
  // The optional is tested for having a value, not for its number, so "password1" with index 0
  // counts as secret too.
  const bool secret = PasswordIndex(key) || key == "readout_password";
  const std::string shown =
      secret ? std::string(key) : std::string(key) + " = " + std::string(value);
  return "line " + std::to_string(line) + ": " + shown + ": " + why;
}

}  // namespace

AppConfig ParseAppConfig(const std::string& text) {
  AppConfig config;
  std::string_view rest = text;
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // Left in place, the mark would become part of the first key, which would then match no known
  // name.
  if (rest.starts_with(kByteOrderMark)) rest.remove_prefix(kByteOrderMark.size());
  // Blank and comment lines are counted as well, so the number agrees with what an editor shows.
  for (int number = 1; !rest.empty(); ++number) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);

    // Comments go before the '=' is looked for; otherwise a commented-out "# key = value" would be
    // taken as a setting.
    line = WithoutComment(line);
    // Only the first '=' separates, so a value may contain more of them, as a libpq "key=value"
    // string does.
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      if (!Trim(line).empty()) {
        config.problems.push_back("line " + std::to_string(number) +
                                  ": not a \"key = value\" line, ignored");
      }
      continue;
    }
    std::string_view key = Trim(line.substr(0, equals));
    if (key.empty()) continue;
    const std::string_view value = Trim(line.substr(equals + 1));
    const std::string why = ApplySetting(config, key, value);
    if (why.empty()) {
      // When a key is repeated, a later usable line replaces both the value and the line number.
      config.keyLines[std::string(key)] = number;
    } else {
      config.problems.push_back(ProblemText(key, value, number, why));
    }
  }
  return config;
}

AppConfig LoadAppConfig(const std::string& path) {
  // Starts from a fresh AppConfig, so no half-read value can reach the caller along with the
  // problem.
  const auto unused = [&path](const std::string& why) {
    AppConfig config;
    config.sourcePath = path;
    config.problems.push_back(path + ": " + why + "; the built-in values are used");
    return config;
  };
  std::error_code error;
  // The error_code overload reports failure through the status instead of throwing. A missing file
  // is a normal case and gets no problem entry.
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    AppConfig config;
    config.sourcePath = path;
    return config;
  }
  // Tested before opening, since opening something like a named pipe could block the start.
  // Symbolic links are followed, so a link to a regular file passes.
  if (!std::filesystem::is_regular_file(status)) return unused("not a regular file");
  std::ifstream file(path, std::ios::binary);
  if (!file) return unused("cannot be read");
  // One byte more than allowed tells a too large file apart without reading
  // all of it.
  std::string contents(kMaxConfigFileBytes + 1, '\0');
  file.read(contents.data(), static_cast<std::streamsize>(contents.size()));
  // A file shorter than the buffer sets the end and fail flags on every normal read, so only bad()
  // marks a real error and gcount() gives the true length.
  if (file.bad()) return unused("cannot be read");
  contents.resize(static_cast<std::size_t>(file.gcount()));
  if (contents.size() > kMaxConfigFileBytes) return unused("larger than 64 KiB");
  AppConfig config = ParseAppConfig(contents);
  config.sourcePath = path;
  for (std::string& problem : config.problems) problem = path + " " + problem;
  return config;
}

}  // namespace tavrel
