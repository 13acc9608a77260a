/*
 * Feeds the path in the TAVREL_CONFIG_FILE macro to the general configuration loader.
 */
#include "platform/config/InstalledConfig.h"

namespace tavrel {

const char* InstalledConfigPath() {
  return TAVREL_CONFIG_FILE;
}

AppConfig LoadInstalledConfig() {
  return LoadAppConfig(InstalledConfigPath());
}

}  // namespace tavrel
