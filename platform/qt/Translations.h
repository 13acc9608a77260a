#pragma once

#include <QLocale>
#include <QTranslator>

#include <memory>

namespace tavrel {

// Qt's own texts (the buttons of message boxes, the file dialogs) in the
// language of `locale`, from the translations installed with Qt; nullptr when
// there are none for it. The caller installs it for the program's run.
std::unique_ptr<QTranslator> QtTranslationsFor(const QLocale& locale);

}  // namespace tavrel
