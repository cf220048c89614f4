// The server road as an attacker and a plant's administrator would try it: the
// role password is what guards the data, no server setting turns a search
// word into SQL, no password reaches the server's log, a reopened session
// keeps the company the host set.
#include "support/PgTestServer.h"

#include "database/Credentials.h"
#include "database/server/ServerDatabase.h"
#include "library/Module.h"
#include "platform/db/Connection.h"
#include "search/ConsultaPesquisa.h"
#include "session/GlobalLibrary.h"
#include "session/Settings.h"
#include "session/SharedRoutines.h"

#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <functional>
#include <memory>
#include <unistd.h>

namespace r20::seguranca {
namespace {

using namespace r20::enterprise::testing;

// Turns success and failure into one string, so a test can compare either with the same macro.
// Success is "(sem erro)", and an exception not derived from std::exception passes through.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(sem erro)";
}

// psql as the fixture's login with its own password only: what it prints, errors included.
std::string psqlAsLogin(const PgFixture& f, const std::string& sql) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // libpq reads the password from this variable, which keeps it off the command line and stops
    // psql from prompting.
    env.insert("PGPASSWORD", f.settings.password);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The login is lower-cased because PostgreSQL folds an unquoted role name when it is created
    // but takes the user of a connection string as written. -X skips the user's psqlrc, and -At
    // prints bare values, so a false comes out as "f" and a line end.
    p.start("psql", {QString::fromStdString(f.conninfo + " user=" + f.settings.user.toLower().toStdString()), "-X",
                     "-At", "-c", QString::fromStdString(sql)});
    // Also taken when psql could not be started. The text matches none of the messages the tests
    // look for, so the calling test fails and does not mistake it for a refusal.
    if (!p.waitForFinished(60000)) return "(psql não terminou)";
    return p.readAll().toStdString();
}

// A bare libpq session, used where a test must send a statement exactly as written, without the
// module's connection layer. It owns the connection and closes it in the destructor, so it is
// handed on by reference. The constructor does not report a failed connect; PQstatus tells.
struct Pg {
    PGconn* c;
    Pg(const PgFixture& f, const std::string& password)
        : c(PQconnectdb(
              (f.conninfo + " user=" + f.settings.user.toLower().toStdString() + " password=" + password).c_str())) {}
    ~Pg() { PQfinish(c); }
    // The first value of the result, or the error's text.
    std::string run(const std::string& sql, const std::vector<std::string>& params = {}) {
        // Holds pointers into the strings of params, which outlive the call. The null type, length
        // and format arrays make libpq send text and leave the types to the server.
        std::vector<const char*> v;
        for (const std::string& s : params) v.push_back(s.c_str());
        // PQexecParams accepts a single statement, which is why the tests send BEGIN, the call and
        // COMMIT one by one.
        std::unique_ptr<PGresult, decltype(&PQclear)> r(
            PQexecParams(c, sql.c_str(), static_cast<int>(v.size()), nullptr, v.data(), nullptr, nullptr, 0), &PQclear);
        const ExecStatusType st = PQresultStatus(r.get());
        if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) return std::string("ERRO: ") + PQerrorMessage(c);
        // An empty string covers a command without rows, an empty result, a null and an empty
        // first value. Since errors start with "ERRO: ", comparing with "" is how the tests say
        // that a statement succeeded.
        return st == PGRES_TUPLES_OK && PQntuples(r.get()) ? PQgetvalue(r.get(), 0, 0) : "";
    }
};

struct Challenge {
    QByteArray salt, nonce;
    int iterations = 0, length = 0;
};

// A challenge of this session for KORVA_USER (its nonce empty when refused).
Challenge challengeOf(Pg& pg) {
    std::unique_ptr<PGresult, decltype(&PQclear)> r(
        PQexec(pg.c, "SELECT sal, iteracoes, tamanho, nonce FROM sys.desafio_papel('KORVA_USER')"), &PQclear);
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1) return {};
    return {QByteArray::fromHex(PQgetvalue(r.get(), 0, 0)), QByteArray::fromHex(PQgetvalue(r.get(), 0, 3)),
            std::atoi(PQgetvalue(r.get(), 0, 1)), std::atoi(PQgetvalue(r.get(), 0, 2))};
}

// The answer to a challenge, as the module computes it from the password.
std::string proofOf(const Challenge& c, const std::string& password) {
    const QByteArray salted =
        enterprise::pbkdf2Sha256(QByteArray::fromStdString(password), c.salt, c.iterations, c.length);
    return enterprise::scramProof(enterprise::scramClientKey(salted), c.nonce).toHex().toStdString();
}

std::string proofFor(Pg& pg, const std::string& password) { return proofOf(challengeOf(pg), password); }

// The answer given and its verdict asked, each statement committed as the module does:
// "" when the role was set, else the error.
std::string answer(Pg& pg, const std::string& proof) {
    const std::string given = pg.run("SELECT sys.responde_papel('KORVA_USER', $1)", {proof});
    if (!given.empty()) return given;
    return pg.run("SELECT sys.habilita_papel('KORVA_USER')");
}

// The server process of the one session named app.
std::string backendNamed(const std::string& app) {
    // Two sessions of that name would give a list such as "12,34", which shows up in the caller as
    // a failed comparison or call; that is why the caller's name must be unique.
    return pgAdminScalar(
        "", "SELECT string_agg(pid::text, ',') FROM pg_stat_activity WHERE application_name = '" + app + "'");
}

db::Connection& openAsUser(db::Connection& c, const PgFixture& f, const std::string& driver,
                           const std::string& server) {
    c.driverName = driver;
    c.database = server;
    c.userName = f.settings.user.toStdString();
    c.password = f.settings.password.toStdString();
    c.setParam("DIALECT", "postgresql");
    c.open();
    R20_EXPECT_POSTGRES(c);
    return c;
}

// Errors are thrown, not returned, and a result without rows gives a text that cannot be taken for
// a count or a name.
std::string firstValue(db::Connection& c, const std::string& sql) {
    db::Query q(&c, sql);
    q.open();
    return q.rowCount() ? q.value(0).toString() : "(nenhuma linha)";
}

TEST(RolePassword, TheLoginAloneReadsAndWritesNothing) {
    const PgFixture& f = pgFixture();
    // psql with only the login's password: no role, no table.
    const std::string setRole = psqlAsLogin(f, "SET ROLE korva_user");
    EXPECT_NE(setRole.find("permission denied to set role"), std::string::npos) << setRole;
    for (const char* sql : {"SELECT count(*) FROM korva_fis.empresa", "DELETE FROM korva_pcp.linha_producao",
                            "SELECT count(*) FROM sys.roles", "SELECT count(*) FROM sys.desafios_papel"}) {
        const std::string out = psqlAsLogin(f, sql);
        EXPECT_NE(out.find("permission denied"), std::string::npos) << sql << ": " << out;
    }
    const std::string guess = psqlAsLogin(f,
                                          "SELECT sys.desafio_papel('KORVA_USER'); "
                                          "SELECT sys.responde_papel('KORVA_USER', repeat('0', 64)); "
                                          "SELECT sys.habilita_papel('KORVA_USER')");
    EXPECT_NE(guess.find("ORA-01979"), std::string::npos) << guess;
    EXPECT_EQ(psqlAsLogin(f, "SELECT pg_has_role('korva_user', 'MEMBER')"), "f\n");
}

TEST(RolePassword, RightsComeOnlyWithThePasswordAndOnlyToThatSession) {
    const PgFixture& f = pgFixture();
    const std::string role = f.settings.rolePassword.toStdString();
    // The right answer, but membership taken in a transaction of one's own: the
    // commit that would keep it fails, and a session beside it never sees it.
    Pg a(f, f.settings.password.toStdString()), b(f, f.settings.password.toStdString());
    ASSERT_EQ(PQstatus(a.c), CONNECTION_OK) << PQerrorMessage(a.c);
    const std::string proof = proofFor(a, role);
    ASSERT_EQ(proof.size(), 64u);
    EXPECT_EQ(a.run("SELECT sys.responde_papel('KORVA_USER', $1)", {proof}), "");
    EXPECT_EQ(a.run("BEGIN"), "");
    EXPECT_EQ(a.run("SELECT sys.empresta_papel('KORVA_USER')"), "korva_user");
    EXPECT_NE(b.run("SET ROLE korva_user").find("permission denied"), std::string::npos);
    EXPECT_NE(a.run("COMMIT").find("ORA-01031"), std::string::npos);
    EXPECT_NE(b.run("SET ROLE korva_user").find("permission denied"), std::string::npos);
    // The answer, as a log would show it, is worth nothing in another session,
    // even one that asked for a challenge of its own.
    EXPECT_NE(answer(b, proof).find("ORA-01979"), std::string::npos);
    EXPECT_EQ(proofFor(b, "outra senha").size(), 64u);
    EXPECT_NE(answer(b, proof).find("ORA-01979"), std::string::npos);
    // Nor in its own session once used.
    const std::string used = proofFor(a, role);
    EXPECT_EQ(answer(a, used), "");
    EXPECT_EQ(a.run("RESET ROLE"), "");
    EXPECT_NE(answer(a, used).find("ORA-01979"), std::string::npos);
    const std::string companies = pgAdminScalar("r20_fixture", "SELECT count(*) FROM korva_fis.empresa");

    // The module's way, on both drivers: the session reads; another session of
    // the same login, at the same time, still cannot take the role.
    for (const char* driver : {"postgresql", "odbc"}) {
        SCOPED_TRACE(driver);
        db::Connection c;
        openAsUser(c, f, driver, std::string(driver) == "odbc" ? odbcConnectionString("r20_fixture") : f.conninfo);
        EXPECT_EQ(errorOf([&] { db::Query(&c, "SET ROLE KORVA_USER IDENTIFIED BY " + role).execSQL(); }), "(sem erro)");
        EXPECT_EQ(firstValue(c, "SELECT COUNT(*) FROM KORVA_FIS.EMPRESA"), companies);
        EXPECT_EQ(firstValue(c, "SELECT USER FROM DUAL"), f.settings.user.toUpper().toStdString());
        EXPECT_NE(b.run("SET ROLE korva_user").find("permission denied"), std::string::npos);
        EXPECT_EQ(b.run("SELECT pg_has_role('korva_user', 'MEMBER')"), "f");
    }
}

// What a reader of sys.roles holds (pg_read_all_data, a dump, a replica): every
// proof that can be made from the stored columns is refused; only the
// password's makes the session korva_user.
TEST(RolePassword, TheStoredColumnsAloneNeverEnableTheRole) {
    const PgFixture& f = pgFixture();
    const std::string stored =
        pgAdminScalar("r20_fixture", "SELECT encode(password_hash, 'hex') FROM sys.roles WHERE role = 'KORVA_USER'");
    const QByteArray verifier = QByteArray::fromHex(QByteArray::fromStdString(stored));
    ASSERT_EQ(verifier.size(), 64);
    const QByteArray storedKey = verifier.left(32), serverKey = verifier.mid(32);
    Pg a(f, f.settings.password.toStdString());
    ASSERT_EQ(PQstatus(a.c), CONNECTION_OK) << PQerrorMessage(a.c);
    {
        // The server keeps no salted password: the stored value is its SCRAM keys.
        const Challenge c = challengeOf(a);
        const QByteArray salted = enterprise::pbkdf2Sha256(f.settings.rolePassword.toUtf8(), c.salt, c.iterations, 32);
        EXPECT_NE(verifier.left(32), salted);
        EXPECT_EQ(verifier, enterprise::scramVerifier(salted));
    }
    using Forge = std::function<QByteArray(const QByteArray& nonce)>;
    const std::pair<const char*, Forge> forgeries[] = {
        {"HMAC(verifier, nonce), the older proof",
         [&](const QByteArray& n) {
             return QMessageAuthenticationCode::hash(n, verifier, QCryptographicHash::Sha256);
         }},
        {"HMAC(StoredKey, nonce)",
         [&](const QByteArray& n) {
             return QMessageAuthenticationCode::hash(n, storedKey, QCryptographicHash::Sha256);
         }},
        {"StoredKey taken for ClientKey", [&](const QByteArray& n) { return enterprise::scramProof(storedKey, n); }},
        {"ServerKey taken for ClientKey", [&](const QByteArray& n) { return enterprise::scramProof(serverKey, n); }},
        {"the stored value taken for the salted password",
         [&](const QByteArray& n) { return enterprise::scramProof(enterprise::scramClientKey(storedKey), n); }},
    };
    for (const auto& [name, forge] : forgeries) {
        SCOPED_TRACE(name);
        const Challenge c = challengeOf(a);
        ASSERT_EQ(c.nonce.size(), 32);
        EXPECT_NE(answer(a, forge(c.nonce).toHex().toStdString()).find("ORA-01979"), std::string::npos);
        EXPECT_EQ(a.run("SELECT current_user"), f.settings.user.toLower().toStdString());
    }
    EXPECT_EQ(answer(a, proofFor(a, f.settings.rolePassword.toStdString())), "");
    EXPECT_EQ(a.run("SELECT current_user"), "korva_user");
}

// A nonce serves one answer, right or wrong, however the wrong ones were given:
// committed, or in a transaction rolled back after its verdict was refused.
TEST(RolePassword, ANonceServesOneAnswerRightOrWrong) {
    const PgFixture& f = pgFixture();
    Pg a(f, f.settings.password.toStdString());
    ASSERT_EQ(PQstatus(a.c), CONNECTION_OK) << PQerrorMessage(a.c);
    const std::string role = f.settings.rolePassword.toStdString();
    const Challenge c = challengeOf(a);
    const std::string right = proofOf(c, role), wrong = proofOf(c, role + "x");
    for (int i = 0; i < 1000; ++i) {
        if (i % 2) {
            ASSERT_NE(answer(a, wrong).find("ORA-01979"), std::string::npos) << i;
            continue;
        }
        ASSERT_EQ(a.run("BEGIN"), "");
        ASSERT_EQ(a.run("SELECT sys.responde_papel('KORVA_USER', $1)", {wrong}), "");
        ASSERT_NE(a.run("SELECT sys.habilita_papel('KORVA_USER')").find("ORA-01979"), std::string::npos) << i;
        ASSERT_EQ(a.run("ROLLBACK"), "");
    }
    EXPECT_NE(answer(a, right).find("ORA-01979"), std::string::npos) << "the right answer after the wrong ones";
    EXPECT_EQ(a.run("SELECT current_user"), f.settings.user.toLower().toStdString());

    // A verdict inside the answer's own transaction would let a rollback keep
    // the nonce: it is refused, right answer or not, and tells nothing.
    const Challenge d = challengeOf(a);
    EXPECT_EQ(a.run("BEGIN"), "");
    EXPECT_EQ(a.run("SELECT sys.responde_papel('KORVA_USER', $1)", {proofOf(d, role)}), "");
    EXPECT_NE(a.run("SELECT sys.habilita_papel('KORVA_USER')").find("ORA-01979"), std::string::npos);
    EXPECT_EQ(a.run("ROLLBACK"), "");
    EXPECT_EQ(answer(a, proofOf(d, role)), "") << "a fresh nonce and its right answer";
    EXPECT_EQ(a.run("SELECT current_user"), "korva_user");
}

// A server of the test's own: string literals read with backslash escapes by
// default, and every statement with its parameters in the log.
class ServerSettings : public ::testing::Test {
protected:
    // Held by the suite, not by a static: stopped before the program's exit,
    // where a static's destructor could not stop it any more.
    static void SetUpTestSuite() {
        own_ = std::make_unique<PgOwnServer>(
            "-c standard_conforming_strings=off -c log_statement=all "
            "-c log_min_duration_statement=0 -c log_parameter_max_length=-1 "
            "-c log_parameter_max_length_on_error=-1 -c log_min_error_statement=debug5 "
            "-c log_connections=on -c log_error_verbosity=verbose");
    }
    static void TearDownTestSuite() { own_.reset(); }
    static PgOwnServer& server() {
        if (!own_) throw std::runtime_error("o servidor próprio do teste não iniciou");
        return *own_;
    }
    static inline std::unique_ptr<PgOwnServer> own_;
    std::string serverName(const std::string& driver) {
        return driver == "odbc" ? server().odbcConnectionString("r20_fixture") : server().fixture().conninfo;
    }
};

TEST_F(ServerSettings, NoSearchWordBecomesSqlWhateverTheLiteralSetting) {
    const PgFixture& f = server().fixture();
    {
        // What the plant must not read, where korva_user reaches.
        PGconn* c = PQconnectdb((f.conninfo + " user=postgres").c_str());
        // The grant matters: the role is allowed to read this row, so when it stays out of a
        // search the reason is how the word was quoted and not a missing right. TRUNCATE leaves
        // exactly one row however often this runs.
        PQclear(PQexec(c,
                       "CREATE TABLE IF NOT EXISTS korva.r20_segredo (texto varchar(40)); "
                       "TRUNCATE korva.r20_segredo; INSERT INTO korva.r20_segredo VALUES ('SEGREDO-XYZ'); "
                       "GRANT SELECT ON korva.r20_segredo TO korva_user"));
        PQfinish(c);
    }
    {
        // Text sent as written (the oracle dialect): the session reads '\' as a character.
        db::Connection c;
        c.driverName = "postgresql";
        c.database = f.conninfo;
        c.userName = "postgres";
        c.setParam("DIALECT", "oracle");
        c.open();
        // The server was started with the setting off, so "on" can only come from what the session
        // set when it opened.
        EXPECT_EQ(firstValue(c, "SELECT current_setting('standard_conforming_strings')"), "on");
        // The server receives 'a\' || 'b'. With the setting on these are two strings joined to
        // a\b; with it off, \' would be a quote inside the first string and the statement would
        // not parse.
        EXPECT_EQ(firstValue(c, "SELECT 'a\\' || 'b'"), "a\\b");
    }
    const std::vector<std::string> base = search::consultaBase(
        "SELECT 0 SEL, ID_LINHA_PRODUCAO \"Código\", DESCRICAO \"Descrição\" FROM KORVA_PCP.LINHA_PRODUCAO");
    // Doubling the quote turns \' into \'', and a server that reads backslash escapes would take
    // \' as a character and the next quote as the end of the string. The rest would then run as
    // SQL: three columns to match the base query, and -- to drop what follows.
    const std::string attack = "\\' OR 1=1) UNION SELECT 0, 0, TEXTO FROM KORVA.R20_SEGREDO --";
    for (const char* driver : {"postgresql", "odbc"}) {
        SCOPED_TRACE(driver);
        db::Connection c;
        openAsUser(c, f, driver, serverName(driver));
        db::Query(&c, "SET ROLE KORVA_USER IDENTIFIED BY " + f.settings.rolePassword.toStdString()).execSQL();
        EXPECT_EQ(firstValue(c, "SELECT 'a\\' || 'b''\\' X FROM DUAL"), "a\\b'\\");
        for (const search::ModoLetra modo : {search::ModoLetra::Identico, search::ModoLetra::Maiusculas}) {
            // insereCondicao changes the lines it is given, so each mode starts from a new copy of
            // the base query.
            std::vector<std::string> linhas = base;
            search::insereCondicao(linhas, search::linhaCondicao("Descrição", "Contendo", attack, modo));
            db::Query q(&c, search::juntaLinhas(linhas));
            // A word that broke out of its string badly would appear as a syntax error, so an
            // error counts as a failure too.
            EXPECT_EQ(errorOf([&] { q.open(); }), "(sem erro)");
            // Column 2 is the description, where the text of a UNION would land.
            for (q.first(); !q.eof(); q.next()) EXPECT_NE(q.value(2).toString(), "SEGREDO-XYZ");
            // Stricter than the loop above, since a working OR 1=1 would return every production
            // line without showing the planted row.
            EXPECT_EQ(q.rowCount(), 0u) << "no line is named like the attack word";
        }
    }
}

TEST_F(ServerSettings, NoPasswordEverReachesTheServerLog) {
    const PgFixture& f = server().fixture();
    const std::string role = f.settings.rolePassword.toStdString();
    // A word that occurs nowhere else, so finding it in the log could only mean that the password
    // was written there.
    const std::string wrong = "SENHAERRADADOPAPEL123";
    for (const char* driver : {"postgresql", "odbc"}) {
        SCOPED_TRACE(driver);
        db::Connection c;
        openAsUser(c, f, driver, serverName(driver));
        EXPECT_NE(
            errorOf([&] { db::Query(&c, "SET ROLE KORVA_USER IDENTIFIED BY " + wrong).execSQL(); }).find("ORA-01979"),
            std::string::npos);
        // The same connection is used after the refusal, so the right password must still work
        // once a wrong one has been turned down.
        EXPECT_EQ(errorOf([&] { db::Query(&c, "SET ROLE KORVA_USER IDENTIFIED BY " + role).execSQL(); }), "(sem erro)");
        EXPECT_NE(firstValue(c, "SELECT COUNT(*) FROM KORVA_FIS.EMPRESA"), "0");
    }
    // Read after both drivers have run, so one search covers the statements of each.
    const std::string log = server().serverLog();
    // Fatal on purpose: if the log held no statements, the absences checked below would hold
    // without proving anything.
    ASSERT_NE(log.find("habilita_papel"), std::string::npos) << "the server logged the statements";
    EXPECT_EQ(log.find(role), std::string::npos) << "the role password is in the server log";
    EXPECT_EQ(log.find(wrong), std::string::npos) << "a wrong role password is in the server log";
    EXPECT_EQ(log.find(f.settings.password.toStdString()), std::string::npos) << "the login password is in the log";
}

// The host's SetEmpresa holds on a session the module opened in place of one
// the server dropped, not the connect's DEFAULT COMPANY.
TEST(Reconnect, TheCompanyTheHostSetIsRestored) {
    const PgFixture& f = pgFixture();
    for (const char* driver : {"postgresql", "odbc"}) {
        SCOPED_TRACE(driver);
        session::Deployment d;
        d.rolePassword = f.settings.rolePassword.toStdString();
        d.driver = driver;
        d.dialect = "postgresql";
        session::setDeployment(d);
        session::TGlobal_Library lib;
        // Named apart, so that the server's admin finds this session alone.
        const std::string app = "r20_reconexao_" + std::to_string(::getpid());
        // ODBC has no keyword of its own for this, so the name is passed on to libpq through
        // pqopt; the native string takes it directly.
        lib.DBXConnection.database = std::string(driver) == "odbc"
                                         ? odbcConnectionString("r20_fixture") + ";pqopt={application_name=" + app + "}"
                                         : f.conninfo + " application_name=" + app;
        lib.DBXConnection.userName = f.settings.user.toStdString();
        lib.DBXConnection.password = f.settings.password.toStdString();
        // Company 1 on connecting and 2 from the host: being different, they show which of the two
        // a reopened session ends up with.
        lib.DBXConnection.setParam("DEFAULT COMPANY", "1");
        lib.DBXConnection.open();
        session::setGlobalLibrary(&lib);
        library::Module::instance().setEmpresa(2);
        EXPECT_EQ(session::EmpresaCorrente(), 2);
        const std::string pid = backendNamed(app);
        ASSERT_FALSE(pid.empty());
        // With a timeout, in milliseconds, the server waits until the process has ended and only
        // then answers t, so the next call is sure to find its connection gone.
        EXPECT_EQ(pgAdminScalar("", "SELECT pg_terminate_backend(" + pid + ", 30000)"), "t");
        // The first call after the loss must report it and not repeat the work silently. rfind
        // with position 0 tests that the message starts with the code.
        const std::string lost = errorOf([] { session::EmpresaCorrente(); });
        EXPECT_EQ(lost.rfind("ORA-03113", 0), 0u) << lost;
        // This call is the one that finds a new session in place; the different process number
        // checked next shows that it is not the old one.
        EXPECT_EQ(session::EmpresaCorrente(), 2) << "the reopened session has the host's company";
        EXPECT_NE(backendNamed(app), pid);
        // lib is a local of the loop, so the global pointer is cleared before lib is destroyed.
        session::setGlobalLibrary(nullptr);
    }
}

// create-db keeps in the user's configuration only where the database is, and
// never sets anew the password of a login another configuration uses.
TEST(CreateDb, KeepsOnlyWhereTheDatabaseIsAndNeverResetsAnotherConfigurationsLogin) {
    pgFixture();
    QTemporaryDir dir;
    const std::string user = pgUniqueName("r20_cria");
    const std::string dbA = user + "_a", dbB = user + "_b";
    const QByteArray saved = qgetenv("R20_CONFIG");
    // Also when an expectation below throws: the next run meets no leftover login.
    const std::shared_ptr<void> cleanup(nullptr, [&](void*) {
        qputenv("R20_CONFIG", saved);
        for (const std::string& d : {dbA, dbB}) pgAdminScalar("", "DROP DATABASE IF EXISTS " + d + " WITH (FORCE)");
        pgAdminScalar("", "DROP ROLE IF EXISTS " + user);
    });
    for (const std::string& d : {dbA, dbB}) pgAdminScalar("", "CREATE DATABASE " + d);
    auto create = [&](const QString& conf, const std::string& db) {
        qputenv("R20_CONFIG", conf.toUtf8());
        enterprise::CreateOptions o;
        o.kind = enterprise::DataKind::Fixture;
        o.user = user;
        return errorOf([&] { enterprise::createServerDatabase(pgDatabase(db) + " password=naoguardar", o); });
    };
    auto logsIn = [&](const QString& conf) {
        QSettings ini(conf, QSettings::IniFormat);
        db::Connection c;
        c.driverName = "postgresql";
        c.database = ini.value("database/file").toString().toStdString();
        c.userName = ini.value("database/user").toString().toStdString();
        c.password = ini.value("database/password").toString().toStdString();
        return errorOf([&] { c.open(); });
    };
    const QString first = dir.filePath("primeira.conf"), second = dir.filePath("segunda.conf");
    EXPECT_EQ(create(first, dbA), "(sem erro)");
    const std::string file = QSettings(first, QSettings::IniFormat).value("database/file").toString().toStdString();
    for (const char* kept : {"host=", "port=", "dbname='"}) EXPECT_NE(file.find(kept), std::string::npos) << file;
    for (const char* dropped : {"user", "postgres", "password", "naoguardar"})
        EXPECT_EQ(file.find(dropped), std::string::npos) << file;
    EXPECT_EQ(logsIn(first), "(sem erro)");

    const std::string refused = create(second, dbB);
    EXPECT_NE(refused.find("já existe neste servidor"), std::string::npos) << refused;
    EXPECT_EQ(logsIn(first), "(sem erro)") << "the first configuration still logs in";
    EXPECT_EQ(pgAdminScalar(dbB, "SELECT count(*) FROM pg_namespace WHERE nspname = 'korva'"), "0");
    EXPECT_EQ(create(first, dbB), "(sem erro)") << "the configuration that made the login may make another database";
    EXPECT_EQ(logsIn(first), "(sem erro)");
}

// Logs in as the configuration says, to database db, and takes the role: "" or the error.
std::string configurationWorks(const QString& conf, const std::string& db) {
    QSettings ini(conf, QSettings::IniFormat);
    db::Connection c;
    c.driverName = "postgresql";
    c.database = pgDatabase(db);
    c.userName = ini.value("database/user").toString().toStdString();
    c.password = ini.value("database/password").toString().toStdString();
    c.setParam("DIALECT", "postgresql");
    const std::string role = ini.value("session/role_password").toString().toStdString();
    const std::string e = errorOf([&] {
        c.open();
        db::Query(&c, "SET ROLE KORVA_USER IDENTIFIED BY " + role).execSQL();
    });
    if (e != "(sem erro)") return e;
    return firstValue(c, "SELECT COUNT(*) FROM KORVA_FIS.EMPRESA") == "0" ? "sem empresas" : "";
}

QByteArray bytesOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(não existe)");
}

// Databases and logins of a test, dropped also when an expectation throws.
struct Leftovers {
    std::vector<std::string> databases, logins;
    ~Leftovers() {
        for (const std::string& d : databases) pgAdminScalar("", "DROP DATABASE IF EXISTS " + d + " WITH (FORCE)");
        for (const std::string& l : logins) pgAdminScalar("", "DROP ROLE IF EXISTS " + l);
    }
};

// A create-db that fails, before or inside its transaction, leaves the
// configuration as it was (still logging in) and makes no login.
TEST(CreateDb, AFailureKeepsTheWorkingConfiguration) {
    pgFixture();
    QTemporaryDir dir;
    Leftovers left;
    const std::string user = pgUniqueName("r20_falha"), other = user + "_outro";
    const std::string good = user + "_boa", taken = user + "_ocupado";
    left.databases = {good, taken};
    left.logins = {user, other};
    const QByteArray saved = qgetenv("R20_CONFIG");
    const std::shared_ptr<void> restore(nullptr, [&](void*) { qputenv("R20_CONFIG", saved); });
    const QString conf = dir.filePath("r20.conf");
    qputenv("R20_CONFIG", conf.toUtf8());
    for (const std::string& d : left.databases) pgAdminScalar("", "CREATE DATABASE " + d);
    enterprise::CreateOptions o;
    o.kind = enterprise::DataKind::Fixture;
    o.user = user;
    enterprise::createServerDatabase(pgDatabase(good), o);
    const QByteArray working = bytesOf(conf);
    ASSERT_EQ(configurationWorks(conf, good), "");

    // A schema of the enterprise's already there: refused inside the transaction, after the login was made there.
    pgAdminScalar(taken, "CREATE SCHEMA korva_pcp");
    const struct {
        const char* caso;
        std::string db, user, cause;
    } cases[] = {
        {"the database already holds it", good, user, "já contém o esquema KORVA"},
        {"a schema already there", taken, other, "schema \"korva_pcp\" already exists"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.caso);
        o.user = k.user;
        const std::string e = errorOf([&] { enterprise::createServerDatabase(pgDatabase(k.db), o); });
        EXPECT_NE(e.find(k.cause), std::string::npos) << e;
        EXPECT_EQ(bytesOf(conf), working);
        EXPECT_EQ(configurationWorks(conf, good), "");
        EXPECT_EQ(pgAdminScalar("", "SELECT count(*) FROM pg_roles WHERE rolname = '" + other + "'"), "0");
    }
}

// Two create-db at once on one cluster, for one new login: with one
// configuration both end logged in with it; with two, the second is refused,
// its configuration untouched. Whichever comes first, and however they overlap.
TEST(CreateDb, TwoAtOnceOnOneClusterEndLoggedInOrRefused) {
    pgFixture();
    QTemporaryDir dir;
    Leftovers left;
    const std::string user = pgUniqueName("r20_duplo");
    left.logins = {user, user + "_b"};
    auto createBoth = [&](const std::string& login, const QString& confA, const QString& confB) {
        std::vector<std::pair<std::string, QString>> runs = {{login + "_p", confA}, {login + "_q", confB}};
        std::vector<std::unique_ptr<QProcess>> procs;
        for (const auto& [db, conf] : runs) {
            left.databases.push_back(db);
            pgAdminScalar("", "CREATE DATABASE " + db);
        }
        for (const auto& [db, conf] : runs) {
            auto p = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("R20_CONFIG", conf);
            env.insert("QT_QPA_PLATFORM", "offscreen");
            p->setProcessEnvironment(env);
            p->start(QStringLiteral(R20_BINARY_DIR "/r20"),
                     {"create-db", "--fixture", "--quiet", "--user", QString::fromStdString(login),
                      QString::fromStdString(pgDatabase(db))});
            procs.push_back(std::move(p));
        }
        std::vector<std::pair<int, std::string>> out;
        for (auto& p : procs) {
            p->waitForFinished(180000);
            out.emplace_back(p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1,
                             (p->readAllStandardOutput() + p->readAllStandardError()).toStdString());
        }
        return std::make_pair(runs, out);
    };

    const QString shared = dir.filePath("uma.conf");
    const auto [sameRuns, same] = createBoth(user, shared, shared);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(same[i].first, 0) << same[i].second;
        EXPECT_NE(same[i].second.find("banco criado no servidor"), std::string::npos) << same[i].second;
        EXPECT_EQ(configurationWorks(shared, sameRuns[i].first), "") << sameRuns[i].first;
    }

    const QString a = dir.filePath("a.conf"), b = dir.filePath("b.conf");
    const auto [twoRuns, two] = createBoth(user + "_b", a, b);
    const int winner = two[0].first == 0 ? 0 : 1, loser = 1 - winner;
    EXPECT_EQ(two[winner].first, 0) << two[winner].second;
    EXPECT_EQ(configurationWorks(winner ? b : a, twoRuns[winner].first), "");
    EXPECT_EQ(two[loser].first, 1) << two[loser].second;
    EXPECT_NE(two[loser].second.find("já existe neste servidor"), std::string::npos) << two[loser].second;
    EXPECT_EQ(two[loser].second.find("banco criado"), std::string::npos) << two[loser].second;
    EXPECT_EQ(bytesOf(loser ? b : a), QByteArray("(não existe)"));
    EXPECT_EQ(pgAdminScalar(twoRuns[loser].first, "SELECT count(*) FROM pg_namespace WHERE nspname = 'korva'"), "0");
}

}  // namespace
}  // namespace r20::seguranca
