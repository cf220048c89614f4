#include "platform/banded/Printing.h"

#include "platform/banded/Devices.h"
#include "platform/banded/OutputFile.h"
#include "platform/banded/PrintServer.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <mutex>
#include <cstdio>
#include <optional>
#include <thread>

namespace r20::banded {
namespace {

std::string text(const QString& s) { return s.toStdString(); }

// The archive page of the print dialog.
class ArchiveTab : public QWidget {
public:
    ArchiveTab(const QString& file, QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("arquivoRelatorio"));
        setWindowTitle(QStringLiteral("Arquivo de relatório"));
        auto* lay = new QVBoxLayout(this);
        use = new QCheckBox(QStringLiteral("Gravar em arquivo de relatório em vez de imprimir"), this);
        use->setObjectName(QStringLiteral("gravaArquivo"));
        lay->addWidget(use);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Arquivo:"), this));
        path = new QLineEdit(QDir::toNativeSeparators(file), this);
        path->setObjectName(QStringLiteral("nomeArquivo"));
        row->addWidget(path, 1);
        auto* browse = new QToolButton(this);
        browse->setText(QStringLiteral("..."));
        browse->setToolTip(QStringLiteral("Escolher o arquivo"));
        row->addWidget(browse);
        lay->addLayout(row);
        lay->addWidget(new QLabel(QStringLiteral("O relatório gravado pode ser aberto depois na visualização "
                                                 "para ser visto e impresso de novo."),
                                  this));
        lay->addStretch(1);
        path->setEnabled(false);
        browse->setEnabled(false);
        QObject::connect(use, &QCheckBox::toggled, path, &QWidget::setEnabled);
        QObject::connect(use, &QCheckBox::toggled, browse, &QWidget::setEnabled);
        QObject::connect(browse, &QToolButton::clicked, this, [this] {
            const QString f = QFileDialog::getSaveFileName(this, QStringLiteral("Arquivo de relatório"), path->text(),
                                                           QStringLiteral("Arquivo de relatório (*.raf)"));
            if (!f.isEmpty()) path->setText(QDir::toNativeSeparators(f));
        });
    }
    QCheckBox* use;
    QLineEdit* path;
};

// A QPrinter writing to a file writes it under a temporary name beside the
// target (an OutputFile: exclusive, removed on every failure and on a fatal
// signal, never an open database) and puts it in place only when the print is whole.
class FileSwap {
public:
    explicit FileSwap(QPrinter* printer) : printer_(printer) {
        if (!printer_ || printer_->outputFileName().isEmpty()) return;
        target_ = printer_->outputFileName();
        out_ = std::make_unique<OutputFile>(target_, FileKind::Pdf);
        printer_->setOutputFileName(out_->temporaryName());
    }
    ~FileSwap() {
        if (!out_) return;
        out_.reset();
        printer_->setOutputFileName(target_);
    }
    bool active() const { return out_ != nullptr; }
    void commit() {
        if (!out_) return;
        out_->commit();
        out_.reset();
        printer_->setOutputFileName(target_);
    }

private:
    QPrinter* printer_;
    QString target_;
    std::unique_ptr<OutputFile> out_;
};

// Runs work on a thread of its own while the window's event loop turns (tick
// runs there now and then); its error is thrown here.
void offThread(const std::function<void()>& work, const std::function<void()>& tick = {}) {
    std::atomic<bool> over{false};
    std::exception_ptr error;
    std::thread t([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        over = true;
    });
    {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (over) loop.quit();
            else if (tick) tick();
        });
        poll.start(20);
        if (!over) loop.exec();
    }
    t.join();
    if (error) std::rethrow_exception(error);
}

bool holds(QLayoutItem* item, QWidget* w) {
    if (item->widget() == w) return true;
    if (QLayout* l = item->layout())
        for (int i = 0; i < l->count(); ++i)
            if (holds(l->itemAt(i), w)) return true;
    return false;
}

// "PDF/A" beside the file name of Qt's print-to-file choice, enabled with it;
// on the archive page where the dialog has no such field.
QCheckBox* addArchivalBox(QPrintDialog& dialog, ArchiveTab& tab) {
    auto* box = new QCheckBox(QStringLiteral("PDF/A (arquivamento)"));
    box->setObjectName(QStringLiteral("pdfArquivamento"));
    box->setToolTip(QStringLiteral("Grava o PDF no padrão PDF/A-1b, para guardar por anos"));
    box->setChecked(archivalByDefault());
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
    auto* grid = name && name->parentWidget() ? qobject_cast<QGridLayout*>(name->parentWidget()->layout()) : nullptr;
    int at = -1;
    for (int i = 0; grid && i < grid->count() && at < 0; ++i)
        if (holds(grid->itemAt(i), name)) at = i;
    if (at < 0) {
        tab.layout()->addWidget(box);
        return box;
    }
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(at, &row, &column, &rows, &columns);
    grid->addWidget(box, grid->rowCount(), column, 1, columns);
    box->setEnabled(name->isEnabled());
    struct Follow : QObject {
        QCheckBox* box;
        Follow(QObject* parent, QCheckBox* b) : QObject(parent), box(b) {}
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::EnabledChange) box->setEnabled(static_cast<QWidget*>(o)->isEnabled());
            return false;
        }
    };
    name->installEventFilter(new Follow(box, box));
    return box;
}

}  // namespace

QString documentsFolder() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return docs.isEmpty() ? QDir::homePath() : docs;
}

QString defaultPdfFile() { return QDir(documentsFolder()).filePath(QStringLiteral("Report.pdf")); }

QString defaultArchiveFile() { return QDir(documentsFolder()).filePath(QStringLiteral("ReportArchive.raf")); }

QString PrintTarget::file() const {
    if (!printer) return archiveFile;
    return printer->outputFormat() == QPrinter::PdfFormat ? printer->outputFileName() : QString();
}

QString PrintTarget::printQueue() const {
    if (!printer || printer->outputFormat() != QPrinter::NativeFormat) return {};
    return printer->printerName();
}

namespace {
std::mutex g_printUserGuard;
QString g_printUser;
}  // namespace

void setPrintUser(const QString& login) {
    std::lock_guard<std::mutex> lock(g_printUserGuard);
    g_printUser = login;
}

QString printUser() {
    std::lock_guard<std::mutex> lock(g_printUserGuard);
    return g_printUser;
}

QString PrintTarget::savedMessage() const {
    const QString f = file();
    if (f.isEmpty()) return {};
    return QStringLiteral("Relatório gravado em \"%1\".")
        .arg(QDir::toNativeSeparators(QFileInfo(f).absoluteFilePath()));
}

namespace {

// The folder of a report file exists before anything is laid out: the
// documents folder is made when missing, as the defaults point there; any
// other missing folder is the user's to correct. Empty when all is well.
QString prepareFolder(const QString& file) {
    const QFileInfo info(file);
    const QString folder = info.absolutePath();
    if (QFileInfo(folder).isDir()) return {};
    if (QDir::cleanPath(folder) == QDir::cleanPath(documentsFolder()) && QDir().mkpath(folder)) return {};
    return QStringLiteral("A pasta \"%1\" não existe. Escolha outra pasta.").arg(QDir::toNativeSeparators(folder));
}

bool confirm(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, parent->windowTitle(), text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void refuse(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, parent->windowTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

// Whether the archive chosen on the dialog's page can be written as asked.
bool archiveAccepted(QWidget* dialog, ArchiveTab* tab) {
    const QString file = QDir::fromNativeSeparators(tab->path->text().trimmed());
    QString problem;
    if (file.isEmpty()) problem = QStringLiteral("Informe o nome do arquivo de relatório.");
    else if (QFileInfo(file).isDir())
        problem = QStringLiteral("\"%1\" é uma pasta. Informe o nome do arquivo de relatório.")
                      .arg(QDir::toNativeSeparators(file));
    else problem = prepareFolder(file);
    if (!problem.isEmpty()) {
        refuse(dialog, problem);
        return false;
    }
    if (QFileInfo::exists(file) &&
        !confirm(dialog, QStringLiteral("O arquivo de relatório \"%1\" já existe.\nDeseja substituí-lo?")
                             .arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()))))
        return false;
    return true;
}

}  // namespace

std::optional<PrintTarget> askPrintTarget(QWidget* parent, const QString& documentName, const QString& archiveFile) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(documentName);
    QPrintDialog dialog(printer.get(), parent);
    dialog.setObjectName(QStringLiteral("dialogoImpressao"));
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    // The page count is not known before the report is laid out.
    dialog.setMinMax(1, 99999);
    auto* tab = new ArchiveTab(archiveFile);
    dialog.setOptionTabs({tab});
    // A print server that does not answer leaves only print to file and the archive: the user hears why.
    try {
        printQueues();
    } catch (const ReportError& e) {
        auto* aviso = new QLabel(QString::fromUtf8(e.what()) +
                                 QStringLiteral(" Imprimir em arquivo (PDF) e o arquivo de relatório continuam "
                                                "disponíveis."));
        aviso->setObjectName(QStringLiteral("avisoServidorImpressao"));
        aviso->setWordWrap(true);
        aviso->setStyleSheet(QStringLiteral("color: #8b0000; font-weight: bold;"));
        if (auto* box = qobject_cast<QBoxLayout*>(dialog.layout())) box->insertWidget(0, aviso);
        else tab->layout()->addWidget(aviso);
    }
    QCheckBox* archival = addArchivalBox(dialog, *tab);
    // Print to file offers the documents folder, as the archive does.
    auto* pdf = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
    if (pdf) pdf->setText(QDir::toNativeSeparators(defaultPdfFile()));
    // With the archive chosen, the dialog's own check of the PDF file (and its
    // question about replacing it) is not about the file that will be written.
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    const bool checksHere =
        buttons && QObject::disconnect(buttons, SIGNAL(accepted()), &dialog, SLOT(_q_checkFields()));
    if (checksHere)
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog, tab, pdf] {
            if (tab->use->isChecked()) {
                if (archiveAccepted(&dialog, tab)) dialog.accept();
                return;
            }
            // The documents folder is made for the PDF; the dialog's own check tells of any other.
            if (pdf && pdf->isEnabled()) prepareFolder(QDir::fromNativeSeparators(pdf->text().trimmed()));
            QMetaObject::invokeMethod(&dialog, "_q_checkFields");
        });
    for (;;) {
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        if (tab->use->isChecked()) {
            if (checksHere || archiveAccepted(&dialog, tab)) break;
            continue;
        }
        if (printer->printRange() == QPrinter::PageRange && printer->fromPage() > printer->toPage()) {
            refuse(&dialog, QStringLiteral("O intervalo de páginas pedido (de %1 a %2) não tem nenhuma página.")
                                .arg(printer->fromPage())
                                .arg(printer->toPage()));
            continue;
        }
        break;
    }
    PrintTarget target;
    if (tab->use->isChecked()) target.archiveFile = QDir::fromNativeSeparators(tab->path->text().trimmed());
    else target.printer = std::move(printer);
    target.pdfArchival = archival->isChecked();
    return target;
}

PrintJob::PrintJob(PrintTarget& target, std::shared_ptr<Document> doc, std::function<bool()> step, QWidget* parent)
    : target_(target), doc_(std::move(doc)), step_(std::move(step)), parent_(parent) {}

PrintJob::~PrintJob() = default;

bool PrintJob::slices(const std::function<bool()>& work, bool cancellable) {
    QEventLoop loop;
    QObject context;
    bool cancelled = false, done = false;
    std::exception_ptr error;
    if (cancellable)
        QObject::connect(progress_, &QProgressDialog::canceled, &context, [&] {
            cancelled = true;
            loop.quit();
        });
    std::function<void()> slice = [&] {
        if (cancelled || done) return;
        QElapsedTimer t;
        t.start();
        try {
            while (!(done = work()))
                if (t.elapsed() >= sliceMs) {
                    QTimer::singleShot(0, &context, slice);
                    return;
                }
        } catch (...) {
            error = std::current_exception();
        }
        loop.quit();
    };
    QTimer::singleShot(0, &context, slice);
    loop.exec();
    if (error) std::rethrow_exception(error);
    return done && !cancelled;
}

PrintJob::Outcome PrintJob::run() {
    QPrinter* printer = target_.printer.get();
    // A file that cannot be written is told before anything is laid out. An
    // archival PDF is written by our own writer, which gives it its metadata.
    std::optional<PdfOutput> archival;
    if (target_.pdfArchival && printer && printer->outputFormat() == QPrinter::PdfFormat &&
        !printer->outputFileName().isEmpty())
        archival.emplace(printer->outputFileName(), *doc_, PdfKind::Archival);
    FileSwap file(archival ? nullptr : printer);
    std::unique_ptr<OutputFile> archive =
        printer ? nullptr : std::make_unique<OutputFile>(target_.archiveFile, FileKind::Archive);
    const int to = printer ? printer->toPage() : 0;  // 0: to the end
    // A queue that cannot take the job is told before anything is laid out.
    if (!target_.printQueue().isEmpty()) checkPrintQueue(target_.printQueue());

    // The control that had the focus gets it back when the progress window goes.
    struct GiveFocusBack {
        QPointer<QWidget> focus = QApplication::focusWidget();
        ~GiveFocusBack() {
            if (!focus) return;
            focus->activateWindow();
            focus->setFocus(Qt::OtherFocusReason);
        }
    } giveFocusBack;
    QProgressDialog progress(parent_);
    progress.setObjectName(QStringLiteral("progressoImpressao"));
    progress.setWindowTitle(QStringLiteral("Imprime"));
    progress.setLabelText(QStringLiteral("Gerando página 1"));
    progress.setCancelButtonText(QStringLiteral("Cancelar"));
    progress.setRange(0, 0);
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    // One width from the start, the widest label's: the window does not grow as its counts do.
    progress.setMinimumWidth(
        progress.fontMetrics().horizontalAdvance(QStringLiteral("Imprimindo página 00000 de 00000")) + 140);
    progress.resize(progress.minimumWidth(), progress.sizeHint().height());
    progress.show();
    progress_ = &progress;
    struct Clear {
        QProgressDialog*& p;
        ~Clear() { p = nullptr; }
    } clear{progress_};

    // Layout: only as far as the last page asked for.
    bool more = static_cast<bool>(step_) && !doc_->isComplete();
    const bool laidOut = slices(
        [&] {
            if (more && !(to > 0 && doc_->pageCount() >= to)) {
                more = step_();
                const int made = std::max(1, doc_->pageCount());
                if (to > 0) {
                    // Only as far as the range's last page: a known total.
                    progress.setLabelText(QString("Gerando página %1 de %2").arg(std::min(made, to)).arg(to));
                    progress.setRange(0, to);
                    progress.setValue(std::min(doc_->pageCount(), to));
                } else {
                    progress.setLabelText(QString("Gerando página %1").arg(made));
                }
                return false;
            }
            return true;
        },
        true);
    if (!laidOut) return Outcome::Cancelled;
    if (!doc_->isComplete() && !(to > 0 && doc_->pageCount() >= to)) return Outcome::Incomplete;
    if (onNoRows && doc_->hasNoRows()) onNoRows();

    if (!printer) {
        progress.setLabelText(QStringLiteral("Gravando o arquivo de relatório"));
        progress.setCancelButton(nullptr);
        offThread([&] { saveArchive(*doc_, *archive); });
        return Outcome::Printed;
    }
    if (archival) {
        const PageSpan span = pagesToPrint(*printer, doc_->pageCount());
        const int last = span.to;
        int page = span.from;
        const bool written = slices(
            [&] {
                if (page > last) return true;
                progress.setLabelText(QString("Gravando página %1 de %2").arg(page).arg(last));
                progress.setRange(0, last - span.from + 1);
                progress.setValue(page - span.from);
                archival->add(*doc_->page(page - 1));
                ++page;
                return false;
            },
            true);
        if (!written) return Outcome::Cancelled;  // the file goes with the writer
        archival->close();
        return Outcome::Printed;
    }

    if (!target_.printQueue().isEmpty()) return printOnServer(progress);

    // Output. A job handed to a printer cannot be taken back half-way, so
    // Cancel stays only while the output is a file of ours.
    const PageSpan span = pagesToPrint(*printer, doc_->pageCount());
    const int from = span.from, last = span.to;
    setUpPrinter(*printer, *doc_);
    const bool cancellable = file.active();
    if (!cancellable) progress.setCancelButton(nullptr);
    // The pages are drawn on a thread of their own (a painter on a printer may
    // work off the window's thread): a page or the file's end (fonts embedded)
    // never keeps the window from answering, and Cancel stops between pages.
    std::atomic<int> printing{from};
    std::atomic<bool> stop{false};
    bool began = true, ended = false, committed = false;
    QObject context;
    if (cancellable) QObject::connect(progress_, &QProgressDialog::canceled, &context, [&] { stop = true; });
    offThread(
        [&] {
            QPainter painter;
            if (!painter.begin(printer)) {
                began = false;
                return;
            }
            painter.scale(unitsToPixels(printer->resolution()), unitsToPixels(printer->resolution()));
            try {
                for (int page = from; page <= last && !stop; ++page) {
                    printing = page;
                    if (page > from && !printer->newPage())
                        throw ReportError("A impressão falhou na página " + std::to_string(page) + ".");
                    drawPage(painter, *doc_, *doc_->page(page - 1));
                }
            } catch (...) {
                printer->abort();
                painter.end();
                throw;
            }
            ended = painter.end();
            // Put in place here too: the file is flushed to the disk first.
            if (ended && !stop) {
                file.commit();
                committed = true;
            }
        },
        [&] {
            progress.setLabelText(QString("Imprimindo página %1 de %2").arg(printing.load()).arg(last));
            progress.setRange(0, last - from + 1);
            progress.setValue(printing.load() - from);
        });
    if (!began) {
        if (!printer->outputFileName().isEmpty() && file.active())
            throw ReportError("Não foi possível gravar o arquivo " + text(QFileInfo(printer->outputFileName()).path()));
        throw ReportError("Não foi possível imprimir na impressora " + text(printer->printerName()) + ".");
    }
    if (committed || (ended && !file.active())) return Outcome::Printed;
    if (stop) return Outcome::Cancelled;  // the file of ours goes with FileSwap
    throw ReportError("A impressão não pôde ser concluída.");
}

namespace {

// The choices of the print dialog's printer properties (two-sided, pages per
// sheet...), which Qt keeps for its own engine as name, value, name, value.
QStringList dialogOptions(QPrinter& printer) {
    QStringList out;
    const QStringList pairs =
        printer.printEngine()->property(QPrintEngine::PrintEnginePropertyKey(0xfe00)).toStringList();
    for (int i = 0; i + 1 < pairs.size(); i += 2) out << pairs[i] + QLatin1Char('=') + pairs[i + 1];
    switch (printer.duplex()) {
    case QPrinter::DuplexLongSide: out << QStringLiteral("sides=two-sided-long-edge"); break;
    case QPrinter::DuplexShortSide: out << QStringLiteral("sides=two-sided-short-edge"); break;
    case QPrinter::DuplexNone: out << QStringLiteral("sides=one-sided"); break;
    default: break;
    }
    return out;
}

}  // namespace

// The pages go to the print server as one PDF job, streamed as they are
// drawn; printed means the server accepted the whole job. Cancel cancels the
// job on the server, so nothing of it prints.
PrintJob::Outcome PrintJob::printOnServer(QProgressDialog& progress) {
    QPrinter& printer = *target_.printer;
    const PageSpan span = pagesToPrint(printer, doc_->pageCount());
    setUpPrinter(printer, *doc_);
    PrintServerJob::Settings settings;
    settings.queue = target_.printQueue();
    // The job is named as the report is titled, as its PDF is.
    settings.title = doc_->documentTitle.isEmpty() ? doc_->documentName : doc_->documentTitle;
    settings.user = target_.jobUser;
    settings.copies = printer.copyCount();
    settings.options = dialogOptions(printer);
    std::atomic<int> printing{span.from};
    std::atomic<bool> stop{false};
    bool cancelled = false;
    QObject context;
    QObject::connect(&progress, &QProgressDialog::canceled, &context, [&] { stop = true; });
    // Every call of the job runs on this one thread, which also draws.
    offThread(
        [&] {
            PrintServerJob job(settings);
            PdfOutput pdf(job.device(), *doc_);
            for (int page = span.from; page <= span.to && !stop; ++page) {
                printing = page;
                if (beforePage) beforePage(page);
                if (stop) break;
                pdf.add(*doc_->page(page - 1));
            }
            if (stop) {
                job.cancel();
                cancelled = true;
                return;
            }
            pdf.close();
            job.finish();
        },
        [&] {
            progress.setLabelText(
                QString("Imprimindo página %1 de %2 em \"%3\"").arg(printing.load()).arg(span.to).arg(settings.queue));
        });
    return cancelled ? Outcome::Cancelled : Outcome::Printed;
}

}  // namespace r20::banded
