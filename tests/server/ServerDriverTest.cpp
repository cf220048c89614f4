// The server drivers against the private PostgreSQL server of the tests: the
// same Connection/Query behaviour natively (libpq) and through ODBC, the
// session's private key list, SET ROLE's password, and the failures a plant meets.
#include "support/PgTestServer.h"
#include "support/SilentServer.h"

#include "platform/db/Connection.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace r20::db;
using namespace r20::enterprise::testing;

namespace {

struct Target {
    const char* name;
    const char* driver;
};
// Named by its name: GoogleTest would print the bytes of the pointers, and the
// test's name would change with every build.
void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

std::string serverName(const std::string& driver, const std::string& db) {
    return driver == "odbc" ? odbcConnectionString(db)
                            : pgFixture().conninfo.substr(0, pgFixture().conninfo.find("dbname=")) + "dbname=" + db;
}

class ServerDriver : public ::testing::TestWithParam<Target> {
protected:
    // The superuser on the fixture database, statements sent as written.
    void openNative(Connection& c) {
        pgFixture();
        c.driverName = GetParam().driver;
        c.database = serverName(GetParam().driver, "r20_fixture");
        c.userName = "postgres";
        c.setParam("DIALECT", "oracle");
        c.open();
        R20_EXPECT_POSTGRES(c);
    }
    void openAsUser(Connection& c, const std::string& password) {
        const PgFixture& f = pgFixture();
        c.driverName = GetParam().driver;
        c.database = serverName(GetParam().driver, "r20_fixture");
        c.userName = f.settings.user.toStdString();
        c.password = password;
        c.setParam("DIALECT", "postgresql");
        c.open();
        R20_EXPECT_POSTGRES(c);
    }
};

std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DbError& e) {
        return e.what();
    }
    return "(sem erro)";
}

TEST_P(ServerDriver, TypedParametersAndResultTypesFollowTheDeclaredTypes) {
    Connection c;
    openNative(c);
    Query q(&c,
            "SELECT e.codigo_empresa, e.razao_social, e.logotipo, i.quantidade_planejada, i.data_producao, "
            "       i.data_abate, count(*) OVER () AS total,  CAST(:texto AS varchar) AS eco "
            "  FROM korva_fis.empresa e JOIN korva_pcp.item_tabela_pcp i ON i.codigo_empresa = e.codigo_empresa "
            " WHERE e.codigo_empresa = :empresa AND i.quantidade_planejada > :minimo "
            "   AND i.data_producao >= :quando ORDER BY i.id_item_tabela_pcp LIMIT 1");
    q.param("empresa").setAsInteger(1);
    q.param("minimo").setAsFloat(0.5);
    q.param("quando").setAsDate(DateTime::fromParts(2000, 1, 1));
    q.param("texto").setAsString("ação");
    q.open();
    ASSERT_EQ(q.rowCount(), 1u);
    const auto& cols = q.columns();
    EXPECT_EQ(cols[0].sourceType, DataType::BCD);
    EXPECT_EQ(cols[0].precision, 5);
    EXPECT_EQ(cols[1].sourceType, DataType::String);
    EXPECT_EQ(cols[2].sourceType, DataType::Blob);
    EXPECT_EQ(cols[3].sourceType, DataType::BCD);
    EXPECT_EQ(cols[3].scale, 3);
    EXPECT_EQ(cols[4].sourceType, DataType::DateTime);
    EXPECT_EQ(cols[6].sourceType, DataType::FmtBCD);  // an expression: a NUMBER without precision
    EXPECT_EQ(q.value(0).toInt64(), 1);
    EXPECT_EQ(q.value(4).type(), VarType::DateTime);
    EXPECT_EQ(q.value(7).toString(), "ação");
    EXPECT_TRUE(q.value(2).toString().rfind("BM", 0) == 0) << "the logo is a BMP file, byte for byte";

    // An empty text is NULL, as on Oracle.
    Query n(&c, "SELECT CASE WHEN CAST(:vazio AS varchar) IS NULL THEN 1 ELSE 0 END");
    n.param("vazio").setAsString("");
    n.open();
    EXPECT_EQ(n.value(0).toInt64(), 1);
}

TEST_P(ServerDriver, TextsRunAgainReuseTheirPreparedStatement) {
    Connection c;
    openNative(c);
    Query q(&c,
            "SELECT count(*) FROM pg_prepared_statements WHERE statement LIKE '%r20 reuse probe%' -- r20 reuse probe");
    for (int i = 0; i < 3; ++i) q.open();
    // libpq keeps named statements on the server; the ODBC driver keeps its handle.
    if (std::string(GetParam().driver) == "postgresql") {
        EXPECT_EQ(q.value(0).toInt64(), 1);
    }
    // A name used twice is one parameter.
    Query p(&c,
            "SELECT codigo_empresa FROM korva_fis.empresa WHERE codigo_empresa = :a OR codigo_empresa + 1 = :a "
            "OR codigo_empresa = :b ORDER BY 1");
    for (int round = 0; round < 2; ++round) {
        p.param("a").setAsInteger(2);
        p.param("b").setAsFloat(1);
        p.open();
        ASSERT_EQ(p.rowCount(), 2u);
        EXPECT_EQ(p.at(0, 0).toInt64(), 1);
        EXPECT_EQ(p.at(1, 0).toInt64(), 2);
    }
}

TEST_P(ServerDriver, ServerErrorsComeAsOracleErrorsWithTheServersMessage) {
    Connection c;
    openNative(c);
    const struct {
        const char* sql;
        const char* expected;
    } cases[] = {
        {"SELECT 1 / 0", "ORA-01476"},
        {"SELECT 'x'::numeric", "ORA-01722"},
        {"SELECT * FROM korva.nao_existe", "ORA-00942"},
        {"SELECT korva.pkg_korva__get_empresa(1, 2, 3)", "ORA-00904"},
        // A type clash is no misspelt name.
        {"SELECT 'a'::text + 1", "ORA-00932"},
        {"SELECT CAST(now() AS integer)", "ORA-00932"},
    };
    for (const auto& k : cases) {
        const std::string msg = errorOf([&] { Query(&c, k.sql).open(); });
        EXPECT_EQ(msg.rfind(k.expected, 0), 0u) << k.sql << ": " << msg;
    }
    EXPECT_NE(errorOf([&] { Query(&c, "SELECT * FROM korva.nao_existe").open(); }).find("nao_existe"),
              std::string::npos)
        << "the server's own message goes along";
    Query ok(&c, "SELECT 1");
    ok.open();  // the session stays usable after errors
    EXPECT_EQ(ok.value(0).toInt64(), 1);
}

// The key list is the session's own, kept on the client: two sessions of one
// login never see each other's rows, and the server holds no table of them.
TEST_P(ServerDriver, KeyListIsPrivateToEachSessionAndNothingOfItIsOnTheServer) {
    const PgFixture& f = pgFixture();
    Connection a, b;
    openAsUser(a, f.settings.password.toStdString());
    openAsUser(b, f.settings.password.toStdString());
    auto put = [](Connection& c, double v) {
        Query q(&c, "INSERT INTO KORVA.CLAUSULA_IN (CHAVE, NUMERO) VALUES (:chave, :n)");
        q.param("chave").setAsInteger(1);
        q.param("n").setAsFloat(v);
        EXPECT_EQ(q.execSQL(), 1);
    };
    put(a, 10);
    put(b, 20);
    put(b, 21);
    auto list = [](Connection& c) {
        Query q(&c, "SELECT NUMERO FROM KORVA.CLAUSULA_IN WHERE CHAVE = 1 ORDER BY NUMERO");
        q.open();
        std::vector<long long> out;
        for (q.first(); !q.eof(); q.next()) out.push_back(q.value(0).toInt64());
        return out;
    };
    EXPECT_EQ(list(a), (std::vector<long long>{10}));
    EXPECT_EQ(list(b), (std::vector<long long>{20, 21}));
    // Counted by the server, which reads the session's list as bound rows.
    Query server(&a, "SELECT COUNT(*) N FROM KORVA.CLAUSULA_IN WHERE CHAVE = 1");
    server.open();
    EXPECT_EQ(server.field("N").toInt64(), 1);
    EXPECT_EQ(pgAdminScalar("r20_fixture", "SELECT count(*) FROM pg_class WHERE relname LIKE '%clausula_in%'"), "0");
}

TEST_P(ServerDriver, RoleIsEnabledOnlyWithItsPassword) {
    const PgFixture& f = pgFixture();
    Connection c;
    openAsUser(c, f.settings.password.toStdString());
    const std::string wrong = errorOf([&] { Query(&c, "SET ROLE KORVA_USER IDENTIFIED BY ERRADA123").execSQL(); });
    EXPECT_EQ(wrong.rfind("ORA-01979", 0), 0u) << wrong;
    EXPECT_EQ(wrong.find("ERRADA123"), std::string::npos) << "no error carries the password";
    const std::string unknown = errorOf([&] { Query(&c, "SET ROLE DBA IDENTIFIED BY X").execSQL(); });
    EXPECT_EQ(unknown.rfind("ORA-01924", 0), 0u) << unknown;
    EXPECT_EQ(errorOf([&] {
                  Query(&c, "SET ROLE KORVA_USER IDENTIFIED BY " + f.settings.rolePassword.toStdString()).execSQL();
              }),
              "(sem erro)");
}

// Each statement reads the lists as they stand (bound arrays of the client
// table, one key apart from the others), and a write
// that also reads a server table is refused by name, changing nothing.
TEST_P(ServerDriver, KeyListsAreReadAsTheyStandAndTheirWritesStayOnTheClient) {
    const PgFixture& f = pgFixture();
    Connection c;
    openAsUser(c, f.settings.password.toStdString());
    Query(&c, "SET ROLE KORVA_USER IDENTIFIED BY " + f.settings.rolePassword.toStdString()).execSQL();
    Query put(&c, "INSERT INTO KORVA.CLAUSULA_IN (CHAVE, NUMERO) VALUES (:c, :n)");
    for (int n = 1; n <= 1000; ++n) {
        put.param("c").setAsInteger(n <= 990 ? 1 : 2);
        put.param("n").setAsInteger(n);
        put.execSQL();
    }
    auto count = [&](const char* where) {
        Query q(&c, std::string("SELECT COUNT(*) N FROM KORVA_PCP.TABELA_PCP T WHERE T.ID_TABELA_PCP IN "
                                "(SELECT NUMERO FROM KORVA.CLAUSULA_IN WHERE ") +
                        where + ")");
        q.open();
        return q.field("N").toInt64();
    };
    const long long all = count("CHAVE = 1");
    EXPECT_EQ(count("CHAVE = 2"), count("CHAVE = 2 AND NUMERO > 990"));
    Query(&c, "DELETE KORVA.CLAUSULA_IN WHERE NUMERO > 10 AND CHAVE = 1").execSQL();
    EXPECT_LE(count("CHAVE = 1"), all) << "the next statement reads the list as it is now";
    EXPECT_EQ(count("CHAVE = 1"), count("CHAVE = 1 AND NUMERO <= 10"));

    const std::string refused = errorOf([&] {
        Query(&c, "INSERT INTO KORVA.CLAUSULA_IN (CHAVE, NUMERO) SELECT 5, ID_TABELA_PCP FROM KORVA_PCP.TABELA_PCP")
            .execSQL();
    });
    EXPECT_NE(refused.find("KORVA_PCP.TABELA_PCP"), std::string::npos) << refused;
    Query five(&c, "SELECT COUNT(*) N FROM KORVA.CLAUSULA_IN WHERE CHAVE = 5");
    five.open();
    EXPECT_EQ(five.field("N").toInt64(), 0);
}

TEST_P(ServerDriver, LoginFailuresSayWhy) {
    const PgFixture& f = pgFixture();
    {
        Connection c;
        const std::string msg = errorOf([&] { openAsUser(c, "senha-errada"); });
        EXPECT_EQ(msg.rfind("ORA-01017", 0), 0u) << msg;
        EXPECT_FALSE(c.connected());
    }
    {
        // A server that is not there: the port of nothing.
        Connection c;
        c.driverName = GetParam().driver;
        c.database = std::string(GetParam().driver) == "odbc"
                         ? "Driver={R20 PostgreSQL};Servername=" + pgServerDir() + ";Port=1;Database=r20_fixture"
                         : "host=" + pgServerDir() + " port=1 dbname=r20_fixture";
        (void)odbcConnectionString("r20_fixture");
        c.userName = f.settings.user.toStdString();
        c.password = f.settings.password.toStdString();
        const std::string msg = errorOf([&] { c.open(); });
        EXPECT_EQ(msg.rfind("ORA-12541", 0), 0u) << msg;
    }
}

TEST_P(ServerDriver, StatementTimeoutIsACancelledStatementAndTheSessionGoesOn) {
    Connection c;
    openNative(c);
    Query(&c, "SET statement_timeout = 100").execSQL();
    const std::string msg = errorOf([&] { Query(&c, "SELECT pg_sleep(30)").open(); });
    EXPECT_EQ(msg.rfind("ORA-01013", 0), 0u) << msg;
    Query ok(&c, "SELECT 2");
    ok.open();
    EXPECT_EQ(ok.value(0).toInt64(), 2);
}

TEST_P(ServerDriver, DroppedSessionFailsTheStatementAndTheNextOneReconnects) {
    Connection c;
    int setups = 0;
    c.afterConnect = [&](Connection&) { ++setups; };
    openNative(c);
    Query pid(&c, "SELECT pg_backend_pid()");
    pid.open();
    const std::string first = pid.value(0).toString();
    pgAdminScalar("", "SELECT pg_terminate_backend(" + first + ")");
    const std::string msg = errorOf([&] { Query(&c, "SELECT 1").open(); });
    EXPECT_EQ(msg.rfind("ORA-03113", 0), 0u) << msg;
    pid.open();  // a new session, set up again
    EXPECT_NE(pid.value(0).toString(), first);
    EXPECT_EQ(setups, 2);
}

// A server that accepts the connection and never answers (hung, or a wrong
// port held by another program) fails the connect with a timeout instead of
// holding the run for good: natively after the connection text's
// connect_timeout, through ODBC after the module's login timeout.
TEST_P(ServerDriver, AServerThatNeverAnswersFailsTheConnect) {
    const r20::testing::SilentServer silent;
    ASSERT_FALSE(silent.port().empty());
    const std::string port = silent.port();
    Connection c;
    c.driverName = GetParam().driver;
    (void)odbcConnectionString("r20_fixture");
    c.database = std::string(GetParam().driver) == "odbc"
                     ? "Driver={R20 PostgreSQL};Servername=127.0.0.1;Port=" + port + ";Database=r20_fixture"
                     : "host=127.0.0.1 port=" + port + " dbname=r20_fixture connect_timeout=2";
    c.userName = "fixture";
    c.password = "x";
    c.setParam("DIALECT", "postgresql");
    const std::string msg = errorOf([&] { c.open(); });
    EXPECT_EQ(msg.rfind("ORA-12170", 0), 0u) << msg;
    EXPECT_FALSE(c.connected());
}

// A report's run reads one state of the database while the plant commits: in
// both dialects (REPEATABLE READ on PostgreSQL; what an Oracle server through
// ODBC gets is SERIALIZABLE), with the key lists written inside kept after it.
TEST_P(ServerDriver, SnapshotReadsOneStateWhileOthersCommitAndKeepsTheKeyLists) {
    pgFixture();
    const std::string table = "korva.r20_instantaneo_" + std::to_string(::getpid()) + "_" + GetParam().name;
    pgAdminScalar("r20_fixture", "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                                     " (v numeric(5)); INSERT INTO " + table + " VALUES (1)");
    const struct {
        const char* dialect;
        const char* keyList;  // the session's private key list as the dialect names it
        const char* failing;
    } dialects[] = {
        {"postgresql", "KORVA.CLAUSULA_IN", "SELECT 1 / 0 FROM DUAL"},
        {"oracle", "korva__clausula_in", "SELECT 1 / 0"},
    };
    for (const auto& d : dialects) {
        SCOPED_TRACE(d.dialect);
        pgAdminScalar("r20_fixture", "UPDATE " + table + " SET v = 1");
        Connection c, writer;
        openNative(writer);
        openNative(c);
        c.setParam("DIALECT", d.dialect);
        c.close();
        c.open();
        // An Oracle server's key list is its global temporary table.
        if (std::string(d.dialect) == "oracle")
            Query(&c,
                  "CREATE TEMP TABLE korva__clausula_in (chave numeric(9) NOT NULL, numero numeric, "
                  "data timestamp(0), caracter varchar(4000))")
                .execSQL();
        Query read(&c, "SELECT V FROM " + table);
        Query put(&c, std::string("INSERT INTO ") + d.keyList + " (CHAVE, NUMERO) VALUES (7, :N)");
        Query keys(&c, std::string("SELECT COUNT(*) FROM ") + d.keyList + " WHERE CHAVE = 7");
        auto value = [](Query& q) {
            q.open();
            return q.value(0).toInt64();
        };
        {
            Snapshot snapshot(&c);
            put.param("N").setAsInteger(1);
            EXPECT_EQ(put.execSQL(), 1);
            EXPECT_EQ(value(read), 1);
            Query(&writer, "UPDATE " + table + " SET v = 2").execSQL();
            EXPECT_EQ(value(read), 1) << "a commit of another session is not seen inside";
            // A failed statement undoes only itself, as on Oracle: the snapshot and
            // the key list written before it stay, and the next statements run.
            EXPECT_EQ(errorOf([&] { Query(&c, d.failing).open(); }).rfind("ORA-01476", 0), 0u);
            // Also a text run before (its savepoint then travels with its run).
            Query divide(&c, std::string(d.failing).replace(std::string(d.failing).find("1 / 0"), 5, "1 / :D"));
            divide.param("D").setAsInteger(1);
            divide.open();
            divide.param("D").setAsInteger(0);
            EXPECT_EQ(errorOf([&] { divide.open(); }).rfind("ORA-01476", 0), 0u);
            if (std::string(d.dialect) == "oracle" && std::string(GetParam().driver) == "postgresql") {
                // A parameter whose place gives no type: libpq's first prepare fails, and
                // its retry as text must not meet a transaction refusing everything.
                Query untyped(&c, "SELECT CASE WHEN :a IS NULL THEN 'vazio' ELSE 'cheio' END");
                untyped.param("a").setAsString("a");
                untyped.open();
                EXPECT_EQ(untyped.value(0).toString(), "cheio");
            }
            put.param("N").setAsInteger(2);
            EXPECT_EQ(put.execSQL(), 1);
            EXPECT_EQ(value(read), 1);
            EXPECT_EQ(value(keys), 2);
        }
        EXPECT_EQ(value(read), 2) << "after the snapshot the new state is read";
        EXPECT_EQ(value(keys), 2) << "the key list written inside is kept";
    }
    pgAdminScalar("r20_fixture", "DROP TABLE " + table);
}

// Behind another session's lock a statement gives up as on the embedded file (ORA-00054)
// after the deployment's lock timeout, here 300 ms.
TEST_P(ServerDriver, AStatementBehindAnotherSessionsLockGivesUp) {
    const std::string table = "korva.r20_espera_" + std::to_string(::getpid()) + "_" + GetParam().name;
    pgAdminScalar("r20_fixture", "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (v numeric(5))");
    PGconn* holder = PQconnectdb(pgDatabase("r20_fixture").c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK) << PQerrorMessage(holder);
    PQclear(PQexec(holder, ("BEGIN; LOCK TABLE " + table + " IN ACCESS EXCLUSIVE MODE").c_str()));
    Connection c;
    c.setParam("LOCK TIMEOUT", "300");
    openNative(c);
    // A PostgreSQL server by its own dialect (an Oracle server would set its own waits).
    c.setParam("DIALECT", "postgresql");
    c.close();
    c.open();
    const std::string error = errorOf([&] { Query(&c, "SELECT V FROM " + table).open(); });
    EXPECT_EQ(error.rfind("ORA-00054", 0), 0u) << error;
    PQclear(PQexec(holder, "COMMIT"));
    PQfinish(holder);
    EXPECT_EQ(errorOf([&] { Query(&c, "SELECT V FROM " + table).open(); }), "(sem erro)");
    pgAdminScalar("r20_fixture", "DROP TABLE " + table);
}

// The server's notices never reach the user's terminal: libpq would print them on stderr.
TEST_P(ServerDriver, NoNoticeOfTheServerReachesTheTerminal) {
    Connection c;
    openNative(c);
    ::testing::internal::CaptureStderr();
    const std::string error = errorOf([&] { Query(&c, "DROP TABLE IF EXISTS r20__nao_existe_aviso").execSQL(); });
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, "(sem erro)");
    EXPECT_EQ(printed, "");
}

// A session dropped inside a snapshot fails the run with a clear error; the
// next statement after the snapshot, or the next snapshot, opens a new session.
TEST_P(ServerDriver, DroppedSessionInsideASnapshotFailsItAndTheNextRunReconnects) {
    Connection c;
    openNative(c);
    Query pid(&c, "SELECT pg_backend_pid()");
    auto backend = [&] {
        pid.open();
        return pid.value(0).toString();
    };
    auto terminate = [](const std::string& which) {
        // Waits until the backend is gone, so the next statement meets a closed session.
        EXPECT_EQ(pgAdminScalar("", "SELECT pg_terminate_backend(" + which + ", 30000)"), "t");
    };
    std::string first;
    c.beginSnapshot();
    first = backend();
    terminate(first);
    const std::string lost = errorOf([&] { Query(&c, "SELECT 1").open(); });
    EXPECT_EQ(lost.rfind("ORA-03113", 0), 0u) << lost;
    // The server's own reason (ODBC's driver tells of its savepoint inside a snapshot instead).
    if (GetParam().name == std::string("native")) {
        EXPECT_NE(lost.find("FATAL: terminating connection due to administrator command"), std::string::npos) << lost;
    }
    const std::string after = errorOf([&] { Query(&c, "SELECT 1").open(); });
    EXPECT_EQ(after.rfind("ORA-03114", 0), 0u) << "never a new session inside the snapshot: " << after;
    EXPECT_EQ(errorOf([&] { c.endSnapshot(); }), "(sem erro)");
    const std::string second = backend();
    EXPECT_NE(second, first) << "the statement after the snapshot reconnects";

    // Dropped between two runs: the next snapshot starts on a new session.
    terminate(second);
    EXPECT_EQ(errorOf([&] { c.beginSnapshot(); }), "(sem erro)");
    EXPECT_NE(backend(), second);
    c.endSnapshot();
}

// Dropped while the run's entries are asked for at once: the run fails with the
// server's reason (ORA-03113 and its text), then ORA-03114 until it ends.
TEST_P(ServerDriver, DroppedSessionWhileRunsAreAskedForSaysWhy) {
    Connection c;
    openNative(c);
    // Named apart, so that the server's admin finds this session alone.
    const std::string app = "r20_lote_" + std::to_string(::getpid()) + GetParam().name;
    c.database +=
        std::string(GetParam().driver) == "odbc" ? ";pqopt={application_name=" + app + "}" : " application_name=" + app;
    c.setParam("DIALECT", "postgresql");
    c.close();
    c.open();
    const std::string sql = "SELECT RAZAO_SOCIAL FROM KORVA_FIS.EMPRESA WHERE CODIGO_EMPRESA = :E";
    std::vector<std::vector<Param>> runs;
    for (int e : {1, 2}) {
        Query q(&c, sql);
        q.param("E").setAsFloat(e);
        runs.push_back(q.params());
    }
    Snapshot snapshot(&c);
    EXPECT_EQ(c.prefetch(sql, runs), 2u);
    const std::string pid = pgAdminScalar(
        "", "SELECT string_agg(pid::text, ',') FROM pg_stat_activity WHERE application_name = '" + app + "'");
    EXPECT_EQ(pgAdminScalar("", "SELECT pg_terminate_backend(" + pid + ", 30000)"), "t");
    runs.pop_back();  // asked for again: not computed yet
    for (int e : {3, 4}) {
        Query q(&c, sql);
        q.param("E").setAsFloat(e);
        runs.push_back(q.params());
    }
    const std::string lost = errorOf([&] { c.prefetch(sql, runs); });
    EXPECT_EQ(lost.rfind("ORA-03113", 0), 0u) << lost;
    EXPECT_NE(lost.find("terminat"), std::string::npos) << "the server's reason goes along: " << lost;
    const std::string after = errorOf([&] { Query(&c, sql).open(); });
    EXPECT_EQ(after.rfind("ORA-03114", 0), 0u) << after;
}

// Runs of a report asked for at once inside its snapshot: each run then gets
// exactly its own rows; runs that cannot go together, or a batch that fails,
// leave the runs one by one and the snapshot usable.
TEST_P(ServerDriver, RunsAskedForAtOnceGiveEachRunItsOwnRows) {
    pgFixture();
    const std::string table = "korva.r20_lote_" + std::to_string(::getpid()) + "_" + GetParam().name;
    pgAdminScalar("r20_fixture", "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                                     " (op numeric(6), dia timestamp(0), nome varchar(10));" + " INSERT INTO " + table +
                                     " VALUES (1, '2024-03-11', 'b'), (1, '2024-03-12', 'a'), (2, '2024-03-11', 'c'),"
                                     " (3, '2024-03-11', 'd'), (3, '2024-03-13', 'e'), (4, NULL, 'f')");
    Connection c;
    openNative(c);
    c.setParam("DIALECT", "postgresql");
    c.close();
    c.open();

    using Bind = std::function<void(Query&, int)>;
    const Bind opAndDay = [](Query& q, int k) {
        q.param("OP").setAsFloat(k % 4 + 1);
        if (k == 5) q.param("OP").value = Variant::null();  // a number with no value: no rows
        q.param("DIA").setAsDate(DateTime::fromParts(2024, 3, 11 + (k + k / 4) % 2));
    };
    const Bind opOnly = [](Query& q, int k) { q.param("OP").setAsFloat(k % 4 + 1); };
    const Bind dayOnly = [](Query& q, int k) { q.param("DIA").setAsDate(DateTime::fromParts(2024, 3, 10 + k)); };
    const Bind eachOpFlagOff = [](Query& q, int k) {
        q.param("OP").setAsFloat(k + 1);
        q.param("LIGADO").setAsFloat(0);
    };
    const Bind nameText = [](Query& q, int k) {
        q.param("NOME").setAsString(std::string(1, static_cast<char>('a' + k)));
    };
    const struct {
        const char* what;
        std::string sql;
        Bind bind;
        bool together;        // computed at once where the driver batches
        const char* failure;  // the error of run 3, else nullptr
    } cases[] = {
        {"número e data", "SELECT NOME, OP, DIA FROM " + table + " WHERE OP = :OP AND DIA >= :DIA ORDER BY NOME",
         opAndDay, true, nullptr},
        {"só a data, tabela de chaves de outro tipo",
         "SELECT COUNT(*) N, MIN(NOME) NOME FROM " + table + " WHERE DIA >= :DIA GROUP BY OP ORDER BY OP", dayOnly,
         true, nullptr},
        // The subquery reads the run's values (IN and EXISTS), a NULL day among the rows.
        {"subconsulta que segue a corrida",
         "SELECT NOME FROM " + table + " T WHERE OP IN (SELECT S.OP FROM " + table +
             " S WHERE S.DIA = :DIA AND S.NOME <> T.NOME) AND NOT EXISTS (SELECT 1 FROM " + table +
             " U WHERE U.OP = :OP AND U.DIA = :DIA AND U.NOME = T.NOME) ORDER BY NOME",
         opAndDay, true, nullptr},
        // A flag of the text that leaves it without rows for every run: the same
        // (no rows, the same columns) as each run alone.
        {"sem linhas pelo valor de um parâmetro",
         "SELECT NOME, OP FROM " + table + " T WHERE OP = :OP AND DIA IN (SELECT S.DIA FROM " + table +
             " S WHERE :LIGADO = 1) ORDER BY NOME",
         eachOpFlagOff, true, nullptr},
        // Only one branch needs the flag: the other's rows still come.
        {"um ramo da união sem a condição",
         "SELECT NOME FROM " + table + " WHERE OP = :OP AND :LIGADO = 1 UNION ALL SELECT NOME FROM " + table +
             " WHERE OP = :OP + 1 ORDER BY 1",
         eachOpFlagOff, true, nullptr},
        {"texto: seu tipo vem do lugar", "SELECT OP FROM " + table + " WHERE NOME = :NOME", nameText, false, nullptr},
        {"um dos runs falha", "SELECT NOME, 1 / (:OP - 3) R FROM " + table + " WHERE OP >= :OP ORDER BY NOME", opOnly,
         false, "ORA-01476"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.what);
        auto rowsOf = [&](int k) {
            Query q(&c, cs.sql);
            cs.bind(q, k);
            std::string out;
            try {
                q.open();
            } catch (const DbError& e) {
                return std::string(e.what()).substr(0, 9);
            }
            for (const Column& col : q.columns()) out += col.name + ",";
            out += ":";
            for (q.first(); !q.eof(); q.next()) {
                for (std::size_t i = 0; i < q.columns().size(); ++i)
                    out += (i ? "|" : "") + (q.value(i).isNull() ? std::string("-") : q.value(i).toString());
                out += ";";
            }
            return out;
        };
        std::vector<std::string> alone;
        for (int k = 0; k < 6; ++k) alone.push_back(rowsOf(k));
        if (cs.failure) {
            EXPECT_EQ(alone[2], cs.failure);
        }

        Snapshot snapshot(&c);
        std::vector<std::vector<Param>> runs;
        for (int k = 0; k < 6; ++k) {
            Query q(&c, cs.sql);
            cs.bind(q, k);
            runs.push_back(q.params());
        }
        EXPECT_EQ(c.prefetch(cs.sql, runs), cs.together ? 6u : 0u);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(rowsOf(k), alone[static_cast<std::size_t>(k)]) << "run " << k;
        EXPECT_EQ(rowsOf(0), alone[0]) << "the snapshot goes on after a failed run";
    }
    pgAdminScalar("r20_fixture", "DROP TABLE " + table);
}

// Cancelar of a report: a statement in the middle of its run, stopped from
// another thread (PQcancel, SQLCancel), fails with ORA-01013; the snapshot
// ends and the same session runs the next statements.
TEST_P(ServerDriver, AnInterruptStopsARunningStatementAndTheSessionGoesOn) {
    Connection c;
    openNative(c);
    std::string erro;
    std::atomic<bool> fim{false};
    const auto inicio = std::chrono::steady_clock::now();
    std::thread corrida([&] {
        Holding dono(&c);
        std::optional<Snapshot> s;
        try {
            s.emplace(&c);
            Query q(&c, "SELECT pg_sleep(120)");
            q.open();
        } catch (const DbError& e) {
            erro = e.what();
        }
        fim = true;  // no interrupt after this: the snapshot ends untouched
        s.reset();
    });
    // As the run object does: again and again until the statement has stopped (it may not have begun).
    while (!fim) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!fim) c.interrupt();
    }
    corrida.join();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(60));
    EXPECT_EQ(erro.rfind("ORA-01013", 0), 0u) << erro;
    EXPECT_FALSE(c.inSnapshot());
    // Refused while interrupted, then the session goes on.
    EXPECT_EQ(errorOf([&] { Query(&c, "SELECT 1 AS n").open(); }).rfind("ORA-01013", 0), 0u);
    c.clearInterrupt();
    Snapshot s(&c);
    Query q(&c, "SELECT 1 AS n");
    q.open();
    EXPECT_EQ(q.field("n").toInt32(), 1);
}

// A backend that stops answering (a stopped process) holds no run for ever:
// past database/espera_resposta_s the call fails saying so, and Cancelar ends
// the wait a few seconds after it asked the server in vain; the next
// statement opens a new session.
TEST_P(ServerDriver, ABackendThatStopsAnsweringIsGivenUp) {
    if (std::string(GetParam().driver) != "postgresql") GTEST_SKIP() << "the libpq session's own wait";
    struct Case {
        const char* what;
        const char* wait;      // ESPERA RESPOSTA S
        bool cancel;           // Cancelar, again and again, as the run object does
        const char* expected;  // in the error
    };
    const Case cases[] = {
        {"past the deadline", "2", false, "não respondeu em 2 s (database/espera_resposta_s)"},
        {"Cancelar", "600", true, "ORA-01013: user requested cancel of current operation (o servidor não respondeu"},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        Connection c;
        c.setParam("ESPERA RESPOSTA S", cs.wait);
        openNative(c);
        Query who(&c, "SELECT pg_backend_pid() AS pid");
        who.open();
        const pid_t pid = static_cast<pid_t>(who.field("pid").toInt64());
        if (::kill(pid, SIGSTOP) != 0) GTEST_SKIP() << "this user may not stop the server's process";
        const std::shared_ptr<void> continues(nullptr, [pid](void*) { ::kill(pid, SIGCONT); });
        std::string erro;
        std::atomic<bool> fim{false};
        std::thread corrida([&] {
            erro = errorOf([&] { Query(&c, "SELECT 1 AS n").open(); });
            fim = true;
        });
        while (!fim) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (cs.cancel && !fim) c.interrupt();
        }
        corrida.join();
        EXPECT_NE(erro.find(cs.expected), std::string::npos) << erro;
        c.clearInterrupt();
        ::kill(pid, SIGCONT);
        Query q(&c, "SELECT 1 AS n");
        q.open();
        EXPECT_EQ(q.field("n").toInt32(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, ServerDriver,
                         ::testing::Values(Target{"native", "postgresql"}, Target{"odbc", "odbc"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The oracle dialect sends each statement as written, only its ":name" markers
// becoming ODBC's '?': the driver manager's trace shows the text that went out.
TEST(OracleDialect, OdbcSendsTheStatementsAsWritten) {
    pgFixture();
    QTemporaryDir dir;
    const std::string trace = dir.filePath("odbc.trace").toStdString();
    Connection c;
    c.driverName = "odbc";
    c.database = odbcConnectionString("r20_fixture");
    c.userName = "postgres";
    c.setParam("DIALECT", "oracle");
    c.setParam("ODBC TRACE FILE", trace);
    c.open();
    R20_EXPECT_POSTGRES(c);
    const std::string sent[] = {
        "SELECT CODIGO_EMPRESA, RAZAO_SOCIAL\n  FROM KORVA_FIS.EMPRESA -- :comentario\n WHERE CODIGO_EMPRESA = "
        ":EMPRESA",
        "select 'x:y' AS \"A:B\", 1 from  korva_pcp.linha_producao where id_linha_producao in (:l, :l)",
    };
    const std::string expected[] = {
        "SELECT CODIGO_EMPRESA, RAZAO_SOCIAL\n  FROM KORVA_FIS.EMPRESA -- :comentario\n WHERE CODIGO_EMPRESA = ?",
        "select 'x:y' AS \"A:B\", 1 from  korva_pcp.linha_producao where id_linha_producao in (?, ?)",
    };
    Query a(&c, sent[0]);
    a.param("empresa").setAsInteger(1);
    a.open();
    EXPECT_EQ(a.rowCount(), 1u);
    Query b(&c, sent[1]);
    b.param("l").setAsString("1");
    b.open();
    c.close();
    QFile f(QString::fromStdString(trace));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "no trace written";
    const std::string log = f.readAll().toStdString();
    for (const std::string& e : expected)
        EXPECT_NE(log.find(e), std::string::npos) << e << "\n--- trace:\n" << log.substr(0, 4000);
}

}  // namespace

// A run's batches cut over sessions that share its snapshot: every run gets
// the rows it gets alone, in its order, with the session's key lists; what
// another session commits meanwhile is seen by none of them. A helper that
// cannot be set up leaves the run to fewer sessions and the same rows.
TEST_P(ServerDriver, BatchesSharedOverSessionsOfOneSnapshotGiveEachRunItsRows) {
    const PgFixture& f = pgFixture();
    const std::string table = "korva.r20_partes_" + std::to_string(::getpid()) + "_" + GetParam().name;
    std::string fill = "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                       " (op numeric(6), nome varchar(10)); GRANT SELECT ON " + table + " TO korva_user; INSERT INTO " +
                       table + " SELECT g % 45, 'n' || g FROM generate_series(1, 200) g";
    pgAdminScalar("r20_fixture", fill);
    const std::string app = "r20_partes_" + std::to_string(::getpid()) + GetParam().name;
    const std::string sql = "SELECT NOME FROM " + table +
                            " T WHERE OP = :OP AND NOT EXISTS "
                            "(SELECT 1 FROM KORVA.CLAUSULA_IN WHERE CHAVE = 4 AND NUMERO = T.OP) ORDER BY NOME";
    const struct {
        const char* what;
        bool helpersFail;
        const char* sessions;  // of this run on the server while its snapshot is open
    } cases[] = {{"três sessões", false, "3"}, {"ajudantes que não entram", true, "1"}};
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.what);
        std::atomic<int> setups{0};  // helpers open on threads of their own
        Connection c;
        c.driverName = GetParam().driver;
        c.database = serverName(GetParam().driver, "r20_fixture");
        c.database += std::string(GetParam().driver) == "odbc" ? ";pqopt={application_name=" + app + "}"
                                                               : " application_name=" + app;
        c.userName = f.settings.user.toStdString();
        c.password = f.settings.password.toStdString();
        c.setParam("DIALECT", "postgresql");
        c.setParam("SESSOES PARALELAS", "3");
        c.afterConnect = [&](Connection& s) {
            if (++setups > 1 && cs.helpersFail) throw DbError("ORA-01017: sem ajudantes");
            Query(&s, "SET ROLE KORVA_USER IDENTIFIED BY " + f.settings.rolePassword.toStdString()).execSQL();
        };
        c.open();
        for (int op : {3, 17, 33}) {
            Query put(&c, "INSERT INTO KORVA.CLAUSULA_IN (CHAVE, NUMERO) VALUES (4, :N)");
            put.param("N").setAsInteger(op);
            put.execSQL();
        }
        std::vector<std::vector<Param>> runs;
        std::vector<std::string> alone;
        for (int k = 0; k < 48; ++k) {
            Query q(&c, sql);
            q.param("OP").setAsFloat((k * 7) % 53);
            runs.push_back(q.params());
            q.open();
            std::string rows;
            for (q.first(); !q.eof(); q.next()) rows += q.value(0).toString() + ";";
            alone.push_back(rows);
        }
        Snapshot snapshot(&c);
        pgAdminScalar("r20_fixture", "INSERT INTO " + table + " SELECT g, 'depois' FROM generate_series(0, 46) g");
        EXPECT_EQ(c.prefetch(sql, runs), runs.size());
        // Through ODBC the run reads alone: psqlODBC's savepoint before every
        // statement leaves no point where the snapshot could be exported.
        const bool odbc = std::string(GetParam().driver) == "odbc";
        EXPECT_EQ(pgAdminScalar("", "SELECT count(*) FROM pg_stat_activity WHERE application_name = '" + app + "'"),
                  odbc ? "1" : cs.sessions);
        for (std::size_t k = 0; k < runs.size(); ++k) {
            Query q(&c, sql);
            q.params() = runs[k];
            q.open();
            std::string rows;
            for (q.first(); !q.eof(); q.next()) rows += q.value(0).toString() + ";";
            EXPECT_EQ(rows, alone[k]) << "run " << k;
        }
        pgAdminScalar("r20_fixture", "DELETE FROM " + table + " WHERE nome = 'depois'");
    }
}
