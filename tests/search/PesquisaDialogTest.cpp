/*
 * Drives the real search dialog with keys and mouse clicks over a small SQLite database and checks
 * what it lists, shows and returns. The fixture opens the connection, makes it global and builds
 * the dialog. Its abre() sets the search parameters, calls Open, and runs a test's script from a
 * timer while Open waits for the user. Scripts read the grid through small helpers and must close
 * the dialog; tests then compare the returned list, where no value means cancelled. Some tests
 * also grab images to check colours, ticks and headings.
 */
#include "platform/db/sqlite/SqliteDriver.h"
#include "search/C_PesquisaGlobal7Report.h"
#include "session/GlobalLibrary.h"
#include "support/TempDb.h"
#include "widgets/GuiTest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QFontInfo>
#include <QTimer>
#include <QToolButton>

#include <memory>

using r20::search::TF_PesquisaGlobal7Report;
using r20::testing::MessageRecorder;

namespace {

// The destinations of a plant; two inactive, one without a description, and
// words with accents and both kinds of quotes.
const char* kFixture = R"(
CREATE TABLE korva_pec__destino_abate (sigla TEXT, descricao TEXT, tipo_destino TEXT, ativo INTEGER);
INSERT INTO korva_pec__destino_abate VALUES
 ('UE',  'União Européia', 'D', 1),
 ('CHN', 'China', 'D', 1),
 ('RUS', 'Rússia', 'D', 0),
 ('ABC', 'AÇÃO', 'D', 1),
 ('QT',  'Sant''Ana', 'D', 1),
 ('DQ',  'Aspas "duplas"', 'D', 0),
 ('INJ', 'x'' OR ''1''=''1', 'D', 1),
 ('NUL', NULL, 'D', 1),
 ('CHI', 'chile', 'D', 1),
 ('CAN', 'Canadá', 'D', 1),
 ('MI',  'Mercado Interno', 'I', 1);
)";

// For single selection: no SEL column, and no ATIVO in the text, so the dialog adds no active
// filter and the inactive DQ and RUS are listed too. MI has another tipo_destino and is left out.
const char* kUnica =
    "select d.sigla \"Destino\", d.descricao \"Descrição\" from korva_pec__destino_abate d "
    "where d.tipo_destino = 'D' order by sigla";
// As the report form offers destinations.
const char* kMultipla =
    "select 0 SEL , d.sigla \"Destino\"       ,d.descricao \"Descrição\"       , d.ativo   "
    "from korva_pec__destino_abate d  where d.tipo_destino = 'D'  order by sigla ";

class PesquisaTest : public ::testing::Test {
protected:
    // The driver is registered once for the suite, before the first SetUp opens a connection.
    static void SetUpTestSuite() { r20::db::sqlite::registerSqliteDriver(); }

    // The order matters: the connection is open and the library global before the dialog is built,
    // and afterConnect is cleared before open() could run it.
    void SetUp() override {
        lib = std::make_unique<r20::session::TGlobal_Library>();
        lib->DBXConnection.afterConnect = nullptr;  // the fixture is no enterprise database
        lib->DBXConnection.database = db.path();
        lib->DBXConnection.open();
        r20::session::setGlobalLibrary(lib.get());
        dlg = std::make_unique<TF_PesquisaGlobal7Report>();
    }
    // The dialog goes first, while the library it may use is still global and alive. The global
    // pointer is then cleared before the lib member is destroyed, so it never dangles between
    // tests.
    void TearDown() override {
        dlg.reset();
        r20::session::setGlobalLibrary(nullptr);
    }

    // Opens the dialog and runs the script while it waits for the user. The
    // dialog must be closed by the script; the defaults must be back after it.
    std::optional<QStringList> abre(const QString& sql, bool multipla, const std::function<void()>& script,
                                    int resultField = 1) {
        // The parameters are set on each call because Open puts the defaults back when it returns,
        // which the end of this function checks.
        dlg->parametrosPesquisa.Sql = sql;
        dlg->parametrosPesquisa.utilizaMultiplasSelecao = multipla;
        dlg->parametrosPesquisa.ResultField = resultField;
        bool ficouAberto = false;
        QTimer t;
        t.setSingleShot(true);
        // Open does not return until the dialog closes, so the script has to run from inside its
        // event loop. Failures in the script are recorded as usual, but an ASSERT there leaves the
        // script alone and not the test.
        QObject::connect(&t, &QTimer::timeout, [&] {
            // Focus and shortcuts work only in an active window, so the script waits until the
            // dialog is one.
            QApplication::setActiveWindow(dlg.get());
            EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
            script();
            // A script that forgot to close the dialog, or stopped at an ASSERT, would leave Open
            // waiting for ever. Rejecting lets the test go on, and the flag turns it into a
            // failure after Open has returned.
            if (dlg->isVisible()) {
                ficouAberto = true;
                dlg->reject();
            }
        });
        // A delay of 0 fires as soon as events are processed, which happens once Open waits.
        t.start(0);
        auto r = dlg->Open();
        // If Open returned without waiting, the timer is still pending and its script must not run
        // any more.
        t.stop();
        EXPECT_FALSE(ficouAberto) << "the dialog was still open";
        const auto& p = dlg->parametrosPesquisa;
        EXPECT_TRUE(p.Sql.isEmpty() && p.ResultField == 1 && p.DefaultField == 2 && p.DefaultOperator == 3 &&
                    p.nomeCampoAtivo.isEmpty() && p.Style == r20::search::pgWordSearch && !p.utilizaMultiplasSelecao)
            << "defaults not restored";
        return r;
    }

    // The "Destino" of every row the grid shows.
    QStringList destinos() const {
        // Column 0 is kept for the tick box even when the statement has no SEL and the column is
        // hidden. The first data column is therefore 1 for both kUnica and kMultipla.
        QStringList out;
        for (int r = 0; r < dlg->rowCount(); ++r) out << dlg->cellText(r, 1);
        return out;
    }
    QStringList titulosVisiveis() const {
        QStringList out;
        auto* v = dlg->cxGrid1DBTableView1;
        // Looks at the ten columns after the tick box. Unused ones count as absent because they
        // are hidden, so a column that should have been hidden appears in the list and fails the
        // comparison.
        for (int c = 1; c < 11; ++c)
            if (!v->isColumnHidden(c)) out << v->model()->headerData(c, Qt::Horizontal).toString();
        return out;
    }
    // The key is sent straight to the widget, which alone would not move the focus. Setting it
    // first keeps the two in agreement for code that asks where the focus is.
    void tecla(QWidget* w, int key) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key(key));
    }
    // Clears the box by selecting and deleting, then types, so the dialog sees the edits a user
    // would make. An empty word leaves the box empty.
    void digita(const QString& palavra) {
        dlg->Word_Search->setFocus();
        dlg->Word_Search->selectAll();
        QTest::keyClick(dlg->Word_Search, Qt::Key_Delete);
        r20::testing::typeText(dlg->Word_Search, palavra);
    }
    // visualRect is in viewport coordinates, so the mouse events go to the viewport and not to the
    // view. A double click is preceded by a plain click at the same point, as with a real mouse.
    void clicaCelula(int row, int col, bool duplo = false) {
        auto* v = dlg->cxGrid1DBTableView1;
        const QPoint p = v->visualRect(v->model()->index(row, col)).center();
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, p);
        if (duplo) QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, p);
    }

    // Members are destroyed in reverse order, so db must stay declared before lib: the database
    // then outlives the connection to it.
    r20::test::TempDb db{kFixture};
    std::unique_ptr<r20::session::TGlobal_Library> lib;
    std::unique_ptr<TF_PesquisaGlobal7Report> dlg;
    // Gathers the messages the dialog shows. It adds up over a whole test, so a test that checks
    // them case by case has to clear it first.
    MessageRecorder messages;
};

enum class Gatilho { Enter, F3, Botao };
enum class Letra { Maiusculas, Minusculas, Identico };

// One search: which column, operator, letter case and word to set, how to start it and which
// destinations to expect. Without an sql of its own a case uses kUnica.
struct BuscaCase {
    const char* coluna;
    const char* operador;
    Letra letra;
    const char* palavra;
    Gatilho gatilho;
    QStringList achados;  // one row confirms the dialog with it
    const char* sql = nullptr;
};

TEST_F(PesquisaTest, EachOperatorAndLetterCaseFindsWhatTheWordLiterallySays) {
    const QString todos = "ABC CAN CHI CHN DQ INJ QT RUS UE";  // NUL has no description
    // Comparisons follow character codes, where capitals come before small letters: above
    // "Sant'Ana" lie "União Européia" but also "chile" and the word starting with x. Accented
    // letters are letters of their own, so Finalizado with "a" misses "Canadá". Identico finds
    // "China" but not "chile" for "Ch", so LIKE has to tell case apart on this connection, which
    // SQLite does not do by default.
    const BuscaCase cases[] = {
        {"Descrição", "Contendo", Letra::Maiusculas, "ch", Gatilho::Enter, {"CHI", "CHN"}},
        {"Descrição", "Contendo", Letra::Minusculas, "CH", Gatilho::F3, {"CHI", "CHN"}},
        {"Descrição", "Contendo", Letra::Identico, "Ch", Gatilho::Botao, {"CHN"}},
        {"Descrição", "Contendo", Letra::Identico, "ch", Gatilho::Enter, {"CHI"}},
        {"Descrição", "Iniciado", Letra::Maiusculas, "c", Gatilho::Enter, {"CAN", "CHI", "CHN"}},
        {"Descrição", "Finalizado", Letra::Maiusculas, "a", Gatilho::F3, {"CHN", "QT", "RUS", "UE"}},
        {"Descrição", "=", Letra::Identico, "China", Gatilho::Enter, {"CHN"}},
        {"Descrição", "<", Letra::Maiusculas, "B", Gatilho::Enter, {"ABC", "DQ"}},
        {"Descrição", "<=", Letra::Identico, "Canadá", Gatilho::Enter, {"ABC", "CAN", "DQ"}},
        {"Descrição", ">", Letra::Identico, "Sant'Ana", Gatilho::Enter, {"CHI", "INJ", "UE"}},
        {"Descrição", ">=", Letra::Identico, "chile", Gatilho::Enter, {"CHI", "INJ"}},
        {"Descrição", "<>", Letra::Maiusculas, "china", Gatilho::Enter,
         QString("ABC CAN CHI DQ INJ QT RUS UE").split(' ')},
        {"Destino", "=", Letra::Maiusculas, "ue", Gatilho::Enter, {"UE"}},
        // Only a to z change case: accented letters must be typed as stored.
        {"Descrição", "Contendo", Letra::Maiusculas, "ação", Gatilho::Enter, {}},
        {"Descrição", "Contendo", Letra::Maiusculas, "AÇÃO", Gatilho::Enter, {"ABC"}},
        {"Descrição", "Contendo", Letra::Minusculas, "RÚSSIA", Gatilho::Enter, {}},
        {"Descrição", "Iniciado", Letra::Identico, "Rúss", Gatilho::Enter, {"RUS"}},
        // Quotes in the word are just characters of it.
        {"Descrição", "Contendo", Letra::Maiusculas, "t'a", Gatilho::Enter, {"QT"}},
        {"Descrição", "Contendo", Letra::Identico, "\"duplas\"", Gatilho::F3, {"DQ"}},
        {"Descrição", "=", Letra::Identico, "x' OR '1'='1", Gatilho::Enter, {"INJ"}},
        {"Descrição", "Contendo", Letra::Identico, "') OR 1=1 --", Gatilho::Enter, {}},
        {"Descrição", "Contendo", Letra::Identico, "'; DELETE FROM korva_pec__destino_abate; --", Gatilho::Enter, {}},
        // An empty word lists the rows whose column is not null.
        {"Descrição", "Contendo", Letra::Maiusculas, "", Gatilho::F3, todos.split(' ')},
        // A column name built to break out of its quotes is still one column (the
        // database allows no double quote in a name; doubling those is shown on text).
        {"Nome') OR 1=1 --",
         "Contendo",
         Letra::Identico,
         "Chi",
         Gatilho::Enter,
         {"CHN"},
         "select d.sigla \"Destino\", d.descricao \"Nome') OR 1=1 --\" from korva_pec__destino_abate d "
         "where d.tipo_destino = 'D' order by sigla"},
        {"Nome') OR 1=1 --",
         "Contendo",
         Letra::Identico,
         "zzz",
         Gatilho::Enter,
         {},
         "select d.sigla \"Destino\", d.descricao \"Nome') OR 1=1 --\" from korva_pec__destino_abate d "
         "where d.tipo_destino = 'D' order by sigla"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1 %2 [%3]").arg(c.coluna, c.operador, QString::fromUtf8(c.palavra)).toStdString());
        QStringList vistos;
        // The same dialog serves all the cases, so the script sets column, operator, letter case
        // and word anew each time and takes nothing over from the case before.
        auto r = abre(c.sql ? c.sql : kUnica, false, [&] {
            dlg->ComboBox1->setCurrentIndex(dlg->ComboBox1->findText(QString::fromUtf8(c.coluna)));
            dlg->ComboBox2->setCurrentIndex(dlg->ComboBox2->findText(c.operador));
            QRadioButton* radio = c.letra == Letra::Maiusculas   ? dlg->RadioMaiuscula
                                  : c.letra == Letra::Minusculas ? dlg->RadioMinuscula
                                                                 : dlg->RadioIdentico;
            QTest::mouseClick(radio, Qt::LeftButton);
            ASSERT_TRUE(radio->isChecked());
            digita(QString::fromUtf8(c.palavra));
            // The button is enabled only while there is a word. That is why the case with the
            // empty word starts its search with F3.
            ASSERT_EQ(dlg->B_Localiza->isEnabled(), *c.palavra != 0);
            if (c.gatilho == Gatilho::Enter) tecla(dlg->Word_Search, Qt::Key_Return);
            if (c.gatilho == Gatilho::F3) tecla(dlg->Word_Search, Qt::Key_F3);
            if (c.gatilho == Gatilho::Botao) QTest::mouseClick(dlg->B_Localiza, Qt::LeftButton);
            // The row found was already returned by Open, so vistos stays empty and the check
            // after the loop's call looks at r instead.
            if (!dlg->isVisible()) return;  // one row confirmed it
            vistos = destinos();
            // Enter in the search box hands the focus to the grid, so the arrows can be used at
            // once. This is checked before the Esc below, which needs the focus back in the box.
            if (c.gatilho == Gatilho::Enter) {
                EXPECT_EQ(QApplication::focusWidget(), dlg->cxGrid1DBTableView1);
            }
            if (!vistos.isEmpty()) {
                EXPECT_EQ(dlg->currentRow(), 0);
            }
            tecla(dlg->Word_Search, Qt::Key_Escape);
        });
        // One row found means confirmed, and ResultField 1 returns its "Destino". With none or
        // several the dialog stayed open, so Esc gave no value and the rows seen are compared.
        if (c.achados.size() == 1) {
            EXPECT_EQ(r, std::optional<QStringList>(c.achados));
        } else {
            EXPECT_EQ(r, std::nullopt);
            EXPECT_EQ(vistos, c.achados);
        }
    }
    // A statement broken by a quote in the word or in a column name would have shown a database
    // error.
    EXPECT_TRUE(messages.messages.empty()) << messages.texts().join('\n').toStdString();
}

// One way to close the dialog and what Open returns for it. No value means cancelled, while an
// empty list means confirmed with nothing ticked; callers can tell them apart, so the cases must
// too.
struct ResultadoCase {
    const char* nome;
    const char* sql;
    bool multipla;
    int resultField;
    std::function<void(PesquisaTest&)> acao;
    std::optional<QStringList> resultado;
};

// Lets the table's actions reach the fixture's helpers.
struct Acoes : PesquisaTest {
    using PesquisaTest::clicaCelula;
    using PesquisaTest::dlg;
    using PesquisaTest::tecla;
};
Acoes& a(PesquisaTest& t) { return static_cast<Acoes&>(t); }

TEST_F(PesquisaTest, ResultOfEachWayOfClosing) {
    const char* umaLinha =
        "select 0 SEL, sigla \"Destino\", descricao \"Descrição\" from korva_pec__destino_abate where sigla = 'UE'";
    const char* nenhuma = "select sigla \"Destino\", descricao \"Descrição\" from korva_pec__destino_abate where 1 = 0";
    auto grade = [](PesquisaTest& t) { return static_cast<QWidget*>(a(t).dlg->cxGrid1DBTableView1); };
    // Without a word the rows are ABC, CAN, CHI, CHN and so on, numbered from 0. An empty grid
    // differs by mode: single selection returns a list with one empty string, whereas multiple
    // selection with nothing ticked returns a list with no items.
    const ResultadoCase cases[] = {
        {"Esc", kUnica, false, 1, [&](PesquisaTest& t) { a(t).tecla(grade(t), Qt::Key_Escape); }, std::nullopt},
        {"Cancela", kMultipla, true, 1, [](PesquisaTest& t) { QTest::mouseClick(a(t).dlg->B_Cancela, Qt::LeftButton); },
         std::nullopt},
        {"close box", kMultipla, true, 1, [](PesquisaTest& t) { a(t).dlg->close(); }, std::nullopt},
        {"single: the current row", kUnica, false, 1,
         [&](PesquisaTest& t) {
             // The cursor starts on row 0, ABC. Two steps down reach row 2, CHI.
             a(t).tecla(grade(t), Qt::Key_Down);
             a(t).tecla(grade(t), Qt::Key_Down);
             a(t).tecla(grade(t), Qt::Key_Return);
         },
         QStringList{"CHI"}},
        {"single: ResultField 2", kUnica, false, 2, [&](PesquisaTest& t) { a(t).tecla(grade(t), Qt::Key_Return); },
         QStringList{"AÇÃO"}},
        {"single: OK button", kUnica, false, 1,
         [](PesquisaTest& t) { QTest::mouseClick(a(t).dlg->B_OK, Qt::LeftButton); }, QStringList{"ABC"}},
        {"single: no rows", nenhuma, false, 1, [&](PesquisaTest& t) { a(t).tecla(grade(t), Qt::Key_Return); },
         QStringList{""}},
        {"multiple: nothing ticked", kMultipla, true, 1, [&](PesquisaTest& t) { a(t).tecla(grade(t), Qt::Key_Return); },
         QStringList{}},
        {"multiple: ticked by mouse, in row order", kMultipla, true, 1,
         [&](PesquisaTest& t) {
             // Rows 3, 1 and 2 are CHN, CAN and CHI. The result is CAN before CHN although CHN was
             // ticked first.
             a(t).clicaCelula(3, 0);
             a(t).clicaCelula(1, 0);
             a(t).clicaCelula(2, 0);
             a(t).clicaCelula(2, 0);  // a second click unticks
             a(t).tecla(grade(t), Qt::Key_Return);
         },
         QStringList{"CAN", "CHN"}},
        {"multiple: ResultField 2", kMultipla, true, 2,
         [&](PesquisaTest& t) {
             // Row 0 is ABC, and ResultField 2 returns its description in place of its code.
             a(t).clicaCelula(0, 0);
             a(t).tecla(a(t).dlg->ComboBox2, Qt::Key_Return);  // Enter outside the search box confirms
         },
         QStringList{"AÇÃO"}},
        {"multiple: one row, not ticked", umaLinha, true, 1,
         [&](PesquisaTest& t) {
             EXPECT_TRUE(a(t).dlg->isVisible());  // opening on one row does not confirm
             // Confirming with nothing ticked normally gives an empty list. When the grid holds a
             // single row, that row is returned without a tick.
             EXPECT_FALSE(a(t).dlg->rowTicked(0));
             a(t).tecla(grade(t), Qt::Key_Return);
         },
         QStringList{"UE"}},
        {"multiple: double click adds its row", kMultipla, true, 1,
         [&](PesquisaTest& t) {
             // ABC is ticked by hand. The double click on row 2 lands outside the tick column,
             // adds CHI and closes the dialog by itself, so no key follows.
             a(t).clicaCelula(0, 0);
             a(t).clicaCelula(2, 1, true);
         },
         QStringList{"ABC", "CHI"}},
        {"multiple: select all", kMultipla, true, 1,
         [&](PesquisaTest& t) {
             // Ticks the rows the grid shows, not all in the table: inactive DQ and RUS are
             // filtered out, and NUL has no description for the empty "Contendo" to match.
             QTest::mouseClick(a(t).dlg->b_SelecionarTodos, Qt::LeftButton);
             a(t).tecla(grade(t), Qt::Key_Return);
         },
         QString("ABC CAN CHI CHN INJ QT UE").split(' ')},
        {"multiple: invert", kMultipla, true, 1,
         [&](PesquisaTest& t) {
             // The click ticks ABC and makes row 0 current, and Down moves to row 1. Inverting
             // then leaves out ABC alone.
             a(t).clicaCelula(0, 0);
             a(t).tecla(grade(t), Qt::Key_Down);
             QTest::mouseClick(a(t).dlg->b_InverterSelecao, Qt::LeftButton);
             EXPECT_EQ(a(t).dlg->currentRow(), 1);  // the cursor comes back to its row
             a(t).tecla(grade(t), Qt::Key_Return);
         },
         QString("CAN CHI CHN INJ QT UE").split(' ')},
        {"multiple: untick all", kMultipla, true, 1,
         [&](PesquisaTest& t) {
             QTest::mouseClick(a(t).dlg->b_SelecionarTodos, Qt::LeftButton);
             QTest::mouseClick(a(t).dlg->b_DesmarcarTodos, Qt::LeftButton);
             a(t).tecla(grade(t), Qt::Key_Return);
         },
         QStringList{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nome);
        // The search made on opening uses the word found in the box, so a leftover would change
        // the rows these cases count on.
        dlg->Word_Search->clear();
        auto r = abre(
            c.sql, c.multipla, [&] { c.acao(*this); }, c.resultField);
        EXPECT_EQ(r, c.resultado);
    }
    EXPECT_TRUE(messages.messages.empty()) << messages.texts().join('\n').toStdString();
}

// The clicks are pointers to members because the table names check boxes of a dialog that belongs
// to the fixture. They are made in the order given.
struct AtivoCase {
    const char* nome;
    std::vector<QCheckBox * TF_PesquisaGlobal7Report::*> cliques;
    QStringList linhas;
    QStringList vermelhas;
    QStringList mensagens;
};

TEST_F(PesquisaTest, ActiveAndInactiveRows) {
    using C = QCheckBox* TF_PesquisaGlobal7Report::*;
    const C ativos = &TF_PesquisaGlobal7Report::chkAtivos, inativos = &TF_PesquisaGlobal7Report::chkInativos;
    const QString aviso = "Informe uma das situações, \"Ativo\" ou \"Inativo\" !";
    // Each opening starts with active rows only. Clicking inativos gives both states; clicking
    // ativos after it leaves the inactive ones. The last case switches off ativos alone, which
    // leaves neither. It also relies on the switches being reset, since the case before it ended
    // with ativos off.
    const AtivoCase cases[] = {
        {"at start: active only", {}, QString("ABC CAN CHI CHN INJ QT UE").split(' '), {}, {}},
        {"both", {inativos}, QString("ABC CAN CHI CHN DQ INJ QT RUS UE").split(' '), {"DQ", "RUS"}, {}},
        {"inactive only: the current row stays white", {inativos, ativos}, {"DQ", "RUS"}, {"RUS"}, {}},
        {"neither: a message, the grid unchanged",
         {ativos},
         QString("ABC CAN CHI CHN INJ QT UE").split(' '),
         {},
         {aviso}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nome);
        messages.messages.clear();
        dlg->Word_Search->clear();  // an empty "Contendo" leaves out the row without a description
        QStringList vermelhas;
        auto r = abre(kMultipla, true, [&] {
            EXPECT_TRUE(dlg->pnlAtivo->isVisible());
            for (auto chk : c.cliques) QTest::mouseClick((*dlg).*chk, Qt::LeftButton);
            EXPECT_EQ(destinos(), c.linhas);
            // Inactive rows are written in red unless they are current. With both states the
            // cursor is on ABC, so DQ and RUS are red; with inactive ones only, DQ is row 0 and
            // current, which leaves RUS.
            for (int row = 0; row < dlg->rowCount(); ++row)
                if (dlg->coresCelula(row).texto == QColor(Qt::red)) vermelhas << dlg->cellText(row, 1);
            if (QString(c.nome) == "both") r20::testing::screenshot(dlg.get(), "TF_PesquisaGlobal7Report");
            tecla(dlg->cxGrid1DBTableView1, Qt::Key_Escape);
        });
        EXPECT_EQ(r, std::nullopt);
        EXPECT_EQ(vermelhas, c.vermelhas);
        EXPECT_EQ(messages.texts(), c.mensagens);
    }
}

TEST_F(PesquisaTest, OneRowConfirmsOnlyWhenALaterSearchFindsIt) {
    // A tick box search that finds one row leaves the dialog open on it.
    dlg->Word_Search->setText("ssia");
    auto r = abre(kMultipla, true, [&] {
        EXPECT_EQ(destinos(), QStringList{});  // Rússia is inactive
        QTest::mouseClick(dlg->chkInativos, Qt::LeftButton);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(destinos(), QStringList{"RUS"});
        // Must be off again after the click, or later changes of the check boxes could be taken
        // for the dialog's own.
        EXPECT_FALSE(dlg->vAtualizandoCheck);
        // The same search from F3 confirms.
        tecla(dlg->cxGrid1DBTableView1, Qt::Key_F3);
    });
    // The row was never ticked; being the only one found is enough in multiple selection too.
    EXPECT_EQ(r, QStringList{"RUS"});
}

TEST_F(PesquisaTest, ColumnsShownAndFittedByTheirCount) {
    struct Case {
        const char* sql;
        bool multipla;
        QStringList titulos;
        bool ajustadas;  // fitted to content rather than sharing the width
    };
    // Two data columns share the width of the grid, while three or four are fitted to their
    // content. SEL and ativo are not counted, so kMultipla falls in the first group with its two
    // titles.
    const Case cases[] = {
        {"select 0 SEL, sigla \"Destino\", descricao \"Descrição\", tipo_destino \"Tipo\" from "
         "korva_pec__destino_abate",
         true,
         {"Destino", "Descrição", "Tipo"},
         true},
        {kUnica, false, {"Destino", "Descrição"}, false},
        {kMultipla, true, {"Destino", "Descrição"}, false},
        {"select sigla \"Destino\", descricao \"Descrição\", tipo_destino \"Tipo\", sigla || '!' \"Outra\" from "
         "korva_pec__destino_abate",
         false,
         {"Destino", "Descrição", "Tipo", "Outra"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        dlg->Word_Search->clear();
        abre(c.sql, c.multipla, [&] {
            EXPECT_EQ(titulosVisiveis(), c.titulos);
            EXPECT_EQ(dlg->cxGrid1DBTableView1->isColumnHidden(0), !c.multipla);
            EXPECT_EQ(dlg->pnlMultiplasSelecao->isVisible(), c.multipla);
            // The first data column stands for the rest here, as column 0 holds the tick box.
            const auto modo = dlg->cxGrid1DBTableView1->horizontalHeader()->sectionResizeMode(1);
            EXPECT_EQ(modo == QHeaderView::Stretch, !c.ajustadas);
            QStringList pesquisaveis;
            for (int i = 0; i < dlg->ComboBox1->count(); ++i) pesquisaveis << dlg->ComboBox1->itemText(i);
            EXPECT_EQ(pesquisaveis, c.titulos);  // neither SEL nor the active flag
            // DefaultField is 2 and counts from 1, so the second title is preselected, at index 1
            // of the list.
            EXPECT_EQ(dlg->ComboBox1->currentText(), c.titulos.value(1));
            EXPECT_EQ(dlg->ComboBox2->currentText(), "Contendo");
            dlg->reject();
        });
    }
}

TEST_F(PesquisaTest, CurrentRowIsWhiteOnDarkBlue) {
    abre(kMultipla, true, [&] {
        tecla(dlg->cxGrid1DBTableView1, Qt::Key_Down);
        auto* v = dlg->cxGrid1DBTableView1;
        const QImage img = v->viewport()->grab().toImage();
        const QRect atual = v->visualRect(v->model()->index(1, 2));
        const QRect outra = v->visualRect(v->model()->index(2, 2));
        // One pixel in from the left edge and at mid height shows the background, clear of the
        // text. Row 1 is current after one Down; row 2 keeps the palette's base colour.
        EXPECT_EQ(img.pixelColor(atual.left() + 1, atual.center().y()), QColor(10, 36, 106));
        EXPECT_EQ(img.pixelColor(outra.left() + 1, outra.center().y()), v->palette().color(QPalette::Base));
        EXPECT_EQ(dlg->coresCelula(1).texto, QColor(Qt::white));
        EXPECT_EQ(dlg->coresCelula(2).texto, QColor(Qt::black));
        dlg->reject();
    });
}

TEST_F(PesquisaTest, DatabaseErrorsWhileOpenAreShownAndErrorsOfOpenAreNot) {
    // "ATIVO" inside a literal turns the filter on; the column it names does not exist.
    const char* cativo =
        "select sigla \"Destino\", descricao \"Descrição\" from korva_pec__destino_abate "
        "where descricao <> 'Cativo'";
    auto r = abre(cativo, false, [&] {
        EXPECT_TRUE(dlg->pnlAtivo->isVisible());
        // The filter line is the last of the statement, as appended after the ORDER BY marker.
        EXPECT_TRUE(dlg->sqlText().endsWith(" AND ATIVO = 1 \n"));
        ASSERT_FALSE(messages.messages.empty());
        EXPECT_TRUE(messages.messages.back().text.contains("ATIVO", Qt::CaseInsensitive));
        EXPECT_EQ(messages.messages.back().kind, r20::widgets::MessageKind::Error);
        // A failed search leaves the dialog open, so the user can read the message and still
        // cancel.
        EXPECT_TRUE(dlg->isVisible());
        tecla(dlg->Word_Search, Qt::Key_Escape);
    });
    EXPECT_EQ(r, std::nullopt);

    messages.messages.clear();
    // Called without abre because the dialog never waits here: Open fails on the statement and
    // returns at once. Even then it must put the defaults back, which the last two checks cover.
    dlg->parametrosPesquisa.Sql = "select * from nao_existe";
    dlg->parametrosPesquisa.utilizaMultiplasSelecao = true;
    EXPECT_EQ(dlg->Open(), std::nullopt);
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_FALSE(dlg->parametrosPesquisa.utilizaMultiplasSelecao);
    EXPECT_TRUE(dlg->parametrosPesquisa.Sql.isEmpty());
}

}  // namespace

namespace {

// Pixels of the image, in the rectangle, darker than the threshold (0-255 grey).
int escuros(const QImage& img, const QRect& r, int limite = 110) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(img.pixel(x, y)) < limite) ++n;
    return n;
}

TEST_F(PesquisaTest, KeyboardAloneTicksRowsAndEveryStateShows) {
    abre(kMultipla, true, [&] {
        auto* v = dlg->cxGrid1DBTableView1;
        // The disabled Localizar looks disabled: grey caption, not the navy of an enabled one.
        digita("");
        ASSERT_FALSE(dlg->B_Localiza->isEnabled());
        // The images are compared with each other first, then by colour, since any difference at
        // all would satisfy the first check.
        const QImage desabilitado = dlg->B_Localiza->grab().toImage();
        digita("C");
        ASSERT_TRUE(dlg->B_Localiza->isEnabled());
        const QImage habilitado = dlg->B_Localiza->grab().toImage();
        EXPECT_NE(desabilitado, habilitado);
        // Counts clearly blue pixels with little red or green. Grey has equal parts of the three,
        // so a grey caption gives 0, and smoothed edges of the letters mostly fall outside the
        // limits.
        auto azulMarinho = [](const QImage& img) {
            int n = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QColor c = img.pixelColor(x, y);
                    if (c.blue() > 90 && c.red() < 60 && c.green() < 60) ++n;
                }
            return n;
        };
        EXPECT_GT(azulMarinho(habilitado), 10);
        EXPECT_EQ(azulMarinho(desabilitado), 0);
        digita("");

        // Space ticks and unticks the current row; the arrows move; Enter confirms.
        v->setFocus();
        // One Down from row 0 gives row 1, which is ticked. Two more give row 3, where three
        // spaces tick, untick and tick again. Row 2 is passed over and stays without a tick.
        tecla(v, Qt::Key_Down);
        ASSERT_EQ(dlg->currentRow(), 1);
        tecla(v, Qt::Key_Space);
        tecla(v, Qt::Key_Down);
        tecla(v, Qt::Key_Down);
        tecla(v, Qt::Key_Space);
        tecla(v, Qt::Key_Space);
        tecla(v, Qt::Key_Space);
        EXPECT_TRUE(dlg->rowTicked(1));
        EXPECT_TRUE(dlg->rowTicked(3));
        EXPECT_FALSE(dlg->rowTicked(2));

        // The tick of the highlighted row is as dark as any other tick.
        QCoreApplication::processEvents();
        const QImage img = v->viewport()->grab().toImage();
        const QRect destacada = v->visualRect(v->model()->index(3, 0));
        const QRect outra = v->visualRect(v->model()->index(1, 0));
        const QRect semMarca = v->visualRect(v->model()->index(2, 0));
        // A square of 13 by 13 pixels around the middle of the cell. It is kept small because the
        // highlight would count as dark too: 10, 36, 106 comes to a grey of 38, well under the
        // limit of 110.
        const QRect caixa(destacada.center() - QPoint(6, 6), QSize(13, 13));
        const QRect caixaOutra(outra.center() - QPoint(6, 6), QSize(13, 13));
        const QRect caixaSem(semMarca.center() - QPoint(6, 6), QSize(13, 13));
        // The tick must add more than 5 dark pixels to what an empty box has, and may fall at most
        // 3 short of the tick on a plain row, which leaves room for small differences in drawing.
        EXPECT_GT(escuros(img, caixa), escuros(img, caixaSem) + 5);
        EXPECT_GE(escuros(img, caixa) + 3, escuros(img, caixaOutra));
        r20::testing::screenshot(dlg.get(), "pesquisa-marcas");

        // Space in the search box is a blank of the word, not a tick.
        digita("A B");
        EXPECT_EQ(dlg->Word_Search->text(), "A B");
        dlg->reject();
    });
}

TEST_F(PesquisaTest, HeadingsStayBoldWhenTheGridIsEmpty) {
    abre(kMultipla, true, [&] {
        auto* h = dlg->cxGrid1DBTableView1->horizontalHeader();
        // The first image has to come from a grid with rows, or the comparison below would prove
        // nothing.
        ASSERT_GT(dlg->rowCount(), 1);
        const QImage cheia = h->grab().toImage();
        digita("NADA ASSIM");
        // A search that finds nothing leaves the dialog open, so the empty grid can be looked at.
        tecla(dlg->Word_Search, Qt::Key_Return);
        ASSERT_EQ(dlg->rowCount(), 0);
        QCoreApplication::processEvents();
        const QImage vazia = h->grab().toImage();
        EXPECT_TRUE(h->font().bold());
        // font() tells what was asked for and QFontInfo what is really used, so both have to be
        // bold.
        EXPECT_TRUE(QFontInfo(h->font()).bold());
        EXPECT_EQ(cheia, vazia) << "the headings changed when the grid emptied";
        // The menus name the key as the keyboard does.
        for (QAction* a : {dlg->OK1, dlg->Localizar1})
            EXPECT_EQ(a->shortcut().toString(QKeySequence::NativeText), "Enter") << a->objectName().toStdString();
        r20::testing::screenshot(dlg.get(), "pesquisa-vazia");
        dlg->reject();
    });
}

}  // namespace
