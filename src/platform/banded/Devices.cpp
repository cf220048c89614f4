/*
 * Puts the pages of a laid-out document on paper or into a PDF. drawPage paints one page in
 * document units on a painter its caller has already scaled, and every output here goes through
 * it. PdfOutput takes pages one at a time: the first add opens the document, later ones start a
 * new page, and close finishes and commits the file, so dropping it earlier leaves the file
 * uncommitted. The exportPdf functions and print feed it, while printing to a real printer paints
 * straight onto the QPrinter.
 */
#include "platform/banded/Devices.h"

#include "platform/banded/Engine.h"
#include "platform/banded/OutputFile.h"
#include "platform/banded/Text.h"

#include <QDateTime>
#include <QFile>
#include <QFileDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>

#include <atomic>
#include <cstdlib>

namespace r20::banded {

// The painter must be scaled to document units beforehand. Its state is saved and restored, so the
// scale survives from page to page. An item's ref is used unchecked as an index into the fonts or
// the images, so it must have been issued by this document.
void drawPage(QPainter& p, const Document& doc, const Page& page) {
    p.save();
    p.setPen(Qt::NoPen);
    // Read once: a run may still be adding fonts and pictures for later pages.
    const std::vector<FontSpec> fonts = doc.fonts();
    const std::vector<QImage> images = doc.images();
    for (const Item& it : page.items) {
        switch (it.kind) {
        case ItemKind::Text: {
            if (it.text.isEmpty()) break;
            const FontSpec& font = fonts[it.ref];
            QGlyphRun run = glyphRun(font, it.text);
            const bool clip = it.flags & ClipToBox;
            // The clip gets its own save and restore; without them it would go on cutting the
            // items that follow.
            if (clip) {
                p.save();
                p.setClipRect(QRectF(it.x, it.y, it.w, it.h), Qt::IntersectClip);
            }
            p.setPen(QColor::fromRgba(it.color));
            p.drawGlyphRun(QPointF(it.tx, it.ty), run);
            p.setPen(Qt::NoPen);
            if (clip) p.restore();
            break;
        }
        // Lines are filled boxes like rectangles, so their thickness is the box's width or height
        // and not a pen's.
        case ItemKind::Line:
        case ItemKind::Rect: p.fillRect(QRectF(it.x, it.y, it.w, it.h), QColor::fromRgba(it.color)); break;
        case ItemKind::Image: {
            const QImage& img = images[it.ref];
            QRectF target(it.x, it.y, it.w, it.h);
            // Fits the picture inside the box and centres it: a 200 x 100 picture in a 50 x 50 box
            // is drawn 50 x 25, with 12.5 left free above and below.
            if (it.flags & KeepAspect) {
                QSizeF sz = QSizeF(img.size()).scaled(target.size(), Qt::KeepAspectRatio);
                target = QRectF(target.center() - QPointF(sz.width() / 2, sz.height() / 2), sz);
            }
            p.drawImage(target, img);
            break;
        }
        }
    }
    p.restore();
}

namespace {
constexpr int kPdfDpi = 1200;

std::string noWrite(const QString& file) { return "Não foi possível gravar o arquivo " + file.toStdString(); }

// Atomic so that it can be set and read from different threads without a lock.
std::atomic<bool> g_archivalByDefault{false};

QString title(const Document& doc) { return doc.documentTitle.isEmpty() ? doc.documentName : doc.documentTitle; }

QString xmlEscaped(const QString& s) { return s.toHtmlEscaped(); }

// "2024-03-11T17:20:19-03:00": the date of the information dictionary, in XMP's form.
QString xmpDate(const QDateTime& t) {
    // The offset is in seconds and its sign is written separately, so the division works on the
    // absolute value: -12600 becomes 210 minutes and gives "-03:30". UTC is written as "Z".
    const int offset = t.offsetFromUtc();
    QString s = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (offset == 0) return s + QLatin1Char('Z');
    const int minutes = std::abs(offset) / 60;
    return s + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Everything set here has to be in place before a painter begins on the writer. The resolution
// must be the one add scales by, and zero margins put the origin at the paper's edge, where the
// page coordinates start. begin calls this again when it restarts a file.
std::unique_ptr<QPdfWriter> pdfWriter(QIODevice* device, const Document& doc, PdfKind kind) {
    auto w = std::make_unique<QPdfWriter>(device);
    if (kind == PdfKind::Archival) w->setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
    w->setResolution(kPdfDpi);
    w->setCreator(QStringLiteral("R20"));
    w->setPageSize(QPageSize(QSizeF(toMm(doc.pageWidth), toMm(doc.pageHeight)), QPageSize::Millimeter));
    w->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    return w;
}

}  // namespace

void setArchivalByDefault(bool archival) { g_archivalByDefault = archival; }
bool archivalByDefault() { return g_archivalByDefault; }

QByteArray archivalXmp(const Document& doc, const QDateTime& created) {
    // Qt writes the title, the dates and the conformance itself, but has no
    // author; a packet of our own must then say all of it, in the values Qt
    // puts in the information dictionary.
    const QString date = xmpDate(created);
    // Title and author go through xmlEscaped because a bare "&" or "<" would break the packet: "A
    // & B" is written as "A &amp; B".
    QString x = QStringLiteral(
                    "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                    "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                    "   <dc:format>application/pdf</dc:format>\n"
                    "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>\n")
                    .arg(xmlEscaped(title(doc)));
    // Without an author the whole dc:creator element is left out instead of being written empty.
    if (!doc.documentAuthor.isEmpty())
        x += QStringLiteral("   <dc:creator><rdf:Seq><rdf:li>%1</rdf:li></rdf:Seq></dc:creator>\n")
                 .arg(xmlEscaped(doc.documentAuthor));
    // One date fills all three %1 places, so creation, modification and metadata dates cannot
    // differ.
    x += QStringLiteral(
             "  </rdf:Description>\n"
             "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
             "   <xmp:CreatorTool>R20</xmp:CreatorTool>\n"
             "   <xmp:CreateDate>%1</xmp:CreateDate>\n"
             "   <xmp:ModifyDate>%1</xmp:ModifyDate>\n"
             "   <xmp:MetadataDate>%1</xmp:MetadataDate>\n"
             "  </rdf:Description>\n"
             "  <rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
             "   <pdf:Producer>Qt %2</pdf:Producer>\n"
             "  </rdf:Description>\n"
             "  <rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
             "   <pdfaid:part>1</pdfaid:part>\n"
             "   <pdfaid:conformance>B</pdfaid:conformance>\n"
             "  </rdf:Description>\n"
             " </rdf:RDF>\n"
             "</x:xmpmeta>\n"
             "<?xpacket end=\"w\"?>")
             .arg(date, QString::fromLatin1(QT_VERSION_STR));
    return x.toUtf8();
}

PdfOutput::PdfOutput(const QString& file, const Document& doc, PdfKind kind)
    : out_(std::make_unique<OutputFile>(file, FileKind::Pdf)), doc_(doc), file_(file), kind_(kind) {
    writer_ = pdfWriter(out_->device(), doc_, kind_);
}

// Here out_ stays null: the caller owns the device, must keep it alive as long as this object, and
// close has nothing to commit. The kind is fixed to Standard, so begin returns before it reaches
// out_.
PdfOutput::PdfOutput(QIODevice& device, const Document& doc) : doc_(doc), kind_(PdfKind::Standard) {
    writer_ = pdfWriter(&device, doc_, kind_);
}

// The painter has to end while its writer still exists, and the writer has to go while its device
// does, hence this order.
PdfOutput::~PdfOutput() {
    if (painter_) painter_->end();
    writer_.reset();  // before its device; an uncommitted file goes with out_
}

void PdfOutput::begin() {
    // The title as the generation has it once its pages begin.
    writer_->setTitle(title(doc_));
    painter_ = std::make_unique<QPainter>();
    if (kind_ != PdfKind::Archival) {
        if (!painter_->begin(writer_.get())) throw ReportError(noWrite(file_));
        return;
    }
    // Qt dates the information dictionary when the painter begins; the XMP
    // packet, given before, must carry the same second. A second that turned
    // meanwhile starts the file again.
    auto* file = qobject_cast<QFileDevice*>(out_->device());
    // With created at 10:00:00.999 and the painter ready at 10:00:01.000, the seconds differ and
    // the file is started again. After three restarts the fourth attempt is accepted as it is, so
    // the loop ends.
    for (int attempt = 0;; ++attempt) {
        const QDateTime created = QDateTime::currentDateTime();
        writer_->setDocumentXmpMetadata(archivalXmp(doc_, created));
        if (!painter_->begin(writer_.get())) throw ReportError(noWrite(file_));
        if (QDateTime::currentDateTime().toSecsSinceEpoch() == created.toSecsSinceEpoch() || attempt == 3 || !file)
            return;
        // Ending the painter may still write to the device, so the file is rewound and cut to zero
        // only afterwards. The new writer needs the title again, because it was set on the old
        // one.
        painter_->end();
        writer_ = pdfWriter(out_->device(), doc_, kind_);
        writer_->setTitle(title(doc_));
        if (!file->seek(0) || !file->resize(0)) throw ReportError(noWrite(file_));
    }
}

// painter_ doubles as the sign that the document is open. Beginning already provides the first
// page, so newPage is called only from the second on. The scale is set once, after begin has
// finished any restarts.
void PdfOutput::add(const Page& page) {
    if (!painter_) {
        begin();
        painter_->scale(unitsToPixels(kPdfDpi), unitsToPixels(kPdfDpi));
    } else {
        writer_->newPage();
    }
    drawPage(*painter_, doc_, page);
}

// The commit comes last, so an error while finishing the PDF throws before the file is accepted.
// Resetting the painter keeps the destructor from ending it a second time.
void PdfOutput::close() {
    if (!painter_) add(Page{});  // a PDF needs a page
    if (!painter_->end()) throw ReportError(noWrite(file_));
    painter_.reset();
    if (out_) out_->commit();
}

void exportPdf(const Document& doc, const QString& file, PdfKind kind) {
    PdfOutput out(file, doc, kind);
    for (int i = 0; i < doc.pageCount(); ++i) out.add(*doc.page(i));
    out.close();
}

// Writes pages while the report is still being generated. After each step flush sends those added
// since the last one, with written remembering the position; the final flush takes what the last
// step left. The page size is read when out is built, before the first step, so the document must
// already have it; the title is read only at the first page.
void exportPdf(Generation& generation, const QString& file, PdfKind kind) {
    const auto doc = generation.document();
    PdfOutput out(file, *doc, kind);
    int written = 0;
    auto flush = [&] {
        for (; written < doc->pageCount(); ++written) out.add(*doc->page(written));
    };
    while (generation.step()) flush();
    flush();
    out.close();
}

void setUpPrinter(QPrinter& printer, const Document& doc) {
    // A PDF printed to a file says what it is and who made it, as every PDF of ours does.
    printer.setDocName(title(doc));
    printer.setCreator(QStringLiteral("R20"));
    printer.setFullPage(true);
    const double w = toMm(doc.pageWidth), h = toMm(doc.pageHeight);
    // QPageSize is given in portrait form and the orientation is stated apart: a 297 x 210 page
    // becomes size 210 x 297 with Landscape. Passing the wide size together with Landscape would
    // turn it twice.
    printer.setPageLayout(QPageLayout(QPageSize(QSizeF(std::min(w, h), std::max(w, h)), QPageSize::Millimeter),
                                      w > h ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                      QPageLayout::Millimeter));
}

// Pages count from 1, and 0 in the printer means no range was set. For a report of 5 pages, no
// range gives 1 to 5, 3 to 9 is cut to 3 to 5, and 7 to 9 throws. A report without pages throws
// too, since 1 is already past its end.
PageSpan pagesToPrint(const QPrinter& printer, int pageCount) {
    PageSpan span{std::max(1, printer.fromPage()), printer.toPage() > 0 ? printer.toPage() : pageCount};
    if (span.from > pageCount || span.from > span.to) {
        throw ReportError(QString("Nada foi impresso: o relatório tem %1 e foram pedidas as páginas %2 a %3.")
                              .arg(pagesText(pageCount))
                              .arg(printer.fromPage())
                              .arg(printer.toPage())
                              .toStdString());
    }
    span.to = std::min(span.to, pageCount);
    return span;
}

// Failure shows in two ways: a bad range or a file that cannot be written throws ReportError,
// while a printer that cannot start, advance or finish gives false.
bool print(const Document& doc, QPrinter& printer) {
    const PageSpan span = pagesToPrint(printer, doc.pageCount());
    // Printing to a file goes through the same guarded writer as every report file.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        PdfOutput out(printer.outputFileName(), doc);
        for (int i = span.from; i <= span.to; ++i) out.add(*doc.page(i - 1));
        out.close();
        return true;
    }
    // The layout has to be set before the painter begins, because the first page is opened with
    // it.
    setUpPrinter(printer, doc);
    QPainter p;
    if (!p.begin(&printer)) return false;
    p.scale(unitsToPixels(printer.resolution()), unitsToPixels(printer.resolution()));
    for (int i = span.from; i <= span.to; ++i) {
        if (i > span.from && !printer.newPage()) return false;
        drawPage(p, doc, *doc.page(i - 1));
    }
    return p.end();
}

// False means either that the dialog was cancelled or that the printer failed; the caller cannot
// tell them apart from the result.
bool printWithDialog(const Document& doc, QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(doc.documentName);
    printer.setFromTo(1, doc.pageCount());
    QPrintDialog dialog(&printer, parent);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setMinMax(1, doc.pageCount());
    if (dialog.exec() != QDialog::Accepted) return false;
    return print(doc, printer);
}

}  // namespace r20::banded
