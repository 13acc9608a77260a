/*
 * Turns a simulated module into "key = value" text and back. ModuleStateText brings a copy of the
 * module to rest and writes its settings, then its memory as hex half pages. ParseModuleState
 * takes the lines in any order, checks each value and builds the module only after the last line,
 * because the memory has no place to go before the family is known. Both directions use the same
 * name tables, so a spelling that is written is also one that is read. Latched flags travel under
 * their own key and are raised again once the memory is filled in.
 */
#include "platform/sim/ModuleStateFile.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace tavrel::sim {
namespace {

constexpr std::uint8_t kA0 = 0xA0;
constexpr std::uint8_t kA2 = 0xA2;

struct FamilyName {
  ModuleFamily family;
  std::string_view name;
};
// Names are compared letter for letter, case included. A family without an entry would be written
// with no family line, and ParseModuleState refuses such a text.
constexpr FamilyName kFamilies[] = {{ModuleFamily::Sfp, "SFP"},
                                    {ModuleFamily::Xfp, "XFP"},
                                    {ModuleFamily::Qsfp, "QSFP"},
                                    {ModuleFamily::QsfpDd, "QSFP-DD"},
                                    {ModuleFamily::Osfp, "OSFP"}};

struct WhileBusyName {
  WriteTiming::WhileBusy whileBusy;
  std::string_view name;
};
// A value without an entry would be left out of the text without notice and come back as the
// parser's default.
constexpr WhileBusyName kWhileBusyNames[] = {{WriteTiming::WhileBusy::Nack, "nack"},
                                             {WriteTiming::WhileBusy::DropWrites, "drop writes"},
                                             {WriteTiming::WhileBusy::NackWrites, "nack writes"}};

// Bounds of the timing keys: beyond them a file describes no module.
constexpr int kMaxWriteCycleMs = 10000;
constexpr int kMaxPageSize = 256;
constexpr int kMaxTransferLatencyMs = 1000;
constexpr int kMaxReadyAfterMs = 60000;
constexpr int kMaxMonitorPeriodMs = 60000;

// The whole text must be one decimal number in 0..max, both ends included. "12ms" fails because
// the conversion stops before the end, and an empty or overflowing text fails through the error
// code.
std::optional<int> ParseNumber(std::string_view text, int max) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < 0 || value > max) {
    return std::nullopt;
  }
  return value;
}

// Two lower-case digits for each byte, with nothing between them: 0x0A, 0xFF gives "0aff".
std::string HexText(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    // Two digits and the terminating zero that snprintf writes.
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // A carriage return is dropped at the end only, so files with Windows line ends parse like
  // others.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

bool AllZero(const HalfPage& half) {
  for (const std::uint8_t byte : half) {
    if (byte != 0) return false;
  }
  return true;
}

// "A0 lower" or "A2 page 1F": the device, and the page of an upper half.
struct MemoryKey {
  std::uint8_t device;
  // Empty for the lower half, which has no page number.
  std::optional<std::uint8_t> page;
};

// "A2 page 1F" loses its first three characters, and the "1F" behind "page " becomes page 0x1F.
// Exactly one space is accepted between the parts, and "lower" leaves the page empty.
std::optional<MemoryKey> ParseMemoryKey(std::string_view key) {
  MemoryKey parsed{};
  if (key.starts_with("A0 ")) {
    parsed.device = kA0;
  } else if (key.starts_with("A2 ")) {
    parsed.device = kA2;
  } else {
    return std::nullopt;
  }
  key.remove_prefix(3);
  if (key == "lower") return parsed;
  // Seven characters are "page " and two digits, so a one-digit page number is refused.
  if (!key.starts_with("page ") || key.size() != 7) return std::nullopt;
  const std::vector<std::uint8_t> page = ParseHexImage(key.substr(5));
  if (page.size() != 1) return std::nullopt;
  parsed.page = page[0];
  return parsed;
}

// "09:01, 0a:80": the latched flags raised in the lower page of A0h.
std::optional<std::vector<std::pair<std::uint8_t, std::uint8_t>>> ParseLatchedFlags(
    std::string_view text) {
  std::vector<std::pair<std::uint8_t, std::uint8_t>> flags;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = Trim(text.substr(0, comma));
    // After the last item the rest becomes empty and ends the loop. A comma at the very end does
    // the same, while an empty item between two commas has no colon and fails below.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    const std::size_t colon = item.find(':');
    // One or two digits are required on each side of the colon. The padding in `hex` relies on it:
    // with more than two digits its unsigned subtraction would wrap.
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || item.size() - colon - 1 > 2 ||
        item.size() == colon + 1) {
      return std::nullopt;
    }
    const auto hex = [](std::string_view digits) {
      // A single digit gets a leading zero, so "9:1" means the same as "09:01".
      return ParseHexImage(std::string(2 - digits.size(), '0') + std::string(digits));
    };
    const std::vector<std::uint8_t> offset = hex(item.substr(0, colon));
    const std::vector<std::uint8_t> mask = hex(item.substr(colon + 1));
    // The offset has to lie in the lower half, 0..127.
    if (offset.size() != 1 || mask.size() != 1 || offset[0] >= kHalfSize) return std::nullopt;
    flags.emplace_back(offset[0], mask[0]);
  }
  if (flags.empty()) return std::nullopt;
  return flags;
}

}  // namespace

// Works on a copy, so the caller's module keeps its page selection, lock and measured values.
std::string ModuleStateText(const ModuleState& state) {
  SimulatedModule module = state.module;
  module.PowerUp();
  module.RestMonitors();
  // Raised flags go back to their own key, the memory keeps the rest.
  for (const auto& [offset, mask] : module.raisedFlags()) {
    // With mask 01 a byte of 85 is written as 84, and the bit appears only under "latched flags",
    // from where ParseModuleState raises it again.
    module.Lower(kA0)[offset] &= static_cast<std::uint8_t>(~mask);
  }
  const WriteTiming& timing = module.writeTiming();
  std::string text =
      "# Tavrel simulated module, kept between runs of tavrel-cli --board sim:FILE\n";
  for (const FamilyName& entry : kFamilies) {
    if (entry.family == module.family()) text += "family = " + std::string(entry.name) + "\n";
  }
  text += "password = " +
          (state.password ? HexText(state.password->data(), state.password->size()) : "none") +
          "\n";
  text += "write cycle = " + std::to_string(timing.writeCycleMs) + "\n";
  text += "page size = " + std::to_string(timing.pageWriteBytes) + "\n";
  for (const WhileBusyName& entry : kWhileBusyNames) {
    if (entry.whileBusy == timing.whileBusy)
      text += "while busy = " + std::string(entry.name) + "\n";
  }
  text += "transfer latency = " + std::to_string(state.transferLatencyMs) + "\n";
  // A module that starts slowly, and one whose password entry reads as zeros.
  if (module.passwordReadsZero()) text += "password reads zero = yes\n";
  // This key and its neighbours are written only when they differ from what ParseModuleState
  // starts with, so leaving them out loses nothing.
  if (module.readyAfterMs() > 0)
    text += "ready after = " + std::to_string(module.readyAfterMs()) + "\n";
  if (module.monitorPeriod() > 0) {
    text += "monitor period = " + std::to_string(module.monitorPeriod()) + "\n";
  }
  if (!module.raisedFlags().empty()) {
    std::string flags;
    for (const auto& [offset, mask] : module.raisedFlags()) {
      // Joined as "09:01, 0a:80", the form that ParseLatchedFlags splits again.
      flags += (flags.empty() ? "" : ", ") + HexText(&offset, 1) + ":" + HexText(&mask, 1);
    }
    text += "latched flags = " + flags + "\n";
  }
  for (const std::uint8_t device : {kA0, kA2}) {
    // A CMIS module has nothing behind A2h.
    if (device == kA2 && module.cmis()) continue;
    const std::string name = device == kA0 ? "A0" : "A2";
    text += name + " lower = " + HexText(module.Lower(device).data(), kHalfSize) + "\n";
    // An unpaged device has just the one upper half, written as page 00.
    const int lastPage = module.DevicePaged(device) ? 0xFF : 0;
    // The counter is an int because it must reach 256 to end the loop; a byte would wrap from FF
    // to 00.
    for (int page = 0; page <= lastPage; ++page) {
      const HalfPage half = module.UpperCopy(device, static_cast<std::uint8_t>(page));
      // An unlisted page reads as zero, so empty pages are skipped. Page 00 is written even when
      // it is all zero.
      if (page != 0 && AllZero(half)) continue;
      const std::uint8_t pageByte = static_cast<std::uint8_t>(page);
      text +=
          name + " page " + HexText(&pageByte, 1) + " = " + HexText(half.data(), kHalfSize) + "\n";
    }
  }
  return text;
}

// Stops at the first problem and leaves the reason in `error`, which is not touched on success. A
// timing key given twice counts with its last value, while several "latched flags" lines add up.
std::optional<ModuleState> ParseModuleState(std::string_view text, std::string& error) {
  std::optional<ModuleFamily> family;
  std::optional<std::array<std::uint8_t, 4>> password;
  bool passwordGiven = false;
  // Timing starts from the demo's values, and the keys found in the text replace them one at a
  // time.
  WriteTiming timing = RealModuleWriteTiming();
  int transferLatencyMs = kDemoTransferLatencyMs;
  // Memory lines wait here until the family is known. They are applied in file order, so the later
  // of two lines for the same half wins.
  std::vector<std::pair<MemoryKey, std::vector<std::uint8_t>>> halves;
  bool passwordReadsZero = false;
  int readyAfterMs = 0;
  int monitorPeriodMs = 0;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> latchedFlags;

  int lineNumber = 0;
  while (!text.empty()) {
    // Blank lines and comments count too, so the number in an error is the one an editor shows.
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;

    // Returns nullopt itself, so a caller can set the error and leave with one return statement.
    const auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(lineNumber) + ": " + what;
      return std::nullopt;
    };
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return fail("no \"key = value\"");
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    if (key == "family") {
      for (const FamilyName& entry : kFamilies) {
        if (entry.name == value) family = entry.family;
      }
      if (!family) return fail("family must be SFP, XFP, QSFP, QSFP-DD or OSFP");
    } else if (key == "password") {
      // Remembered apart from the value, because "none" and a missing line both leave `password`
      // empty, yet only the missing line is an error.
      passwordGiven = true;
      if (value == "none") continue;
      const std::vector<std::uint8_t> bytes = ParseHexImage(value);
      // The text length is checked along with the byte count, so the digits stand without anything
      // between them.
      if (bytes.size() != 4 || value.size() != 8) return fail("password must be 8 hex digits");
      password = std::array<std::uint8_t, 4>{bytes[0], bytes[1], bytes[2], bytes[3]};
    } else if (key == "write cycle") {
      const std::optional<int> ms = ParseNumber(value, kMaxWriteCycleMs);
      if (!ms) return fail("write cycle must be 0.." + std::to_string(kMaxWriteCycleMs) + " ms");
      timing.writeCycleMs = *ms;
    } else if (key == "page size") {
      const std::optional<int> bytes = ParseNumber(value, kMaxPageSize);
      // Zero means no page limit and has no bit set, so it is let through separately. 8 passes; 12
      // has two bits set and is refused.
      if (!bytes || (*bytes != 0 && !std::has_single_bit(static_cast<unsigned>(*bytes)))) {
        return fail("page size must be 0 or a power of two up to " + std::to_string(kMaxPageSize));
      }
      timing.pageWriteBytes = *bytes;
    } else if (key == "while busy") {
      const auto* named =
          std::find_if(std::begin(kWhileBusyNames), std::end(kWhileBusyNames),
                       [&](const WhileBusyName& entry) { return entry.name == value; });
      if (named == std::end(kWhileBusyNames)) {
        return fail("while busy must be nack, drop writes or nack writes");
      }
      timing.whileBusy = named->whileBusy;
    } else if (key == "transfer latency") {
      const std::optional<int> ms = ParseNumber(value, kMaxTransferLatencyMs);
      if (!ms) {
        return fail("transfer latency must be 0.." + std::to_string(kMaxTransferLatencyMs) + " ms");
      }
      transferLatencyMs = *ms;
    } else if (key == "password reads zero") {
      if (value != "yes" && value != "no") return fail("password reads zero must be yes or no");
      passwordReadsZero = value == "yes";
    } else if (key == "ready after") {
      const std::optional<int> ms = ParseNumber(value, kMaxReadyAfterMs);
      if (!ms) return fail("ready after must be 0.." + std::to_string(kMaxReadyAfterMs) + " ms");
      readyAfterMs = *ms;
    } else if (key == "monitor period") {
      const std::optional<int> ms = ParseNumber(value, kMaxMonitorPeriodMs);
      if (!ms) {
        return fail("monitor period must be 0.." + std::to_string(kMaxMonitorPeriodMs) + " ms");
      }
      monitorPeriodMs = *ms;
    } else if (key == "latched flags") {
      const auto flags = ParseLatchedFlags(value);
      if (!flags) return fail("latched flags must be OFFSET:MASK[, OFFSET:MASK...], hex");
      latchedFlags.insert(latchedFlags.end(), flags->begin(), flags->end());
    } else if (const std::optional<MemoryKey> memory = ParseMemoryKey(key)) {
      std::vector<std::uint8_t> bytes = ParseHexImage(value);
      if (bytes.size() != kHalfSize || value.size() != 2 * kHalfSize) {
        return fail("memory must be 256 hex digits");
      }
      halves.emplace_back(*memory, std::move(bytes));
    } else {
      return fail("unknown key \"" + std::string(key) + "\"");
    }
  }
  // These two errors carry no line number, because an absent key belongs to no line.
  if (!family) {
    error = "no family";
    return std::nullopt;
  }
  if (!passwordGiven) {
    error = "no password (8 hex digits or none)";
    return std::nullopt;
  }

  ModuleState state{SimulatedModule(*family), password, transferLatencyMs};
  for (const auto& [key, bytes] : halves) {
    // Page 00 is accepted for an unpaged device because ModuleStateText writes its upper half
    // under that name.
    if (key.page && *key.page != 0 && !state.module.DevicePaged(key.device)) {
      error = "only page 00 in an unpaged memory";
      return std::nullopt;
    }
    HalfPage& half =
        key.page ? state.module.Upper(key.device, *key.page) : state.module.Lower(key.device);
    // Each stored line was checked to hold exactly kHalfSize bytes, so the copy fills the half and
    // no more.
    std::copy(bytes.begin(), bytes.end(), half.begin());
  }
  state.module.SetWriteTiming(timing);
  state.module.SetPasswordReadsZero(passwordReadsZero);
  state.module.SetReadyAfterMs(readyAfterMs);
  // Without a password the module gets none set, which is the "never locked" of "password = none".
  if (password) state.module.SetWritePassword(*password);
  // Has to come after the memory is copied in, since a lower half copied later would overwrite the
  // raised bits.
  for (const auto& [offset, mask] : latchedFlags) state.module.RaiseLatchedFlags(offset, mask);
  state.module.SetMonitorPeriod(monitorPeriodMs);
  return state;
}

ModuleState DemoModuleState(std::string_view moduleType,
                            const std::array<std::uint8_t, 4>& password) {
  // The password goes to the module and also into the state, because ModuleStateText takes it from
  // the state.
  return {MakeDemoBenchModule(moduleType, password), password, kDemoTransferLatencyMs};
}

}  // namespace tavrel::sim
