// Printing as a user meets it: the print dialog (in Portuguese, with the
// report archive), then a job with progress and Cancel that leaves nothing
// behind when cancelled or failed. Output goes through a real QPrinter
// printing to a PDF file (Qt's print to file).
#include "support/NumberedPages.h"
#include "support/PdfArchival.h"
#include "support/PdfPages.h"
#include "forms/U_Preview7.h"
#include "platform/banded/Devices.h"
#include "platform/banded/Engine.h"
#include "platform/banded/LayoutFile.h"
#include "platform/banded/Printing.h"
#include "platform/banded/Viewer.h"
#include "platform/db/Dataset.h"
#include "platform/widgets/NumEdit.h"
#include "platform/widgets/Translations.h"
#include "widgets/GuiTest.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QMessageBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

using r20::banded::PrintJob;
using r20::banded::PrintTarget;

using r20::testing::pdfPages;

namespace {

// Runs print jobs end to end in a temporary folder and then inspects what is left there. The
// fixture binds a generated dataset to a parsed layout; a Generation lays the pages out in steps,
// and a PrintJob asks for those steps through a callback while it writes to a PrintTarget, which
// names either a printer or an archive file. The order matters: rows and document properties are
// set first, then come the Generation, the target, the job and run(). Jobs and dialogs hold the
// caller until they finish, so a test that acts on them starts its timer before the call.
class Printing : public ::testing::Test {
protected:
    // Declared ahead of the report, which is bound to its address: members are destroyed in
    // reverse order, so the dataset outlives the report.
    r20::db::Dataset data;
    std::unique_ptr<r20::banded::Report> report = r20::banded::parseLayout(r20::testing::kNumberedPagesLayout);
    // Each test gets its own fixture and so its own folder, removed with its contents at the end;
    // the checks on leftover files count on it starting empty.
    QTemporaryDir dir;
    QWidget window;
    r20::testing::MessageRecorder told;  // what the windows tell the user

    void SetUp() override {
        // Twelve pages from 600 rows means 50 to 54 rows on a page. Changing this number changes
        // the page counts, ranges and cancel points that the tests below expect.
        rows(600);  // 12 pages
        report->bindPipeline("P", &data);
    }
    // Replaces the rows in the same dataset object, so the binding made in SetUp stays valid. A
    // test may call it again for a shorter report, as long as it does so before building its
    // Generation.
    void rows(int n) {
        std::vector<std::vector<r20::db::Variant>> r;
        for (int i = 1; i <= n; ++i) r.push_back({r20::db::Variant::unicodeString("Linha " + std::to_string(i))});
        data.assign({r20::db::Column{"N"}}, std::move(r));
    }
    // A from of 0 leaves the printer without a range, which means the whole report, and to is then
    // ignored. The target owns the printer, so the target has to live as long as the job that
    // prints to it.
    PrintTarget toPdf(const QString& file, int from = 0, int to = 0) {
        PrintTarget t;
        t.printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        t.printer->setOutputFormat(QPrinter::PdfFormat);
        t.printer->setOutputFileName(file);
        if (from) t.printer->setFromTo(from, to);
        return t;
    }
    // Folders are left out, so the result holds just the plain files directly inside the temporary
    // folder. Comparing it with a list of one name therefore also fails when another file is
    // listed beside the expected one.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }
    // Gives the message of a ReportError, or an empty string when nothing was thrown. An exception
    // of another type is not caught here and fails the test by itself. The message is read as
    // UTF-8 because it carries Portuguese accents.
    static QString reportError(const std::function<void()>& f) {
        try {
            f();
        } catch (const r20::banded::ReportError& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
};

// Whatever orientation the printer's properties chose, the portrait report is
// printed portrait: the whole page, its foot included, on the sheet.
TEST_F(Printing, TheReportPrintsPortraitWhateverThePrintersOrientation) {
    r20::banded::Generation g(*report);
    PrintTarget t = toPdf(dir.filePath("deitado.pdf"));
    t.printer->setPageOrientation(QPageLayout::Landscape);
    t.printer->setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    // The callback is how the job drives the layout: pages come into being while run() works, not
    // before. It captures g by reference, so g is declared first and destroyed last.
    PrintJob job(
        t, g.document(), [&] { return g.step(); }, &window);
    ASSERT_EQ(job.run(), PrintJob::Outcome::Printed);
    // This is portrait A4 in points: 210 mm / 25.4 * 72 is about 595, and 297 mm gives about 842.
    // A landscape sheet would read the other way round.
    EXPECT_EQ(r20::testing::pdfPageSize(dir.filePath("deitado.pdf")), "595x842");
    EXPECT_EQ(pdfPages(dir.filePath("deitado.pdf")), 12);
}

// A PDF printed to a file from the window is named like the report's other PDFs.
TEST_F(Printing, APdfPrintedToAFileCarriesTheReportsTitleAndR20AsItsCreator) {
    // Set before the Generation is built from the report. It has to differ from the document name
    // given to the printer below, or the title check could not tell which of the two reached the
    // PDF.
    report->documentTitle = QStringLiteral("Relatório de teste");
    r20::banded::Generation g(*report);
    PrintTarget t = toPdf(dir.filePath("titulo.pdf"), 1, 1);
    t.printer->setDocName(QStringLiteral("Report"));  // what the print dialog was given
    PrintJob job(
        t, g.document(), [&] { return g.step(); }, &window);
    ASSERT_EQ(job.run(), PrintJob::Outcome::Printed);
    const auto pdf = r20::testing::readPdfSelf(dir.filePath("titulo.pdf"));
    EXPECT_EQ(pdf.title, QStringLiteral("Relatório de teste"));
    EXPECT_EQ(pdf.creator, QStringLiteral("R20"));
}

// Where the total is known (a page range laid out, the pages printed) the bar
// shows the fraction, and the window keeps one width whatever its label says.
TEST_F(Printing, TheProgressShowsTheFractionAndKeepsOneWidth) {
    r20::banded::Generation g(*report);
    // The range ends at 9 of the report's 12 pages, so 9 is the total that the layout counts
    // towards. Page 1 is laid out too although it is not printed.
    PrintTarget t = toPdf(dir.filePath("progresso.pdf"), 2, 9);
    PrintJob job(
        t, g.document(), [&] { return g.step(); }, &window);
    // The smallest slice gives the event loop as many turns as possible between pieces of work, so
    // the poll timer sees many states of the progress window.
    job.sliceMs = 0;
    struct Seen {
        QString label;
        int value, maximum, width;
    };
    std::vector<Seen> seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // There may be no progress window on a given turn, so those turns are skipped. The values
        // are copied because the window does not outlast the job.
        if (QProgressDialog* p = job.progress()) seen.push_back({p->labelText(), p->value(), p->maximum(), p->width()});
    });
    poll.start(0);
    ASSERT_EQ(job.run(), PrintJob::Outcome::Printed);
    poll.stop();
    ASSERT_FALSE(seen.empty());
    // Wide enough from the first moment for the widest count it will show.
    EXPECT_GT(seen.front().width, QFontMetrics(window.font()).horizontalAdvance("Imprimindo página 99999 de 99999"));
    // Captures the phase, the page and the total: "Gerando página 4 de 9" gives "Gerando", "4" and
    // "9". Every label seen must match, in both phases.
    const QRegularExpression counted(R"(^(Gerando|Imprimindo) página (\d+) de (\d+)$)");
    int fractions = 0;
    for (const Seen& s : seen) {
        SCOPED_TRACE(s.label.toStdString());
        EXPECT_EQ(s.width, seen.front().width);
        const auto m = counted.match(s.label);
        ASSERT_TRUE(m.hasMatch());
        // The checks below are about the layout phase; a label of the printing phase has already
        // passed the width and wording checks. For "Gerando página 4 de 9" the bar may stand at 3
        // or 4.
        if (m.captured(1) != "Gerando") continue;
        ++fractions;
        EXPECT_EQ(m.captured(3), "9");
        EXPECT_EQ(s.maximum, 9);
        // The pages made so far: the one named, or the one before it while it is laid out.
        EXPECT_GE(s.value, m.captured(2).toInt() - 1);
        EXPECT_LE(s.value, m.captured(2).toInt());
    }
    // Without this the loop could pass having seen no label of the layout phase at all.
    EXPECT_GT(fractions, 0);
}

// A range past the end prints nothing and says why; one that runs past the end
// prints up to the last page; where a file went is told.
TEST_F(Printing, PageRangesAreCutToTheReportAndAnEmptyOneIsRefused) {
    rows(10);  // one page
    struct Case {
        // Against a report of one page, 5 to 7 and 2 to 2 both begin after the end and are
        // refused, 1 to 7 is cut down to page 1, and 1 to 1 fits as it is.
        int from, to;
        int pages;  // -1: refused
    } cases[] = {{5, 7, -1}, {2, 2, -1}, {1, 7, 1}, {1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 a %2").arg(c.from).arg(c.to).toStdString());
        const QString file = dir.filePath(QString("faixa-%1-%2.pdf").arg(c.from).arg(c.to));
        // A new layout for each case, so pages made for an earlier range cannot influence the next
        // one.
        r20::banded::Generation g(*report);
        PrintTarget t = toPdf(file, c.from, c.to);
        PrintJob job(
            t, g.document(), [&] { return g.step(); }, &window);
        // A refusal arrives as a ReportError thrown by run(), not as an Outcome, and it must not
        // leave an empty PDF behind.
        if (c.pages < 0) {
            EXPECT_EQ(reportError([&] { job.run(); }),
                      QString("Nada foi impresso: o relatório tem 1 página e foram pedidas as páginas %1 a %2.")
                          .arg(c.from)
                          .arg(c.to));
            EXPECT_FALSE(QFile::exists(file));
        } else {
            EXPECT_EQ(job.run(), PrintJob::Outcome::Printed);
            EXPECT_EQ(pdfPages(file), c.pages);
            EXPECT_EQ(t.savedMessage(), "Relatório gravado em \"" + QDir::toNativeSeparators(file) + "\".");
        }
    }
    // With no output file named there is nothing to tell the user about, so the message is empty.
    PrintTarget printer;
    printer.printer = std::make_unique<QPrinter>();
    printer.printer->setOutputFormat(QPrinter::NativeFormat);
    EXPECT_EQ(printer.savedMessage(), QString());
}

// An archive that cannot be written is told before anything is laid out, in Portuguese.
TEST_F(Printing, AnArchiveThatCannotBeWrittenIsToldBeforeTheLayout) {
    // The two ways to fail have their own endings: the first path lies in a folder that does not
    // exist, the second is itself a folder.
    for (const QString& file : {dir.filePath("nao/existe/ReportArchive.raf"), dir.path()}) {
        SCOPED_TRACE(file.toStdString());
        r20::banded::Generation g(*report);
        PrintTarget t;
        // The printer stays null, which makes the archive the job's only destination.
        t.archiveFile = file;
        PrintJob job(
            t, g.document(), [&] { return g.step(); }, &window);
        const QString error = reportError([&] { job.run(); });
        EXPECT_TRUE(error.startsWith("Não foi possível gravar o arquivo ")) << error.toStdString();
        EXPECT_TRUE(error.endsWith("o arquivo ou a sua pasta não existe") || error.endsWith("é uma pasta"))
            << error.toStdString();
        EXPECT_EQ(g.document()->pageCount(), 0);
    }
    EXPECT_TRUE(files().isEmpty());
}

// The dialog asks about replacing the archive, not the PDF, when the archive is
// chosen; the documents folder of the defaults is made when it is missing.
TEST_F(Printing, TheArchiveIsReplacedOnlyWhenTheUserSaysSoAndItsFolderIsMade) {
    r20::widgets::installQtTranslations();
    const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(dir.path()));
    // On Linux, Qt looks for the desktop's own folder names in user-dirs.dirs under this path.
    // None exists here, so the documents folder falls back to Documents under HOME, inside the
    // temporary folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(".config")));
    // The environment belongs to the whole process, so it is put back by a destructor, which also
    // runs when an ASSERT leaves the test early.
    struct Restore {
        QByteArray home, config;
        ~Restore() {
            qputenv("HOME", home);
            // qgetenv gives an empty value for a variable that was not set; removing it again
            // avoids leaving it set but empty for later tests.
            if (config.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
            else qputenv("XDG_CONFIG_HOME", config);
        }
    } restore{home, config};
    const QString docs = dir.filePath("Documents");
    ASSERT_EQ(r20::banded::defaultArchiveFile(), docs + "/ReportArchive.raf");
    ASSERT_FALSE(QFileInfo::exists(docs));
    // A PDF of the dialog's own that exists, and the archive too (second round).
    QFile pdf(dir.filePath("Report.pdf"));
    // The dialog is pointed at this existing file in both rounds, so a question about overwriting
    // the PDF would turn up in the recorded questions.
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.close();

    // In the first round the archive does not exist and nothing may be asked. That round ends by
    // creating it, so the second round meets an existing archive.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QStringList questions;
        QString pdfShown;
        int answers = 0, oks = 0;
        QTimer poll;  // acts on whatever window is up, as a person would
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* top = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(top)) {
                questions << box->text();
                // No the first time, yes the second: the dialog stays until then.
                QAbstractButton* b = box->button(++answers == 1 ? QMessageBox::No : QMessageBox::Yes);
                // Clicked after this turn: a click opens the next window, whose loop must see this timer again.
                QMetaObject::invokeMethod(b ? b : box->defaultButton(), "click", Qt::QueuedConnection);
            } else if (auto* dialog = qobject_cast<QPrintDialog*>(top)) {
                // Ends the dialog when it keeps coming back, so that a failure shows in the checks
                // below instead of hanging the test. A normal run needs one OK in the first round
                // and two in the second.
                if (++oks > 5) return dialog->reject();
                auto* f = dialog->findChild<QLineEdit*>("filename");
                // Read once, before the next line overwrites it: the dialog is visited again after
                // a No, and by then the field holds the test's own file.
                if (f && pdfShown.isEmpty()) pdfShown = f->text();
                if (f) f->setText(pdf.fileName());
                dialog->findChild<QCheckBox*>("gravaArquivo")->setChecked(true);
                QMetaObject::invokeMethod(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), "click",
                                          Qt::QueuedConnection);
            }
        });
        poll.start(20);
        std::optional<PrintTarget> target = r20::banded::askPrintTarget(&window, "Report");
        poll.stop();
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(target->archiveFile, docs + "/ReportArchive.raf");
        EXPECT_TRUE(QFileInfo(docs).isDir());
        EXPECT_EQ(pdfShown, QDir::toNativeSeparators(docs + "/Report.pdf"));
        if (round == 0) {
            EXPECT_TRUE(questions.isEmpty()) << questions.join('|').toStdString();
            QFile a(target->archiveFile);
            ASSERT_TRUE(a.open(QIODevice::WriteOnly));
        } else {
            const QString q = "O arquivo de relatório \"" + QDir::toNativeSeparators(docs + "/ReportArchive.raf") +
                              "\" já existe.\nDeseja substituí-lo?";
            // One question for each OK: the first is answered No and returns to the dialog, the
            // second is answered Yes and lets it close.
            EXPECT_EQ(questions, (QStringList{q, q}));
        }
    }
}

TEST_F(Printing, ThePrintDialogSpeaksPortugueseAndOffersTheReportArchive) {
    r20::widgets::installQtTranslations();
    const QString archive = dir.filePath("ReportArchive.raf");
    QStringList texts;
    bool archiveOffered = false;
    // Queued before the call that opens the dialog, so it fires inside the dialog's own event
    // loop, when the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "no print dialog";
        // Push buttons count even while hidden, other buttons only when visible. The '&' of a
        // keyboard shortcut is removed, so "&Cancelar" compares as "Cancelar".
        for (auto* b : dialog->findChildren<QAbstractButton*>())
            if (b->isVisible() || qobject_cast<QPushButton*>(b)) texts << b->text().remove('&');
        r20::testing::screenshot(dialog, "print-dialog");
        auto* use = dialog->findChild<QCheckBox*>("gravaArquivo");
        auto* path = dialog->findChild<QLineEdit*>("nomeArquivo");
        archiveOffered = use && path && path->text() == QDir::toNativeSeparators(archive);
        if (use) use->setChecked(true);
        dialog->accept();
    });
    std::optional<PrintTarget> target = r20::banded::askPrintTarget(&window, "Report", archive);
    EXPECT_TRUE(texts.contains("Cancelar")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("Opções >>")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("Propriedades")) << texts.join('|').toStdString();
    EXPECT_FALSE(texts.contains("Cancel") || texts.contains("Options >>")) << texts.join('|').toStdString();
    EXPECT_TRUE(archiveOffered);
    ASSERT_TRUE(target.has_value());
    // Choosing the archive gives a target without a printer; only the archive file is filled in.
    EXPECT_EQ(target->printer, nullptr);
    EXPECT_EQ(target->archiveFile, archive);
    // The default archive lives in the user's documents folder.
    EXPECT_TRUE(r20::banded::defaultArchiveFile().endsWith("/ReportArchive.raf"));
}

// Beside the file name of print to file: PDF/A, as the deployment chose it,
// enabled with the file name; the job then writes the report's own metadata.
TEST_F(Printing, PrintToFileOffersPdfaAndWritesIt) {
    // The default is shared by the whole process. It is set before the dialog is built and reset
    // by the destructor, even when an ASSERT ends the test early.
    struct Padrao {
        Padrao() { r20::banded::setArchivalByDefault(true); }
        ~Padrao() { r20::banded::setArchivalByDefault(false); }
    } padrao;
    const QString file = dir.filePath("arquivamento.pdf");
    bool marcada = false, acompanha = false, aoLado = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "no print dialog";
        auto* box = dialog->findChild<QCheckBox*>("pdfArquivamento");
        auto* name = dialog->findChild<QLineEdit*>("filename");
        auto* printers = dialog->findChild<QComboBox*>("printers");
        ASSERT_TRUE(box && name && printers);
        aoLado = box->parentWidget() == name->parentWidget();
        // Read before anything in the dialog is changed, so it shows the default and not an effect
        // of the steps below.
        marcada = box->isChecked();
        printers->setCurrentIndex(printers->count() - 1);  // "Print to File (PDF)" comes last
        const bool comArquivo = box->isEnabled() && name->isEnabled();
        // Switching the name field off directly shows that the check box follows the field's
        // state, and not merely the choice of printer. The field is then enabled again so the file
        // name can be given.
        name->setEnabled(false);
        acompanha = comArquivo && !box->isEnabled();
        name->setEnabled(true);
        name->setText(file);
        r20::testing::screenshot(dialog, "print-dialog-pdfa");
        dialog->accept();
    });
    std::optional<PrintTarget> target = r20::banded::askPrintTarget(&window, "Report");
    EXPECT_TRUE(aoLado);
    EXPECT_TRUE(marcada);
    EXPECT_TRUE(acompanha);
    ASSERT_TRUE(target && target->printer);
    EXPECT_TRUE(target->pdfArchival);
    EXPECT_EQ(target->printer->outputFormat(), QPrinter::PdfFormat);

    report->documentTitle = QStringLiteral("Relatório de teste");
    report->documentAuthor = QStringLiteral("FULANO");
    r20::banded::Generation g(*report);
    // Two pages are enough to check the metadata and keep the job short; the page count below
    // follows from this range.
    target->printer->setFromTo(1, 2);
    PrintJob job(
        *target, g.document(), [&] { return g.step(); }, &window);
    EXPECT_EQ(job.run(), PrintJob::Outcome::Printed);
    const auto pdf = r20::testing::readPdfSelf(file);
    EXPECT_EQ(pdf.pdfaPart, QStringLiteral("1"));
    EXPECT_EQ(pdf.xmpTitle, QStringLiteral("Relatório de teste"));
    EXPECT_EQ(pdf.xmpAuthor, QStringLiteral("FULANO"));
    EXPECT_EQ(pdfPages(file), 2);
    EXPECT_EQ(files(), QStringList{"arquivamento.pdf"});
}

TEST_F(Printing, PagesAreLaidOutOnlyAsFarAsThePagesAsked) {
    r20::banded::Generation g(*report);
    // Pages 1 to 3 have to be laid out to reach the end of the range, but only 2 and 3 are
    // printed.
    PrintTarget t = toPdf(dir.filePath("parte.pdf"), 2, 3);
    PrintJob job(
        t, g.document(), [&] { return g.step(); }, &window);
    EXPECT_EQ(job.run(), PrintJob::Outcome::Printed);
    EXPECT_EQ(pdfPages(dir.filePath("parte.pdf")), 2);
    EXPECT_FALSE(g.document()->isComplete());  // pages 4 to 12 were never laid out
    EXPECT_EQ(files(), QStringList{"parte.pdf"});
}

TEST_F(Printing, CancelWhilePagesStreamLeavesNoFileAndTheWindowResponds) {
    // A file of the same name from an earlier print stays as it was.
    const QString file = dir.filePath("relatorio.pdf");
    // The round without an earlier file comes first, because both rounds use the same name and
    // folder and the first expects to find the folder empty.
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier);
        if (earlier) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.7 antes");
        }
        r20::banded::Generation g(*report);
        PrintTarget t = toPdf(file);
        PrintJob job(
            t, g.document(), [&] { return g.step(); }, &window);
        job.sliceMs = 0;
        int turns = 0;
        bool progressSeen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            ++turns;  // the event loop turns while the job works
            // Waiting for three of the twelve pages puts the cancel in the middle of the work,
            // after output could have begun and before the layout is complete.
            if (job.progress() && g.document()->pageCount() >= 3) {
                // Sampled before the click, since cancelling takes the progress window away.
                progressSeen = job.progress()->isVisible();
                auto* cancel = job.progress()->findChild<QPushButton*>();
                ASSERT_NE(cancel, nullptr);
                EXPECT_EQ(cancel->text(), "Cancelar");
                cancel->click();
            }
        });
        poll.start(0);
        EXPECT_EQ(job.run(), PrintJob::Outcome::Cancelled);
        poll.stop();
        EXPECT_TRUE(progressSeen);
        EXPECT_GT(turns, 1);
        EXPECT_FALSE(g.document()->isComplete());
        if (earlier) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // The old contents must be unchanged byte for byte, so a cancelled job may neither
            // truncate nor replace the file.
            EXPECT_EQ(f.readAll(), "%PDF-1.7 antes");
            EXPECT_EQ(files(), QStringList{"relatorio.pdf"});
        } else {
            EXPECT_TRUE(files().isEmpty()) << files().join(',').toStdString();
        }
    }
}

TEST_F(Printing, FailuresThrowTheirMessageAndLeaveNothing) {
    {
        r20::banded::Generation g(*report);
        PrintTarget t = toPdf(dir.filePath("nao/existe/relatorio.pdf"));
        PrintJob job(
            t, g.document(), [&] { return g.step(); }, &window);
        try {
            job.run();
            ADD_FAILURE() << "no error";
        } catch (const r20::banded::ReportError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Não foi possível gravar o arquivo ")) << e.what();
        }
        EXPECT_EQ(g.document()->pageCount(), 0);  // told before anything was laid out
    }
    {
        // The layout fails half-way: its error, and no file.
        int steps = 0;
        r20::banded::Generation g(*report);
        PrintTarget t = toPdf(dir.filePath("relatorio.pdf"));
        PrintJob job(
            t, g.document(),
            [&] {
                // Thrown from inside the callback, so the error has to pass through the job to the
                // caller. The 600 rows take more than 100 steps, which places it part of the way
                // through.
                if (++steps == 100) throw std::runtime_error("ORA-03113: end-of-file on communication channel");
                return g.step();
            },
            &window);
        EXPECT_THROW(job.run(), std::runtime_error);
        EXPECT_TRUE(files().isEmpty()) << files().join(',').toStdString();
    }
}

TEST_F(Printing, AnArchiveOfOnePageSaysOnePage) {
    rows(10);
    r20::banded::Generation g(*report);
    PrintTarget t;
    t.archiveFile = dir.filePath("uma.raf");
    PrintJob job(
        t, g.document(), [&] { return g.step(); }, &window);
    ASSERT_EQ(job.run(), PrintJob::Outcome::Printed);
    EXPECT_EQ(g.document()->status(), "1 página");
    // The wording is checked again on the document read back from disk, so the singular has to
    // hold for a loaded archive as well as for a fresh layout.
    EXPECT_EQ(r20::banded::loadArchive(t.archiveFile)->status(), "1 página");
}

TEST_F(Printing, AnArchivedReportOpensInThePreviewAndPrintsAgain) {
    const QString archive = dir.filePath("ReportArchive.raf");
    r20::banded::Generation g(*report);
    PrintTarget t;
    t.archiveFile = archive;
    PrintJob job(
        t, g.document(), [&] { return g.step(); }, &window);
    ASSERT_EQ(job.run(), PrintJob::Outcome::Printed);
    auto doc = r20::banded::loadArchive(archive);
    ASSERT_EQ(doc->pageCount(), 12);

    r20::forms::TCF_Preview7 preview;
    const QString pdf = dir.filePath("de-novo.pdf");
    // Takes the place of the print dialog: printing from the preview gets this PDF target at once,
    // with no window to answer.
    preview.setPrintTargetChooser([&]() -> std::optional<PrintTarget> { return toPdf(pdf); });
    int shown = 0, current = 0;
    QString status;
    // Queued first because ExecuteDocument does not return until the preview is closed. The values
    // are collected while it is open and checked afterwards.
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(&preview));
        shown = preview.ppViewer1->pageCount();
        QTest::keyClick(preview.NumEdit1, Qt::Key_End, Qt::ControlModifier);
        current = preview.ppViewer1->currentPage();
        status = preview.L_Status->text();
        QTest::keyClick(preview.NumEdit1, Qt::Key_P, Qt::ControlModifier);
        // Printing brings up a window of its own, so the preview must be active again before
        // Escape is sent. Escape closes it and lets ExecuteDocument return.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&preview));
        QTest::keyClick(preview.NumEdit1, Qt::Key_Escape);
    });
    preview.ExecuteDocument(doc);
    EXPECT_EQ(shown, 12);
    EXPECT_EQ(current, 12);
    EXPECT_EQ(status, "12 páginas");
    // The target has no range, so the whole archived document is printed although the preview
    // stood on its last page.
    EXPECT_EQ(pdfPages(pdf), 12);
}

}  // namespace
