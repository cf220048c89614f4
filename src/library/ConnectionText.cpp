/*
 * Turns the host's 8-bit NAME=VALUE text into Unicode, cuts it into lines and looks up values by
 * name, in that order. None of the functions fails: null text, a missing name and an empty value
 * all read as an empty string.
 */
#include "library/ConnectionText.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace r20::library {

namespace {

// Windows-1252 0x80-0x9F; the rest of the code page is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

QString fromCp1252(const QByteArray& bytes) {
    QString s(bytes.size(), Qt::Uninitialized);
    QChar* out = s.data();
    for (const char c : bytes) {
        // Unsigned first, or bytes from 0x80 up would be negative. 0x80 takes entry 0, the euro
        // sign; 0xC3 keeps its number and becomes "Ã".
        const auto b = static_cast<unsigned char>(c);
        *out++ = QChar(b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : char16_t{b});
    }
    return s;
}

}  // namespace

QString decodeHostText(const char* text) {
    if (!text) return {};
    const QByteArray bytes(text);
    // Stateless makes a sequence cut off at the end an error instead of waiting for more bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(bytes);
    if (!utf8.hasError()) return s;
    return fromCp1252(bytes);
}

QStringList splitLines(const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(breaks);
    // "A=1" with a closing break splits into "A=1" and an empty string; only that last one goes.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

QString valueOf(const QStringList& lines, const QString& name) {
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        if (QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0) return line.mid(eq + 1);
    }
    return {};
}

}  // namespace r20::library
