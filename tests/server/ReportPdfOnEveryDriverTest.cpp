// The whole report on the fixture, as the report tests run it, on the embedded
// database, on PostgreSQL natively and on PostgreSQL through ODBC: the PDF
// text is the same, page by page.
#include "support/PgTestServer.h"

#include "database/EmbeddedServer.h"
#include "database/EnterpriseDatabase.h"
#include "database/Settings.h"
#include "platform/widgets/DateEdit.h"
#include "reports/PdfLeitura.h"
#include "reports/U_RRastreabilidadeSinteseDesossaV6.h"
#include "session/GlobalLibrary.h"
#include "session/Settings.h"

#include <QCheckBox>
#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace r20;
using namespace r20::enterprise::testing;

namespace {

struct Alvo {
    std::string driver, servidor, dialeto;
    enterprise::EnterpriseSettings login;
};

// The fixture on the embedded database, created once for the process.
const Alvo& sqlite() {
    static QTemporaryDir dir;
    static const Alvo a = [] {
        const QByteArray antes = qgetenv("R20_CONFIG");
        qputenv("R20_CONFIG", dir.filePath("r20.conf").toUtf8());
        enterprise::CreateOptions o;
        o.kind = enterprise::DataKind::Fixture;
        o.user = "fixture";
        Alvo out{"sqlite", enterprise::createDatabase(dir.filePath("fixture.db").toStdString(), o).path, "", {}};
        out.login = enterprise::readSettings();
        qputenv("R20_CONFIG", antes);
        return out;
    }();
    return a;
}

Alvo servidor(const std::string& driver) {
    const PgFixture& f = pgFixture();
    return {driver, driver == "odbc" ? odbcConnectionString("r20_fixture") : f.conninfo, "postgresql", f.settings};
}

// The report's filters of one run, set on a fresh form.
struct Caso {
    const char* nome;
    std::function<void(reports::TF_RRastreabilidadeSinteseDesossaV6&)> filtros;
};

QDate dia(int d) { return QDate(2024, 3, d); }

// The headless run to PDF with the session on the target; its pages as text.
QStringList paginasDoRelatorio(const Alvo& alvo, const Caso& caso, const QString& arquivo) {
    session::Deployment d;
    d.rolePassword = alvo.login.rolePassword.toStdString();
    d.driver = alvo.driver;
    d.dialect = alvo.dialeto;
    session::setDeployment(d);
    session::TGlobal_Library lib;
    lib.DBXConnection.database = alvo.servidor;
    lib.DBXConnection.userName = alvo.login.user.toStdString();
    lib.DBXConnection.password = alvo.login.password.toStdString();
    lib.DBXConnection.setParam("DEFAULT COMPANY", "1");
    lib.DBXConnection.open();
    if (alvo.driver != "sqlite") {
        R20_EXPECT_POSTGRES(lib.DBXConnection);
    }
    session::setGlobalLibrary(&lib);
    QStringList paginas;
    try {
        reports::TF_RRastreabilidadeSinteseDesossaV6 form;
        form.FormShow();
        form.dtDataInicio->setDate(dia(11));
        form.dtDataFim->setDate(dia(12));
        form.dtDataAbateInicio->setDate(dia(10));
        form.dtDataAbateFim->setDate(dia(10));
        caso.filtros(form);
        form.gerarPdf(arquivo);
        // The issue date is the server's today: runs on both sides of midnight differ there only.
        static const QRegularExpression emissao(QStringLiteral("Emissão: \\d\\d/\\d\\d/\\d{4}"));
        paginas = reports::testing::paginas(reports::testing::lePdf(arquivo));
        for (QString& p : paginas) p.replace(emissao, QStringLiteral("Emissão: <hoje>"));
    } catch (...) {
        session::setGlobalLibrary(nullptr);
        throw;
    }
    session::setGlobalLibrary(nullptr);
    return paginas;
}

TEST(ReportOnEveryDriver, SamePdfTextPageByPage) {
    enterprise::installEmbeddedServer();
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const Caso casos[] = {
        {"itemised entries", [](auto&) {}},
        {"totals by qualification", [](auto& f) { f.chkTotalizarPorHabilitacao->setChecked(true); }},
        {"every production date, slaughter filter on",
         [](auto& f) {
             f.cbFiltrarDataProducao->setChecked(false);
             f.cbFiltrarDataAbate->setChecked(true);
         }},
    };
    const Alvo alvos[] = {sqlite(), servidor("postgresql"), servidor("odbc")};
    QTemporaryDir dir;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        std::map<std::string, QStringList> texto;
        for (const Alvo& alvo : alvos)
            texto[alvo.driver] = paginasDoRelatorio(alvo, caso, dir.filePath(QString::fromStdString(alvo.driver)));
        const QStringList& referencia = texto["sqlite"];
        ASSERT_FALSE(referencia.isEmpty());
        for (const char* driver : {"postgresql", "odbc"}) {
            SCOPED_TRACE(driver);
            const QStringList& outro = texto[driver];
            ASSERT_EQ(outro.size(), referencia.size());
            for (qsizetype p = 0; p < referencia.size(); ++p)
                EXPECT_EQ(outro[p].toStdString(), referencia[p].toStdString()) << "page " << p + 1;
        }
    }
}

}  // namespace
