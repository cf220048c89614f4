/*
 * Reads a PDF's description of itself into one plain structure, so tests can compare the
 * information dictionary with the XMP packet and check the fonts and output intent. readPdfSelf
 * runs poppler's tools one after another, parses their text, and then searches the file's bytes.
 * What a tool doesn't report keeps its default, empty or zero, so a missing property shows up in
 * the test's comparison. pdfDate turns a raw creation date into an instant that can be compared
 * with the XMP one.
 */
#pragma once
// What a PDF says of itself, read back with poppler's tools: the information
// dictionary (pdfinfo -rawdates), the XMP packet (pdfinfo -meta) and the
// fonts (pdffonts).
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

namespace r20::testing {

struct PdfSelf {
    QString version, title, creator, producer, rawCreationDate;  // information dictionary
    QString xmpTitle, xmpAuthor, xmpCreatorTool, xmpProducer, xmpCreateDate, pdfaPart, pdfaConformance;
    int fonts = 0, embeddedFonts = 0;
    bool outputIntent = false;
};

// Waits up to 60 seconds and returns the standard output. A tool that can't start gives an empty
// string, not an exception.
inline QString runTool(const QString& tool, const QStringList& args) {
    QProcess p;
    p.start(tool, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// "D:20240311172019-03'00'" or "...Z" -> the instant.
inline QDateTime pdfDate(QString s) {
    // With the marks removed, "D:20240311172019-03'00'" is 20240311172019-0300: fourteen digits of
    // time, then the zone. Here the offset is -(3 * 3600 + 0 * 60) = -10800 seconds.
    s.remove(QStringLiteral("D:")).remove(QLatin1Char('\''));
    const QDateTime local = QDateTime::fromString(s.left(14), QStringLiteral("yyyyMMddHHmmss"));
    const QString zone = s.mid(14);
    // A date without a zone is taken as UTC.
    if (zone.isEmpty() || zone == QLatin1String("Z")) return QDateTime(local.date(), local.time(), Qt::UTC);
    const int sign = zone.startsWith('-') ? -1 : 1;
    const int offset = sign * (zone.mid(1, 2).toInt() * 3600 + zone.mid(3, 2).toInt() * 60);
    return QDateTime(local.date(), local.time(), Qt::OffsetFromUTC, offset);
}

inline PdfSelf readPdfSelf(const QString& file) {
    PdfSelf out;
    for (const QString& line : runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-rawdates"), file}).split('\n')) {
        // The line is cut at its first colon, so a value with colons of its own, such as
        // D:20240311172019, stays whole.
        const qsizetype colon = line.indexOf(':');
        const QString key = line.left(colon), value = line.mid(colon + 1).trimmed();
        if (key == u"PDF version") out.version = value;
        else if (key == u"Title") out.title = value;
        else if (key == u"Creator") out.creator = value;
        else if (key == u"Producer") out.producer = value;
        else if (key == u"CreationDate") out.rawCreationDate = value;
    }
    QXmlStreamReader x(runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), file}).toUtf8());
    QString in;  // the property whose rdf:li is being read
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement()) continue;
        const QString name = x.qualifiedName().toString();
        // XMP allows a simple property as an attribute of its description or as an element of its
        // own, so both forms are read, here and in the chain below.
        for (const auto& a : x.attributes()) {
            const QString n = a.qualifiedName().toString();
            if (n == u"xmp:CreateDate") out.xmpCreateDate = a.value().toString();
            else if (n == u"xmp:CreatorTool") out.xmpCreatorTool = a.value().toString();
            else if (n == u"pdf:Producer") out.xmpProducer = a.value().toString();
            else if (n == u"pdfaid:part") out.pdfaPart = a.value().toString();
            else if (n == u"pdfaid:conformance") out.pdfaConformance = a.value().toString();
        }
        // Title and author sit one level deeper, in an rdf:li inside a list, so the name of the
        // enclosing property is remembered until its item comes.
        if (name == u"dc:title" || name == u"dc:creator") in = name;
        else if (name == u"rdf:li" && in == u"dc:title") out.xmpTitle = x.readElementText();
        else if (name == u"rdf:li" && in == u"dc:creator") out.xmpAuthor = x.readElementText();
        else if (name == u"xmp:CreateDate") out.xmpCreateDate = x.readElementText();
        else if (name == u"xmp:CreatorTool") out.xmpCreatorTool = x.readElementText();
        else if (name == u"pdf:Producer") out.xmpProducer = x.readElementText();
        else if (name == u"pdfaid:part") out.pdfaPart = x.readElementText();
        else if (name == u"pdfaid:conformance") out.pdfaConformance = x.readElementText();
    }
    // name type encoding emb sub uni object ID, after two heading lines.
    const QStringList fonts = runTool(QStringLiteral("pdffonts"), {file}).split('\n', Qt::SkipEmptyParts).mid(2);
    // Anchored at the line's end because font names and types can contain spaces. The three yes or
    // no columns are embedded, subset and Unicode map, and the first one counts.
    static const QRegularExpression emb(QStringLiteral("\\s(yes|no)\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*$"));
    for (const QString& f : fonts) {
        const auto m = emb.match(f);
        // A line the pattern doesn't match still counts as a font, so the two totals agree only if
        // each font was read as embedded.
        ++out.fonts;
        if (m.hasMatch() && m.captured(1) == u"yes") ++out.embeddedFonts;
    }
    QFile f(file);
    // Looks for the key anywhere in the raw bytes and says nothing about the profile behind it.
    if (f.open(QIODevice::ReadOnly)) out.outputIntent = f.readAll().contains("/OutputIntents");
    return out;
}

}  // namespace r20::testing
