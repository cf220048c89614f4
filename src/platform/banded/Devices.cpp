#include "platform/banded/Devices.h"

#include "platform/banded/Engine.h"
#include "platform/banded/OutputFile.h"
#include "platform/banded/Text.h"

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>

namespace r20::banded {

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
        case ItemKind::Line:
        case ItemKind::Rect: p.fillRect(QRectF(it.x, it.y, it.w, it.h), QColor::fromRgba(it.color)); break;
        case ItemKind::Image: {
            const QImage& img = images[it.ref];
            QRectF target(it.x, it.y, it.w, it.h);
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
}  // namespace

PdfOutput::PdfOutput(const QString& file, const Document& doc)
    : out_(std::make_unique<OutputFile>(file, FileKind::Pdf)), doc_(doc), file_(file) {
    writer_ = std::make_unique<QPdfWriter>(out_->device());
    writer_->setResolution(kPdfDpi);
    writer_->setTitle(doc.documentName);
    writer_->setCreator(QStringLiteral("R20"));
    writer_->setPageSize(QPageSize(QSizeF(toMm(doc.pageWidth), toMm(doc.pageHeight)), QPageSize::Millimeter));
    writer_->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

PdfOutput::~PdfOutput() {
    if (painter_) painter_->end();
    writer_.reset();  // before its device; an uncommitted file goes with out_
}

void PdfOutput::add(const Page& page) {
    if (!painter_) {
        painter_ = std::make_unique<QPainter>();
        if (!painter_->begin(writer_.get())) throw ReportError(noWrite(file_));
        painter_->scale(unitsToPixels(kPdfDpi), unitsToPixels(kPdfDpi));
    } else {
        writer_->newPage();
    }
    drawPage(*painter_, doc_, page);
}

void PdfOutput::close() {
    if (!painter_) add(Page{});  // a PDF needs a page
    if (!painter_->end()) throw ReportError(noWrite(file_));
    painter_.reset();
    out_->commit();
}

void exportPdf(const Document& doc, const QString& file) {
    PdfOutput out(file, doc);
    for (int i = 0; i < doc.pageCount(); ++i) out.add(*doc.page(i));
    out.close();
}

void exportPdf(Generation& generation, const QString& file) {
    const auto doc = generation.document();
    PdfOutput out(file, *doc);
    int written = 0;
    auto flush = [&] {
        for (; written < doc->pageCount(); ++written) out.add(*doc->page(written));
    };
    while (generation.step()) flush();
    flush();
    out.close();
}

bool print(const Document& doc, QPrinter& printer) {
    int from = printer.fromPage(), to = printer.toPage();
    if (from <= 0) from = 1;
    if (to <= 0 || to > doc.pageCount()) to = doc.pageCount();
    // Printing to a file goes through the same guarded writer as every report file.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        PdfOutput out(printer.outputFileName(), doc);
        for (int i = from; i <= to; ++i) out.add(*doc.page(i - 1));
        out.close();
        return true;
    }
    printer.setDocName(doc.documentName);
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(QSizeF(toMm(doc.pageWidth), toMm(doc.pageHeight)), QPageSize::Millimeter));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    QPainter p;
    if (!p.begin(&printer)) return false;
    p.scale(unitsToPixels(printer.resolution()), unitsToPixels(printer.resolution()));
    for (int i = from; i <= to; ++i) {
        if (i > from && !printer.newPage()) return false;
        drawPage(p, doc, *doc.page(i - 1));
    }
    return p.end();
}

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
