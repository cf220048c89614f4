// Printing as a user meets it: the print dialog (in Portuguese, with the
// report archive), then a job with progress and Cancel that leaves nothing
// behind when cancelled or failed. Output goes through a real QPrinter
// printing to a PDF file (Qt's print to file).
#include "support/PdfPages.h"
#include "forms/U_Preview7.h"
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
#include <QDir>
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

const char* kPrintLayout = R"(
report Teste pipeline=P
  page width=210 height=297 margins=10,10,10,10
  detail Linha height=5
    text Numero field=N box=0,0,40,4 font="Arial 9"
  pageFooter Rod height=8
    variable Pagina page box=170,2,20,4 font="Arial 9" align=right
)";

class Printing : public ::testing::Test {
protected:
    r20::db::Dataset data;
    std::unique_ptr<r20::banded::Report> report = r20::banded::parseLayout(kPrintLayout);
    QTemporaryDir dir;
    QWidget window;

    void SetUp() override {
        rows(600);  // 12 pages
        report->bindPipeline("P", &data);
    }
    void rows(int n) {
        std::vector<std::vector<r20::db::Variant>> r;
        for (int i = 1; i <= n; ++i) r.push_back({r20::db::Variant::unicodeString("Linha " + std::to_string(i))});
        data.assign({r20::db::Column{"N"}}, std::move(r));
    }
    PrintTarget toPdf(const QString& file, int from = 0, int to = 0) {
        PrintTarget t;
        t.printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        t.printer->setOutputFormat(QPrinter::PdfFormat);
        t.printer->setOutputFileName(file);
        if (from) t.printer->setFromTo(from, to);
        return t;
    }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }
};

TEST_F(Printing, ThePrintDialogSpeaksPortugueseAndOffersTheReportArchive) {
    r20::widgets::installQtTranslations(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const QString archive = dir.filePath("ReportArchive.raf");
    QStringList texts;
    bool archiveOffered = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "no print dialog";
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
    EXPECT_EQ(target->printer, nullptr);
    EXPECT_EQ(target->archiveFile, archive);
    // The default archive lives in the user's documents folder.
    EXPECT_TRUE(r20::banded::defaultArchiveFile().endsWith("/ReportArchive.raf"));
}

TEST_F(Printing, PagesAreLaidOutOnlyAsFarAsThePagesAsked) {
    r20::banded::Generation g(*report);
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
            if (job.progress() && g.document()->pageCount() >= 3) {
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
                if (++steps == 100) throw std::runtime_error("ORA-03113: end-of-file on communication channel");
                return g.step();
            },
            &window);
        EXPECT_THROW(job.run(), std::runtime_error);
        EXPECT_TRUE(files().isEmpty()) << files().join(',').toStdString();
    }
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
    preview.setPrintTargetChooser([&]() -> std::optional<PrintTarget> { return toPdf(pdf); });
    int shown = 0, current = 0;
    QString status;
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(&preview));
        shown = preview.ppViewer1->pageCount();
        QTest::keyClick(preview.NumEdit1, Qt::Key_End, Qt::ControlModifier);
        current = preview.ppViewer1->currentPage();
        status = preview.L_Status->text();
        QTest::keyClick(preview.NumEdit1, Qt::Key_P, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&preview));
        QTest::keyClick(preview.NumEdit1, Qt::Key_Escape);
    });
    preview.ExecuteDocument(doc);
    EXPECT_EQ(shown, 12);
    EXPECT_EQ(current, 12);
    EXPECT_EQ(status, "12 páginas");
    EXPECT_EQ(pdfPages(pdf), 12);
}

}  // namespace
