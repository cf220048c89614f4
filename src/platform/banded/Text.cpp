/*
 * Measures, wraps and shapes report text, and turns field values into the strings to print. The
 * measuring and drawing functions get a font from entry() and walk the text with shape(), so the
 * width that breaks a line comes from the same advances that later place its glyphs. Fonts and
 * their glyph caches sit in one list per thread, made on first use and gone at
 * releaseThreadFonts() or when the thread ends. The formatting functions need no font:
 * displayText() chooses a form by the value's type and hands numbers that have a display format to
 * formatNumber().
 */
#include "platform/banded/Text.h"

#include "platform/db/Variant.h"

#include <QDateTime>
#include <QFont>
#include <QHash>

#include <pthread.h>

#include <algorithm>
#include <cmath>

namespace r20::banded {

namespace {

struct Glyph {
    quint32 index = 0;
    double advance = 0;
};

// Held through a unique_ptr, so its address stays put while the list grows; callers of entry()
// work on references into it.
struct FontEntry {
    FontSpec wanted;
    QRawFont raw;
    QHash<char16_t, Glyph> glyphs;  // BMP characters seen so far
    Um ascent = 0, descent = 0;
};

using FontCache = std::vector<std::unique_ptr<FontEntry>>;

// One list per thread: a raw font belongs to the thread that made it (a run
// lays out on its own thread while the window draws), and the same font file
// gives every thread the same glyphs and advances. Kept under a thread key, not
// a thread_local with a destructor: such a destructor keeps the whole library
// loaded after dlclose for as long as the thread lives (the host's main thread:
// until exit), so that its unload would run inside the host's exit().
class ThreadFonts {
public:
    ThreadFonts() {
        ok_ = pthread_key_create(&key_, [](void* p) { delete static_cast<FontCache*>(p); }) == 0;
    }
    // Fonts left on threads still alive are not freed: their destructor would outlive the library's code.
    ~ThreadFonts() {
        if (ok_) pthread_key_delete(key_);
    }
    FontCache& mine() {
        if (!ok_) throw ReportError("Sem memória para as fontes do relatório");
        auto* c = static_cast<FontCache*>(pthread_getspecific(key_));
        if (!c) {
            c = new FontCache;
            pthread_setspecific(key_, c);
        }
        return *c;
    }
    void release() {
        if (!ok_) return;
        delete static_cast<FontCache*>(pthread_getspecific(key_));
        // Cleared so that the thread's end does not delete the list a second time; a later mine()
        // on this thread starts a new one.
        pthread_setspecific(key_, nullptr);
    }

private:
    pthread_key_t key_{};
    bool ok_ = false;
};

ThreadFonts& threadFonts() {
    static ThreadFonts fonts;
    return fonts;
}

// Finds or makes the calling thread's entry. The reference is good until that thread's fonts are
// released, so it must not be kept beyond that. A font that fails to load throws before it is
// stored, and the next call tries again.
FontEntry& entry(const FontSpec& wanted) {
    // A handful of fonts per report: a short list beats hashing the font.
    FontCache& cache = threadFonts().mine();
    for (auto& e : cache)
        if (e->wanted == wanted) return *e;
    QFont f(wanted.family);
    f.setBold(wanted.bold);
    f.setItalic(wanted.italic);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::PreferNoShaping));
    auto e = std::make_unique<FontEntry>();
    e->wanted = wanted;
    e->raw = QRawFont::fromFont(f);
    if (!e->raw.isValid()) throw ReportError("Fonte indisponível: " + wanted.family.toStdString());
    // Points to layout units: an inch is 72 points or 25400 thousandths of a millimetre, so size
    // 10 becomes about 3527.8 pixels.
    e->raw.setPixelSize(wanted.size * 25400.0 / 72.0);
    // Read after the pixel size is set, because the metrics scale with it.
    e->ascent = static_cast<Um>(std::lround(e->raw.ascent()));
    e->descent = static_cast<Um>(std::lround(e->raw.descent()));
    cache.push_back(std::move(e));
    return *cache.back();
}

// Glyphs and advances of a text; the cache keeps per-character lookups cheap.
void shape(FontEntry& fe, QStringView text, QList<quint32>* indexes, double* width, QList<QPointF>* positions) {
    // The pen position stays a double to the end of the text; rounding each advance would add up
    // over a long line.
    double x = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        Glyph g;
        // A surrogate pair is looked up whole, gives one glyph and skips its second half. It
        // bypasses the cache, whose key holds a single UTF-16 unit. An unpaired half is looked up
        // alone.
        if (c.isSurrogate()) {
            const qsizetype n = (c.isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
            const QString piece = text.mid(i, n).toString();
            const auto idx = fe.raw.glyphIndexesForString(piece);
            if (!idx.isEmpty()) {
                g.index = idx.first();
                g.advance =
                    fe.raw.advancesForGlyphIndexes(QList<quint32>{g.index}, QRawFont::UseDesignMetrics).first().x();
            }
            i += n - 1;
        } else {
            auto it = fe.glyphs.constFind(c.unicode());
            if (it == fe.glyphs.cend()) {
                const auto idx = fe.raw.glyphIndexesForString(QString(c));
                if (!idx.isEmpty()) {
                    g.index = idx.first();
                    g.advance =
                        fe.raw.advancesForGlyphIndexes(QList<quint32>{g.index}, QRawFont::UseDesignMetrics).first().x();
                }
                // An empty answer is stored too, as index 0 with no advance, so the font is asked
                // once per character.
                it = fe.glyphs.insert(c.unicode(), g);
            }
            g = *it;
        }
        if (indexes) indexes->append(g.index);
        // The position is taken before the advance is added: the first glyph sits at 0, on the
        // baseline.
        if (positions) positions->append(QPointF(x, 0));
        x += g.advance;
    }
    if (width) *width = x;
}

}  // namespace

// References obtained from rawFont() on this thread dangle after this call.
void releaseThreadFonts() { threadFonts().release(); }

const QRawFont& rawFont(const FontSpec& font) { return entry(font).raw; }

QString resolvedFamily(const FontSpec& font) { return entry(font).raw.familyName(); }

Um textWidth(const FontSpec& font, QStringView text) {
    double w = 0;
    shape(entry(font), text, nullptr, &w, nullptr);
    return static_cast<Um>(std::lround(w));
}

Um fontAscent(const FontSpec& font) { return entry(font).ascent; }

Um lineHeight(const FontSpec& font) {
    const FontEntry& e = entry(font);
    return e.ascent + e.descent;
}

QGlyphRun glyphRun(const FontSpec& font, const QString& text) {
    FontEntry& fe = entry(font);
    QList<quint32> indexes;
    QList<QPointF> positions;
    indexes.reserve(text.size());
    positions.reserve(text.size());
    shape(fe, text, &indexes, nullptr, &positions);
    QGlyphRun run;
    run.setRawFont(fe.raw);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    // Underlining is a property of the run, not of the raw font, so it is set here from the
    // request.
    run.setUnderline(font.underline);
    return run;
}

std::vector<QString> wrapText(const FontSpec& font, const QString& text, Um width) {
    std::vector<QString> lines;
    // Empty text gives no lines at all, whereas an empty paragraph inside a text gives one empty
    // line.
    if (text.isEmpty()) return lines;
    FontEntry& fe = entry(font);
    auto measure = [&](QStringView s) {
        double w = 0;
        shape(fe, s, nullptr, &w, nullptr);
        return w;
    };
    // Without kerning widths simply add up, so a line's width can be kept as a running sum of
    // words and blanks.
    const double space = measure(u" ");
    QString normalized = text;
    normalized.remove(QChar('\r'));
    for (const QString& paragraph : normalized.split(QChar('\n'))) {
        // Empty parts are kept: two blanks in a row give an empty word of width 0, and joining
        // restores both blanks. Only the blank where a line breaks is dropped.
        const QStringList words = paragraph.split(QChar(' '));
        QString line;
        double lineWidth = 0;
        // Needed besides an empty line, since a leading blank makes the first word empty and the
        // line still counts as begun.
        bool started = false;
        // A line begins with the word; one wider than the column (a name without
        // blanks) is broken where the column ends instead of running into the next.
        auto begin = [&](QString word, double w) {
            while (w > width && word.size() > 1) {
                // The search stops one short of the word, already known not to fit. With 5
                // characters of 10 units and a width of 25, lo and hi go from 1 and 4 to 1 and 2,
                // then 2 and 2; the pieces are 2, 2 and 1 characters.
                int lo = 1, hi = int(word.size()) - 1;  // the longest head that fits, at least one character
                while (lo < hi) {
                    // Rounded up, so that lo = mid moves forward when hi is lo + 1; rounded down,
                    // the loop would not end.
                    const int mid = (lo + hi + 1) / 2;
                    if (measure(QStringView(word).left(mid)) <= width) lo = mid;
                    else hi = mid - 1;
                }
                // Keeps a surrogate pair together: step back before it, or take both halves when
                // it opens the word.
                if (word[lo - 1].isHighSurrogate()) lo = lo > 1 ? lo - 1 : lo + 1;
                lines.push_back(word.left(lo));
                word = word.mid(lo);
                w = measure(word);
            }
            line = word;
            lineWidth = w;
        };
        for (const QString& word : words) {
            const double w = measure(word);
            if (!started) {
                begin(word, w);
                started = true;
            } else if (lineWidth + space + w <= width) {
                line += QChar(' ') + word;
                lineWidth += space + w;
            } else {
                lines.push_back(line);
                begin(word, w);
            }
        }
        lines.push_back(line);
    }
    return lines;
}

QString formatNumber(double value, const QString& format, const QLocale& locale) {
    const QStringList sections = format.split(QChar(';'));
    QString section = sections.value(0);
    bool minus = false;
    // A negative section supplies its own sign as literal text: -5 in "#,0;-#,0" prints 5 after
    // the section's "-". Without such a section the sign is remembered and added at the end. The
    // section is chosen before rounding.
    if (value < 0 && sections.size() > 1 && !sections[1].isEmpty()) {
        section = sections[1];
        value = -value;
    } else if (value == 0 && sections.size() > 2 && !sections[2].isEmpty()) {
        section = sections[2];
    } else if (value < 0) {
        minus = true;
        value = -value;
    }
    // The span from the first to the last digit mark is replaced by the number; what lies outside
    // stays as literal text. In "R$ #,0.00" the span runs from 3 to 8 and "R$ " is kept.
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section[i];
        if (c == '#' || c == '0' || ((c == ',' || c == '.') && first >= 0)) {
            if (first < 0) first = i;
            last = i;
        }
    }
    if (first < 0) return section;  // no digits: the section is all literal
    const QString digits = section.mid(first, last - first + 1);
    const qsizetype dot = digits.indexOf(QChar('.'));
    int minDec = 0, maxDec = 0;
    if (dot >= 0)
        for (QChar c : digits.mid(dot + 1)) {
            if (c == '0') ++minDec, ++maxDec;
            else if (c == '#') ++maxDec;
        }
    QLocale loc = locale;
    const QString intPart = dot >= 0 ? digits.left(dot) : digits;
    loc.setNumberOptions(intPart.contains(QChar(',')) ? QLocale::DefaultNumberOptions : QLocale::OmitGroupSeparator);
    QString out = loc.toString(value, 'f', maxDec);
    // Rounded to maxDec places, then optional zeros are cut back to minDec. With "0.0#", 1.50
    // becomes 1.5; with "0.##", 2.00 loses its zeros and then the decimal separator.
    if (maxDec > minDec) {
        const QString dec = loc.decimalPoint();
        qsizetype cut = out.size();
        const qsizetype point = out.lastIndexOf(dec);
        while (cut > point + dec.size() + minDec && out[cut - 1] == '0') --cut;
        if (cut == point + dec.size()) cut = point;
        out.truncate(cut);
    }
    // A value that rounds to zero prints without a sign.
    if (minus && std::any_of(out.cbegin(), out.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; }))
        out.prepend(loc.negativeSign());
    // The sign went onto the number, so it follows a literal prefix: -5 in "R$ 0" gives "R$ -5".
    return section.left(first) + out + section.mid(last + 1);
}

QString displayText(const db::Variant& value, const QString& format, const QLocale& locale, const QString& dateFormat) {
    using db::VarType;
    switch (value.type()) {
    case VarType::Empty:
    case VarType::Null: return {};
    case VarType::Boolean: return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case VarType::Int8:
    case VarType::UInt8:
    case VarType::Int16:
    case VarType::UInt16:
    case VarType::Int32:
    case VarType::UInt32:
    case VarType::Int64:
    case VarType::UInt64:
        if (!format.isEmpty()) return formatNumber(value.toDouble(), format, locale);
        return QString::number(value.toInt64());
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency: {
        if (!format.isEmpty()) return formatNumber(value.toDouble(), format, locale);
        QLocale loc = locale;
        loc.setNumberOptions(QLocale::OmitGroupSeparator);
        // Fifteen significant digits hide the binary remainder of a double: 0.1 + 0.2 shows as
        // 0.3.
        return loc.toString(value.toDouble(), 'g', 15);
    }
    case VarType::DateTime: {
        const db::CivilTime c = value.toDateTime().civil();
        const QDate date(c.year, c.month, c.day);
        // A time of exactly midnight counts as no time. Milliseconds take part in this test but
        // are not printed. The display format has no say for dates.
        if (c.hour == 0 && c.minute == 0 && c.second == 0 && c.millisecond == 0) return date.toString(dateFormat);
        return QDateTime(date, QTime(c.hour, c.minute, c.second, c.millisecond)).toString(dateFormat + " hh:mm:ss");
    }
    default: return QString::fromStdString(value.toString());
    }
}

}  // namespace r20::banded
