#pragma once
// Faults of pagination and text placement, found on the report's PDF read back:
// headings left at the foot of a page (the entries title, the column headings,
// a qualification name), pages holding nothing but the entries title or nothing
// but the page header and footer, and text boxes that overlap or touch. Positions in mm from the page's top-left corner.
#include "banded/Support.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace r20::reports::testing {

using banded::test::Word;

struct PageFaults {
    int pages = 0;
    QStringList titleOnly;  // pages whose rows area holds only the entries title
    QStringList empty;      // pages with a header and footer and nothing between them
    QStringList stranded;   // a heading that is the last thing above the page footer
    QStringList overlaps;   // two words whose boxes overlap or touch on a line

    int total() const { return int(titleOnly.size() + empty.size() + stranded.size() + overlaps.size()); }
    QString describe(int max = 20) const {
        QStringList all;
        for (const auto& [what, list] :
             {std::pair{"title only", &titleOnly}, std::pair{"header and footer only", &empty},
              std::pair{"stranded", &stranded}, std::pair{"overlap", &overlaps}})
            for (const QString& s : *list) all << QString("%1: %2").arg(what, s);
        if (all.size() > max) all = all.mid(0, max) << QString("... %1 more").arg(all.size() - max);
        return all.join('\n');
    }
};

namespace pagecheck {

// The rows area of the report's A4 page: below the page header, above the footer.
constexpr double kLeft = 12.7;
constexpr double kBodyTop = 12.7 + 49.213;
constexpr double kBodyBottom = 297 - 12.7 - 24.077;

struct Line {
    double y0 = 0, y1 = 0;
    std::vector<Word> words;  // left to right
    QString text() const {
        QStringList t;
        for (const auto& w : words) t << w.text;
        return t.join(' ');
    }
    bool has(const QString& s) const {
        return std::any_of(words.begin(), words.end(), [&](const Word& w) { return w.text == s; });
    }
};

// The words of the rows area of one page, as lines top to bottom.
inline std::vector<Line> bodyLines(const std::vector<Word>& words, int page) {
    std::vector<Word> on;
    for (const auto& w : words)
        if (w.page == page && w.y0 >= kBodyTop - 0.05 && w.y1 <= kBodyBottom + 0.05) on.push_back(w);
    std::sort(on.begin(), on.end(), [](const Word& a, const Word& b) { return a.y0 < b.y0; });
    std::vector<Line> lines;
    for (const auto& w : on) {
        if (lines.empty() || w.y0 - lines.back().y0 > 0.8) lines.push_back({w.y0, w.y1, {}});
        lines.back().words.push_back(w);
        lines.back().y1 = std::max(lines.back().y1, w.y1);
    }
    for (auto& l : lines)
        std::sort(l.words.begin(), l.words.end(), [](const Word& a, const Word& b) { return a.x0 < b.x0; });
    return lines;
}

// The title of either entries block: "Entradas" at its left edge.
inline bool isEntriesTitle(const Line& l) {
    return !l.words.empty() && l.words.front().text == "Entradas" && l.words.front().x0 < kLeft + 1.5;
}
// The column headings of the production rows (two lines).
inline bool isColumnHeadings(const Line& l) {
    return (l.has("Código") && l.has("de")) || (l.has("Descrição") && l.has("Volume")) || l.has("Conservação");
}
// A qualification name: starts at the left margin, ends before the weight columns.
inline bool isQualification(const Line& l) {
    return !l.words.empty() && std::abs(l.words.front().x0 - kLeft) < 0.12 && l.words.back().x1 < kLeft + 100.9 &&
           !isEntriesTitle(l);
}
inline bool isHeading(const Line& l) { return isEntriesTitle(l) || isColumnHeadings(l) || isQualification(l); }

}  // namespace pagecheck

// Every page of a report PDF read back; `pages` is the number of pages it has.
inline PageFaults checkPages(const std::vector<Word>& words, int pages) {
    using namespace pagecheck;
    PageFaults f;
    f.pages = pages;
    for (int p = 1; p <= pages; ++p) {
        const auto lines = bodyLines(words, p);
        // Only a report without rows has a page with nothing on it, not even its header.
        const bool framed = std::any_of(words.begin(), words.end(), [&](const Word& w) { return w.page == p; });
        if (lines.empty() && framed) f.empty << QString("page %1").arg(p);
        if (!lines.empty()) {
            if (std::all_of(lines.begin(), lines.end(), isEntriesTitle)) f.titleOnly << QString("page %1").arg(p);
            // A page that ends its order (a total last) is not affected; one that goes on must not end in a heading.
            if (isHeading(lines.back())) f.stranded << QString("page %1: \"%2\"").arg(p).arg(lines.back().text());
        }
        std::vector<const Word*> on;
        for (const auto& w : words)
            if (w.page == p) on.push_back(&w);
        // The page number reads apart from its label.
        const auto label = std::find_if(on.begin(), on.end(), [](const Word* w) { return w->text == "Pag.:"; });
        if (label == on.end() || std::none_of(on.begin(), on.end(), [&](const Word* w) {
                return w->text == QString::number(p) && w->x0 > (*label)->x1 && std::abs(w->y0 - (*label)->y0) < 0.5;
            }))
            f.overlaps << QString("page %1: the page number does not read apart from \"Pag.:\"").arg(p);
        constexpr double kOverlap = 0.05, kTouch = 0.25;  // mm
        for (std::size_t i = 0; i < on.size(); ++i)
            for (std::size_t j = i + 1; j < on.size(); ++j) {
                const Word& a = *on[i];
                const Word& b = *on[j];
                const double dy = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
                if (dy <= kOverlap) continue;
                const double dx = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);  // negative: the gap
                if (dx > kOverlap || (dx > -kTouch && dy > 0.5 * std::min(a.y1 - a.y0, b.y1 - b.y0)))
                    f.overlaps << QString("page %1: \"%2\" (%3, %4) and \"%5\" (%6, %7)")
                                      .arg(p)
                                      .arg(a.text)
                                      .arg(a.x0, 0, 'f', 2)
                                      .arg(a.y0, 0, 'f', 2)
                                      .arg(b.text)
                                      .arg(b.x0, 0, 'f', 2)
                                      .arg(b.y0, 0, 'f', 2);
            }
    }
    return f;
}

}  // namespace r20::reports::testing
