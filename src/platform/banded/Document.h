#pragma once
// The page cache: generated pages as display lists in the layout unit. A page
// never changes once it is in the cache; devices only read and scale it.
//
// One thread may generate into a document while others read it (a run lays
// out on its own thread, the window shows): every member is safe for that, and
// the signals reach objects of other threads queued.
#include "platform/banded/Model.h"

#include <QObject>

#include <mutex>

namespace r20::banded {

enum class ItemKind : std::uint8_t { Text, Line, Rect, Image };

enum ItemFlag : std::uint8_t {
    ClipToBox = 1,   // text wider than its box is cut at the box
    PageNumber = 2,  // text filled in with the page number when placed
    KeepAspect = 4,  // picture scaled without distortion, centred in its box
    SizeToText = 8,  // page number: the box takes the number's width when it is filled in
};

struct Item {
    ItemKind kind = ItemKind::Text;
    std::uint8_t flags = 0;
    Align align = Align::Left;
    std::uint16_t ref = 0;  // text: font index; image: image index
    QRgb color = 0xff000000;
    Um x = 0, y = 0, w = 0, h = 0;  // box on the page
    Um tx = 0, ty = 0;              // text: origin of the first glyph on the baseline
    QString text;
};

struct Page {
    int number = 0;  // 1-based, counted over the whole job
    std::vector<Item> items;
};

class Document : public QObject {
    Q_OBJECT
public:
    explicit Document(QObject* parent = nullptr) : QObject(parent) {}

    Um pageWidth = mm(210), pageHeight = mm(297);
    QString documentName = QStringLiteral("Report");
    QString documentTitle, documentAuthor;  // the report's; a PDF's title falls back to documentName

    int pageCount() const;
    std::shared_ptr<const Page> page(int index) const;  // 0-based; nullptr when out of range
    bool isComplete() const;
    // The report's main data had no row at all: its pages (one blank page) show nothing found.
    bool hasNoRows() const;
    QString status() const;
    // Rows of the report's main data laid out so far, and how many it has (0
    // while the total is not known yet: rows still to be read).
    std::pair<int, int> progress() const;

    std::vector<FontSpec> fonts() const;
    std::vector<QImage> images() const;
    FontSpec font(std::uint16_t index) const;  // of an item
    QImage image(std::uint16_t index) const;
    std::uint16_t fontIndex(const FontSpec& f);
    std::uint16_t imageIndex(const QImage& img);

    // Generation side.
    void addPage(std::shared_ptr<const Page> page);
    void setStatus(const QString& s);
    void setNoRows();  // before setComplete
    void setProgress(int done, int total);
    void setComplete();

signals:
    void pageAdded(int index);
    void statusChanged(const QString& text);
    void completed();

private:
    friend std::shared_ptr<Document> loadArchive(const QString& file);
    mutable std::mutex guard_;
    std::vector<std::shared_ptr<const Page>> pages_;
    std::vector<FontSpec> fonts_;
    std::vector<QImage> images_;
    std::vector<qint64> imageKeys_;
    bool complete_ = false;
    bool noRows_ = false;
    int done_ = 0, total_ = 0;
    QString status_;
};

class OutputFile;

// "1 página", "12 páginas".
QString pagesText(int count);

// Archive file: the generated pages with their fonts and pictures, to be shown again.
void saveArchive(const Document& doc, const QString& file);
void saveArchive(const Document& doc, OutputFile& out);  // committed here
std::shared_ptr<Document> loadArchive(const QString& file);

}  // namespace r20::banded
