// The whole report on the fixture, as the report tests run it, on the embedded
// database, on PostgreSQL natively and on PostgreSQL through ODBC: the PDF
// text is the same, page by page.
#include "support/PgTestServer.h"

#include "database/EmbeddedServer.h"
#include "database/EnterpriseDatabase.h"
#include "database/Settings.h"
#include "database/server/ServerDatabase.h"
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
#include <unistd.h>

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
        // The main rows after the first OPs in OP ranges, each read on its own session where they share a snapshot.
        {"orders without production, main rows in ranges",
         [](auto& f) {
             f.ChkOpsSemSaida->setChecked(true);
             f.cbFiltrarDataProducao->setChecked(false);
             f.dtDataFim->setDate(dia(13));
             f.primeirasOrdens = 1;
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

// The whole report on a read-only hot standby (a login that is a member of
// korva_user, the deployment allowing it there) reads the same pages as on its
// primary, natively and through ODBC, and the standby logs no warning: the run
// writes nothing there.
TEST(ReportOnEveryDriver, SamePagesOnAHotStandbyAsOnItsPrimary) {
    enterprise::installEmbeddedServer();
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    PgStandbyPair pair;
    const std::string member = "r20_leitor_" + std::to_string(::getpid());
    const std::string password = "Leitura" + std::to_string(::getpid());
    pair.primaryScalar(
        "", "CREATE ROLE " + member + " LOGIN NOINHERIT PASSWORD '" + password + "'; GRANT korva_user TO " + member);
    pair.waitForReplay();
    const Caso todas{"every production date", [](auto& f) { f.cbFiltrarDataProducao->setChecked(false); }};
    QTemporaryDir dir;
    const Alvo primario{"postgresql", pair.fixture().conninfo, "postgresql", pair.fixture().settings};
    const QStringList referencia = paginasDoRelatorio(primario, todas, dir.filePath("primario.pdf"));
    ASSERT_GT(referencia.size(), 1);
    enterprise::setStandbyRoleByMembership(true);
    for (const std::string driver : {"postgresql", "odbc"}) {
        SCOPED_TRACE(driver);
        Alvo replica{driver, driver == "odbc" ? pair.standbyOdbcConnectionString() : pair.standbyConninfo(),
                     "postgresql", pair.fixture().settings};
        replica.login.user = QString::fromStdString(member);
        replica.login.password = QString::fromStdString(password);
        EXPECT_EQ(pair.standbyScalar("", "SELECT pg_is_in_recovery()"), "t");
        QStringList paginas = paginasDoRelatorio(replica, todas, dir.filePath(QString::fromStdString(driver + ".pdf")));
        // The footer names who ran it: the standby's reader, not the primary's user.
        for (QString& pagina : paginas)
            pagina.replace("Usuario: " + QString::fromStdString(member).toUpper(),
                           "Usuario: " + pair.fixture().settings.user.toUpper());
        ASSERT_EQ(paginas.size(), referencia.size());
        for (qsizetype p = 0; p < referencia.size(); ++p)
            EXPECT_EQ(paginas[p].toStdString(), referencia[p].toStdString()) << "page " << p + 1;
    }
    enterprise::setStandbyRoleByMembership(false);
    EXPECT_FALSE(QString::fromStdString(pair.standbyLog()).contains("WARNING")) << pair.standbyLog();
    EXPECT_FALSE(QString::fromStdString(pair.standbyLog()).contains("read-only transaction")) << pair.standbyLog();
}
