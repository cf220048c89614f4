#include "platform/banded/Printing.h"

#include "platform/banded/Devices.h"
#include "platform/banded/OutputFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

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

}  // namespace

QString defaultArchiveFile() {
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty()) docs = QDir::homePath();
    return QDir(docs).filePath(QStringLiteral("ReportArchive.raf"));
}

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
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    PrintTarget target;
    if (tab->use->isChecked()) {
        const QString file = tab->path->text().trimmed();
        if (file.isEmpty()) throw ReportError("Informe o nome do arquivo de relatório.");
        target.archiveFile = QDir::fromNativeSeparators(file);
    } else {
        target.printer = std::move(printer);
    }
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
    // A file that cannot be written is told before anything is laid out.
    FileSwap file(printer);
    const int from = printer ? std::max(1, printer->fromPage()) : 1;
    const int to = printer ? printer->toPage() : 0;  // 0: to the end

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
                progress.setLabelText(QString("Gerando página %1").arg(std::max(1, doc_->pageCount())));
                return false;
            }
            return true;
        },
        true);
    if (!laidOut) return Outcome::Cancelled;
    if (!doc_->isComplete() && !(to > 0 && doc_->pageCount() >= to)) return Outcome::Incomplete;

    if (!printer) {
        progress.setLabelText(QStringLiteral("Gravando o arquivo de relatório"));
        progress.setCancelButton(nullptr);
        saveArchive(*doc_, target_.archiveFile);
        return Outcome::Printed;
    }

    // Output. A job handed to a printer cannot be taken back half-way, so
    // Cancel stays only while the output is a file of ours.
    printer->setDocName(doc_->documentName);
    printer->setFullPage(true);
    printer->setPageSize(QPageSize(QSizeF(toMm(doc_->pageWidth), toMm(doc_->pageHeight)), QPageSize::Millimeter));
    printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    const bool cancellable = file.active();
    if (!cancellable) progress.setCancelButton(nullptr);
    const int last = to > 0 ? std::min(to, doc_->pageCount()) : doc_->pageCount();
    QPainter painter;
    if (!painter.begin(printer)) {
        if (!printer->outputFileName().isEmpty() && file.active())
            throw ReportError("Não foi possível gravar o arquivo " + text(QFileInfo(printer->outputFileName()).path()));
        throw ReportError("Não foi possível imprimir na impressora " + text(printer->printerName()) + ".");
    }
    painter.scale(unitsToPixels(printer->resolution()), unitsToPixels(printer->resolution()));
    int page = from;
    bool printed = false;
    try {
        printed = slices(
            [&] {
                if (page > last) return true;
                progress.setLabelText(QString("Imprimindo página %1 de %2").arg(page).arg(last));
                if (page > from && !printer->newPage())
                    throw ReportError("A impressão falhou na página " + std::to_string(page) + ".");
                drawPage(painter, *doc_, *doc_->page(page - 1));
                ++page;
                return false;
            },
            cancellable);
    } catch (...) {
        printer->abort();
        painter.end();
        throw;
    }
    const bool ended = painter.end();
    if (!printed) return Outcome::Cancelled;  // the file of ours goes with FileSwap
    if (!ended) throw ReportError("A impressão não pôde ser concluída.");
    file.commit();
    return Outcome::Printed;
}

}  // namespace r20::banded
