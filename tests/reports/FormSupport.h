#pragma once
// What the report-form tests share: one session on the fixture database for
// the whole binary, the shared search dialog, a form whose key-list writes
// and output devices are watched, and PDFs read back as words.
#include "database/EmbeddedServer.h"
#include "database/EnterpriseDatabase.h"
#include "database/Settings.h"
#include "forms/ReportRun.h"
#include "platform/banded/Devices.h"
#include "platform/banded/Engine.h"
#include "platform/banded/Printing.h"
#include "platform/db/Connection.h"
#include "reports/U_RRastreabilidadeSinteseDesossaV6.h"
#include "search/C_PesquisaGlobal7Report.h"
#include "session/GlobalLibrary.h"
#include "session/Settings.h"
#include "reports/PdfLeitura.h"
#include "widgets/GuiTest.h"

#include <QDate>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace r20::reports::testing {

// The fixture database and a session on it as the library opens one (company 1).
class Sessao {
public:
    static Sessao& instancia() {
        if (!atual()) atual().reset(new Sessao);
        return *atual();
    }
    // Before the application object goes: the dialog is a window.
    static void encerra() {
        if (!atual()) return;
        search::setF_PesquisaGlobal7Report(nullptr);
        session::setGlobalLibrary(nullptr);
        atual().reset();
    }
    db::Connection& conexao() { return lib_->DBXConnection; }

    // Changes the session's company, as the host's SetEmpresa does.
    void empresa(double codigo) {
        db::Query q(&conexao(), "BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:empresa); END;");
        q.param("empresa").setAsFloat(codigo);
        q.execSQL();
    }

    // Values under a key, in the order written: numbers as "%g", texts in brackets.
    std::vector<std::string> chave(int k) {
        db::Query q(&conexao(), "select numero, caracter from korva.clausula_in where chave = :k");
        q.param("k").setAsInteger(k);
        q.open();
        std::vector<std::string> out;
        for (q.first(); !q.eof(); q.next()) {
            if (!q.field("CARACTER").isNull()) {
                out.push_back("[" + q.field("CARACTER").toString() + "]");
            } else {
                char buf[40];
                std::snprintf(buf, sizeof buf, "%g", q.field("NUMERO").toDouble());
                out.push_back(buf);
            }
        }
        return out;
    }

private:
    static std::unique_ptr<Sessao>& atual() {
        static std::unique_ptr<Sessao> s;
        return s;
    }
    Sessao() {
        qputenv("R20_CONFIG", dir_.filePath("r20.conf").toUtf8());
        qunsetenv("R20_ROLE_PASSWORD");
        enterprise::CreateOptions o;
        o.kind = enterprise::DataKind::Fixture;
        o.user = "fixture";
        const std::string arquivo = enterprise::createDatabase(dir_.filePath("fixture.db").toStdString(), o).path;
        const enterprise::EnterpriseSettings s = enterprise::readSettings();
        enterprise::installEmbeddedServer();
        session::setDeployment(session::deploymentWithRolePassword(s.rolePassword.toStdString()));
        lib_ = std::make_unique<session::TGlobal_Library>();
        lib_->DBXConnection.database = arquivo;
        lib_->DBXConnection.userName = s.user.toStdString();
        lib_->DBXConnection.password = s.password.toStdString();
        lib_->DBXConnection.setParam("DEFAULT COMPANY", "1");
        lib_->DBXConnection.open();
        session::setGlobalLibrary(lib_.get());
        dialogo_ = std::make_unique<search::TF_PesquisaGlobal7Report>();
        search::setF_PesquisaGlobal7Report(dialogo_.get());
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    }

    QTemporaryDir dir_;
    std::unique_ptr<session::TGlobal_Library> lib_;
    std::unique_ptr<search::TF_PesquisaGlobal7Report> dialogo_;
};

struct Gravacao {
    int chave;
    db::Variant valor;
};

// The report form with its key-list writes recorded and its devices replaced.
class FormTeste : public TF_RRastreabilidadeSinteseDesossaV6 {
public:
    std::vector<Gravacao> gravacoes;
    std::function<void(int chave)> antesDeGravar;  // may throw, as the database may
    int previews = 0, impressoes = 0;
    std::function<void(banded::Report&)> aoVisualizar;
    QString arquivoImpressao;  // the printer prints to this PDF file (Qt's print to file); empty: dialog cancelled
    QString arquivoRelatorio;  // the print dialog chose the report archive, this file
    std::function<void()> antesDoDialogo;  // runs where the print dialog would show

    std::vector<db::VarType> tipos(int chave) const {
        std::vector<db::VarType> out;
        for (const auto& g : gravacoes)
            if (g.chave == chave) out.push_back(g.valor.type());
        return out;
    }

protected:
    void insereClausula(std::int32_t chave, const db::Variant& valor) override {
        if (antesDeGravar) antesDeGravar(chave);
        gravacoes.push_back({chave, valor});
        TF_RRastreabilidadeSinteseDesossaV6::insereClausula(chave, valor);
    }
    // The print dialog as a user fills it: a real printer object printing to a PDF file.
    std::optional<banded::PrintTarget> escolheDestino() override {
        ++impressoes;
        if (antesDoDialogo) antesDoDialogo();
        banded::PrintTarget alvo;
        if (!arquivoRelatorio.isEmpty()) {
            alvo.archiveFile = arquivoRelatorio;
            return alvo;
        }
        if (arquivoImpressao.isEmpty()) return std::nullopt;
        alvo.printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        alvo.printer->setOutputFormat(QPrinter::PdfFormat);
        alvo.printer->setOutputFileName(arquivoImpressao);
        return alvo;
    }
    void visualizaRelatorio(forms::ReportRun& run) override {
        ++previews;
        pendenteAoVisualizar = Q_Relatorio.hasPendingRows();
        linhasAoVisualizar = Q_Relatorio.rowCount();
        if (aoVisualizar) aoVisualizar(run.report());
        if (geraAoVisualizar) {
            run.generate();
            run.waitForEnd();
        }
    }

public:
    bool geraAoVisualizar = false;  // the pages laid out on the run's thread, to the end
    bool pendenteAoVisualizar = false;
    std::size_t linhasAoVisualizar = 0;  // main rows read when the data were ready
};

inline QDate dia(int d, int m = 3) { return QDate(2024, m, d); }

// Runs script while the shared dialog waits for the user; the dialog must be closed by it.
// The dialog keeps the last search word; each test search starts from none.
inline void comDialogo(const std::function<void(search::TF_PesquisaGlobal7Report&)>& script) {
    search::F_PesquisaGlobal7Report()->Word_Search->clear();
    QTimer::singleShot(0, [script] {
        auto* d = search::F_PesquisaGlobal7Report();
        if (!d->isVisible()) {
            ADD_FAILURE() << "the search dialog did not open";
            return;
        }
        QApplication::setActiveWindow(d);
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        script(*d);
        if (d->isVisible()) {
            ADD_FAILURE() << "the search dialog was left open";
            d->reject();
        }
    });
}

}  // namespace r20::reports::testing
