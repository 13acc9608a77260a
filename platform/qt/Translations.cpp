/*
 * Loads the qtbase catalogue that suits a locale, qtbase_de.qm for German say, and drops the
 * translator when loading fails.
 */
#include "platform/qt/Translations.h"

#include <QLibraryInfo>

namespace tavrel {

std::unique_ptr<QTranslator> QtTranslationsFor(const QLocale& locale) {
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return nullptr;
  }
  return translator;
}

}  // namespace tavrel
