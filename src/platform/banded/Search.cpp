/*
 * Finds a word in a laid-out document, a batch of pages per call, and turns a match into a
 * rectangle on its page. Word and page text both pass through foldForSearch, so case and accents
 * make no difference. Changing the document or the word drops the matches and restarts at the
 * first page; otherwise each search resumes where the last one stopped, until it answers true.
 */
#include "platform/banded/Search.h"

#include "platform/banded/Text.h"

namespace r20::banded {

// origin gets one entry per folded character, the index in text it came from: "ﬁm" with the
// ligature folds to "fim" with origin 0, 0, 1.
QString foldForSearch(QStringView text, std::vector<int>* origin) {
    QString out;
    out.reserve(text.size());
    if (origin) {
        origin->clear();
        origin->reserve(static_cast<std::size_t>(text.size()));
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 0x80) {
            out += c.toLower();
            if (origin) origin->push_back(static_cast<int>(i));
            continue;
        }
        // "ã" -> "a" + combining tilde: the base letters stay, the marks go.
        for (QChar d : QString(c).normalized(QString::NormalizationForm_KD).toCaseFolded()) {
            if (d.isMark()) continue;
            out += d;
            if (origin) origin->push_back(static_cast<int>(i));
        }
    }
    return out;
}

void TextFinder::setDocument(std::shared_ptr<const Document> doc) {
    doc_ = std::move(doc);
    searched_ = 0;
    matches_.clear();
}

void TextFinder::setWord(const QString& word) {
    word_ = word;
    // A word of spaces alone folds to nothing, and search then answers true with no matches.
    folded_ = foldForSearch(word.trimmed());
    searched_ = 0;
    matches_.clear();
}

bool TextFinder::search(int maxPages) {
    if (!doc_ || folded_.isEmpty()) return true;
    const int count = doc_->pageCount();
    std::vector<int> origin;
    for (int n = 0; searched_ < count && n < maxPages; ++searched_, ++n) {
        const auto page = doc_->page(searched_);
        // Leaving here skips the loop's increment, so the next call tries the same page again.
        if (!page) break;
        for (std::size_t k = 0; k < page->items.size(); ++k) {
            const Item& it = page->items[k];
            if (it.kind != ItemKind::Text || it.text.isEmpty()) continue;
            const QString text = foldForSearch(it.text, &origin);
            // Stepping by the whole word keeps matches from overlapping: "aa" in "aaa" counts
            // once.
            for (qsizetype at = text.indexOf(folded_); at >= 0; at = text.indexOf(folded_, at + folded_.size())) {
                const int first = origin[static_cast<std::size_t>(at)];
                const int last = origin[static_cast<std::size_t>(at + folded_.size() - 1)];
                // The length counts original characters: "fim" found in the ligature's "ﬁm" gives
                // 1 - 0 + 1 = 2.
                matches_.push_back({searched_, static_cast<int>(k), first, last - first + 1});
            }
        }
    }
    return searched_ >= count;
}

QRectF matchBox(const Document& doc, const Page& page, const TextMatch& m) {
    if (m.item < 0 || static_cast<std::size_t>(m.item) >= page.items.size()) return {};
    const Item& it = page.items[static_cast<std::size_t>(m.item)];
    const FontSpec font = doc.font(it.ref);
    // Text is placed from the widths it was measured with: no kerning, so widths add up.
    const Um x = it.tx + textWidth(font, QStringView(it.text).left(m.from));
    const Um w = textWidth(font, QStringView(it.text).mid(m.from, m.length));
    QRectF box(x, it.ty - fontAscent(font), w, lineHeight(font));
    // Clipped text is marked only inside its item's box; a match wholly outside gives an empty
    // rectangle.
    if (it.flags & ClipToBox) box &= QRectF(it.x, it.y, it.w, it.h);
    return box;
}

}  // namespace r20::banded
