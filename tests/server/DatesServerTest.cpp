// Oracle's DATE read from text on PostgreSQL: exactly the wall time written,
// whatever the session's TimeZone, also on a day whose midnight DST skips or
// whose last hour it repeats.
#include "support/PgTestServer.h"

#include "database/EmbeddedServer.h"
#include "database/EnterpriseDatabase.h"
#include "database/Settings.h"
#include "database/server/ServerDatabase.h"
#include "platform/db/Connection.h"
#include "platform/oraclesql/Translator.h"
#include "reports/Statements.h"
#include "session/GlobalLibrary.h"
#include "session/Settings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <set>

using namespace r20;
using namespace r20::enterprise::testing;

namespace {

// The support schema alone, with the session's date format DD/MM/YYYY.
const std::string& datasDatabase() {
    // Built once, on the first call, and shared by later calls in this process. The process id in
    // the name keeps parallel test processes apart, and the drop clears a database left under the
    // same name.
    static const std::string name = [] {
        const std::string db = "r20_datas_" + std::to_string(::getpid());
        pgAdminScalar("", "DROP DATABASE IF EXISTS " + db);
        pgAdminScalar("", "CREATE DATABASE " + db);
        // The support schema goes in first. The korva.inicia_sessao added next sets the date
        // format with set_config's third argument false, so the setting lasts for the session and
        // not just for one transaction.
        pgAdminScalar(db, oraclesql::postgresSupportSql());
        pgAdminScalar(db,
                      "CREATE SCHEMA korva; CREATE FUNCTION korva.inicia_sessao() RETURNS void LANGUAGE sql AS $$ "
                      "SELECT set_config('r20.nls_date_format', 'DD/MM/YYYY', false); SELECT $$");
        return db;
    }();
    return name;
}

// A session of that database in the given TimeZone; oracle: statements sent as written.
void abreNoFuso(db::Connection& c, const std::string& fuso, bool oracle) {
    c.driverName = "postgresql";
    // The zone travels as a startup option in the connection string, so it is in force from the
    // first statement, before any date is read.
    c.database = pgDatabase(datasDatabase()) + " options='-c TimeZone=" + fuso + "'";
    c.userName = "postgres";
    c.setParam("DIALECT", oracle ? "oracle" : "postgresql");
    c.open();
}

// Evaluates one Oracle expression through DUAL and returns it as ISO text, so date and time are
// compared to the second. A server error leaves as an exception, which the ORA-01861 check below
// relies on.
std::string valorIso(db::Connection& c, const std::string& expr) {
    db::Query q(&c, "SELECT " + expr + " D FROM DUAL");
    q.open();
    return q.field("D").toDateTime().toIso();
}

}  // namespace

// Each zone gets two connections: one sends PostgreSQL's own SQL to prove that the zone is active
// and has the gap, the other runs the Oracle expressions. The expected texts are the same for all
// three zones, so any shift by the session's zone shows up as a mismatch.
TEST(OracleDateOnServer, TextReadAsWrittenInEveryTimeZone) {
    const struct {
        const char* expr;
        const char* iso;
    } casos[] = {
        // Sao Paulo: DST began at midnight of 04/11/2018; ended at midnight of 17/02/2019 (23:xx of 16/02 twice).
        {"TO_DATE('04/11/2018', 'DD/MM/YYYY')", "2018-11-04 00:00:00"},
        {"TO_DATE('04/11/2018 00:30:00', 'DD/MM/YYYY HH24:MI:SS')", "2018-11-04 00:30:00"},
        {"TO_DATE('17/02/2019', 'DD/MM/YYYY')", "2019-02-17 00:00:00"},
        {"TO_DATE('16/02/2019 23:30:00', 'DD/MM/YYYY HH24:MI:SS')", "2019-02-16 23:30:00"},
        // Santiago: DST began at midnight of 08/09/2024.
        {"TO_DATE('08/09/2024', 'DD/MM/YYYY')", "2024-09-08 00:00:00"},
        {"TO_DATE('08/09/2024 00:59:59', 'DD/MM/YYYY HH24:MI:SS')", "2024-09-08 00:59:59"},
        {"TO_DATE('31/12/2023 23:59:59', 'DD/MM/YYYY HH24:MI:SS')", "2023-12-31 23:59:59"},
        // The session's format, and the ISO text of a DATE value.
        {"TO_DATE('04/11/2018')", "2018-11-04 00:00:00"},
        {"TO_DATE('2018-11-04 00:15:00')", "2018-11-04 00:15:00"},
        {"TRUNC(TO_DATE('04/11/2018 00:45:00', 'DD/MM/YYYY HH24:MI:SS'))", "2018-11-04 00:00:00"},
    };
    for (const char* fuso : {"America/Sao_Paulo", "America/Santiago", "UTC"}) {
        SCOPED_TRACE(fuso);
        db::Connection nativa;
        abreNoFuso(nativa, fuso, true);
        // Without this check a zone option that was ignored would let every case below pass while
        // testing nothing.
        ASSERT_EQ(nativa.execute("SELECT current_setting('TimeZone')", {}, true).rows.at(0).at(0).toString(), fuso);
        if (std::string(fuso) == "America/Sao_Paulo") {  // the zone moves that midnight when asked to
            // to_timestamp gives a timestamp with time zone, and 00:00 does not exist on that day
            // in Sao Paulo, so the server moves it to 01:00. This proves that the server's zone
            // data contains the gap the cases depend on.
            const auto r = nativa.execute("SELECT to_timestamp('04/11/2018', 'DD/MM/YYYY')::timestamp::text", {}, true);
            ASSERT_EQ(r.rows.at(0).at(0).toString(), "2018-11-04 01:00:00");
        }

        db::Connection c;
        abreNoFuso(c, fuso, false);
        for (const auto& k : casos) EXPECT_EQ(valorIso(c, k.expr), k.iso) << k.expr;

        // Text compared with a bound DATE (ora.tn) and a DATE printed back.
        db::Query q(&c, "SELECT COUNT(*) N FROM DUAL WHERE '04/11/2018' = :D");
        // A date without a time parses as midnight. The text on the left must become exactly
        // 2018-11-04 00:00:00 to equal it; read as 01:00, the count would be 0 instead of 1.
        db::DateTime meiaNoite;
        ASSERT_TRUE(db::DateTime::parseIso("2018-11-04", meiaNoite));
        q.param("D").setAsDateTime(meiaNoite);
        q.open();
        EXPECT_EQ(q.field("N").toInt64(), 1);
        // Goes from text to DATE and back, on the day after the repeated hour. An error of one
        // hour backwards would print 16/02/2019 23:00:00.
        db::Query t(&c, "SELECT TO_CHAR(TO_DATE('17/02/2019', 'DD/MM/YYYY'), 'DD/MM/YYYY HH24:MI:SS') T FROM DUAL");
        t.open();
        EXPECT_EQ(t.field("T").toString(), "17/02/2019 00:00:00");

        // Oracle's error for text that does not match, as before.
        try {
            // February has no 31st, so the call must throw. ADD_FAILURE records a missing
            // exception without ending the test, and the remaining zones still run.
            valorIso(c, "TO_DATE('31/02/2018', 'DD/MM/YYYY')");
            ADD_FAILURE() << "31/02/2018 read as a date";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("ORA-01861"), std::string::npos) << e.what();
        }
    }
    // Now read from its arguments alone.
    EXPECT_EQ(pgAdminScalar(datasDatabase(),
                            "SELECT concat(provolatile, proparallel) FROM pg_proc WHERE oid = "
                            "'ora.to_date(text, text)'::regprocedure"),
              "is");
    // The one-argument form depends on the session's date format, so it is stable (s) and not
    // immutable (i) like the two-argument form. The second letter marks both as parallel safe.
    EXPECT_EQ(pgAdminScalar(
                  datasDatabase(),
                  "SELECT concat(provolatile, proparallel) FROM pg_proc WHERE oid = 'ora.to_date(text)'::regprocedure"),
              "ss");
}

namespace {

// An OP programmed at the midnight that DST skips in Sao Paulo.
constexpr int kOpMeiaNoite = 990001;
// %1 and %2 stand for the table names, which the two databases spell differently. Taking
// min(id_linha_producao) ties the OP to a production line that exists in the fixture data, without
// fixing its id here.
const char* const kOpMeiaNoiteSql =
    "INSERT INTO %1 (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, origem, data_programacao) "
    "SELECT 990001, 1, min(id_linha_producao), 'OP DA MEIA-NOITE', 'P', '2018-11-04 00:00:00' FROM %2";

// Replaces the first occurrence of each marker, which is enough because each appears once. A
// marker missing from the template would make replace throw std::out_of_range.
std::string comTabelas(const std::string& pcp, const std::string& linha) {
    std::string sql = kOpMeiaNoiteSql;
    sql.replace(sql.find("%1"), 2, pcp);
    sql.replace(sql.find("%2"), 2, linha);
    return sql;
}

// The OPs the report's search lists for a day, in a session the report's own.
std::set<int> opsDoDia(const std::string& driver, const std::string& servidor,
                       const enterprise::EnterpriseSettings& login, const std::string& dia) {
    // The deployment is set before the library object is created and its connection opened, so
    // each call can switch between the embedded file and the server.
    session::Deployment d;
    d.rolePassword = login.rolePassword.toStdString();
    d.driver = driver;
    d.dialect = driver == "sqlite" ? "" : "postgresql";
    session::setDeployment(d);
    session::TGlobal_Library lib;
    lib.DBXConnection.database = servidor;
    lib.DBXConnection.userName = login.user.toStdString();
    lib.DBXConnection.password = login.password.toStdString();
    lib.DBXConnection.setParam("DEFAULT COMPANY", "1");
    lib.DBXConnection.open();
    // The same day is passed as start and end, which narrows the search to that single day.
    db::Query q(&lib.DBXConnection, reports::opSearchSql(dia, dia, 0));
    q.open();
    std::set<int> out;
    // A set drops duplicates and row order, so the results of the two databases can be compared
    // directly.
    for (; !q.eof(); q.next()) out.insert(static_cast<int>(q.field("Ordem de Produção").toInt64()));
    return out;
}

}  // namespace

// The same OP is inserted into an embedded file and a server database, both made from the fixture
// data. The embedded result is the reference, and the server must match it in both time zones.
TEST(OracleDateOnServer, OpSearchFindsTheOpOfAMidnightDstSkipsAsTheEmbeddedFileDoes) {
    enterprise::installEmbeddedServer();
    QTemporaryDir dir;
    const QByteArray antes = qgetenv("R20_CONFIG");
    qputenv("R20_CONFIG", dir.filePath("r20.conf").toUtf8());
    // The login FIXTURE is the shared fixture's: its configuration keeps it.
    enterprise::writeSettings(pgFixture().settings);
    enterprise::CreateOptions o;
    o.kind = enterprise::DataKind::Fixture;
    o.user = "fixture";

    const std::string arquivo = enterprise::createDatabase(dir.filePath("fixture.db").toStdString(), o).path;
    // Read now, because the same configuration file is overwritten below for the server database.
    const enterprise::EnterpriseSettings loginArquivo = enterprise::readSettings();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(arquivo.c_str(), &db), SQLITE_OK);
        char* erro = nullptr;
        const int rc = sqlite3_exec(db, comTabelas("korva_pcp__tabela_pcp", "korva_pcp__linha_producao").c_str(),
                                    nullptr, nullptr, &erro);
        // The message is copied before sqlite3_free releases it, and the database is closed before
        // the assertion, which would otherwise return with the file still open.
        const std::string msg = erro ? erro : "";
        sqlite3_free(erro);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << msg;
    }

    const std::string banco = "r20_datas_op";
    pgAdminScalar("", "DROP DATABASE IF EXISTS " + banco);
    pgAdminScalar("", "CREATE DATABASE " + banco);
    // Creating the embedded file left its own login in this configuration, so the shared fixture's
    // settings are written back before the server database is created.
    enterprise::writeSettings(pgFixture().settings);
    enterprise::createServerDatabase(pgDatabase(banco), o);
    const enterprise::EnterpriseSettings loginServidor = enterprise::readSettings();
    qputenv("R20_CONFIG", antes);
    pgAdminScalar(banco, comTabelas("korva_pcp.tabela_pcp", "korva_pcp.linha_producao"));
    // Keeps everything before dbname= in the fixture's connection string and appends the new name,
    // so host and port stay the same. Anything that followed the old name is dropped.
    const std::string servidor =
        pgFixture().conninfo.substr(0, pgFixture().conninfo.find("dbname=")) + "dbname=" + banco;

    const std::set<int> noArquivo = opsDoDia("sqlite", arquivo, loginArquivo, "04/11/2018");
    // The fixture data has no OP of its own on this day, so the result must be exactly the
    // inserted one.
    EXPECT_EQ(noArquivo, std::set<int>{kOpMeiaNoite});
    for (const char* fuso : {"America/Sao_Paulo", "UTC"}) {
        const std::string noFuso = servidor + " options='-c TimeZone=" + fuso + "'";
        EXPECT_EQ(opsDoDia("postgresql", noFuso, loginServidor, "04/11/2018"), noArquivo) << fuso;
        // The day before is compared as well: an OP whose midnight slipped back by an hour would
        // appear there.
        EXPECT_EQ(opsDoDia("postgresql", noFuso, loginServidor, "03/11/2018"),
                  opsDoDia("sqlite", arquivo, loginArquivo, "03/11/2018"))
            << fuso;
    }
}
