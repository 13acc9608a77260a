/*
 * Picks the configuration by probing the paths in order; one that is missing, is a folder or
 * cannot be checked is passed over without throwing.
 */
#include "platform/qt/InstalledConfig.h"

#include <filesystem>
#include <system_error>

namespace tavrel {

AppConfig LoadFirstConfig(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) return LoadAppConfig(path);
  }
  return AppConfig{};
}

AppConfig LoadInstalledConfig() {
  return LoadFirstConfig({TAVREL_CONFIG_FILE, TAVREL_SOURCE_CONFIG});
}

}  // namespace tavrel
