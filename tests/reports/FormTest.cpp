// The filter window on the fixture: defaults, enabling rules, the labels beside
// the entries, the product check and the three searches answered by keys.
#include "FormSupport.h"

#include "platform/widgets/DateEdit.h"
#include "platform/widgets/ElidedLabel.h"
#include "platform/widgets/NumEdit.h"
#include "session/SharedRoutines.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QToolButton>

using namespace r20::reports::testing;
using r20::reports::TF_RRastreabilidadeSinteseDesossaV6;
using r20::search::TF_PesquisaGlobal7Report;
using r20::testing::MessageRecorder;

namespace {

// The date part of the session's server clock. The defaults are compared with this and not with
// the machine's own date, so a server set to another day does not upset the test. The time parts
// are read because parts() fills them together, and are dropped.
QDate dataServidor() {
    int y, m, d, hh, mi, ss, ms;
    r20::session::DataHoraServidor().parts(y, m, d, hh, mi, ss, ms);
    return QDate(y, m, d);
}

// GoogleTest builds this fixture anew for each test, so a test starts with a fresh form that is
// not shown yet and an empty message list. The session is a singleton and stays between tests: a
// test that depends on one of its keys has to set or clear that key itself.
class Formulario : public ::testing::Test {
protected:
    void SetUp() override {
        // The session is brought up before the form is constructed.
        Sessao::instancia();
        form = std::make_unique<FormTeste>();
    }
    // Showing is kept out of SetUp so that a test can prepare the session first, as
    // DefaultsAfterShow does with key 1.
    void mostra() { r20::testing::showActive(form.get()); }
    // The window manager gives the form back its activation when a dialog closes.
    void reativa() {
        QApplication::setActiveWindow(form.get());
        // A failed ASSERT leaves this helper alone; the failure is recorded and the calling test
        // goes on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // Leaves the control for another one, as a person does with Tab.
    void sai(QWidget* w) {
        // The focus has to be in the control first: the checks under test run when it is left, and
        // a control without focus has nothing to leave.
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Tab);
    }
    void digita(QWidget* w, const QString& texto) {
        w->setFocus();
        // QLineEdit and QPlainTextEdit have no common base with clear(), so each is tried in turn.
        // A widget of another kind would keep its content and get the new text added to it.
        if (auto* e = qobject_cast<QLineEdit*>(w)) e->clear();
        if (auto* m = qobject_cast<QPlainTextEdit*>(w)) m->clear();
        r20::testing::typeText(w, texto);
    }
    // The values of one column of the rows the dialog offers.
    static QStringList coluna(TF_PesquisaGlobal7Report& d, int c) {
        // Columns count from 0; the order and destination tests read column 1, which holds the
        // codes.
        QStringList out;
        for (int r = 0; r < d.rowCount(); ++r) out << d.cellText(r, c);
        return out;
    }
    static void procura(TF_PesquisaGlobal7Report& d, const QString& palavra) {
        // The old word is cleared before typing, so a second search in the same dialog would not
        // run on both words joined.
        d.Word_Search->setFocus();
        d.Word_Search->clear();
        r20::testing::typeText(d.Word_Search, palavra);
        QTest::keyClick(d.Word_Search, Qt::Key_Return);
    }

    std::unique_ptr<FormTeste> form;
    // Messages pile up here in the order they are raised. Tests with several steps clear the list
    // between them, so that a comparison covers one step and not the history.
    MessageRecorder mensagens;
};

// Reads the colour group of the widget's present state, so a disabled edit answers with its
// disabled background.
QColor fundo(QWidget* w) { return w->palette().color(QPalette::Base); }
// Asks for the active group by name: a disabled edit is compared with the normal button face, not
// with a dimmed one.
QColor faceBotao(QWidget* w) { return w->palette().color(QPalette::Active, QPalette::Button); }

TEST_F(Formulario, DefaultsAfterShow) {
    // The form already exists here, so the empty key expected further down proves that showing the
    // window clears it, not constructing it.
    r20::session::InsereClausulaIn(1, r20::db::Variant::int32(4242));  // left by an earlier window
    mostra();

    EXPECT_EQ(form->windowTitle(), "R20 - Rastreabilidade - Sintese de Produção (Desossa)");
    EXPECT_EQ(form->size(), QSize(507, 364));
    QStringList linhas;
    for (int i = 0; i < form->dblLinhaProducao->count(); ++i) linhas << form->dblLinhaProducao->itemText(i);
    EXPECT_EQ(linhas, QStringList({"<Todas>", "10 - Desossa 1", "11 - Desossa 2", "12 - Desossa GO", "13 - Abate"}));
    EXPECT_EQ(form->dblLinhaProducao->currentText(), "<Todas>");
    // Zero is the code behind "<Todas>", the entry without a line number.
    EXPECT_EQ(form->linhaProducao(), 0);

    const QDate hoje = dataServidor();
    EXPECT_EQ(form->dtDataInicio->date(), hoje);
    EXPECT_EQ(form->dtDataFim->date(), hoje);
    // Both slaughter dates start one day before the server's date: with a server on 12/03 the
    // production range is 12/03 to 12/03 and the slaughter range 11/03 to 11/03.
    EXPECT_EQ(form->dtDataAbateInicio->date(), hoje.addDays(-1));
    EXPECT_EQ(form->dtDataAbateFim->date(), hoje.addDays(-1));
    for (QWidget* w : {form->dtDataInicio, form->dtDataFim}) {
        EXPECT_TRUE(w->isEnabled());
        EXPECT_EQ(fundo(w), QColor(Qt::white));
    }
    for (QWidget* w : {form->dtDataAbateInicio, form->dtDataAbateFim}) {
        EXPECT_FALSE(w->isEnabled());
        EXPECT_EQ(fundo(w), faceBotao(w));
    }
    EXPECT_EQ(form->filtrarDataProducao(), 1);
    EXPECT_EQ(form->filtrarDataAbate(), 0);
    EXPECT_TRUE(Sessao::instancia().chave(1).empty());

    EXPECT_TRUE(form->cbFiltrarDataProducao->isChecked());
    EXPECT_FALSE(form->cbFiltrarDataAbate->isChecked());
    EXPECT_TRUE(form->cbTraseiro->isChecked() && form->cbPontaAgulha->isChecked() && form->cbDianteiro->isChecked());
    EXPECT_FALSE(form->chkTotalizarPorHabilitacao->isChecked());
    EXPECT_TRUE(form->chkAssinaturas->isChecked());
    EXPECT_TRUE(form->ChkOpsSemSaida->isChecked());
    // The option is on although its box is not shown, so nobody can switch it off from the window.
    EXPECT_FALSE(form->ChkOpsSemSaida->isVisible());
    EXPECT_EQ(form->lblOrdemProducao->text(), "<Todas>");
    EXPECT_EQ(form->lblDestinos->text(), "<Todos>");
    EXPECT_EQ(form->txtProduto->text(), "<Todos>");
    EXPECT_EQ(form->edtProduto->value(), 0);
    EXPECT_EQ(form->AgruparHabilitacao(), 0);

    // Tab goes through the controls in their order; the disabled slaughter dates are skipped.
    form->dblLinhaProducao->setFocus();
    QStringList visitados;
    // Thirteen presses: twelve controls after the line combo, and the thirteenth comes back to it.
    // The key goes to whatever has the focus at the time, so the memos must pass Tab on instead of
    // inserting it.
    for (int i = 0; i < 13; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visitados << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(visitados,
              QStringList({"dtDataInicio", "dtDataFim", "cbFiltrarDataProducao", "cbFiltrarDataAbate", "cbTraseiro",
                           "cbPontaAgulha", "cbDianteiro", "edtOrdemProducao", "edtDestinos", "edtProduto",
                           "chkTotalizarPorHabilitacao", "chkAssinaturas", "dblLinhaProducao"}));
    r20::testing::screenshot(form.get(), "TF_RRastreabilidadeSinteseDesossaV6");
    // The walk left the product edit and both memos at their defaults, which must not raise a
    // message.
    EXPECT_TRUE(mensagens.messages.empty()) << mensagens.texts().join('\n').toStdString();
}

TEST_F(Formulario, DateBoxesEnableTheirRangeAndKeepItsDates) {
    mostra();
    struct Faixa {
        QCheckBox* caixa;
        QWidget *inicio, *fim;
        // Ties the pair of dates to the accessor the report reads, so that one loop can check both
        // ranges.
        std::function<int()> filtro;
    };
    const Faixa faixas[] = {
        {form->cbFiltrarDataProducao, form->dtDataInicio, form->dtDataFim, [&] { return form->filtrarDataProducao(); }},
        {form->cbFiltrarDataAbate, form->dtDataAbateInicio, form->dtDataAbateFim,
         [&] { return form->filtrarDataAbate(); }},
    };
    for (const auto& f : faixas) {
        SCOPED_TRACE(f.caixa->objectName().toStdString());
        const QDate antes = static_cast<r20::widgets::DateEdit*>(f.inicio)->date();
        // Two clicks take a box through both states and back: production goes on, off, on, and
        // slaughter off, on, off.
        for (int clique = 0; clique < 2; ++clique) {
            // A check box answers on its indicator and text, not on its whole width, so the click
            // lands near the left edge and not in the centre.
            QTest::mouseClick(f.caixa, Qt::LeftButton, {}, QPoint(5, f.caixa->height() / 2));
            const bool ligado = f.caixa->isChecked();
            EXPECT_EQ(f.filtro(), ligado ? 1 : 0);
            for (QWidget* w : {f.inicio, f.fim}) {
                EXPECT_EQ(w->isEnabled(), ligado);
                EXPECT_EQ(fundo(w), ligado ? QColor(Qt::white) : faceBotao(w));
            }
        }
        // Switching a range off and on again must not reset what was entered in it.
        EXPECT_EQ(static_cast<r20::widgets::DateEdit*>(f.inicio)->date(), antes);
    }
}

TEST_F(Formulario, LabelsBesideTheMemosFollowWhatWasLeftInThem) {
    mostra();
    struct Caso {
        QPlainTextEdit* memo;
        QLabel* rotulo;
        QString texto, esperado;
    };
    const Caso casos[] = {
        {form->edtOrdemProducao, form->lblOrdemProducao, "5001", ""},
        {form->edtOrdemProducao, form->lblOrdemProducao, "  \n\n ", "<Todos>"},
        {form->edtDestinos, form->lblDestinos, "UE", ""},
        {form->edtDestinos, form->lblDestinos, " \n \n", "<Todos>"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto.toStdString());
        c.memo->setPlainText(c.texto);
        // The label is looked at after the focus has left the memo, as it follows what was left
        // there.
        sai(c.memo);
        EXPECT_EQ(c.rotulo->text(), c.esperado);
        // Blank lines count as no filter, but the memo keeps them as typed.
        EXPECT_EQ(c.memo->toPlainText(), c.texto);
    }
}

TEST_F(Formulario, ProductCheck) {
    mostra();
    const QString naoLocalizado = "ATENÇÃO! Produto não localizado. Por favor verifique.";
    struct Caso {
        QString digitado, rotulo;
        bool mensagem;
    };
    // In sequence: an unknown code keeps the label of the one before.
    const Caso casos[] = {
        {"1002", "ALCATRA BOVINA CONGELADA", false},
        {"9999", "ALCATRA BOVINA CONGELADA", true},
        {"0", "<Todos>", false},
        {"3001", "ACEM BOVINO CONGELADO", false},
        {"-5", "<Todos>", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.digitado.toStdString());
        // Without this the message of 9999 would still be in the list when 0 is checked.
        mensagens.messages.clear();
        digita(form->edtProduto, c.digitado);
        QTest::keyClick(form->edtProduto, Qt::Key_Tab);
        EXPECT_EQ(form->txtProduto->text(), c.rotulo);
        EXPECT_EQ(form->edtProduto->text(), c.digitado);
        EXPECT_EQ(mensagens.texts(), c.mensagem ? QStringList{naoLocalizado} : QStringList{});
        // The refused code keeps the focus in the edit.
        EXPECT_EQ(QApplication::focusWidget() == form->edtProduto, c.mensagem);
    }
}

TEST_F(Formulario, OrderSearchLeavesOutTypedOrdersAndAppendsTheChosenOnes) {
    mostra();
    // With the production box checked, as it is by default, these two dates choose the orders the
    // search offers.
    form->dtDataInicio->setDate(dia(11));
    form->dtDataFim->setDate(dia(12));
    digita(form->edtOrdemProducao, "5002");

    QStringList oferecidas;
    // The handler is set up before F3 so that it is ready when the dialog opens.
    comDialogo([&](TF_PesquisaGlobal7Report& d) {
        oferecidas = coluna(d, 1);
        procura(d, "PONTA");  // one row found confirms it
    });
    QTest::keyClick(form->edtOrdemProducao, Qt::Key_F3);
    reativa();
    EXPECT_EQ(oferecidas, QStringList({"5001", "5003", "5004", "5006"}));
    // The chosen order goes on a line of its own after the typed one, which stays.
    EXPECT_EQ(form->edtOrdemProducao->toPlainText(), "5002\n5003");
    EXPECT_EQ(form->lblOrdemProducao->text(), "");
    EXPECT_EQ(QApplication::focusWidget(), form->edtOrdemProducao);
    // Key 1 holds the orders that were in the memo when the search opened. The one just chosen,
    // 5003, is not in it.
    EXPECT_EQ(Sessao::instancia().chave(1), std::vector<std::string>{"5002"});

    // Without the production-date box the slaughter dates rule, checked or not; the line narrows it.
    form->cbFiltrarDataProducao->setChecked(false);
    form->dtDataAbateInicio->setDate(dia(11));
    form->dtDataAbateFim->setDate(dia(11));
    form->setLinhaProducao(10);
    comDialogo([&](TF_PesquisaGlobal7Report& d) {
        oferecidas = coluna(d, 1);
        QTest::keyClick(d.cxGrid1DBTableView1, Qt::Key_Escape);
    });
    QTest::keyClick(form->edtOrdemProducao, Qt::Key_F3);
    reativa();
    EXPECT_EQ(oferecidas, QStringList({"5001"}));
    // A cancelled search leaves the memo as the first one filled it.
    EXPECT_EQ(form->edtOrdemProducao->toPlainText(), "5002\n5003");
    EXPECT_TRUE(mensagens.messages.empty()) << mensagens.texts().join('\n').toStdString();
}

TEST_F(Formulario, OrderSearchRefusesALineThatIsNoInteger) {
    mostra();
    form->edtOrdemProducao->setPlainText("5001\n12a");
    form->edtOrdemProducao->setFocus();
    bool abriu = false;
    // The timer can fire inside the dialog's event loop, should the dialog open after all. It then
    // notes the fact and closes the dialog, so that the test fails instead of waiting for a
    // person.
    QTimer::singleShot(0, [&] {
        if (auto* d = r20::search::F_PesquisaGlobal7Report(); d->isVisible()) {
            abriu = true;
            d->reject();
        }
    });
    QTest::keyClick(form->edtOrdemProducao, Qt::Key_F3);
    EXPECT_FALSE(abriu);
    EXPECT_EQ(mensagens.texts(), QStringList{"'12a' não é um valor inteiro válido"});
    EXPECT_EQ(form->edtOrdemProducao->toPlainText(), "5001\n12a");
    // Runs the timer now if it is still waiting. It refers to a local variable of this test and
    // must not fire after the test has returned.
    QApplication::processEvents();
}

TEST_F(Formulario, DestinationSearchWritesKeyThreeAndOffersOnlyTheOthersAfterwards) {
    mostra();
    // The session outlives the tests, so destinations left under key 3 by another one would be
    // missing from the first offer.
    r20::session::LimpaClausulaIn(3);
    QStringList oferecidos;
    comDialogo([&](TF_PesquisaGlobal7Report& d) {
        oferecidos = coluna(d, 1);
        procura(d, "China");
    });
    form->edtDestinos->setFocus();
    QTest::keyClick(form->edtDestinos, Qt::Key_F3);
    reativa();
    EXPECT_EQ(QApplication::focusWidget(), form->edtDestinos);
    EXPECT_EQ(oferecidos, QStringList({"CHI", "LST", "UE"}));  // kind D, active
    EXPECT_EQ(form->edtDestinos->toPlainText(), "CHI");
    EXPECT_EQ(form->lblDestinos->text(), "");
    // The session keeps the code in brackets, while the memo shows it bare.
    EXPECT_EQ(Sessao::instancia().chave(3), std::vector<std::string>{"[CHI]"});
    EXPECT_EQ(form->tipos(3), std::vector<r20::db::VarType>{r20::db::VarType::UnicodeString});

    comDialogo([&](TF_PesquisaGlobal7Report& d) {
        oferecidos = coluna(d, 1);
        QTest::keyClick(d.Word_Search, Qt::Key_Escape);
    });
    QTest::keyClick(form->edtDestinos, Qt::Key_F3);
    reativa();
    // CHI is in the memo by now and is no longer offered.
    EXPECT_EQ(oferecidos, QStringList({"LST", "UE"}));
    EXPECT_EQ(form->edtDestinos->toPlainText(), "CHI");
    EXPECT_TRUE(mensagens.messages.empty()) << mensagens.texts().join('\n').toStdString();
}

TEST_F(Formulario, ProductSearchPutsTheCodeAndChecksIt) {
    mostra();
    comDialogo([&](TF_PesquisaGlobal7Report& d) {
        // The product edit takes a single code, so the panel for choosing several stays hidden.
        EXPECT_FALSE(d.pnlMultiplasSelecao->isVisible());
        procura(d, "PICANHA");
    });
    form->edtProduto->setFocus();
    QTest::keyClick(form->edtProduto, Qt::Key_F3);
    reativa();
    // The code from the dialog passes the same check as a typed one, which is what brings the
    // description beside it.
    EXPECT_EQ(form->edtProduto->text(), "1001");
    EXPECT_EQ(form->txtProduto->text(), "PICANHA BOVINA RESFRIADA");

    // Cancelled: nothing changes.
    comDialogo([&](TF_PesquisaGlobal7Report& d) { QTest::keyClick(d.cxGrid1DBTableView1, Qt::Key_Escape); });
    // The button is the second way into the search, so this run uses it in place of F3.
    QTest::mouseClick(form->btnProduto, Qt::LeftButton);
    reativa();
    EXPECT_EQ(form->edtProduto->text(), "1001");
    EXPECT_EQ(form->txtProduto->text(), "PICANHA BOVINA RESFRIADA");
    EXPECT_TRUE(mensagens.messages.empty()) << mensagens.texts().join('\n').toStdString();
}

}  // namespace

namespace {

struct DataRuim {
    const char* nome;
    // A pointer to member, so that the table can name a field and the loop applies it to the form
    // of the running test.
    r20::widgets::DateEdit* TF_RRastreabilidadeSinteseDesossaV6::*campo;
    const char* digitado;  // after Ctrl+A, Backspace
    QString mensagem;
};

// An impossible or incomplete date: the message names the field, the focus
// goes back to it, nothing runs; put right, the report runs.
TEST_F(Formulario, DatesThatAreNoDatesAreRefusedByName) {
    const DataRuim casos[] = {
        {"no 31st of February", &TF_RRastreabilidadeSinteseDesossaV6::dtDataInicio, "31022024",
         "ATENÇÃO! Data inválida em \"Data Produção\" (inicial): 31/02/2024. Informe uma data existente (dd/mm/aaaa)."},
        {"cleared", &TF_RRastreabilidadeSinteseDesossaV6::dtDataFim, "",
         "ATENÇÃO! Informe a data em \"Data Produção\" (final) (dd/mm/aaaa)."},
        {"incomplete", &TF_RRastreabilidadeSinteseDesossaV6::dtDataInicio, "0103",
         "ATENÇÃO! Data inválida em \"Data Produção\" (inicial): 01/03/____. Informe uma data existente (dd/mm/aaaa)."},
    };
    mostra();
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        r20::widgets::DateEdit* campo = form.get()->*c.campo;
        // Leaving the box: the message, and the focus stays.
        mensagens.messages.clear();
        campo->setFocus();
        QTest::keyClick(campo, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(campo, Qt::Key_Backspace);
        QTest::keyClicks(campo, c.digitado);
        QTest::keyClick(campo, Qt::Key_Tab);
        EXPECT_EQ(mensagens.texts(), QStringList{c.mensagem});
        EXPECT_EQ(QApplication::focusWidget(), campo);
        // The mask's blanks and separators are taken out before comparing: 01/03/____ gives back
        // 0103.
        EXPECT_EQ(campo->displayText().remove('_').remove('/'), QString(c.digitado)) << "what was typed is kept";

        // Visualiza: the same message, no run, the focus in the field.
        mensagens.messages.clear();
        // The counter is set back so that the 0 expected below belongs to this click.
        form->previews = 0;
        QTest::mouseClick(form->B_Visualiza, Qt::LeftButton);
        EXPECT_EQ(mensagens.texts(), QStringList{c.mensagem});
        EXPECT_EQ(form->previews, 0);
        EXPECT_EQ(QApplication::focusWidget(), campo);
        EXPECT_FALSE(form->botaoClicado());

        // The OP search with that date does nothing but say so.
        mensagens.messages.clear();
        form->btnOrdemProducao->click();
        EXPECT_EQ(mensagens.texts(), QStringList{c.mensagem});
        EXPECT_FALSE(r20::search::F_PesquisaGlobal7Report()->isVisible());

        // A valid date again, so that the next case fails by its own field alone. After the last
        // case both dates are the same day and the run below has nothing to object to.
        campo->setDate(dia(11));
    }
    mensagens.messages.clear();
    QTest::mouseClick(form->B_Visualiza, Qt::LeftButton);
    EXPECT_TRUE(mensagens.messages.empty()) << mensagens.texts().join('\n').toStdString();
    EXPECT_EQ(form->previews, 1);
}

// A date of a range switched off still feeds the run and the searches: it is checked all the same.
TEST_F(Formulario, ASwitchedOffRangeWithoutADateStopsTheRunAndTheSearch) {
    mostra();
    // The boxes keep their defaults here, production on and slaughter off, so the missing date
    // belongs to the range that filters nothing.
    form->dtDataAbateFim->clear();
    ASSERT_FALSE(form->dtDataAbateFim->isEnabled());
    QTest::mouseClick(form->B_Visualiza, Qt::LeftButton);
    EXPECT_EQ(mensagens.texts(), QStringList{"ATENÇÃO! Informe a data em \"Data Abate\" (final) (dd/mm/aaaa)."});
    EXPECT_EQ(form->previews, 0);
    // The OP search reads the slaughter dates when the production box is off.
    mensagens.messages.clear();
    form->cbFiltrarDataProducao->setChecked(false);
    form->btnOrdemProducao->click();
    EXPECT_EQ(mensagens.texts(), QStringList{"ATENÇÃO! Informe a data em \"Data Abate\" (final) (dd/mm/aaaa)."});
}

// An end before the start runs as asked (an empty report) and says why it will be empty.
TEST_F(Formulario, APeriodTheWrongWayRoundIsToldAndStillRuns) {
    mostra();
    form->dtDataInicio->setDate(dia(12));
    form->dtDataFim->setDate(dia(11));
    QTest::mouseClick(form->B_Visualiza, Qt::LeftButton);
    EXPECT_EQ(mensagens.texts(),
              QStringList{"ATENÇÃO! Em \"Data Produção\" a data final (11/03/2024) é anterior à inicial (12/03/2024): "
                          "nenhum lote está nesse período e o relatório sairá vazio."});
    // An information, not a refusal, which is why the preview count still goes up.
    EXPECT_EQ(mensagens.messages.at(0).kind, r20::widgets::MessageKind::Information);
    EXPECT_EQ(form->previews, 1);
    // A range switched off is not a period of the report: no word about it.
    mensagens.messages.clear();
    form->cbFiltrarDataProducao->setChecked(false);
    QTest::mouseClick(form->B_Visualiza, Qt::LeftButton);
    EXPECT_TRUE(mensagens.messages.empty()) << mensagens.texts().join('\n').toStdString();
    // The count was not set back: one run with the message and one without.
    EXPECT_EQ(form->previews, 2);
}

TEST_F(Formulario, ALongProductDescriptionIsCutWithTheWholeTextInItsTooltip) {
    mostra();
    const QString longa =
        QStringLiteral("MUSCULO DIANTEIRO BOVINO RESFRIADO EMBALADO A VACUO - CAIXA PADRAO EXPORTACAO");
    form->txtProduto->setText(longa);
    // The cut depends on this width: the description of 77 characters does not fit in it and the
    // one of 34 further down does.
    EXPECT_EQ(form->txtProduto->width(), 254);
    EXPECT_TRUE(form->txtProduto->isElided());
    EXPECT_EQ(form->txtProduto->toolTip(), longa);
    EXPECT_EQ(form->txtProduto->text(), longa);  // the report's caption takes the whole text
    // A description of ordinary length is shown whole in the window's font.
    form->txtProduto->setText(QStringLiteral("MUSCULO DIANTEIRO BOVINO RESFRIADO"));
    EXPECT_FALSE(form->txtProduto->isElided());
    // The bold of the window's font: a true bold of close widths.
    EXPECT_EQ(QFontInfo(form->txtProduto->font()).family(), "DejaVu Sans Condensed");
    EXPECT_TRUE(QFontInfo(form->txtProduto->font()).bold());
    r20::testing::screenshot(form.get(), "filtros");
}

}  // namespace
