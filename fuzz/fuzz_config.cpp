// The configuration parser on any text, and the loader on any file.
//
// Rules: every password text is two hex digits; no value holds a line break,
// a comment or blanks at its ends; the values written back out as
// "key=value" lines give the same configuration; a later line wins; the
// loader reads a file of the text as the parser reads the text, up to the
// size limit and not past it.

#include <string>

#include "fuzz/FuzzSupport.h"

namespace tavrel::fuzz {
namespace {

bool Same(const AppConfig& a, const AppConfig& b) {
  return a.defaultPassword == b.defaultPassword && a.readoutPassword == b.readoutPassword &&
         a.makerUrl == b.makerUrl && a.aboutNotice == b.aboutNotice &&
         a.recordDatabase == b.recordDatabase;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

bool CleanValue(const std::string& value) {
  if (value.find('\n') != std::string::npos) return false;
  if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()))) return false;
  for (std::size_t i = 1; i < value.size(); ++i) {
    if (value[i] == '#' && IsBlank(value[i - 1])) return false;
  }
  return true;
}

std::string Hex2(unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[(value >> 4) & 0xF], kDigits[value & 0xF]};
}

std::string WrittenOut(const AppConfig& config) {
  std::string text;
  for (std::size_t i = 0; i < config.defaultPassword.size(); ++i) {
    text += "password" + std::to_string(i + 1) + "=" + config.defaultPassword[i] + "\n";
  }
  text += "readout_password=";
  for (const std::uint8_t byte : config.readoutPassword) text += Hex2(byte);
  text += "\nmaker_url=" + config.makerUrl + "\nabout_notice=" + config.aboutNotice +
          "\nrecord_database=" + config.recordDatabase + "\n";
  return text;
}

}  // namespace
}  // namespace tavrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrel;
  using namespace tavrel::fuzz;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const AppConfig config = ParseAppConfig(text);

  for (const std::string& password : config.defaultPassword) {
    Require(password.size() == 2 && IsHexDigit(password[0]) && IsHexDigit(password[1]),
            "a password text is not two hex digits");
  }
  for (const std::string* value : {&config.makerUrl, &config.aboutNotice, &config.recordDatabase}) {
    Require(CleanValue(*value), "a value keeps a line break, a comment or blanks at its ends");
  }
  Require(Same(ParseAppConfig(WrittenOut(config)), config),
          "the values written out read back differently");
  AppConfig later = ParseAppConfig(text + "\npassword3 = 5a\n");
  Require(later.defaultPassword[2] == "5a", "a later line does not win");
  later.defaultPassword[2] = config.defaultPassword[2];
  Require(Same(later, config), "a later line changes another value");

  const std::filesystem::path file = FreshScratch() / "tavrel.conf";
  WriteFile(file, std::vector<std::uint8_t>(data, data + size));
  const AppConfig loaded = LoadAppConfig(file.string());
  Require(Same(loaded, size <= kMaxConfigFileBytes ? config : AppConfig{}),
          "the loader reads the file otherwise than the parser reads the text");
  return 0;
}
