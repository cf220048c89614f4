#pragma once
// Output devices. Each one only scales the cached display lists: the text is
// drawn from the glyphs and positions that were measured at layout.
#include "platform/banded/Document.h"

class QDateTime;
class QPainter;
class QPrinter;
class QPdfWriter;
class QWidget;

namespace r20::banded {

class Generation;
class OutputFile;

// Draws a page with the painter's transform mapping layout units (1/1000 mm) to
// device pixels; the painter's state is restored afterwards.
void drawPage(QPainter& painter, const Document& doc, const Page& page);
// The scale (device pixels per layout unit) of a device at the given resolution.
inline double unitsToPixels(double dpi) { return dpi / 25400.0; }

// What kind of PDF a report file is.
enum class PdfKind {
    Standard,
    // PDF/A-1b for archiving: every font embedded (as in every PDF of ours), an
    // sRGB output intent, and XMP metadata with the document's title, author
    // (the database user) and creation date, the same as its information dictionary.
    Archival,
};

// The deployment's choice for files the user does not choose for (the headless
// run without --pdfa) and the print dialog's box before the user touches it.
void setArchivalByDefault(bool archival);
bool archivalByDefault();

// A PDF file written page by page (fonts embedded, text extractable), whole or
// not at all (OutputFile).
class PdfOutput {
public:
    // Throws ReportError when the file cannot be written.
    PdfOutput(const QString& file, const Document& doc, PdfKind kind = PdfKind::Standard);
    // The same PDF written to a device of the caller's as it is drawn (a print server's job).
    PdfOutput(QIODevice& device, const Document& doc);
    ~PdfOutput();
    void add(const Page& page);
    void close();

private:
    void begin();

    std::unique_ptr<OutputFile> out_;
    std::unique_ptr<QPdfWriter> writer_;
    std::unique_ptr<QPainter> painter_;
    const Document& doc_;
    QString file_;
    PdfKind kind_;
};

// The XMP packet of an archival PDF created at `created`.
QByteArray archivalXmp(const Document& doc, const QDateTime& created);

void exportPdf(const Document& doc, const QString& file, PdfKind kind = PdfKind::Standard);
// Generates and writes at the same time: each page goes to the file as soon as it is laid out.
void exportPdf(Generation& generation, const QString& file, PdfKind kind = PdfKind::Standard);

// The printer set for the document whatever its own properties chose (a
// landscape sheet, margins): the report's paper, in its orientation, no margins.
void setUpPrinter(QPrinter& printer, const Document& doc);

// The pages a printer's range asks for, cut to the report's pageCount pages.
// Throws ReportError, telling how many pages there are, when none of them exists.
struct PageSpan {
    int from = 1, to = 0;
};
PageSpan pagesToPrint(const QPrinter& printer, int pageCount);

// Prints the pages (fromPage/toPage of the printer honoured); false when cancelled or failed.
bool print(const Document& doc, QPrinter& printer);
// Qt's print dialog (printing to a PDF file included), then print.
bool printWithDialog(const Document& doc, QWidget* parent = nullptr);

}  // namespace r20::banded
