/*
 * Only the separator comes from the locale's short date pattern; field order and widths stay
 * fixed.
 */
#include "platform/banded/Regional.h"

namespace r20::banded {

QChar dateSeparator(const QLocale& locale) {
    // Letters inside quotes are literals, and punctuation there must not pass for the separator.
    bool inQuote = false;
    for (QChar c : locale.dateFormat(QLocale::ShortFormat)) {
        if (c == QLatin1Char('\'')) inQuote = !inQuote;
        else if (!inQuote && !c.isLetter() && !c.isSpace()) return c;
    }
    return QLatin1Char('/');
}

QString shortDateFormat(const QLocale& locale) {
    const QChar s = dateSeparator(locale);
    return QStringLiteral("dd") + s + QStringLiteral("MM") + s + QStringLiteral("yyyy");
}

}  // namespace r20::banded
