/*
 * Holds the pages, fonts and pictures of a generated report behind one mutex, and writes them to
 * and reads them from a binary archive. Generation registers fonts and pictures first and gets
 * back indexes that the page items store, then appends finished pages; readers take copies or
 * shared pointers, so they hold no lock while drawing. The archive stores the font and picture
 * tables ahead of the pages, which lets loading check each item's index as it is read.
 */
#include "platform/banded/Document.h"

#include "platform/banded/OutputFile.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace r20::banded {

QString pagesText(int count) {
    return count == 1 ? QStringLiteral("1 página") : QStringLiteral("%1 páginas").arg(count);
}

int Document::pageCount() const {
    std::lock_guard<std::mutex> lock(guard_);
    return static_cast<int>(pages_.size());
}

// The shared pointer keeps the page alive for the caller after the lock is released.
std::shared_ptr<const Page> Document::page(int index) const {
    std::lock_guard<std::mutex> lock(guard_);
    if (index < 0 || index >= static_cast<int>(pages_.size())) return nullptr;
    return pages_[static_cast<std::size_t>(index)];
}

bool Document::isComplete() const {
    std::lock_guard<std::mutex> lock(guard_);
    return complete_;
}

bool Document::hasNoRows() const {
    std::lock_guard<std::mutex> lock(guard_);
    return noRows_;
}

// Both numbers are read under one lock, so they come from the same setProgress call.
std::pair<int, int> Document::progress() const {
    std::lock_guard<std::mutex> lock(guard_);
    return {done_, total_};
}

void Document::setProgress(int done, int total) {
    std::lock_guard<std::mutex> lock(guard_);
    done_ = done;
    total_ = total;
}

void Document::setNoRows() {
    std::lock_guard<std::mutex> lock(guard_);
    noRows_ = true;
}

QString Document::status() const {
    std::lock_guard<std::mutex> lock(guard_);
    return status_;
}

std::vector<FontSpec> Document::fonts() const {
    std::lock_guard<std::mutex> lock(guard_);
    return fonts_;
}

std::vector<QImage> Document::images() const {
    std::lock_guard<std::mutex> lock(guard_);
    return images_;
}

// An index outside the table makes at() throw std::out_of_range.
FontSpec Document::font(std::uint16_t index) const {
    std::lock_guard<std::mutex> lock(guard_);
    return fonts_.at(index);
}

QImage Document::image(std::uint16_t index) const {
    std::lock_guard<std::mutex> lock(guard_);
    return images_.at(index);
}

// Entries are only appended, so an index already stored in an item keeps meaning the same font.
std::uint16_t Document::fontIndex(const FontSpec& f) {
    std::lock_guard<std::mutex> lock(guard_);
    for (std::size_t i = 0; i < fonts_.size(); ++i)
        if (fonts_[i] == f) return static_cast<std::uint16_t>(i);
    fonts_.push_back(f);
    return static_cast<std::uint16_t>(fonts_.size() - 1);
}

// Pictures are matched by cacheKey, not by pixels: copies of one QImage share an entry, while the
// same picture loaded twice gets two. imageKeys_ runs parallel to images_, so both must grow
// together.
std::uint16_t Document::imageIndex(const QImage& img) {
    std::lock_guard<std::mutex> lock(guard_);
    for (std::size_t i = 0; i < imageKeys_.size(); ++i)
        if (imageKeys_[i] == img.cacheKey()) return static_cast<std::uint16_t>(i);
    images_.push_back(img);
    imageKeys_.push_back(img.cacheKey());
    return static_cast<std::uint16_t>(images_.size() - 1);
}

void Document::addPage(std::shared_ptr<const Page> page) {
    int index;
    {
        std::lock_guard<std::mutex> lock(guard_);
        pages_.push_back(std::move(page));
        index = static_cast<int>(pages_.size()) - 1;
    }
    // Emitted after the lock is released: a directly connected slot may call page() or
    // pageCount(), which would deadlock on this non-recursive mutex.
    emit pageAdded(index);
}

void Document::setStatus(const QString& s) {
    {
        std::lock_guard<std::mutex> lock(guard_);
        // An unchanged text sends no signal.
        if (s == status_) return;
        status_ = s;
    }
    emit statusChanged(s);
}

void Document::setComplete() {
    {
        std::lock_guard<std::mutex> lock(guard_);
        complete_ = true;
    }
    emit completed();
}

namespace {
constexpr quint32 kMagic = 0x52324241;  // "R2BA"
// loadArchive accepts exactly this number, so a change to the fields written or their order needs
// a new one.
constexpr quint16 kVersion = 1;

QDataStream& operator<<(QDataStream& s, const FontSpec& f) {
    return s << f.family << f.size << f.bold << f.italic << f.underline;
}
QDataStream& operator>>(QDataStream& s, FontSpec& f) {
    return s >> f.family >> f.size >> f.bold >> f.italic >> f.underline;
}
}  // namespace

void saveArchive(const Document& doc, const QString& file) {
    OutputFile out(file, FileKind::Archive);
    saveArchive(doc, out);
}

// Expects a document whose generation has ended, since fonts, pictures and pages are fetched under
// separate locks. Title, author and the no-rows flag are not written; a loaded document has their
// defaults.
void saveArchive(const Document& doc, OutputFile& out) {
    QDataStream s(out.device());
    // Fixes the encoding of Qt types whatever Qt runs; loadArchive must set the same version.
    s.setVersion(QDataStream::Qt_6_4);
    s << kMagic << kVersion << doc.pageWidth << doc.pageHeight << doc.documentName;
    const std::vector<FontSpec> fonts = doc.fonts();
    const std::vector<QImage> images = doc.images();
    s << quint32(fonts.size());
    for (const auto& f : fonts) s << f;
    s << quint32(images.size());
    for (const auto& img : images) s << img;
    s << quint32(doc.pageCount());
    for (int i = 0; i < doc.pageCount(); ++i) {
        auto p = doc.page(i);
        s << qint32(p->number) << quint32(p->items.size());
        for (const Item& it : p->items)
            s << quint8(it.kind) << it.flags << quint8(it.align) << it.ref << it.color << it.x << it.y << it.w << it.h
              << it.tx << it.ty << it.text;
    }
    // The stream keeps its first error, so one check after the last write covers them all.
    if (s.status() != QDataStream::Ok) out.fail();
    out.commit();
}

std::shared_ptr<Document> loadArchive(const QString& file) {
    QFile in(file);
    // Cleared so that a value left by an earlier call is not reported as the reason; if open sets
    // none, EIO stands in.
    errno = 0;
    if (!in.open(QIODevice::ReadOnly)) {
        const int err = QFileInfo(file).isDir() ? EISDIR : errno ? errno : EIO;
        throw ReportError("Não foi possível abrir o arquivo " + file.toStdString() + ": " +
                          systemErrorText(err).toStdString());
    }
    QDataStream s(&in);
    s.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint16 version = 0;
    s >> magic >> version;
    // A file too short for the header also ends here, as failed reads leave zeros.
    if (magic != kMagic || version != kVersion)
        throw ReportError("O arquivo " + file.toStdString() + " não é um arquivo de relatório gerado.");
    auto doc = std::make_shared<Document>();
    s >> doc->pageWidth >> doc->pageHeight >> doc->documentName;
    quint32 n = 0;
    s >> n;
    for (quint32 i = 0; i < n && s.status() == QDataStream::Ok; ++i) {
        FontSpec f;
        s >> f;
        doc->fonts_.push_back(f);
    }
    s >> n;
    for (quint32 i = 0; i < n && s.status() == QDataStream::Ok; ++i) {
        QImage img;
        s >> img;
        doc->images_.push_back(img);
        // Cache keys belong to the running process, so they are taken again from the loaded
        // pictures.
        doc->imageKeys_.push_back(img.cacheKey());
    }
    s >> n;
    for (quint32 i = 0; i < n && s.status() == QDataStream::Ok; ++i) {
        auto p = std::make_shared<Page>();
        qint32 number = 0;
        quint32 count = 0;
        s >> number >> count;
        p->number = number;
        p->items.resize(count);
        for (Item& it : p->items) {
            quint8 kind = 0, align = 0;
            s >> kind >> it.flags >> align >> it.ref >> it.color >> it.x >> it.y >> it.w >> it.h >> it.tx >> it.ty >>
                it.text;
            it.kind = static_cast<ItemKind>(kind);
            it.align = static_cast<Align>(align);
            // The table an item's ref must fall in: with 3 fonts, a text with ref 2 passes and ref
            // 3 is rejected. Lines and rectangles use no table, so SIZE_MAX lets their ref
            // through.
            const std::size_t refs = it.kind == ItemKind::Text    ? doc->fonts_.size()
                                     : it.kind == ItemKind::Image ? doc->images_.size()
                                                                  : SIZE_MAX;
            // Marking the stream corrupt ends the page loop and leads to the error thrown below
            // it.
            if (kind > quint8(ItemKind::Image) || it.ref >= refs) s.setStatus(QDataStream::ReadCorruptData);
        }
        // Filled without the lock or signals, as no other thread has the document yet.
        doc->pages_.push_back(std::move(p));
    }
    if (s.status() != QDataStream::Ok)
        throw ReportError("O arquivo " + file.toStdString() + " está incompleto ou danificado.");
    doc->status_ = pagesText(doc->pageCount());
    doc->complete_ = true;
    return doc;
}

}  // namespace r20::banded
