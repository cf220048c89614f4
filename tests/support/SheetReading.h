/*
 * Turns spreadsheet files into plain structs that a test can compare cell by cell. readXlsx runs
 * unzip once per package part and parses each in turn: styles and shared strings come first
 * because cells refer to both by index, then the sheet names, the sheets and the document
 * properties. readCsv shares nothing with that path; it walks the decoded text once, ending a
 * field at a separator or CRLF and a record at CRLF. Both report failures as std::runtime_error.
 */
#pragma once
// Spreadsheet files read back as a user's program would: XLSX unpacked with
// unzip and its sheet XML parsed, CSV split by a strict RFC 4180 reader.
#include <QByteArray>
#include <QDate>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <optional>
#include <stdexcept>
#include <vector>

namespace r20::testing {

// ------------------------------------------------------------------ XLSX

struct XlsxCell {
    // A cell that carries only a style stays Empty but has its format; a filler cell for a gap has
    // an empty format too.
    enum Kind { Empty, Number, Text } kind = Empty;
    double number = 0;
    QString text;
    QString format;  // the number format code of its style ("General" when none)
    // A number under a date format, as the date it stands for.
    QDate date() const { return QDate(1899, 12, 30).addDays(static_cast<qint64>(number)); }
};

struct XlsxSheet {
    QString name;
    std::vector<std::vector<XlsxCell>> rows;  // row 1 first; cells by column, gaps filled with Empty
    QString frozenPane;                       // "ySplit=1 state=frozen" when the heading row is frozen
    QString autoFilter;                       // its range, e.g. "A1:K12"
};

struct XlsxBook {
    std::vector<XlsxSheet> sheets;
    QString title, author;  // docProps/core.xml
};

// The -p option writes the entry's bare bytes to standard output. A program that does not start,
// runs over 60 seconds or exits with an error throws.
inline QByteArray unzipEntry(const QString& file, const QString& entry) {
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, entry});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        throw std::runtime_error("unzip " + entry.toStdString() + ": " + p.readAllStandardError().toStdString());
    return p.readAllStandardOutput();
}

// Reads the leading capitals as a base-26 number with digits A=1 to Z=26, then makes it
// zero-based: "A1" gives 0, "Z9" gives 25 and "AB7" gives 1*26+2-1 = 27. Without letters the
// result is -1.
inline int columnIndex(const QString& ref) {
    int c = 0;
    for (QChar ch : ref) {
        if (!ch.isLetter()) break;
        c = c * 26 + (ch.unicode() - 'A' + 1);
    }
    return c - 1;
}

inline XlsxBook readXlsx(const QString& file) {
    XlsxBook book;
    // Number formats by style index.
    QMap<int, QString> codes{{0, QStringLiteral("General")}, {14, QStringLiteral("mm-dd-yy")}};
    // Filled in file order, because a cell's s attribute is a position in this list.
    std::vector<QString> styleFormat;
    {
        QXmlStreamReader x(unzipEntry(file, QStringLiteral("xl/styles.xml")));
        bool inXfs = false;
        while (!x.atEnd()) {
            x.readNext();
            // The custom formats precede cellXfs in the styles part, so codes is complete before
            // the first xf looks its format up.
            if (x.isStartElement() && x.name() == u"numFmt")
                codes[x.attributes().value("numFmtId").toInt()] = x.attributes().value("formatCode").toString();
            // cellStyleXfs holds xf elements as well; counting those would shift every style
            // index.
            if (x.isStartElement() && x.name() == u"cellXfs") inXfs = true;
            if (x.isEndElement() && x.name() == u"cellXfs") inXfs = false;
            if (inXfs && x.isStartElement() && x.name() == u"xf")
                styleFormat.push_back(codes.value(x.attributes().value("numFmtId").toInt(), QStringLiteral("?")));
        }
    }
    QStringList shared;
    try {
        QXmlStreamReader x(unzipEntry(file, QStringLiteral("xl/sharedStrings.xml")));
        while (!x.atEnd()) {
            x.readNext();
            // One si is one string, but rich text splits it into several t runs, which are joined
            // here to keep the indexes right.
            if (x.isStartElement() && x.name() == u"si") shared << QString();
            if (x.isStartElement() && x.name() == u"t") shared.last() += x.readElementText();
        }
    } catch (const std::runtime_error&) {
        // Inline strings only.
    }
    {
        QXmlStreamReader x(unzipEntry(file, QStringLiteral("xl/workbook.xml")));
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == u"sheet")
                book.sheets.push_back({x.attributes().value("name").toString(), {}, {}, {}});
        }
    }
    // Relies on the sheet parts being numbered in workbook order: sheets[0] is read from
    // sheet1.xml.
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        XlsxSheet& s = book.sheets[i];
        QXmlStreamReader x(unzipEntry(file, QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1)));
        XlsxCell* cell = nullptr;
        QString type;
        while (!x.atEnd()) {
            x.readNext();
            if (!x.isStartElement()) continue;
            const auto a = x.attributes();
            if (x.name() == u"pane") {
                s.frozenPane = QStringLiteral("ySplit=%1 state=%2").arg(a.value("ySplit"), a.value("state"));
            } else if (x.name() == u"autoFilter") {
                s.autoFilter = a.value("ref").toString();
            } else if (x.name() == u"row") {
                // Row numbers start at 1 and blank rows may be absent, so empty rows are added
                // until row 5, say, sits at rows[4].
                const int r = a.value("r").toInt();
                while (static_cast<int>(s.rows.size()) < r) s.rows.emplace_back();
            } else if (x.name() == u"c") {
                auto& row = s.rows.back();
                const int c = columnIndex(a.value("r").toString());
                while (static_cast<int>(row.size()) <= c) row.emplace_back();
                // Taken after the row has grown, since growing can move its cells; the v or t that
                // follows writes through this pointer.
                cell = &row[c];
                type = a.value("t").toString();
                const int style = a.value("s").toInt();
                cell->format = style < static_cast<int>(styleFormat.size()) ? styleFormat[style] : QStringLiteral("?");
            } else if (x.name() == u"v" && cell) {
                const QString v = x.readElementText();
                // Here v holds an index into the shared strings, not the text itself.
                if (type == u"s") {
                    cell->kind = XlsxCell::Text;
                    cell->text = shared.value(v.toInt());
                } else if (type == u"str") {
                    cell->kind = XlsxCell::Text;
                    cell->text = v;
                } else {
                    cell->kind = XlsxCell::Number;
                    cell->number = v.toDouble();
                }
            } else if (x.name() == u"t" && cell && type == u"inlineStr") {
                cell->kind = XlsxCell::Text;
                cell->text += x.readElementText();
            }
        }
        // atEnd() is also true after a parse error, so without this check a damaged sheet would
        // pass for a shorter one.
        if (x.hasError()) throw std::runtime_error("sheet XML: " + x.errorString().toStdString());
    }
    {
        QXmlStreamReader x(unzipEntry(file, QStringLiteral("docProps/core.xml")));
        while (!x.atEnd()) {
            x.readNext();
            // name() leaves the namespace prefix out, so dc:title and dc:creator match.
            if (x.isStartElement() && x.name() == u"title") book.title = x.readElementText();
            if (x.isStartElement() && x.name() == u"creator") book.author = x.readElementText();
        }
    }
    return book;
}

// ------------------------------------------------------------------ CSV

struct CsvFile {
    bool bom = false;
    std::vector<QStringList> records;
};

// Fields of RFC 4180 records ending in CRLF; a quote inside an unquoted field,
// text after a closing quote, a lone CR or LF outside quotes or a missing final
// CRLF are errors (what a lenient reader would let pass).
inline CsvFile readCsv(const QByteArray& bytes, QChar separator) {
    CsvFile out;
    out.bom = bytes.startsWith("\xEF\xBB\xBF");
    QString s = QString::fromUtf8(out.bom ? bytes.mid(3) : bytes);
    QStringList record;
    QString field;
    qsizetype i = 0;
    // Always throws, and the code after each call depends on it: the reads of s[i] would otherwise
    // run past the end.
    auto fail = [&](const char* why) {
        throw std::runtime_error(std::string("CSV: ") + why + " at character " + std::to_string(i));
    };
    // Each pass starts at the beginning of a field. Empty input gives no records and no error.
    while (i < s.size()) {
        if (s[i] == u'"') {
            ++i;
            for (;;) {
                if (i >= s.size()) fail("unterminated quotes");
                if (s[i] == u'"') {
                    // A doubled quote stands for one: "a""b" in the file becomes a"b, and the
                    // field goes on.
                    if (i + 1 < s.size() && s[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += s[i++];
            }
            if (i < s.size() && s[i] != separator && s[i] != u'\r') fail("text after closing quote");
        } else {
            while (i < s.size() && s[i] != separator && s[i] != u'\r' && s[i] != u'\n') {
                if (s[i] == u'"') fail("quote in unquoted field");
                field += s[i++];
            }
        }
        if (i >= s.size()) fail("record without CRLF");
        // The next pass reads the field after the separator even when it is empty, so a;CRLF gives
        // two fields, the second empty.
        if (s[i] == separator) {
            record << field;
            field.clear();
            ++i;
            continue;
        }
        // The length test comes before s[i + 1] so that a CR as the last character fails instead
        // of being read past.
        if (s[i] != u'\r' || i + 1 >= s.size() || s[i + 1] != u'\n') fail("line break that is not CRLF");
        record << field;
        field.clear();
        out.records.push_back(record);
        record.clear();
        i += 2;
    }
    return out;
}

}  // namespace r20::testing
