// The server side of a session: logon, the private key-list table, the
// stored code, run directly in SQLite's dialect.
#include "support/EnterpriseTestSupport.h"

#include "database/StoredCode.h"

#include <gtest/gtest.h>

using namespace r20::enterprise;
using namespace r20::enterprise::testing;

namespace {

// Runs SQL text through a RawSession on the fixture's SQLite file and checks what comes back: the
// result as text, the session context, or an error worded as Oracle would word it. The names user
// and password come from the fixture settings, so a session opens only after the logon check has
// passed them. The context s.ctx is shared between the SQL functions and the tests: the functions
// read and write it, and a test may read or change it directly between two statements. Refused
// calls arrive as exceptions, whose text is compared.
std::string user() { return fixtureSettings().user.toStdString(); }
std::string password() { return fixtureSettings().password.toStdString(); }

TEST(EmbeddedServer, LogonChecksUserAndPassword) {
    const std::string file = fixtureDatabase();
    // A wrong password, an empty one, an unknown user and an empty pair must all give the same
    // text, so the message does not tell which half was wrong.
    struct Case {
        std::string user, password;
    } bad[] = {{user(), password() + "x"}, {user(), ""}, {"NINGUEM", password()}, {"", ""}};
    for (const auto& c : bad) {
        try {
            RawSession s(file, c.user, c.password);
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the
            // test.
            ADD_FAILURE() << "logon accepted for " << c.user;
        } catch (const r20::db::DbError& e) {
            EXPECT_STREQ(e.what(), "ORA-01017: invalid username/password; logon denied");
        }
    }
    // The user name is not case-sensitive; the session user is upper case.
    RawSession s(file, "Fixture", password());
    EXPECT_EQ(s.ctx.user, "FIXTURE");
    EXPECT_EQ(s.scalar("SELECT korva__usuario_sessao()"), "FIXTURE");
}

TEST(EmbeddedServer, FileThatIsNoEnterpriseDatabaseIsUnavailable) {
    Sandbox box;
    const std::string file = box.path("vazio.db");
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // Creating a table makes SQLite really write the file, so the refusal is about its content and
    // not about a missing or empty file.
    sqlite3_exec(db, "CREATE TABLE t (x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    try {
        RawSession s(file, "DEMO", "x");
        FAIL();
    } catch (const r20::db::DbError& e) {
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix and leaves the rest of the message free.
        EXPECT_EQ(std::string(e.what()).rfind("ORA-01034: ORACLE not available", 0), 0u) << e.what();
    }
}

TEST(EmbeddedServer, KeyListIsPrivateToEachSessionAndStoresEmptyTextAsNull) {
    RawSession a(fixtureDatabase(), user(), password());
    // Both sessions log on as the same user, so the separate lists cannot come from the user name.
    RawSession b(fixtureDatabase(), user(), password());
    a.exec("INSERT INTO korva__clausula_in (chave, numero) VALUES (1, 5001)");
    // SQLite keeps '' and NULL apart, while Oracle does not; the insert has to turn the one into
    // the other.
    a.exec("INSERT INTO korva__clausula_in (chave, caracter) VALUES (3, '')");
    EXPECT_EQ(a.scalar("SELECT count(*) FROM korva__clausula_in"), "2");
    EXPECT_EQ(b.scalar("SELECT count(*) FROM korva__clausula_in"), "0");
    EXPECT_EQ(a.scalar("SELECT count(*) FROM korva__clausula_in WHERE chave = 3 AND caracter IS NULL"), "1");
}

TEST(EmbeddedServer, SessionSetUpStoredCode) {
    RawSession s(fixtureDatabase(), user(), password());
    // Before any company is set the getter gives NULL, which scalar() renders as "<null>"; the 0
    // set further down must stay distinct from it.
    EXPECT_EQ(s.scalar("SELECT korva__pkg_korva__get_empresa()"), "<null>");
    s.scalar("SELECT korva__set_nls_parameters()");
    EXPECT_EQ(s.ctx.dateFormat, "DD/MM/YYYY");

    s.scalar("SELECT korva__pkg_korva__set_empresa(12.0)");
    EXPECT_EQ(s.ctx.vars[kEmpresaVar], "12");
    // One string checks type and value together: a whole number set as 12.0 comes back as an
    // integer, where a real would read "real12.0".
    EXPECT_EQ(s.scalar("SELECT typeof(korva__pkg_korva__get_empresa()) || korva__pkg_korva__get_empresa()"),
              "integer12");
    s.scalar("SELECT korva__pkg_korva__set_empresa(12.5)");
    EXPECT_EQ(s.scalar("SELECT korva__pkg_korva__get_empresa()"), "12.5");
    s.scalar("SELECT korva__pkg_korva__set_empresa(0)");
    EXPECT_EQ(s.scalar("SELECT korva__pkg_korva__get_empresa()"), "0");
    EXPECT_THROW(s.scalar("SELECT korva__pkg_korva__set_empresa('doze')"), std::runtime_error);
}

TEST(EmbeddedServer, SetRoleNeedsTheRolePassword) {
    RawSession s(fixtureDatabase(), user(), password());
    const std::string role = fixtureSettings().rolePassword.toStdString();
    // The third case adds one character to the right password, so a match on the beginning is not
    // enough. The last gives the right password with another role and must fail on the role's
    // name.
    struct Case {
        std::string sql, error;
    } cases[] = {
        {"SELECT sys__set_role('KORVA_USER', 'ERRADA')",
         "ORA-01979: missing or invalid password for role 'KORVA_USER'"},
        {"SELECT sys__set_role('KORVA_USER', NULL)", "ORA-01979: missing or invalid password for role 'KORVA_USER'"},
        {"SELECT sys__set_role('KORVA_USER', '" + role + "x')",
         "ORA-01979: missing or invalid password for role 'KORVA_USER'"},
        {"SELECT sys__set_role('DBA', '" + role + "')", "ORA-01924: role 'DBA' not granted or does not exist"},
    };
    for (const auto& c : cases) {
        try {
            s.scalar(c.sql);
            ADD_FAILURE() << c.sql;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
    // None of the refused calls may leave a role enabled.
    EXPECT_TRUE(s.ctx.enabledRoles.empty());
    s.scalar("SELECT sys__set_role('korva_user', '" + role + "')");
    EXPECT_EQ(s.ctx.enabledRoles, std::vector<std::string>{"KORVA_USER"});
}

TEST(EmbeddedServer, PermittedCompaniesFollowTheSessionUser) {
    RawSession s(fixtureDatabase(), user(), password());
    // The inner query sorts before group_concat joins, which gives the text its fixed order.
    EXPECT_EQ(s.scalar("SELECT group_concat(codigo_empresa) FROM (SELECT codigo_empresa FROM korva__empresas_permitidas"
                       " ORDER BY 1)"),
              "1,2");
    // The user is changed on the open session without a new logon, so the view must look it up at
    // each query.
    s.ctx.user = "OUTRO";
    EXPECT_EQ(s.scalar("SELECT count(*) FROM korva__empresas_permitidas"), "0");
}

TEST(EmbeddedServer, TraceabilityFunctionsReportOracleErrors) {
    RawSession s(fixtureDatabase(), user(), password());
    EXPECT_EQ(
        s.scalar("SELECT korva_pcp__pkg_parametros__formata_cod_rastreabilidade(1, '2979', '2024-03-09 00:00:00')"),
        "001.02979.090324");
    // Eleven digits hold a five-digit SIF, 04400, and a six-digit date, 100324; the company 002
    // comes from the argument 2.
    EXPECT_EQ(s.scalar("SELECT korva_pcp__pkg_parametros__reformata_cod_rastreabilidade(2, '04400100324')"),
              "002.04400.100324");
    try {
        s.scalar("SELECT korva_pcp__pkg_parametros__formata_cod_rastreabilidade(1, '2979', '31/12/2024')");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ORA-01861: literal does not match format string");
    }
}

}  // namespace
