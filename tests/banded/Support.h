#pragma once
// Shared helpers of the engine tests: small datasets, reports from layout
// text, and PDFs read back with pdftotext -bbox in millimetres.
#include "platform/banded/Devices.h"
#include "platform/banded/Engine.h"
#include "platform/banded/LayoutFile.h"
#include "platform/db/Dataset.h"
#include "platform/db/Errors.h"
#include "support/QtPrinters.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace r20::banded::test {

using db::Variant;

inline Variant v(int x) { return Variant::int32(x); }
inline Variant v(double x) { return Variant::dbl(x); }
inline Variant v(const char* s) { return Variant::unicodeString(s); }
inline Variant v(const QString& s) { return Variant::unicodeString(s.toStdString()); }

inline void fill(db::Dataset& ds, const std::vector<std::string>& names, std::vector<std::vector<Variant>> rows) {
    std::vector<db::Column> cols;
    for (const auto& n : names) cols.push_back(db::Column{n});
    ds.assign(std::move(cols), std::move(rows));
}

struct Word {
    int page;  // 1-based
    QString text;
    double x0, y0, x1, y1;  // mm from the page's top-left corner
};

// Words of a PDF, in reading order.
inline std::vector<Word> readPdf(const QString& file, int timeoutMs = 60000) {
    QProcess p;
    p.start("pdftotext", {"-bbox", file, "-"});
    EXPECT_TRUE(p.waitForFinished(timeoutMs)) << "pdftotext did not finish";
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    std::vector<Word> out;
    int page = 0;
    static const QRegularExpression rx(
        R"RX(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)RX");
    auto ptToMm = [](const QString& s) { return s.toDouble() * 25.4 / 72.0; };
    for (auto it = rx.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith("<page")) {
            ++page;
            continue;
        }
        QString t = m.captured(5);
        t.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"");
        out.push_back(
            {page, t, ptToMm(m.captured(1)), ptToMm(m.captured(2)), ptToMm(m.captured(3)), ptToMm(m.captured(4))});
    }
    return out;
}

inline int pdfPageCount(const QString& file) {
    QProcess p;
    p.start("pdfinfo", {file});
    p.waitForFinished(60000);
    static const QRegularExpression rx(R"(Pages:\s+(\d+))");
    return rx.match(QString::fromUtf8(p.readAllStandardOutput())).captured(1).toInt();
}

inline std::vector<Word> find(const std::vector<Word>& words, const QString& text) {
    std::vector<Word> out;
    for (const auto& w : words)
        if (w.text == text) out.push_back(w);
    return out;
}

// The only occurrence of a word; fails the test when there is not exactly one.
inline Word one(const std::vector<Word>& words, const QString& text) {
    auto f = find(words, text);
    EXPECT_EQ(f.size(), 1u) << "occurrences of " << text.toStdString();
    return f.empty() ? Word{0, text, -1, -1, -1, -1} : f.front();
}

// The words of a page top to bottom, each line left to right.
inline std::vector<QString> textOfPage(const std::vector<Word>& words, int page) {
    std::vector<Word> on;
    for (const auto& w : words)
        if (w.page == page) on.push_back(w);
    std::stable_sort(on.begin(), on.end(), [](const Word& a, const Word& b) {
        if (std::abs(a.y0 - b.y0) > 0.5) return a.y0 < b.y0;
        return a.x0 < b.x0;
    });
    std::vector<QString> out;
    for (const auto& w : on) out.push_back(w.text);
    return out;
}

constexpr double kTol = 0.3;  // mm

// A report from layout text, generated and written to a PDF in a temporary folder.
class PdfFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<Report> report;
    std::shared_ptr<Document> doc;
    std::vector<Word> words;

    void load(const QString& layout) { report = parseLayout(layout, dir.filePath("test.layout")); }

    // Generates the report into a PDF and reads it back.
    void print(const QString& name = "out.pdf") {
        Generation g(*report);
        const QString file = dir.filePath(name);
        exportPdf(g, file);
        doc = g.document();
        words = readPdf(file);
    }
    int pages() const { return doc->pageCount(); }
};

}  // namespace r20::banded::test
