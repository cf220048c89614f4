// The run on its own thread, driven from the filter window as a user would:
// the window keeps answering while a deliberately slow statement runs, and
// Cancelar (its button, Esc, closing the window) interrupts that statement;
// the session is then free and the next run works.
#include "FormSupport.h"

#include "session/SharedRoutines.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <atomic>
#include <chrono>

using namespace r20::reports::testing;
using r20::testing::MessageRecorder;

namespace {

// 300 keys joined four times: billions of rows, far longer than any test waits.
const char* kLento =
    "SELECT count(*) n FROM korva.clausula_in a, korva.clausula_in b, korva.clausula_in c, korva.clausula_in d"
    " WHERE a.chave = 99 AND b.chave = 99 AND c.chave = 99 AND d.chave = 99";

class RunThread : public ::testing::Test {
protected:
    void SetUp() override {
        Sessao::instancia().empresa(1);
        form = std::make_unique<FormTeste>();
        r20::testing::showActive(form.get());
        form->dtDataInicio->setDate(dia(11));
        form->dtDataFim->setDate(dia(12));
        // On the run's thread, before the piece types are written: the slow statement.
        form->antesDeGravar = [this](int chave) {
            if (chave != 2 || !lenta) return;
            r20::session::LimpaClausulaIn(99);
            for (int i = 0; i < 300; ++i) r20::session::InsereClausulaIn(99, r20::db::Variant::int32(i));
            r20::db::Query q(&Sessao::instancia().conexao(), kLento);
            emAndamento = true;
            q.open();
        };
    }
    void TearDown() override {
        r20::session::LimpaClausulaIn(99);
        Sessao::instancia().empresa(1);
    }

    std::unique_ptr<FormTeste> form;
    MessageRecorder mensagens;
    std::atomic<bool> lenta{true}, emAndamento{false};
};

// While the statement runs the window's thread turns its event loop (a 5 ms
// heartbeat ticks); then the user stops it.
TEST_F(RunThread, TheWindowAnswersWhileTheDataAreReadAndCancelStopsTheStatement) {
    struct Caso {
        const char* nome;
        std::function<void(FormTeste&)> cancela;
        bool fecha;
    };
    const Caso casos[] = {
        {"Cancelar", [](FormTeste& f) { QTest::mouseClick(f.B_Cancelar, Qt::LeftButton); }, false},
        {"Esc", [](FormTeste& f) { QTest::keyClick(&f, Qt::Key_Escape); }, false},
        {"closing the window", [](FormTeste& f) { f.close(); }, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        if (!form->isVisible()) r20::testing::showActive(form.get());
        lenta = true;
        emAndamento = false;
        int batidas = 0, batidasLento = 0;
        bool viuStatus = false, viuCursor = false, cancelou = false;
        QTimer coracao;
        coracao.setInterval(5);
        QObject::connect(&coracao, &QTimer::timeout, [&] {
            ++batidas;
            if (!emAndamento || cancelou) return;
            ++batidasLento;
            viuStatus = form->PanelExecucao->isVisible() &&
                        form->L_Execucao->text() == QStringLiteral("Consultando o banco de dados…") &&
                        !form->clientArea()->isEnabled();
            viuCursor = form->cursor().shape() == Qt::WaitCursor;
            // A second click while the data are read is refused by the guard, not queued.
            QTest::mouseClick(form->B_Visualiza, Qt::LeftButton);
            if (batidasLento >= 20 && viuStatus) {
                cancelou = true;
                c.cancela(*form);
            }
        });
        coracao.start();
        QTest::mouseClick(form->B_Visualiza, Qt::LeftButton);
        coracao.stop();

        EXPECT_TRUE(cancelou);
        EXPECT_GE(batidasLento, 20);  // the heartbeat went on while the statement ran
        EXPECT_TRUE(viuStatus);
        EXPECT_TRUE(viuCursor);
        EXPECT_EQ(form->previews, 0);
        EXPECT_FALSE(form->botaoClicado());
        EXPECT_TRUE(mensagens.messages.empty()) << mensagens.texts().join('\n').toStdString();  // a cancel is no error
        EXPECT_FALSE(form->PanelExecucao->isVisible());
        EXPECT_TRUE(form->clientArea()->isEnabled());
        if (c.fecha) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
        } else {
            EXPECT_TRUE(form->isVisible());
        }
        // The session is free and not inside the cancelled run's snapshot: the next run works.
        EXPECT_FALSE(Sessao::instancia().conexao().inSnapshot());
        EXPECT_FALSE(Sessao::instancia().conexao().interrupted());
        lenta = false;
        if (!form->isVisible()) {
            r20::testing::showActive(form.get());  // shown again: the filters start over
            form->dtDataInicio->setDate(dia(11));
            form->dtDataFim->setDate(dia(12));
        }
        QTest::mouseClick(form->B_Visualiza, Qt::LeftButton);
        EXPECT_EQ(form->previews, 1);
        EXPECT_EQ(Sessao::instancia().chave(1).size(), 3u);
        EXPECT_TRUE(mensagens.messages.empty()) << mensagens.texts().join('\n').toStdString();
        form->previews = 0;
    }
}

// While a run holds the session, the window's thread is refused with a clear
// message instead of sharing the connection; afterwards it works again.
TEST_F(RunThread, TheSessionIsRefusedToOtherThreadsWhileARunHoldsIt) {
    std::string recusa;
    bool tentou = false;
    QTimer tenta;
    tenta.setInterval(5);
    QObject::connect(&tenta, &QTimer::timeout, [&] {
        if (!emAndamento || tentou) return;
        tentou = true;
        try {
            r20::session::EmpresaCorrente();
        } catch (const r20::db::DbError& e) {
            recusa = e.what();
        }
        QTest::mouseClick(form->B_Cancelar, Qt::LeftButton);
    });
    tenta.start();
    QTest::mouseClick(form->B_Visualiza, Qt::LeftButton);
    tenta.stop();
    EXPECT_TRUE(tentou);
    EXPECT_EQ(recusa, r20::db::Connection::kBusyMessage);
    EXPECT_EQ(r20::session::EmpresaCorrente(), 1);
}

// A run that fails on its thread: the error reaches the user as before and the session stays usable.
TEST_F(RunThread, AnErrorOnTheRunsThreadReachesTheUser) {
    lenta = false;
    form->edtOrdemProducao->setPlainText("5001\nOP 7");
    QTest::mouseClick(form->B_Visualiza, Qt::LeftButton);
    EXPECT_EQ(mensagens.texts(), QStringList{"'OP 7' não é um valor inteiro válido"});
    EXPECT_EQ(form->previews, 0);
    EXPECT_EQ(r20::session::EmpresaCorrente(), 1);
}

}  // namespace
