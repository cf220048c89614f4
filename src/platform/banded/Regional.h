#pragma once
// The module's short date format "dd/mm/yyyy" with the regional setting's
// date separator in place of "/": "dd.MM.yyyy" under de_DE, "dd/MM/yyyy"
// under pt_BR.
#include <QLocale>
#include <QString>

namespace r20::banded {

// The first character between the fields of the locale's short date format.
QChar dateSeparator(const QLocale& locale = QLocale());
// A Qt date format: day, month and four-digit year joined by that separator.
QString shortDateFormat(const QLocale& locale = QLocale());

}  // namespace r20::banded
