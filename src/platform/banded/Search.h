#pragma once
// Finding a word in a report's pages, in the text of their own display lists
// (no second query), as a reader expects: case and accents ignored
// ("roterda" finds "Roterdã"), pages still being laid out searched as they come.
#include "platform/banded/Document.h"

#include <QRectF>

#include <vector>

namespace r20::banded {

// The text lower-cased and without its accents, for comparing; origin, when
// given, receives for each character of the result the index of the character
// of text it came from.
QString foldForSearch(QStringView text, std::vector<int>* origin = nullptr);

struct TextMatch {
    int page = 0;              // 0-based
    int item = 0;              // index in the page's items
    int from = 0, length = 0;  // characters of the item's text
};

// The matches of one word over a document, gathered page by page: pages laid
// out later are searched when search() is called again. Window thread only;
// the document may grow on another thread meanwhile.
class TextFinder {
public:
    void setDocument(std::shared_ptr<const Document> doc);
    void setWord(const QString& word);  // forgets the matches; "" finds nothing
    QString word() const { return word_; }

    // Searches up to maxPages pages not searched yet; true when it searched
    // every page the document has so far.
    bool search(int maxPages = 1 << 30);
    int searchedPages() const { return searched_; }
    const std::vector<TextMatch>& matches() const { return matches_; }

private:
    std::shared_ptr<const Document> doc_;
    QString word_, folded_;
    int searched_ = 0;
    std::vector<TextMatch> matches_;
};

// The box (layout units) of the matched characters on their page.
QRectF matchBox(const Document& doc, const Page& page, const TextMatch& match);

}  // namespace r20::banded
