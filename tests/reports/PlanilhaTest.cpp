// The report's data exported as spreadsheets, checked against the same
// report printed: the rows are the printed detail lines, the weights add up
// to the printed totals, and the files read back as written.
#include "FormSupport.h"

#include "forms/U_Preview7.h"
#include "platform/banded/Viewer.h"

#include "platform/sheets/Csv.h"
#include "reports/Planilha.h"
#include "support/SheetReading.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QToolButton>

using namespace r20::reports::testing;
using r20::testing::readCsv;
using r20::testing::readXlsx;
using r20::testing::XlsxBook;
using r20::testing::XlsxCell;

namespace {

// Runs the form on the fixture's period, exports the data as XLSX or as a pair of CSV files, and
// compares what is read back with the text of the printed pages, the other format or the preview's
// export. The fixture writes into its own temporary directory; the helpers cut printed pages into
// words, group sheet rows by order and sum columns. Numbers are compared as Brazilian text, so
// 795.25 becomes "795,250" as a weight. Tests that change the filters do so before printing and
// exporting, since both work from the same form. The last test checks only how the format and the
// second CSV's name are chosen.
QString peso(double v) { return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(v, 'f', 3); }
QString inteiro(double v) { return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(v, 'f', 0); }

// Per order: the rows of a sheet whose first column is that order.
QMap<double, std::vector<std::vector<XlsxCell>>> porOrdem(const r20::testing::XlsxSheet& s) {
    // The map sorts its keys, so walking it goes by ascending order number, which the callers pair
    // with the printed pages. Within an order the rows keep the sheet's order. Row 0 holds the
    // headings and is skipped.
    QMap<double, std::vector<std::vector<XlsxCell>>> out;
    for (std::size_t r = 1; r < s.rows.size(); ++r) out[s.rows[r][0].number].push_back(s.rows[r]);
    return out;
}

// Columns count from 0, and each row must reach `coluna`, as the index is not checked. No rows
// give 0.
double soma(const std::vector<std::vector<XlsxCell>>& linhas, int coluna) {
    double t = 0;
    for (const auto& l : linhas) t += l[coluna].number;
    return t;
}

// The words of the page's lines from the first line starting with `inicio` up
// to (not including) the first later line starting with `fim` (empty: to the end).
QList<QStringList> trecho(const QString& pagina, const QString& inicio, const QString& fim) {
    QList<QStringList> out;
    bool dentro = false;
    for (const QString& linha : pagina.split('\n')) {
        // The line that matches `inicio` only switches collecting on and is itself left out. `fim`
        // is not looked for until then, so an earlier line starting with it does no harm.
        if (!dentro) {
            dentro = linha.startsWith(inicio);
            continue;
        }
        if (!fim.isEmpty() && linha.startsWith(fim)) break;
        out << linha.split(' ');
    }
    return out;
}

class Planilha : public FormularioNoPeriodo {
protected:
    QStringList imprime() {
        const QString pdf = dir.filePath(QStringLiteral("r20.pdf"));
        form->gerarPdf(pdf);
        return paginas(lePdf(pdf));
    }
    XlsxBook exportaXlsx() {
        const QString f = dir.filePath(QStringLiteral("r20.xlsx"));
        form->gerarPlanilha(f, r20::reports::FormatoSaida::Xlsx);
        return readXlsx(f);
    }
    // The two CSV files, production first.
    std::pair<r20::testing::CsvFile, r20::testing::CsvFile> exportaCsv() {
        // One name is passed but two files come out: production goes to r20.csv, and the entries
        // to r20_entradas.csv beside it.
        const QString f = dir.filePath(QStringLiteral("r20.csv"));
        form->gerarPlanilha(f, r20::reports::FormatoSaida::Csv);
        auto le = [](const QString& nome) {
            QFile file(nome);
            // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda
            // must return a file.
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << nome.toStdString();
            return readCsv(file.readAll(), u';');
        };
        return {le(f), le(dir.filePath(QStringLiteral("r20_entradas.csv")))};
    }

    QTemporaryDir dir;
};

TEST_F(Planilha, RowsAreThePrintedLinesAndWeightsAddUpToThePrintedTotals) {
    const QStringList paginasImpressas = imprime();
    const XlsxBook book = exportaXlsx();
    ASSERT_EQ(book.sheets.size(), 2u);
    const auto& producao = book.sheets[0];
    EXPECT_EQ(producao.name, QStringLiteral("Produção"));
    EXPECT_EQ(book.sheets[1].name, QStringLiteral("Entradas"));
    EXPECT_EQ(book.author, QStringLiteral("FIXTURE"));
    QStringList titulos;
    for (const auto& c : producao.rows[0]) titulos << c.text;
    EXPECT_EQ(titulos, QStringList({"O.P.", "Data Produção", "Habilitação", "Destino", "Produto", "Descrição",
                                    "Conservação", "Código de Rastreabilidade", "Peças", "Volume (cx)", "Peso"}));

    const auto ordens = porOrdem(producao);
    const auto entradas = porOrdem(book.sheets[1]);
    ASSERT_EQ(ordens.size(), paginasImpressas.size());  // one page per order on the fixture
    int i = 0;
    for (auto it = ordens.cbegin(); it != ordens.cend(); ++it, ++i) {
        const QString op = QString::number(it.key());  // printed without a format
        SCOPED_TRACE(op.toStdString());
        const QString& pagina = paginasImpressas[i];
        // Detail lines: weight then order number, below the column headings.
        QStringList pesosImpressos;
        for (const QStringList& w : trecho(pagina, "Produto Descrição", {}))
            for (qsizetype k = 1; k < w.size(); ++k)
                if (w[k] == op) pesosImpressos << w[k - 1];
        QStringList pesosPlanilha;
        for (const auto& l : it.value()) {
            pesosPlanilha << peso(l[10].number);
            // The cell holds the printed decimals exactly: a SUM or an equality sees no noise.
            EXPECT_EQ(l[10].number, QString::number(l[10].number, 'f', 3).toDouble()) << l[10].number;
            EXPECT_EQ(l[1].format, QStringLiteral("dd/mm/yyyy"));
            EXPECT_EQ(l[10].format, QStringLiteral("#,##0.000"));
        }
        EXPECT_EQ(pesosPlanilha, pesosImpressos);
        EXPECT_TRUE(pagina.contains("\nTOTAL " + inteiro(soma(it.value(), 8)) + " " + inteiro(soma(it.value(), 9)) +
                                    " " + peso(soma(it.value(), 10)) + "\n"))
            << pagina.toStdString();

        // The entries block: one sheet row per printed row, and its sums.
        const auto e = entradas.value(it.key());
        int impressas = 0;
        for (const QStringList& w : trecho(pagina, "Entradas", "Produto Descrição"))
            impressas += w.contains(op) ? 1 : 0;
        EXPECT_EQ(static_cast<int>(e.size()), impressas);
        if (!e.empty()) {
            EXPECT_TRUE(pagina.contains("\n" + inteiro(soma(e, 6)) + " " + peso(soma(e, 7)) + "\n"))
                << pagina.toStdString();
        }
    }
    // 5001's entries as the fixture has them (see RelatorioPdf).
    EXPECT_EQ(peso(soma(entradas.value(5001), 7)), QStringLiteral("795,250"));
}

TEST_F(Planilha, EntriesGroupedAsTheTotalsBlockPrintsThem) {
    // Set before both outputs so that they show the same grouping. Peças and Peso stand in columns
    // 6 and 7, the ones summed below.
    form->chkTotalizarPorHabilitacao->setChecked(true);
    const QStringList paginasImpressas = imprime();
    const XlsxBook book = exportaXlsx();
    const auto& entradas = book.sheets[1];
    QStringList titulos;
    for (const auto& c : entradas.rows[0]) titulos << c.text;
    EXPECT_EQ(titulos, QStringList({"O.P.", "Entradas", "Rastreabilidade", "Habilitação", "Data Abate", "Embalagem",
                                    "Peças", "Peso", "SIF"}));
    const auto ordens = porOrdem(book.sheets[0]);
    const auto grupos = porOrdem(entradas);
    int comTotal = 0, i = 0;
    // `i` moves on in the loop header, so an order skipped by `continue` still uses up its page
    // and the later ones stay paired.
    for (auto it = ordens.cbegin(); it != ordens.cend(); ++it, ++i) {
        const auto e = grupos.value(it.key());
        if (e.empty()) continue;
        ++comTotal;
        EXPECT_TRUE(paginasImpressas[i].contains("TOTAL GERAL " + inteiro(soma(e, 6)) + " " + peso(soma(e, 7))))
            << paginasImpressas[i].toStdString();
    }
    // If the grouped sheet came out empty, each order would be skipped and the test would pass
    // without comparing anything.
    EXPECT_GT(comTotal, 0);
}

TEST_F(Planilha, CsvHoldsWhatTheWorkbookHolds) {
    const XlsxBook book = exportaXlsx();
    const auto [producao, entradas] = exportaCsv();
    EXPECT_TRUE(producao.bom);
    // The record counts must agree before one index is used on both sides. The loops start at 1 to
    // pass over the headings.
    ASSERT_EQ(producao.records.size(), book.sheets[0].rows.size());
    ASSERT_EQ(entradas.records.size(), book.sheets[1].rows.size());
    for (std::size_t r = 1; r < producao.records.size(); ++r) {
        const auto& x = book.sheets[0].rows[r];
        const QStringList& c = producao.records[r];
        EXPECT_EQ(c[0], QString::number(x[0].number));
        // The workbook keeps the date as a number with a format, the CSV as text, so the number is
        // turned into a date and written out first.
        EXPECT_EQ(c[1], x[1].date().toString("dd/MM/yyyy"));
        EXPECT_EQ(c[3], x[3].text);
        // The CSV keeps the decimal comma but no thousands dot: 1234.5 is "1.234,500" in print and
        // "1234,500" here. The sheet's value is brought to that form before comparing.
        EXPECT_EQ(c[10], peso(x[10].number).remove('.'));
    }
    for (std::size_t r = 1; r < entradas.records.size(); ++r)
        EXPECT_EQ(entradas.records[r][7], peso(book.sheets[1].rows[r][7].number).remove('.'));
}

// A destination whose name holds the separator, quotes and a line break.
TEST_F(Planilha, AnAwkwardNameSurvivesBothFormats) {
    const QString nome = QStringLiteral("HOLANDA; \"Roterdã\"\nPorto 2");
    auto muda = [](const QString& n) {
        // Changes the row that the fixture's other tests also read, through the shared session, so
        // the old name has to be put back.
        r20::db::Query q(&Sessao::instancia().conexao(), "UPDATE KORVA_FIS.PAIS SET DESCRICAO = :d WHERE ID_PAIS = 31");
        q.param("d").setAsString(n.toStdString());
        q.execSQL();
    };
    muda(nome);
    // The destructor restores the name even when an ASSERT returns early or an export throws. It
    // calls `muda` by reference, which works because `desfaz` is declared later and so destroyed
    // first.
    struct Desfaz {
        std::function<void()> f;
        ~Desfaz() { f(); }
    } desfaz{[&] { muda(QStringLiteral("HOLANDA")); }};

    const XlsxBook book = exportaXlsx();
    const auto [producao, entradas] = exportaCsv();
    int xlsx = 0, csv = 0;
    for (const auto& l : book.sheets[0].rows) xlsx += l[3].text == nome ? 1 : 0;
    // value(3) gives an empty string for a record that is too short, so a name torn apart by its
    // line break shows as a lower count instead of an index out of range.
    for (const auto& l : producao.records) csv += l.value(3) == nome ? 1 : 0;
    // Without a row that carries the name, the equality below would hold as 0 == 0.
    EXPECT_GT(xlsx, 0);
    EXPECT_EQ(csv, xlsx);
    // The line break stayed inside its field: every record has every column.
    for (const auto& l : producao.records) EXPECT_EQ(l.size(), 11);
}

TEST_F(Planilha, FilesThatMayNotBeWrittenAreRefusedBeforeTheRunAndFailuresLeaveNothing) {
    // The database itself, as either format.
    const QString banco = QString::fromStdString(Sessao::instancia().conexao().database);
    for (auto formato : {r20::reports::FormatoSaida::Xlsx, r20::reports::FormatoSaida::Csv}) {
        // Emptied for each format, so that a key found afterwards can only come from this attempt.
        form->gravacoes.clear();
        EXPECT_ANY_THROW(form->gerarPlanilha(banco, formato));
        EXPECT_TRUE(form->gravacoes.empty());  // no key list was written: the run never started
    }
    // A product that does not exist: no file, no temporary file, an older file kept.
    const QString csv = dir.filePath(QStringLiteral("r20.csv"));
    {
        // The inner block ends this file's life, which closes and flushes it before the export
        // meets it.
        QFile antigo(csv);
        ASSERT_TRUE(antigo.open(QIODevice::WriteOnly));
        // The literal is split because a hex escape takes in all hex digits that follow: written
        // as one string, the "a" of "antigo" would become part of \xBF.
        antigo.write(
            "\xEF\xBB\xBF"
            "antigo");  // a CSV of ours: one it may replace
    }
    form->edtProduto->setValue(987654);
    EXPECT_THROW(form->gerarPlanilha(csv, r20::reports::FormatoSaida::Csv),
                 r20::reports::TF_RRastreabilidadeSinteseDesossaV6::ProdutoNaoLocalizado);
    // Hidden files are listed too, so a leftover temporary file whose name starts with a dot would
    // show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"r20.csv"}));
    QFile antigo(csv);
    ASSERT_TRUE(antigo.open(QIODevice::ReadOnly));
    EXPECT_EQ(antigo.readAll(), QByteArray("\xEF\xBB\xBF"
                                           "antigo"));
}

// The preview's button: the run it shows, as the headless export writes it,
// and the preview's own pages untouched.
TEST_F(Planilha, FromThePreviewTheDataOfTheRunItShows) {
    // Exported from the fixture's form as the reference; the window below must get the same dates
    // or the two books would differ.
    const XlsxBook semJanela = exportaXlsx();
    r20::testing::MessageRecorder mensagens;
    r20::reports::TF_RRastreabilidadeSinteseDesossaV6 real;
    r20::testing::showActive(&real);
    real.dtDataInicio->setDate(dia(11));
    real.dtDataFim->setDate(dia(12));
    real.dtDataAbateInicio->setDate(dia(10));
    real.dtDataAbateFim->setDate(dia(10));
    const QString arquivo = dir.filePath(QStringLiteral("visualizacao.xlsx"));
    const QString csv = dir.filePath(QStringLiteral("visualizacao.csv"));
    int paginas = 0;
    bool oferecido = false;
    QString status, statusCsv;
    // The data are read first, then the preview opens.
    QTimer procura;
    procura.setInterval(5);
    // The click on B_Visualiza does not return while the preview is open, so the work on the
    // preview is done from this timer, inside that click. Until the preview is the active modal
    // window each tick just returns.
    QObject::connect(&procura, &QTimer::timeout, [&] {
        auto* preview = qobject_cast<r20::forms::TCF_Preview7*>(QApplication::activeModalWidget());
        if (!preview) return;
        // Stopped before anything else: the waits below turn the event loop, and a further tick
        // would start this block again inside itself.
        procura.stop();
        oferecido = preview->B_Planilha->isVisible() && preview->Planilha1->isVisible();
        // Stands in for the file dialog by answering with a path and a format at once; a real
        // dialog would wait for a user.
        preview->setSheetFileChooser([&] { return std::make_pair(arquivo, QStringLiteral("xlsx")); });
        // One page is enough to go on, so the export may be asked for while later pages are still
        // being made.
        EXPECT_TRUE(QTest::qWaitFor([&] { return preview->ppViewer1->pageCount() >= 1; }, 20000));
        QTest::keyClick(preview, Qt::Key_E, Qt::ControlModifier);
        // Read straight after the key, so the export must be finished by the time the key event
        // returns.
        status = preview->L_Status->text();
        // CSV, from the button: two files, both named. (The key needs the window
        // active, which a wait for the report's end may have left to another.)
        preview->setSheetFileChooser([&] { return std::make_pair(csv, QStringLiteral("csv")); });
        QTest::mouseClick(preview->B_Planilha, Qt::LeftButton);
        statusCsv = preview->L_Status->text();
        // The page count is final only once the document is complete; read earlier, it could be
        // below the 4 expected.
        EXPECT_TRUE(QTest::qWaitFor([&] { return preview->ppViewer1->document()->isComplete(); }, 20000));
        paginas = preview->ppViewer1->pageCount();
        // Closes the preview and so lets the outer click return; without it the test would hang
        // there.
        preview->reject();
    });
    procura.start();
    // Comes back only after the timer's block has closed the preview, so the variables filled
    // there can be checked from here on.
    QTest::mouseClick(real.B_Visualiza, Qt::LeftButton);
    EXPECT_TRUE(mensagens.messages.empty()) << mensagens.texts().join('\n').toStdString();
    EXPECT_TRUE(oferecido);
    EXPECT_EQ(paginas, 4);
    EXPECT_EQ(status, "Planilha gravada: " + QDir::toNativeSeparators(arquivo));
    EXPECT_EQ(statusCsv,
              "Planilhas gravadas: " + csv + " e " + dir.filePath(QStringLiteral("visualizacao_entradas.csv")));
    const XlsxBook daJanela = readXlsx(arquivo);
    ASSERT_EQ(daJanela.sheets.size(), 2u);
    for (std::size_t s = 0; s < 2; ++s) {
        // Equal row counts are required first, because the loops index both books by the rows of
        // the preview's one.
        ASSERT_EQ(daJanela.sheets[s].rows.size(), semJanela.sheets[s].rows.size());
        for (std::size_t r = 0; r < daJanela.sheets[s].rows.size(); ++r)
            for (std::size_t c = 0; c < daJanela.sheets[s].rows[r].size(); ++c) {
                EXPECT_EQ(daJanela.sheets[s].rows[r][c].text, semJanela.sheets[s].rows[r][c].text);
                EXPECT_EQ(daJanela.sheets[s].rows[r][c].number, semJanela.sheets[s].rows[r][c].number);
            }
    }
}

TEST(FormatoSaida, ByTheOptionOrElseTheExtension) {
    using r20::reports::FormatoSaida;
    using r20::reports::formatoSaida;
    // The option wins over the extension, so "r20.xlsx" with "PDF" is a PDF. Case does not matter
    // in either, and a name with neither option nor extension gives a PDF.
    struct Caso {
        const char* arquivo;
        const char* formato;
        FormatoSaida esperado;
    } casos[] = {{"r20.xlsx", "", FormatoSaida::Xlsx},  {"R20.CSV", "", FormatoSaida::Csv},
                 {"r20.pdf", "", FormatoSaida::Pdf},    {"r20", "", FormatoSaida::Pdf},
                 {"r20.dat", "csv", FormatoSaida::Csv}, {"r20.xlsx", "PDF", FormatoSaida::Pdf}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.arquivo);
        EXPECT_EQ(formatoSaida(c.arquivo, c.formato), c.esperado);
    }
    // An option that is not known is an error; it does not fall back to PDF as a bare name does.
    EXPECT_THROW(formatoSaida("r20.ods", "ods"), std::runtime_error);
    EXPECT_EQ(r20::reports::arquivoEntradasCsv("/tmp/r20.csv"), QStringLiteral("/tmp/r20_entradas.csv"));
}

}  // namespace
