// r20 imprime, as a scheduler runs it at the end of a shift: the run of r20
// pdf, printed on a queue of the private print server.
#include "library/HostRun.h"
#include "support/CupsTestServer.h"
#include "support/EnterpriseTestSupport.h"
#include "support/PdfPages.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cups/cups.h>

namespace et = r20::enterprise::testing;
using r20::testing::OwnQueue;

namespace {

class Imprime : public ::testing::Test {
protected:
    void SetUp() override {
        r20::testing::cupsDir();
        et::fixtureDatabase();
        env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("CUPS_SERVER", r20::testing::cupsSocket());
    }
    HostRun r20(const QString& command, QStringList args) {
        args.prepend("--sem-data-producao");
        args.prepend(command);
        return runHost(args, env);
    }
    QProcessEnvironment env;
    QTemporaryDir dir;
};

// The default queue without --impressora, the one named with it, the copies;
// the job has the pages r20 pdf writes for the same filters, from the session's login.
TEST_F(Imprime, PrintsTheRunOfPdfOnTheQueueAskedOrTheDefault) {
    const HostRun pdf = r20("pdf", {"--output", dir.filePath("r20.pdf")});
    ASSERT_EQ(pdf.code, 0) << pdf.err.toStdString();
    const int pages = r20::testing::pdfPages(dir.filePath("r20.pdf"));
    ASSERT_GT(pages, 1);
    const QString login = et::fixtureSettings().user;

    OwnQueue own;
    struct Case {
        QString queue;  // empty: no --impressora
        QString copies;
    } cases[] = {{QString(), QString()}, {own.name(), "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue.toStdString());
        const QString queue = c.queue.isEmpty() ? QStringLiteral("Arquivo") : c.queue;
        const std::size_t before = r20::testing::endedJobs(queue).size();
        QStringList args;
        if (!c.queue.isEmpty()) args << "--impressora" << c.queue;
        if (!c.copies.isEmpty()) args << "--copias" << c.copies;
        const HostRun run = r20("imprime", args);
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        const auto jobs = r20::testing::endedJobs(queue);
        ASSERT_EQ(jobs.size(), before + 1);
        EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
        EXPECT_EQ(jobs.back().title, "R20 - Rastreabilidade - Sintese de Produção (Desossa)");
        EXPECT_EQ(jobs.back().user, login);
        const auto received = r20::testing::receivedJob(jobs.back().id);
        EXPECT_EQ(r20::testing::pdfPages(received.pdf), pages);
        EXPECT_EQ(received.info.value("copies"), c.copies.isEmpty() ? "1" : c.copies);
    }
}

// What the server cannot take fails the command, named, with the server's
// reason, before the report runs; nothing is printed.
TEST_F(Imprime, AQueueThatCannotPrintFailsTheCommandByName) {
    OwnQueue rejecting(OwnQueue::Rejecting, "Fila em manutenção");
    OwnQueue stopped(OwnQueue::Stopped, "Sem papel na bandeja 2");
    QString missing;
    {
        OwnQueue gone;
        missing = gone.name();
    }
    struct Case {
        QString queue, message;
    } cases[] = {
        {missing, QString("r20: A impressora \"%1\" não existe no servidor de impressão \"%2\". Nada foi impresso.\n")
                      .arg(missing, r20::testing::cupsSocket())},
        {rejecting.name(),
         QString("r20: A impressora \"%1\" não está aceitando trabalhos: Fila em manutenção. Nada foi impresso.\n")
             .arg(rejecting.name())},
        {stopped.name(), QString("r20: A impressora \"%1\" está parada no servidor de impressão: Sem papel na bandeja "
                                 "2. Nada foi impresso.\n")
                             .arg(stopped.name())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue.toStdString());
        const HostRun run = r20("imprime", {"--impressora", c.queue});
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err, c.message);
        EXPECT_TRUE(r20::testing::serverJobs(c.queue).empty());
    }
    const HostRun copies = r20("imprime", {"--copias", "0"});
    EXPECT_EQ(copies.code, 1);
    EXPECT_EQ(copies.err, "r20: Número de cópias inválido: \"0\" (um número de 1 a 999)\n");
}

}  // namespace
