#pragma once
// Printing a report as a user asks for it: the print dialog comes first (a
// printer, a PDF file or the report archive); then the report is laid out
// and printed with a progress window and Cancel, on the window's event loop,
// so the windows stay responsive. A cancelled or failed print leaves nothing
// behind: no job reaches the printer and no file is half written.
#include "platform/banded/Document.h"

#include <QPrinter>

#include <functional>
#include <memory>
#include <optional>

class QProgressDialog;
class QWidget;

namespace r20::banded {

// The login a print job names by default: the session's, once it has connected.
void setPrintUser(const QString& login);
QString printUser();

// Where a print goes: a printer (print to a PDF file included) or the archive.
struct PrintTarget {
    std::unique_ptr<QPrinter> printer;  // null when the report goes to an archive file
    QString archiveFile;

    // The file the report goes to (a PDF or the archive); empty for a printer.
    QString file() const;
    // What the user is told once the report is in its file; empty for a printer.
    QString savedMessage() const;
    bool pdfArchival = false;  // printing to a PDF file writes PDF/A-1b (PdfKind::Archival)
    // The print server's queue the printer is bound to; empty for a file or the archive.
    QString printQueue() const;
    // Who the print server is told the job is from (the session's login); empty: the process's login.
    QString jobUser = printUser();
};

// The user's documents folder, and "Report.pdf" and "ReportArchive.raf" in it.
QString documentsFolder();
QString defaultPdfFile();
QString defaultArchiveFile();

// Qt's print dialog, with print to file (by default Report.pdf in the
// documents folder), a page range and one more page, "Arquivo de relatório",
// whose box sends the report to an archive file instead of the printer.
// Beside the PDF file's name, a box asks for PDF/A (ticked as the deployment
// chose). The dialog stays open until its choice can be carried out: a page
// range that is empty, an archive whose folder does not exist (the documents
// folder is created) and an archive that would replace a file without the
// user saying so are refused there. Nothing when the user cancels.
std::optional<PrintTarget> askPrintTarget(QWidget* parent, const QString& documentName,
                                          const QString& archiveFile = defaultArchiveFile());

class PrintJob {
public:
    enum class Outcome { Printed, Cancelled, Incomplete };

    // step lays out a little more of the report and answers false once there
    // is no more to lay out (empty: the document is already complete). The
    // document and the target must outlive the job.
    PrintJob(PrintTarget& target, std::shared_ptr<Document> doc, std::function<bool()> step, QWidget* parent);
    ~PrintJob();

    // Runs to the end. Cancelled when the user pressed Cancel; Incomplete when
    // the layout stopped short of the end (its error was reported where it
    // arose). Errors of step propagate; a printer or file that fails throws
    // ReportError. In every case but Printed nothing was printed or written.
    Outcome run();

    // Called on the drawing thread before each page goes to the printer (tests pause there).
    std::function<void(int page)> beforePage;
    // Called when the layout shows that the report had no rows, before its one
    // blank page is printed (to tell the user why the page is blank).
    std::function<void()> onNoRows;
    // How long the job works between two turns of the event loop.
    int sliceMs = 40;
    // The progress window while run() runs (null otherwise).
    QProgressDialog* progress() const { return progress_; }

private:
    // Runs work on the event loop until it answers true; false when cancelled.
    bool slices(const std::function<bool()>& work, bool cancellable);
    Outcome printOnServer(QProgressDialog& progress);

    PrintTarget& target_;
    std::shared_ptr<Document> doc_;
    std::function<bool()> step_;
    QWidget* parent_;
    QProgressDialog* progress_ = nullptr;
};

}  // namespace r20::banded
