#pragma once
// Qt's own texts (print dialog, the edit fields' context menu, standard
// buttons) in the language of the regional settings in effect.
#include <QLocale>

namespace r20::widgets {

// Installs Qt's translations for the locale once per application object; a
// second call (the host and the library both ask) does nothing. When Qt has
// no translation for the locale, the module's language (pt_BR) is used, so
// Qt's texts never come out in another language than the module's own.
// Returns the locale whose translation is installed, or C when none could be.
QLocale installQtTranslations(const QLocale& locale = QLocale());

}  // namespace r20::widgets
