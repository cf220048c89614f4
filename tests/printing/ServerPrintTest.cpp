// Printing through a real print server: a private CUPS whose file queue hands
// back what it received, queues that are stopped or reject jobs, and the
// module's print job on a QPrinter bound to a queue (never print to file).
#include "support/NumberedPages.h"
#include "support/CupsTestServer.h"
#include "support/PdfPages.h"
#include "platform/banded/Engine.h"
#include "platform/banded/LayoutFile.h"
#include "platform/banded/PrintServer.h"
#include "platform/banded/Printing.h"
#include "platform/db/Dataset.h"
#include "widgets/GuiTest.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cups/cups.h>

#include <future>

using r20::banded::PrintJob;
using r20::banded::PrintTarget;
using r20::testing::OwnQueue;

namespace {

// Members are destroyed in reverse order, so the report goes before the data its pipeline points
// at. Keep data declared above report.
class ServerPrinting : public ::testing::Test {
protected:
    r20::db::Dataset data;
    std::unique_ptr<r20::banded::Report> report = r20::banded::parseLayout(r20::testing::kNumberedPagesLayout);
    QWidget window;
    r20::testing::MessageRecorder told;

    void SetUp() override {
        r20::testing::cupsDir();
        std::vector<std::vector<r20::db::Variant>> r;
        // The row count fixes the page numbers used below: 600 rows on 12 pages is 50 a page.
        // Changing it moves the expected counts and the pages where the callbacks act.
        for (int i = 1; i <= 600; ++i) r.push_back({r20::db::Variant::unicodeString("Linha " + std::to_string(i))});
        data.assign({r20::db::Column{"N"}}, std::move(r));  // 12 pages
        report->bindPipeline("P", &data);
        // The first test expects this very text, accents included, as the job's title on the
        // server.
        report->documentTitle = QStringLiteral("R20 - Rastreabilidade - Sintese de Produção (Desossa)");
    }
    // With from left at 0 no range is set and the whole report prints. The target owns the
    // printer, so it must outlive the job made from it.
    static PrintTarget onQueue(const QString& queue, int copies = 1, int from = 0, int to = 0) {
        PrintTarget t;
        t.printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        t.printer->setPrinterName(queue);
        t.printer->setCopyCount(copies);
        if (from) t.printer->setFromTo(from, to);
        // A fixed name, so that the user checks cannot pass by reading the account that runs the
        // tests.
        t.jobUser = QStringLiteral("FULANO");
        return t;
    }
    // Turns a thrown std::exception into its text, read as UTF-8 for the accents. When nothing is
    // thrown the result is empty, so comparing it with a message also fails if the error never
    // came.
    static QString errorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
};

// One job per print, holding exactly the pages asked for, A4 portrait, the
// copies as CUPS's copies attribute, named as the report, from the session's login.
TEST_F(ServerPrinting, AJobHoldsThePagesAskedForWithItsCopiesNameAndUser) {
    // A range beyond the end is cut to the report: 11 to 99 of 12 pages leaves pages 11 and 12, so
    // 2. Copies do not multiply pages: 2 copies of the whole report are still 12 pages in the PDF.
    struct Case {
        int copies, from, to, pages;
    } cases[] = {{1, 0, 0, 12}, {2, 0, 0, 12}, {1, 2, 3, 2}, {3, 11, 99, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 cópias, páginas %2 a %3").arg(c.copies).arg(c.from).arg(c.to).toStdString());
        // A new queue for each case, so the list of ended jobs holds this case's job alone and its
        // size can be compared with 1.
        OwnQueue queue;
        PrintTarget t = onQueue(queue.name(), c.copies, c.from, c.to);
        ASSERT_EQ(t.printQueue(), queue.name()) << "not bound to the queue";
        r20::banded::Generation g(*report);
        // The job pulls pages by calling step, which works on g through a reference; g therefore
        // has to be declared before the job and outlive it.
        PrintJob job(
            t, g.document(), [&] { return g.step(); }, &window);
        ASSERT_EQ(job.run(), PrintJob::Outcome::Printed);
        const auto jobs = r20::testing::endedJobs(queue.name());
        // Stops the test here if the count is wrong, since the lines below index jobs[0].
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED);
        EXPECT_EQ(jobs[0].title, "R20 - Rastreabilidade - Sintese de Produção (Desossa)");
        EXPECT_EQ(jobs[0].user, "FULANO");
        const auto received = r20::testing::receivedJob(jobs[0].id);
        ASSERT_FALSE(received.pdf.isEmpty()) << "nothing reached the queue's device";
        EXPECT_EQ(r20::testing::pdfPages(received.pdf), c.pages);
        // A4 portrait in points of 1/72 inch: 210 mm / 25.4 * 72 is about 595 and 297 mm gives
        // about 842. Landscape would read 842x595.
        EXPECT_EQ(r20::testing::pdfPageSize(received.pdf), "595x842");
        EXPECT_EQ(received.info.value("copies"), QString::number(c.copies));
        EXPECT_EQ(received.info.value("user"), "FULANO");
        EXPECT_TRUE(received.info.value("options").contains("media=iso_a4_210x297mm"))
            << received.info.value("options").toStdString();
    }
}

// Cancelar while the pages go to the server: the job is cancelled there and
// nothing of it reaches the printer.
TEST_F(ServerPrinting, CancelWhilePrintingCancelsTheJobOnTheServer) {
    OwnQueue queue;
    PrintTarget t = onQueue(queue.name());
    r20::banded::Generation g(*report);
    PrintJob job(
        t, g.document(), [&] { return g.step(); }, &window);
    // Filled on the window's thread while the job prints, and read only after run has returned.
    std::vector<r20::testing::ServerJob> during;
    // At page 4 the drawing waits until the window has pressed Cancelar.
    job.beforePage = [&](int page) {
        // Page 4 of 12 is far enough in for the job to exist on the server, with pages still left
        // to cancel.
        if (page != 4) return;
        std::promise<void> clicked;
        // Queued to the window's thread, because widgets may be touched only there. The callback
        // must itself run on another thread: on the window's own, the wait below would block the
        // event loop that has to deliver this call.
        QMetaObject::invokeMethod(
            &window,
            [&] {
                // Listed before the click, to show that the job was already on the server when it
                // was cancelled.
                during = r20::testing::serverJobs(queue.name());
                auto* cancel = job.progress()->findChild<QPushButton*>();
                ASSERT_NE(cancel, nullptr);
                EXPECT_EQ(cancel->text(), "Cancelar");
                cancel->click();
                clicked.set_value();
            },
            Qt::QueuedConnection);
        // Holds the drawing until the click is done, so the remaining pages cannot race ahead of
        // it. It also keeps the promise, a local captured by reference, alive for the queued call.
        clicked.get_future().wait();
    };
    EXPECT_EQ(job.run(), PrintJob::Outcome::Cancelled);
    ASSERT_EQ(during.size(), 1u) << "the job was not on the server while printing";
    const auto jobs = r20::testing::endedJobs(queue.name());
    ASSERT_EQ(jobs.size(), 1u);
    // The same id before and after: the job seen while printing is the one that ended, not a
    // second one.
    EXPECT_EQ(jobs[0].id, during[0].id);
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_CANCELED);
    EXPECT_TRUE(r20::testing::receivedJob(jobs[0].id).pdf.isEmpty());
}

// A queue that cannot take the job: CUPS's reason in Portuguese, before any
// page is laid out, and no job.
TEST_F(ServerPrinting, AStoppedRejectingOrMissingQueueIsToldWithTheServersReason) {
    // The reason is what the queue is set up with, and the message must carry it unchanged. %1
    // takes the queue's name, known only once the queue is made.
    struct Case {
        OwnQueue::Kind kind;
        const char* reason;
        const char* message;
    } cases[] = {
        {OwnQueue::Stopped, "Sem papel na bandeja 2",
         "A impressora \"%1\" está parada no servidor de impressão: Sem papel na bandeja 2. Nada foi impresso."},
        {OwnQueue::Rejecting, "Fila em manutenção",
         "A impressora \"%1\" não está aceitando trabalhos: Fila em manutenção. Nada foi impresso."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        OwnQueue queue(c.kind, QString::fromUtf8(c.reason));
        PrintTarget t = onQueue(queue.name());
        r20::banded::Generation g(*report);
        PrintJob job(
            t, g.document(), [&] { return g.step(); }, &window);
        EXPECT_EQ(errorOf([&] { job.run(); }), QString::fromUtf8(c.message).arg(queue.name()));
        // A document still without pages shows that the queue was checked before the first step of
        // the layout.
        EXPECT_EQ(g.document()->pageCount(), 0);
        EXPECT_TRUE(r20::testing::serverJobs(queue.name()).empty());
    }
    // The inner block destroys the queue and leaves its name, which gives a well-formed name that
    // the server no longer knows.
    QString gone;
    {
        OwnQueue queue;
        gone = queue.name();
    }
    EXPECT_EQ(errorOf([&] { r20::banded::checkPrintQueue(gone); }),
              QString("A impressora \"%1\" não existe no servidor de impressão \"%2\". Nada foi impresso.")
                  .arg(gone, r20::testing::cupsSocket()));
}

// The queue goes away while the pages are on their way: the server's reason,
// and the print is not reported as done.
TEST_F(ServerPrinting, AQueueRemovedInTheMiddleFailsTheJob) {
    auto queue = std::make_unique<OwnQueue>();
    const QString name = queue->name();
    PrintTarget t = onQueue(name);
    r20::banded::Generation g(*report);
    PrintJob job(
        t, g.document(), [&] { return g.step(); }, &window);
    job.beforePage = [&](int page) {
        // Pages 1 to 4 have gone by when the queue is removed, so the check made before printing
        // has already passed and the failure has to come from sending the job.
        if (page == 5) queue->remove();
    };
    // Guards both ways out: a normal return must not say Printed, and since it leaves the error
    // empty, the checks below fail as well.
    const QString error = errorOf([&] { EXPECT_NE(job.run(), PrintJob::Outcome::Printed); });
    // Only the start and the end are compared, because the text between them is the server's own
    // wording.
    EXPECT_TRUE(
        error.startsWith(QString("O servidor de impressão não aceitou o trabalho na impressora \"%1\": ").arg(name)))
        << error.toStdString();
    EXPECT_TRUE(error.endsWith("Nada foi impresso.")) << error.toStdString();
}

// The print dialog offers the server's queues, its default chosen.
TEST_F(ServerPrinting, ThePrintDialogOffersTheServersQueuesWithItsDefaultChosen) {
    QStringList offered;
    QString chosen;
    // Posted before the dialog opens and run by the dialog's own event loop, since askPrintTarget
    // does not return until the dialog closes.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "no print dialog";
        auto* printers = dialog->findChild<QComboBox*>("printers");
        ASSERT_NE(printers, nullptr);
        // Copied out here because the checks run after askPrintTarget has returned, when the
        // dialog may no longer exist.
        for (int i = 0; i < printers->count(); ++i) offered << printers->itemText(i);
        chosen = printers->currentText();
        r20::testing::screenshot(dialog, "print-dialog-cups");
        dialog->accept();
    });
    std::optional<PrintTarget> target = r20::banded::askPrintTarget(&window, "Report");
    // Looks for the names one by one, as the list may hold other entries, such as print to file.
    for (const char* q : {"Arquivo", "Parada", "Recusa"})
        EXPECT_TRUE(offered.contains(q)) << offered.join('|').toStdString();
    EXPECT_EQ(chosen, "Arquivo");
    ASSERT_TRUE(target && target->printer);
    EXPECT_EQ(target->printQueue(), "Arquivo");
}

// A server that does not answer: the dialog says so, and print to file still works.
TEST_F(ServerPrinting, AnUnreachableServerLeavesPrintToFileAndSaysSo) {
    QTemporaryDir dir;
    const QByteArray nowhere = (dir.path() + "/nenhum.sock").toLocal8Bit();
    cupsSetServer(nowhere.constData());
    // Puts libcups back on its default server however the test ends, even when an ASSERT returns
    // early; otherwise later tests would look for the missing socket.
    struct Back {
        ~Back() { cupsSetServer(nullptr); }
    } back;
    QString warning, file = dir.filePath("sem-servidor.pdf");
    QStringList offered;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "no print dialog";
        // The two failures read differently: the warning stays empty if the label does not exist
        // and becomes "(hidden)" if it exists but is not shown.
        if (auto* label = dialog->findChild<QLabel*>("avisoServidorImpressao"))
            warning = label->isVisible() ? label->text() : "(hidden)";
        auto* printers = dialog->findChild<QComboBox*>("printers");
        ASSERT_NE(printers, nullptr);
        for (int i = 0; i < printers->count(); ++i) offered << printers->itemText(i);
        // Print to file is the last entry, picked by position and not by its text.
        printers->setCurrentIndex(printers->count() - 1);
        dialog->findChild<QLineEdit*>("filename")->setText(file);
        r20::testing::screenshot(dialog, "print-dialog-no-server");
        dialog->accept();
    });
    std::optional<PrintTarget> target = r20::banded::askPrintTarget(&window, "Report");
    EXPECT_TRUE(warning.startsWith(
        QString("O servidor de impressão \"%1\" não respondeu: o soquete não existe. ").arg(nowhere.constData())))
        << warning.toStdString();
    EXPECT_TRUE(warning.endsWith("Imprimir em arquivo (PDF) e o arquivo de relatório continuam disponíveis."));
    // The private server's default queue must be absent, which shows that the dialog asked the
    // replaced address.
    EXPECT_FALSE(offered.contains("Arquivo")) << offered.join('|').toStdString();
    ASSERT_TRUE(target && target->printer);
    // An empty queue name marks a target that prints to a file.
    EXPECT_TRUE(target->printQueue().isEmpty());
    r20::banded::Generation g(*report);
    PrintJob job(
        *target, g.document(), [&] { return g.step(); }, &window);
    EXPECT_EQ(job.run(), PrintJob::Outcome::Printed);
    EXPECT_EQ(r20::testing::pdfPages(file), 12);
}

}  // namespace
