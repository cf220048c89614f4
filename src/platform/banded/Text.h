#pragma once
// Text measured once, in the layout unit, with design metrics (no hinting, no
// kerning, no ligatures), and drawn from the very same glyphs and advances, so
// that every device breaks and places text alike.
#include "platform/banded/Model.h"

#include <QGlyphRun>
#include <QLocale>
#include <QRawFont>

namespace r20::db {
class Variant;
}

namespace r20::banded {

// The outline font for a font setting, one pixel per layout unit (1/1000 mm).
const QRawFont& rawFont(const FontSpec& font);
// The family the system really uses for a requested one ("Arial" -> "Liberation Sans").
QString resolvedFamily(const FontSpec& font);

// Frees the calling thread's fonts (the library unloading, before the
// application object goes); other threads free theirs when they end.
void releaseThreadFonts();

Um textWidth(const FontSpec& font, QStringView text);
Um fontAscent(const FontSpec& font);
Um lineHeight(const FontSpec& font);  // ascent + descent

// Lines of the text wrapped at word boundaries within width; a word wider than
// the width stands alone on its line. Line breaks in the text are kept.
std::vector<QString> wrapText(const FontSpec& font, const QString& text, Um width);

// Glyphs of one line of text, positioned from its origin in layout units.
QGlyphRun glyphRun(const FontSpec& font, const QString& text);

// "#,0;-#,0"-style display formats: sections positive;negative;zero, '#' and '0'
// digits, ',' grouping, '.' decimals, other characters literal; separators from locale.
QString formatNumber(double value, const QString& format, const QLocale& locale);
// A field value as text: with a display format for numbers, else its default
// form (dates in dateFormat, numbers with the locale's decimal separator).
QString displayText(const db::Variant& value, const QString& format, const QLocale& locale, const QString& dateFormat);

}  // namespace r20::banded
