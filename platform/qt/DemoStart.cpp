#include "platform/qt/DemoStart.h"

#include "app/ControlIds.h"

namespace tavrel {

void ShowDemoModuleType(MainWindow& window, const std::string& moduleType) {
  for (int i = 0, count = window.ComboCount(ids::kModuleType); i < count; ++i) {
    if (window.ComboEntryText(ids::kModuleType, i) == moduleType) {
      window.ComboSelect(ids::kModuleType, i);
      return;
    }
  }
}

}  // namespace tavrel
