#include "platform/cli/PasswordFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>

namespace tavrel::cli {
namespace {

constexpr std::size_t kPasswordDigits = 8;
constexpr std::size_t kLongestFile = 64;

}  // namespace

std::optional<std::array<std::string, 4>> ReadPasswordFile(const std::string& path,
                                                           std::string& error) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    error = path + ": no such file";
    return std::nullopt;
  }
  if ((status.st_mode & 077) != 0) {
    error = path + ": group or others may read it; allow its owner only (chmod 600)";
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = path + ": cannot be read";
    return std::nullopt;
  }
  // A password line is short; a longer file is no password file.
  std::string text(kLongestFile + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  std::erase_if(text, [](unsigned char c) { return std::isspace(c) != 0; });
  if (text.size() != kPasswordDigits ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); })) {
    error = path + ": holds no password of 8 hex digits";
    return std::nullopt;
  }
  std::array<std::string, 4> bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = text.substr(2 * i, 2);
  return bytes;
}

}  // namespace tavrel::cli
