// The whole report on the fixture, written as PDF and read back page by page.
// Totals are worked out from the rows of database/fixture.sql.
#include "FormSupport.h"

#include "forms/U_Preview7.h"
#include "session/SharedRoutines.h"
#include "platform/banded/Viewer.h"

#include "platform/widgets/DateEdit.h"
#include "platform/widgets/NumEdit.h"

#include <QCheckBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QToolButton>

using namespace r20::reports::testing;

namespace {

class RelatorioPdf : public FormularioNoPeriodo {
protected:
    // Generates into a new file and returns its pages as text.
    QStringList gera(const QString& nome = QStringLiteral("r20.pdf")) {
        arquivo = dir.filePath(nome);
        form->gerarPdf(arquivo);
        palavras = lePdf(arquivo);
        return paginas(palavras);
    }
    double altura(const QString& palavra, int pagina = 1) {
        for (const auto& p : palavras)
            if (p.pagina == pagina && p.texto == palavra) return p.y1 - p.y0;
        ADD_FAILURE() << palavra.toStdString() << " not on page " << pagina;
        return 0;
    }

    QTemporaryDir dir;
    QString arquivo;
    std::vector<Palavra> palavras;
};

#define EXPECT_CONTAINS(texto, trecho)                                                                   \
    EXPECT_TRUE((texto).contains(trecho)) << "missing \"" << QString(trecho).toStdString() << "\" in:\n" \
                                          << (texto).toStdString()
#define EXPECT_LACKS(texto, trecho)                                                                          \
    EXPECT_FALSE((texto).contains(trecho)) << "unexpected \"" << QString(trecho).toStdString() << "\" in:\n" \
                                           << (texto).toStdString()

TEST_F(RelatorioPdf, OnePagePerOrderWithItsEntriesAndTotals) {
    const QStringList p = gera();
    // 5001..5003 produced in the period; 5004 received pieces and produced nothing.
    ASSERT_EQ(p.size(), 4);
    const QString ops[] = {"5001", "5002", "5003", "5004"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i + 1);
        for (int j = 0; j < 4; ++j) {
            if (i == j) {
                EXPECT_CONTAINS(p[i], ops[j]);
            } else EXPECT_LACKS(p[i], ops[j]);
        }
        EXPECT_CONTAINS(p[i], "Linha de Produção: <Todas>");
        EXPECT_CONTAINS(p[i], "Data Produção: 11/03/2024 A 12/03/2024\n");
        EXPECT_CONTAINS(p[i], "Ordem Produção: <Todas>");
        EXPECT_CONTAINS(p[i], "Destino: <Todos>");
        EXPECT_CONTAINS(p[i], "Tipo Peça: Traseiro / Ponta de Agulha / Dianteiro");
        EXPECT_CONTAINS(p[i], "Produto: <Todos>");
        EXPECT_CONTAINS(p[i], "Inspetor da Rastreabilidade");
        EXPECT_CONTAINS(p[i], "Supervisor da Rastreabilidade");
        EXPECT_CONTAINS(p[i], "Emissão: " + QDate::currentDate().toString("dd/MM/yyyy"));
        EXPECT_CONTAINS(p[i], "Usuario: FIXTURE");
        EXPECT_CONTAINS(p[i], QString("Pag.: %1").arg(i + 1));
        // The itemised entries block, never the totals by qualification; 5002 received nothing.
        if (i != 1) {
            EXPECT_CONTAINS(p[i], "Certificado");
        }
        EXPECT_LACKS(p[i], "TOTAL GERAL");
    }
    EXPECT_LACKS(p[1], "Entradas");
    // OP 5001: its own entries and their sums (10 pieces, 795.25 kg).
    EXPECT_CONTAINS(p[0], "CSN-0001");
    EXPECT_CONTAINS(p[0], "9002 - DIANTEIRO BOVINO");
    EXPECT_CONTAINS(p[0], "10 795,250");
    EXPECT_LACKS(p[1], "CSN-0001");
    EXPECT_CONTAINS(p[3], "CSN-0004");
    // Destination totals in report order, then the order's total.
    QStringList destinos;
    for (const QString& linha : p[0].split('\n'))
        if (linha.startsWith("TOTAL DO DESTINO:")) destinos << linha.mid(18);
    EXPECT_EQ(destinos, QStringList({"10 1 33,300", "30 1 45,900", "22 2 55,750", "5 1 12,350", "20 1 100,400",
                                     "0 1 15,000", "8 1 21,080"}));
    EXPECT_CONTAINS(p[0], "TOTAL 95 8 283,780");
    EXPECT_CONTAINS(p[1], "TOTAL 14 1 50,120");
    EXPECT_CONTAINS(p[2], "TOTAL 9 1 21,330");
    EXPECT_CONTAINS(p[3], "TOTAL 0 0 0,000");

    // Short piece names at 8 points, long descriptions at 6.
    EXPECT_NEAR(altura("TRASEIRO") / altura("INDUSTRIAL"), 8.0 / 6.0, 0.05);

    QDir().mkpath(QStringLiteral(R20_BINARY_DIR "/screenshots"));
    QProcess png;
    png.start("pdftoppm", {"-png", "-r", "110", "-f", "1", "-l", "1", "-singlefile", arquivo,
                           QStringLiteral(R20_BINARY_DIR "/screenshots/R20_pagina1")});
    EXPECT_TRUE(png.waitForFinished(60000));
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral(R20_BINARY_DIR "/screenshots/R20_pagina1.png")));
}

TEST_F(RelatorioPdf, TotalsByQualificationWhenAsked) {
    form->chkTotalizarPorHabilitacao->setChecked(true);
    const QStringList p = gera();
    ASSERT_EQ(p.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i + 1);
        if (i != 1) {  // 5002 received nothing
            EXPECT_CONTAINS(p[i], "TOTAL GERAL");
        }
        EXPECT_LACKS(p[i], "Certificado");
    }
    // OP 5001 by piece type and qualification: 7 pieces, 675.25 kg.
    EXPECT_CONTAINS(p[0], "Habilitação");
    EXPECT_CONTAINS(p[0], "TRASEIRO MATURADO");
    EXPECT_CONTAINS(p[0], "TOTAL GERAL 7 675,250");
    EXPECT_CONTAINS(p[0], "3 308,000");  // TRASEIRO: CHI, HIL, UE
}

TEST_F(RelatorioPdf, CaptionsOfTheFiltersUsed) {
    form->setLinhaProducao(10);
    form->cbFiltrarDataAbate->setChecked(true);
    form->dtDataAbateInicio->setDate(dia(9));
    form->edtDestinos->setPlainText("UE\n\n CHI ");
    form->cbPontaAgulha->setChecked(false);
    form->cbDianteiro->setChecked(false);
    form->edtProduto->setValue(1001);  // its description comes with the run
    const QStringList p = gera();
    ASSERT_EQ(p.size(), 1);  // only 5001 has that product on line 10; no order without production has it
    EXPECT_CONTAINS(p[0], "Linha de Produção: 10 - Desossa 1");
    EXPECT_CONTAINS(p[0], "Data Produção: 11/03/2024 A 12/03/2024 Data Abate: 09/03/2024 A 10/03/2024");
    EXPECT_CONTAINS(p[0], "Destino: UE, CHI");
    EXPECT_CONTAINS(p[0], "Tipo Peça: Traseiro /\n");
    EXPECT_CONTAINS(p[0], "Produto: 1001 - PICANHA BOVINA RESFRIADA");
    EXPECT_CONTAINS(p[0], "TOTAL 35 4 89,180");  // the UE rows of the product: 22 + 5 + 8 pieces
}

TEST_F(RelatorioPdf, FooterWithoutSignaturesOrIssueDate) {
    form->chkAssinaturas->setChecked(false);
    Sessao::instancia().empresa(2);  // company 2 does not print the issue date
    const QStringList p = gera();
    ASSERT_FALSE(p.isEmpty());
    for (const QString& pagina : p) {
        EXPECT_LACKS(pagina, "Inspetor");
        EXPECT_LACKS(pagina, "Supervisor");
        EXPECT_LACKS(pagina, "Emissão:");
        EXPECT_CONTAINS(pagina, "Usuario: FIXTURE");
    }
}

TEST_F(RelatorioPdf, AgainWithOtherFiltersNothingAccumulates) {
    const QStringList primeira = gera("1.pdf");
    EXPECT_EQ(gera("2.pdf"), primeira);

    // Typed orders: the captions show them, and the order without production still comes.
    form->edtOrdemProducao->setPlainText("5002");
    form->edtOrdemProducaoExit();
    const QStringList p = gera("3.pdf");
    ASSERT_EQ(p.size(), 2);
    EXPECT_CONTAINS(p[0], "Ordem Produção: 5002\n");
    EXPECT_CONTAINS(p[1], "CSN-0004");
    for (const QString& pagina : p) {
        EXPECT_EQ(pagina.count("Linha de Produção:"), 1);
        EXPECT_EQ(pagina.count("Destino:"), 1);
    }
}

TEST_F(RelatorioPdf, UnknownProductStopsTheBatchWithTheMessage) {
    r20::testing::MessageRecorder mensagens;
    form->edtProduto->setValue(9999);
    const QString pdf = dir.filePath("nada.pdf");
    try {
        form->gerarPdf(pdf);
        ADD_FAILURE() << "generated with an unknown product";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "ATENÇÃO! Produto não localizado. Por favor verifique.");
    }
    EXPECT_TRUE(mensagens.messages.empty());  // no box in a batch
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

// The run's read snapshot ends with the run, also when the file cannot be written.
TEST_F(RelatorioPdf, AFailedRunReleasesItsSnapshot) {
    const QString pdf = dir.filePath("sem-pasta/r20.pdf");
    EXPECT_ANY_THROW(form->gerarPdf(pdf));
    EXPECT_FALSE(QFileInfo::exists(pdf));
    EXPECT_FALSE(r20::session::Global_Library()->DBXConnection.inSnapshot());
    EXPECT_EQ(gera().size(), 4);  // and the next run works
    EXPECT_FALSE(r20::session::Global_Library()->DBXConnection.inSnapshot());
}

TEST_F(RelatorioPdf, VisualizaShowsThePagesInThePreviewWindow) {
    r20::testing::MessageRecorder mensagens;
    r20::reports::TF_RRastreabilidadeSinteseDesossaV6 real;
    r20::testing::showActive(&real);
    real.dtDataInicio->setDate(dia(11));
    real.dtDataFim->setDate(dia(12));
    int paginas = 0;
    QString janela;
    // The data are read first (the window answering meanwhile), then the preview opens.
    QTimer procura;
    procura.setInterval(5);
    QObject::connect(&procura, &QTimer::timeout, [&] {
        auto* preview = qobject_cast<r20::forms::TCF_Preview7*>(QApplication::activeModalWidget());
        if (!preview) return;
        procura.stop();
        janela = preview->metaObject()->className();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return preview->Executed && preview->ppViewer1->document()->isComplete(); }, 20000));
        paginas = preview->ppViewer1->pageCount();
        // The report complete, its run lets the session go: other windows may use it again.
        EXPECT_TRUE(QTest::qWaitFor(
            [] {
                try {
                    return r20::session::EmpresaCorrente() == 1;
                } catch (const r20::db::DbError&) {
                    return false;  // still held by the run, for an instant
                }
            },
            20000));
        EXPECT_FALSE(r20::session::Global_Library()->DBXConnection.inSnapshot());
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : preview, Qt::Key_Escape);
        if (preview->isVisible()) {
            ADD_FAILURE() << "Esc left the preview open";
            preview->reject();
        }
    });
    procura.start();
    QTest::mouseClick(real.B_Visualiza, Qt::LeftButton);
    procura.stop();
    EXPECT_EQ(paginas, 4);
    EXPECT_FALSE(r20::session::Global_Library()->DBXConnection.inSnapshot());
    EXPECT_FALSE(real.botaoClicado());
    EXPECT_TRUE(mensagens.messages.empty()) << mensagens.texts().join('\n').toStdString();
}

TEST_F(RelatorioPdf, PrintButtonShowsThePrintDialogFirstThenPrintsTheSameReport) {
    r20::testing::MessageRecorder mensagens;
    r20::testing::showActive(form.get());
    form->dtDataInicio->setDate(dia(11));
    form->dtDataFim->setDate(dia(12));
    form->arquivoImpressao = dir.filePath("impresso.pdf");
    const QString datas = QStringLiteral("Data Produção: 11/03/2024 A 12/03/2024");
    bool nadaGerado = false;
    form->antesDoDialogo = [&] {
        // Nothing laid out before the user chose where to print: not even the header captions.
        nadaGerado = form->ppRelatorio().element("ppLabel24").caption != datas;
    };
    QTest::mouseClick(form->B_Imprime, Qt::LeftButton);
    // Where the file went, and nothing else.
    const QStringList gravado{"Relatório gravado em \"" + QDir::toNativeSeparators(form->arquivoImpressao) + "\"."};
    EXPECT_EQ(mensagens.texts(), gravado);
    EXPECT_EQ(form->impressoes, 1);
    EXPECT_TRUE(nadaGerado);
    EXPECT_EQ(form->ppRelatorio().element("ppLabel24").caption, datas);
    EXPECT_EQ(form->ultimaImpressao(), r20::banded::PrintJob::Outcome::Printed);
    EXPECT_EQ(pdfPaginas(form->arquivoImpressao), 4);
    EXPECT_EQ(paginas(lePdf(form->arquivoImpressao)), gera("lote.pdf"));

    // The dialog cancelled: nothing is laid out or printed.
    form->arquivoImpressao.clear();
    QTest::mouseClick(form->B_Imprime, Qt::LeftButton);
    EXPECT_EQ(form->impressoes, 2);
    EXPECT_EQ(mensagens.texts(), gravado);
}

// Filters that find no production: the user hears it before the blank page
// prints, and the page printed is the one the headless run writes.
TEST_F(RelatorioPdf, PrintingWhatFindsNothingSaysSoFirstAndPrintsTheSameBlankPage) {
    r20::testing::MessageRecorder mensagens;
    r20::testing::showActive(form.get());
    form->dtDataInicio->setDate(QDate(1990, 1, 1));
    form->dtDataFim->setDate(QDate(1990, 1, 2));
    const QStringList semJanela = gera("vazio.pdf");
    form->arquivoImpressao = dir.filePath("impresso.pdf");
    mensagens.onMessage = [&](const r20::widgets::Message&) {
        if (mensagens.messages.size() == 1) {
            EXPECT_FALSE(QFile::exists(form->arquivoImpressao));
        }
    };
    QTest::mouseClick(form->B_Imprime, Qt::LeftButton);
    EXPECT_EQ(mensagens.texts(),
              QStringList({QString::fromUtf8("Nenhuma produção encontrada com estes filtros."),
                           "Relatório gravado em \"" + QDir::toNativeSeparators(form->arquivoImpressao) + "\"."}));
    EXPECT_EQ(pdfPaginas(form->arquivoImpressao), 1);
    EXPECT_EQ(paginas(lePdf(form->arquivoImpressao)), semJanela);
}

TEST_F(RelatorioPdf, CancelWhilePrintingLeavesNoFileAndFailuresReachTheErrorBox) {
    r20::testing::MessageRecorder mensagens;
    r20::testing::showActive(form.get());
    form->dtDataInicio->setDate(dia(11));
    form->dtDataFim->setDate(dia(12));
    form->fatiaImpressaoMs = 0;  // a row per turn of the event loop: Cancel comes while pages stream
    form->arquivoImpressao = dir.filePath("impresso.pdf");
    QTimer cancela;
    QObject::connect(&cancela, &QTimer::timeout, [&] {
        auto* progresso = form->findChild<QProgressDialog*>("progressoImpressao");
        if (!progresso || !progresso->isVisible()) return;
        // The window keeps answering: a second click is refused by the guard, not queued.
        QTest::mouseClick(form->B_Visualiza, Qt::LeftButton);
        // Cancel while the pages are laid out or printed.
        if (auto* botao = progresso->findChild<QPushButton*>()) botao->click();
    });
    cancela.start(0);
    QTest::mouseClick(form->B_Imprime, Qt::LeftButton);
    cancela.stop();
    EXPECT_EQ(form->ultimaImpressao(), r20::banded::PrintJob::Outcome::Cancelled);
    EXPECT_EQ(form->previews, 0);
    EXPECT_TRUE(mensagens.messages.empty()) << mensagens.texts().join('\n').toStdString();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty())
        << QDir(dir.path()).entryList(QDir::Files).join(',').toStdString();
    EXPECT_FALSE(form->botaoClicado());

    // A file the printer cannot write: the one error box, and no file.
    form->arquivoImpressao = dir.filePath("nao-existe/impresso.pdf");
    QTest::mouseClick(form->B_Imprime, Qt::LeftButton);
    ASSERT_EQ(mensagens.messages.size(), 1u);
    EXPECT_EQ(mensagens.messages[0].kind, r20::widgets::MessageKind::Error);
    EXPECT_TRUE(mensagens.messages[0].text.startsWith("Não foi possível gravar o arquivo "))
        << mensagens.texts().join('\n').toStdString();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(RelatorioPdf, PrintingToTheReportArchiveKeepsEveryPageToShowAgain) {
    r20::testing::MessageRecorder mensagens;
    r20::testing::showActive(form.get());
    form->dtDataInicio->setDate(dia(11));
    form->dtDataFim->setDate(dia(12));
    form->arquivoRelatorio = dir.filePath("ReportArchive.raf");
    QTest::mouseClick(form->B_Imprime, Qt::LeftButton);
    EXPECT_EQ(mensagens.texts(),
              QStringList{"Relatório gravado em \"" + QDir::toNativeSeparators(form->arquivoRelatorio) + "\"."});
    ASSERT_EQ(mensagens.messages.size(), 1u);
    EXPECT_EQ(mensagens.messages[0].kind, r20::widgets::MessageKind::Information);
    const auto doc = r20::banded::loadArchive(form->arquivoRelatorio);
    ASSERT_EQ(doc->pageCount(), 4);
    // The same pages as the PDF of the same filters.
    const QString pdf = dir.filePath("arquivo.pdf");
    r20::banded::exportPdf(*doc, pdf);
    EXPECT_EQ(paginas(lePdf(pdf)), gera("lote.pdf"));
}

// Dates take the regional date separator (captions, data texts, the footer's
// issue date); numbers already follow the locale.
TEST_F(RelatorioPdf, DatesWithTheLocalesSeparator) {
    struct Restaura {
        ~Restaura() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }
    } restaura;
    const QStringList ptBR = gera("pt.pdf");
    EXPECT_CONTAINS(ptBR.join('\n'), "Data Produção: 11/03/2024 A 12/03/2024");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString de = gera("de.pdf").join('\n');
    EXPECT_CONTAINS(de, "Data Produção: 11.03.2024 A 12.03.2024");
    EXPECT_LACKS(de, "/2024");
    EXPECT_CONTAINS(de, "10.03.2024");                                 // slaughter dates of the entries
    EXPECT_CONTAINS(de, QDate::currentDate().toString("dd.MM.yyyy"));  // issue date
}

}  // namespace
