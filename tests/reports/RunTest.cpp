// The run behind Visualiza and Imprime on the fixture: key lists with the
// types of their values, parameters by name and type, errors that stop it.
#include "FormSupport.h"

#include "platform/widgets/DateEdit.h"
#include "platform/widgets/NumEdit.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QToolButton>

#include <algorithm>

using namespace r20::reports::testing;
using r20::db::DataType;
using r20::db::DateTime;
using r20::db::VarType;
using r20::testing::MessageRecorder;

namespace {

using Lista = std::vector<std::string>;

// Clicks the form's buttons as a user would and checks what the run left behind: the key lists
// written, the parameters bound to each statement, the messages shown and the number of previews
// and printouts. The form under test records its writes and counts its outputs, so a test can look
// at them as soon as the click returns. Session and database are shared between tests, so setup
// and teardown both put company 1 back. Tests that click several times reuse one form and must
// reset the filters and records that the next click depends on.
class Execucao : public ::testing::Test {
protected:
    void SetUp() override {
        // Chosen before the form is built, so the form starts under company 1 whatever ran before.
        Sessao::instancia().empresa(1);
        form = std::make_unique<FormTeste>();
        r20::testing::showActive(form.get());
        // The fixture's period: production 11..12/03, slaughter 10/03 (box off).
        form->dtDataInicio->setDate(dia(11));
        form->dtDataFim->setDate(dia(12));
        form->dtDataAbateInicio->setDate(dia(10));
        form->dtDataAbateFim->setDate(dia(10));
    }
    void TearDown() override { Sessao::instancia().empresa(1); }

    void clica(QToolButton* b) {
        // The records pile up from click to click; emptied here, they hold the writes of this
        // click alone.
        form->gravacoes.clear();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // What the table holds under a key (its order is the database's).
    Lista chave(int k) {
        Lista l = Sessao::instancia().chave(k);
        // Sorted as text, and the expected lists are sorted the same way before comparing. That
        // makes the unspecified order of the table's rows harmless.
        std::sort(l.begin(), l.end());
        return l;
    }
    // What the form wrote under a key, in the order written.
    Lista gravados(int k) {
        Lista l;
        for (const auto& g : form->gravacoes)
            if (g.chave == k) {
                // Strings are put in brackets and numbers written bare, so a text "5001" cannot
                // pass for the number. A double 5001.0 and an integer 5001 both give "5001", which
                // is why the value types are checked separately through tipos().
                char buf[40];
                std::snprintf(buf, sizeof buf, "%g", g.valor.isString() ? 0.0 : g.valor.toDouble());
                l.push_back(g.valor.isString() ? "[" + g.valor.toString() + "]" : std::string(buf));
            }
        return l;
    }

    std::unique_ptr<FormTeste> form;
    MessageRecorder mensagens;
};

// One filter setting and what the run must write for it: orders under key 1, piece types under 2,
// destinations under 3 and orders without production under 4. Only key 1 needs its type stated, as
// typed orders are written as Int32 and those found by the period as Double. The last three
// numbers are the switches the form must report.
struct CasoChaves {
    const char* nome;
    std::function<void(FormTeste&)> filtros;
    Lista k1;
    VarType tipo1;
    Lista k2, k3, k4;
    int filtrarOrdem, filtrarTipo, filtrarDestino;
};

TEST_F(Execucao, KeyListsOfTheRun) {
    // What the base filters give: the three orders of 11 and 12/03 and the three piece types.
    // Cases that leave these filters alone share the lists.
    const Lista periodo = {"5001", "5002", "5003"}, tipos = {"1", "2", "3"};
    const CasoChaves casos[] = {
        {"orders of the period on every line",
         [](FormTeste&) {},
         periodo,
         VarType::Double,
         tipos,
         {},
         {"5004"},
         1,
         1,
         0},
        {"typed orders, in memo order",
         [](FormTeste& f) { f.edtOrdemProducao->setPlainText(" 5003\n\n5001 \n"); },
         {"5003", "5001"},
         VarType::Int32,
         tipos,
         {},
         {"5004"},
         1,
         1,
         0},
        {"a memo of just 0 is no order",
         [](FormTeste& f) { f.edtOrdemProducao->setPlainText(" 0 "); },
         periodo,
         VarType::Double,
         tipos,
         {},
         {"5004"},
         1,
         1,
         0},
        {"no date box: every order with lots",
         [](FormTeste& f) { f.cbFiltrarDataProducao->setChecked(false); },
         {"5001", "5002", "5003", "5005"},
         VarType::Double,
         tipos,
         {},
         {"5004"},
         1,
         1,
         0},
        {"one line",
         [](FormTeste& f) { f.setLinhaProducao(10); },
         {"5001"},
         VarType::Double,
         tipos,
         {},
         {"5004"},
         1,
         1,
         0},
        {"some piece types",
         [](FormTeste& f) { f.cbPontaAgulha->setChecked(false); },
         periodo,
         VarType::Double,
         {"1", "3"},
         {},
         {"5004"},
         1,
         1,
         0},
        {"no piece type",
         [](FormTeste& f) {
             // With no box checked, list 2 stays empty and its switch must be 0: the run then does
             // not filter by piece type, rather than asking for none.
             f.cbTraseiro->setChecked(false);
             f.cbPontaAgulha->setChecked(false);
             f.cbDianteiro->setChecked(false);
         },
         periodo,
         VarType::Double,
         {},
         {},
         {"5004"},
         1,
         0,
         0},
        {"destinations as typed, blank lines skipped",
         [](FormTeste& f) { f.edtDestinos->setPlainText("UE\n  \n CHI \n"); },
         periodo,
         VarType::Double,
         tipos,
         {"[UE]", "[ CHI ]"},
         {"5004"},
         1,
         1,
         1},
        {"destination memo of blanks",
         [](FormTeste& f) { f.edtDestinos->setPlainText("  \n\n "); },
         periodo,
         VarType::Double,
         tipos,
         {},
         {"5004"},
         1,
         1,
         0},
        {"orders without production of a later range",
         [](FormTeste& f) { f.dtDataFim->setDate(dia(13)); },
         periodo,
         VarType::Double,
         tipos,
         {},
         {"5004", "5006"},
         1,
         1,
         0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        form->edtOrdemProducao->clear();
        form->edtDestinos->clear();
        for (QCheckBox* b : {form->cbTraseiro, form->cbPontaAgulha, form->cbDianteiro, form->cbFiltrarDataProducao})
            b->setChecked(true);
        form->dtDataFim->setDate(dia(12));
        form->setLinhaProducao(0);
        c.filtros(*form);
        clica(form->B_Visualiza);

        for (int k = 1; k <= 4; ++k) {
            SCOPED_TRACE(k);
            const Lista& esperado = k == 1 ? c.k1 : k == 2 ? c.k2 : k == 3 ? c.k3 : c.k4;
            Lista ordenado = esperado;
            std::sort(ordenado.begin(), ordenado.end());
            // Checks the order of writing as well: the memo "5003, 5001" must be written in that
            // order, not sorted.
            EXPECT_EQ(gravados(k), esperado);
            // Reads the table itself, so keys left from the case before would show: "[UE]" and "[
            // CHI ]" must be gone when the next case writes no destinations.
            EXPECT_EQ(chave(k), ordenado);
        }
        // Builds the expected types from the list's length, one per key, so an empty list expects
        // no types at all.
        EXPECT_EQ(form->tipos(1), std::vector<VarType>(c.k1.size(), c.tipo1));
        EXPECT_EQ(form->tipos(2), std::vector<VarType>(c.k2.size(), VarType::UInt8));
        EXPECT_EQ(form->tipos(3), std::vector<VarType>(c.k3.size(), VarType::UnicodeString));
        EXPECT_EQ(form->tipos(4), std::vector<VarType>(c.k4.size(), VarType::Double));
        EXPECT_EQ(form->filtrarOrdemProducao(), c.filtrarOrdem);
        EXPECT_EQ(form->filtrarTipoPeca(), c.filtrarTipo);
        EXPECT_EQ(form->filtrarDestino(), c.filtrarDestino);
    }
    EXPECT_TRUE(mensagens.messages.empty()) << mensagens.texts().join('\n').toStdString();
}

void esperaParametro(r20::db::Query& q, const char* nome, DataType tipo, double valor) {
    SCOPED_TRACE(nome);
    const r20::db::Param& p = q.param(nome);
    EXPECT_EQ(p.type, tipo);
    if (tipo == DataType::DateTime) {
        EXPECT_EQ(p.value.toDateTime(), DateTime{valor});
    } else {
        EXPECT_EQ(p.value.toDouble(), valor);
    }
}

// Day `d` of March 2024, the fixture's month, as the day serial that esperaParametro takes.
double diaSerial(int d) { return DateTime::fromParts(2024, 3, d).days; }

TEST_F(Execucao, ParametersByNameAndType) {
    form->setLinhaProducao(10);
    form->edtProduto->setValue(1001);
    form->chkTotalizarPorHabilitacao->setChecked(true);
    clica(form->B_Visualiza);
    // Goes no further unless the run reached its preview; otherwise the statements below would not
    // hold this run's parameters.
    ASSERT_EQ(form->previews, 1);

    auto& r = form->Q_Relatorio;
    esperaParametro(r, "DATA_INICIAL", DataType::DateTime, diaSerial(11));
    esperaParametro(r, "DATA_FINAL", DataType::DateTime, diaSerial(12));
    esperaParametro(r, "ID_LINHA_PRODUCAO", DataType::Double, 10);
    esperaParametro(r, "filtrar_data_producao", DataType::Int32, 1);
    // The slaughter range is off, yet its dates are bound.
    esperaParametro(r, "data_abate_inicial", DataType::DateTime, diaSerial(10));
    esperaParametro(r, "data_abate_final", DataType::DateTime, diaSerial(10));
    esperaParametro(r, "filtrar_tipo_peca", DataType::Int32, 1);
    esperaParametro(r, "filtrar_destino", DataType::Int32, 0);
    esperaParametro(r, "filtrar_data_abate", DataType::Int32, 0);
    esperaParametro(r, "CODIGO_PRODUTO", DataType::Double, 1001);
    // The statement must be open and have a row before a field of it is read.
    ASSERT_TRUE(r.active());
    ASSERT_FALSE(r.isEmpty());
    r.first();
    EXPECT_EQ(r.field("OP").toInt32(), 5001);

    // Both entry statements follow the first row of the report.
    for (auto* q : {&form->Q_RelEntradas, &form->Q_RelEntrTotalPorHabilit}) {
        EXPECT_TRUE(q->active());
        esperaParametro(*q, "ID_LINHA_PRODUCAO", DataType::Double, 10);
        esperaParametro(*q, "AGRUPAR_HABILITACAO", DataType::Double, 1);
        esperaParametro(*q, "FILTRAR_DATA_ABATE", DataType::Int32, 0);
        esperaParametro(*q, "DATA_ABATE_INICIAL", DataType::DateTime, diaSerial(10));
        esperaParametro(*q, "DATA_ABATE_FINAL", DataType::DateTime, diaSerial(10));
        esperaParametro(*q, "FILTRAR_DESTINO", DataType::Int32, 0);
        // The order and the production date come from the report's row, 5001 of 11/03, while the
        // product, the line and the slaughter dates come from the filters. The order is bound as a
        // Double even though the same number reads as an integer above.
        esperaParametro(*q, "ID_TABELA_PCP", DataType::Double, 5001);
        esperaParametro(*q, "DATA_PRODUCAO", DataType::DateTime, diaSerial(11));
        esperaParametro(*q, "CODIGO_PRODUTO", DataType::Double, 1001);
    }
    // Bound from the period in the filters, not from a row of the report: it has DATA_INICIAL
    // where the entry statements have an order.
    auto& s = form->Q_EntradasSemSaidas;
    EXPECT_TRUE(s.active());
    esperaParametro(s, "DATA_INICIAL", DataType::DateTime, diaSerial(11));
    esperaParametro(s, "FILTRAR_DATA_ABATE", DataType::Int32, 0);
    esperaParametro(s, "CODIGO_PRODUTO", DataType::Double, 1001);
}

TEST_F(Execucao, NoRowsOpensTheEntriesEmpty) {
    form->edtOrdemProducao->setPlainText("5005");  // the slaughter line's order: no production rows
    form->dtDataInicio->setDate(dia(1, 1));
    form->dtDataFim->setDate(dia(2, 1));  // and no order without production then
    clica(form->B_Visualiza);
    EXPECT_EQ(form->previews, 1);
    EXPECT_TRUE(form->Q_Relatorio.isEmpty());
    // With no row to follow, the order is bound as 0. The statements are still opened, and being
    // open and empty is what the checks below require.
    esperaParametro(form->Q_RelEntradas, "ID_TABELA_PCP", DataType::Double, 0);
    EXPECT_TRUE(form->Q_RelEntradas.active() && form->Q_RelEntradas.isEmpty());
    EXPECT_TRUE(form->Q_RelEntrTotalPorHabilit.active() && form->Q_RelEntrTotalPorHabilit.isEmpty());
    EXPECT_TRUE(mensagens.messages.empty()) << mensagens.texts().join('\n').toStdString();
}

TEST_F(Execucao, IssueDateSwitchByCompany) {
    const struct {
        double empresa;
        bool imprime;
    } casos[] = {{1, true}, {2, false}, {3, false}};  // 3 has no parameters row
    for (const auto& c : casos) {
        SCOPED_TRACE(c.empresa);
        // The form is kept while the company changes, so the switch has to be read again on each
        // run: true for 1, then false for 2. Without a parameters row the answer is false.
        Sessao::instancia().empresa(c.empresa);
        clica(form->B_Visualiza);
        EXPECT_EQ(form->imprimiDataEmissao(), c.imprime);
    }
}

TEST_F(Execucao, EachButtonItsDevice) {
    clica(form->B_Imprime);
    // The counters are never reset in this test, so each check gives the total so far and also
    // shows that the other button's device was not used.
    EXPECT_EQ(form->impressoes, 1);
    EXPECT_EQ(form->previews, 0);
    clica(form->B_Visualiza);
    EXPECT_EQ(form->impressoes, 1);
    EXPECT_EQ(form->previews, 1);
    // A click while the preview is up is dropped by the guard.
    form->aoVisualizar = [&](r20::banded::Report&) { QTest::mouseClick(form->B_Imprime, Qt::LeftButton); };
    clica(form->B_Visualiza);
    EXPECT_EQ(form->previews, 2);
    // Still 1 from the first click, although B_Imprime was clicked again from inside the preview.
    EXPECT_EQ(form->impressoes, 1);
}

TEST_F(Execucao, ErrorsStopTheRunWithTheirMessageAndTheFormStaysUsable) {
    struct Caso {
        const char* nome;
        std::function<void(FormTeste&)> prepara;
        QString mensagem;
        Lista k1;
    };
    const Caso casos[] = {
        {"an order that is no integer",
         [](FormTeste& f) { f.edtOrdemProducao->setPlainText("5001\nOP 7"); },
         "'OP 7' não é um valor inteiro válido",
         {"5001"}},
        {"the database refuses a key",
         [](FormTeste& f) {
             // Gives the run a destination to write; with an empty memo nothing is written under
             // key 3 and the hook below would have no occasion to throw.
             f.edtDestinos->setPlainText("UE");
             // Called before a key is written. It throws in the database's place at key 3, so the
             // orders of key 1 are already in the table by then.
             f.antesDeGravar = [](int chave) {
                 if (chave == 3) throw r20::db::DbError("ORA-01653: unable to extend table KORVA.CLAUSULA_IN");
             };
         },
         "ORA-01653: unable to extend table KORVA.CLAUSULA_IN",
         {"5001", "5002", "5003"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        mensagens.messages.clear();
        // Zeroed here so that both the failed run's 0 and the good run's 1 can be checked as plain
        // totals.
        form->previews = 0;
        c.prepara(*form);
        clica(form->B_Visualiza);
        EXPECT_EQ(mensagens.texts(), QStringList{c.mensagem});
        EXPECT_EQ(form->previews, 0);
        // The guard must be released on the error path too, or the next click would be dropped
        // like one made during a run.
        EXPECT_FALSE(form->botaoClicado());
        // An error does not take back earlier writes: of "5001" and "OP 7" the first is already
        // stored when the second fails to convert.
        EXPECT_EQ(chave(1), c.k1);  // written before the failing step

        // Put right, the next click runs.
        mensagens.messages.clear();
        // Undoes whatever the case has set up, the hook included, so that the good run and the
        // next case start from plain filters.
        form->antesDeGravar = nullptr;
        form->edtOrdemProducao->clear();
        form->edtDestinos->clear();
        clica(form->B_Visualiza);
        EXPECT_TRUE(mensagens.messages.empty()) << mensagens.texts().join('\n').toStdString();
        EXPECT_EQ(form->previews, 1);
    }
}

}  // namespace
