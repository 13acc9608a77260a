#include "platform/qt/DemoStart.h"

#include <QComboBox>

#include "app/ControlIds.h"
#include "platform/qt/QtDialog.h"

namespace tavrel {

void ShowDemoModuleType(QtMainWindow& window, const std::string& moduleType) {
  auto* box = qobject_cast<QComboBox*>(window.dialog().Control(ids::kModuleType));
  if (box == nullptr) return;
  const int index = box->findText(QString::fromStdString(moduleType), Qt::MatchExactly);
  if (index < 0) return;
  box->setCurrentIndex(index);
  // What the box tells when the operator picks an entry.
  emit box->activated(index);
}

}  // namespace tavrel
