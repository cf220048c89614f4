#pragma once
// Qt's own texts (print dialog, the edit fields' context menu, standard
// buttons) in the module's language.
#include <QLocale>

namespace r20::widgets {

// Installs Qt's Portuguese (pt_BR) translations once per application object;
// a second call (the host and the library both ask) does nothing. The window
// speaks the module's language whatever the regional setting: the locale
// gives the formats of dates and numbers, never the language. Returns the
// locale whose translation is installed, or C when none could be.
QLocale installQtTranslations();

}  // namespace r20::widgets
