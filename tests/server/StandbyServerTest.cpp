// The role check on a read-only hot standby: nothing can be written there, so
// the role password cannot be checked; only a login that is a member of
// korva_user, and only where the deployment allows it, gets the role there.
#include "support/PgTestServer.h"

#include "database/server/ServerDatabase.h"
#include "platform/db/server/ServerSql.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <memory>
#include <stdexcept>

using namespace r20;
using namespace r20::enterprise::testing;

namespace {

// One libpq session of a login; the role check's statements run in it as the
// drivers run them (":name" markers bound as text, integers as numbers).
struct Sessao {
    // The session owns this connection and closes it in the destructor. Copying is deleted because
    // two owners would call PQfinish on the same pointer.
    PGconn* c;
    // User and password are appended unquoted, so neither may contain a space or a quote.
    Sessao(const std::string& conninfo, const std::string& user, const std::string& password)
        : c(PQconnectdb((conninfo + " user=" + user + " password=" + password).c_str())) {
        if (PQstatus(c) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c));
    }
    ~Sessao() { PQfinish(c); }
    Sessao(const Sessao&) = delete;
    Sessao& operator=(const Sessao&) = delete;

    // rewriteMarkers fills names in the order in which the values have to be bound, and the nested
    // loop looks each one up in params. A name without a parameter adds no value, so the caller
    // must supply every name that the statement uses.
    db::StatementResult run(const std::string& sql, const std::vector<db::Param>& params) {
        std::vector<std::string> names, values;
        const std::string text = db::server::rewriteMarkers(sql, db::server::Placeholders::Dollar, names);
        for (const std::string& n : names)
            for (const db::Param& p : params)
                if (p.name == n) values.push_back(p.value.toString());
        // These pointers refer into the strings of values, so they are taken only once that vector
        // is complete: a later push_back could move the strings and leave the pointers dangling.
        std::vector<const char*> v;
        for (const std::string& s : values) v.push_back(s.c_str());
        // No parameter types are passed, so the server infers them from the statement. The final 0
        // asks for results as text, which the conversions below rely on.
        std::unique_ptr<PGresult, decltype(&PQclear)> r(
            PQexecParams(c, text.c_str(), static_cast<int>(v.size()), nullptr, v.data(), nullptr, nullptr, 0),
            &PQclear);
        // A query ends in PGRES_TUPLES_OK and a statement such as SET ROLE in PGRES_COMMAND_OK.
        // The latter has no tuples, so the loops are skipped and the result has no rows.
        const ExecStatusType st = PQresultStatus(r.get());
        if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) throw db::DbError(PQerrorMessage(c));
        db::StatementResult out;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            std::vector<db::Variant> row;
            for (int j = 0; j < PQnfields(r.get()); ++j) {
                // Columns with type OID 20 or 23 become int64, so the text "3" of a count(*) turns
                // into the number 3. Other types stay text: a boolean true arrives as "t". NULL is
                // tested first because PQgetvalue gives an empty string for it, on which
                // std::stoll would throw.
                const Oid type = PQftype(r.get(), j);
                const char* value = PQgetvalue(r.get(), i, j);
                row.push_back(PQgetisnull(r.get(), i, j) ? db::Variant::null()
                              : type == 20 || type == 23 ? db::Variant::int64(std::stoll(value))
                                                         : db::Variant::unicodeString(value));
            }
            out.rows.push_back(std::move(row));
        }
        return out;
    }
    // The first value, or the error's text.
    std::string value(const std::string& sql) {
        // A failing statement comes back as text instead of an exception, so a test can search the
        // same string for "permission denied" or compare it with an expected value.
        try {
            const db::StatementResult r = run(sql, {});
            return r.rows.empty() ? "" : r.rows[0][0].toString();
        } catch (const std::exception& e) {
            return std::string("ERRO: ") + e.what();
        }
    }
    // What "SET ROLE KORVA_USER IDENTIFIED BY password" does in this session: "" or the error.
    std::string enableRole(const std::string& password) {
        try {
            // The callback runs the check's statements on this very connection, so a role enabled
            // here is still in force for later calls of value() on the same object.
            enterprise::enableServerRole(
                [this](const std::string& sql, const std::vector<db::Param>& params) { return run(sql, params); },
                "KORVA_USER", password);
        } catch (const db::DbError& e) {
            return e.what();
        }
        return "";
    }
};

// All tests of the suite share one primary and standby pair, since starting two servers is slow.
// The member's password and the expected company count are static for the same reason, and the
// tests only read them.
class StandbyRole : public ::testing::Test {
protected:
    // A login that is a member of korva_user (NOINHERIT, as the enterprise's
    // logins: membership alone reads nothing), made on the primary.
    static void SetUpTestSuite() {
        pair_ = std::make_unique<PgStandbyPair>();
        // Id128 yields 32 hexadecimal digits, which need no quoting in the SQL literal below or in
        // a conninfo string.
        memberPassword_ = QUuid::createUuid().toString(QUuid::Id128).toStdString();
        // Roles belong to the whole server, so any database will do. The standby takes no writes
        // and gets the login and its membership by replay, which is why waitForReplay() comes
        // last.
        pair_->primaryScalar("", "CREATE ROLE r20_membro LOGIN NOINHERIT PASSWORD '" + memberPassword_ +
                                     "'; GRANT korva_user TO r20_membro");
        // Read with the administrator's connection, this count is what a session must see once it
        // has the role.
        companies_ = pair_->primaryScalar("r20_fixture", "SELECT count(*) FROM korva_fis.empresa");
        pair_->waitForReplay();
    }
    // Destroying the pair stops both servers as soon as the suite ends, not at process exit.
    static void TearDownTestSuite() { pair_.reset(); }
    // The setting is global to the process, so each test's end switches it off again; otherwise a
    // test that leaves it on would change the result of the next.
    void TearDown() override { enterprise::setStandbyRoleByMembership(false); }

    static PgStandbyPair& pair() {
        // pair_ stays null when SetUpTestSuite fails to start the servers; the exception then
        // names the cause where a null dereference would crash.
        if (!pair_) throw std::runtime_error("o par primário/réplica de teste não iniciou");
        return *pair_;
    }
    // PostgreSQL folds unquoted role names to lower case, but takes the user of a conninfo
    // literally. The lower-case form also matches what current_user returns.
    static std::string fixtureLogin() { return pair().fixture().settings.user.toLower().toStdString(); }
    static std::string fixturePassword() { return pair().fixture().settings.password.toStdString(); }
    static std::string rolePassword() { return pair().fixture().settings.rolePassword.toStdString(); }

    static inline std::unique_ptr<PgStandbyPair> pair_;
    static inline std::string memberPassword_, companies_;
};

// Runs the four combinations of membership and setting. Three must be refused with their own
// reason; only a member with the setting on becomes korva_user.
TEST_F(StandbyRole, OnlyAMemberLoginWithTheSettingGetsTheRole) {
    struct Case {
        const char* name;
        bool member, setting;
        const char* reason;  // nullptr: the role is enabled
    };
    // With neither condition met, the expected reason is the setting, so this table also fixes
    // which of the two is reported first.
    const Case cases[] = {
        {"plain login, setting off", false, false, "a configuração não o permite"},
        {"plain login, setting on", false, true, "este login não é membro de korva_user"},
        {"member login, setting off", true, false, "a configuração não o permite"},
        {"member login, setting on", true, true, nullptr},
    };
    // The cases mean nothing on a server that accepts writes, so the test stops here unless the
    // standby is in recovery.
    ASSERT_EQ(pair().standbyScalar("", "SELECT pg_is_in_recovery()"), "t");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        enterprise::setStandbyRoleByMembership(k.setting);
        // A new session for each case keeps a role enabled in one from leaking into the next.
        Sessao s(pair().standbyConninfo(), k.member ? "r20_membro" : fixtureLogin(),
                 k.member ? memberPassword_ : fixturePassword());
        // Neither login may read the table before the role is enabled; this proves that a later
        // successful count comes from the role.
        EXPECT_NE(s.value("SELECT count(*) FROM korva_fis.empresa").find("permission denied"), std::string::npos)
            << "the login alone reads the enterprise schema";
        const std::string error = s.enableRole(rolePassword());
        if (k.reason) {
            EXPECT_NE(error.find("ORA-01924"), std::string::npos) << error;
            EXPECT_NE(error.find("réplica somente leitura"), std::string::npos) << error;
            EXPECT_NE(error.find("senha do papel KORVA_USER não pode ser verificada"), std::string::npos) << error;
            EXPECT_NE(error.find(k.reason), std::string::npos) << error;
            // The refusal must be the check's own message, not the server's complaint about a
            // write on a standby.
            EXPECT_EQ(error.find("read-only transaction"), std::string::npos) << error;
            // A refused request must leave the session under its own login, still without access
            // to the table.
            EXPECT_EQ(s.value("SELECT current_user"), k.member ? "r20_membro" : fixtureLogin());
            EXPECT_NE(s.value("SELECT count(*) FROM korva_fis.empresa").find("permission denied"), std::string::npos);
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(s.value("SELECT current_user"), "korva_user");
            EXPECT_EQ(s.value("SELECT count(*) FROM korva_fis.empresa"), companies_);
        }
    }
    // The check asked before it wrote: no write was ever tried on the standby.
    EXPECT_EQ(pair().standbyLog().find("read-only transaction"), std::string::npos) << pair().standbyLog();
}

// On the primary the setting changes nothing: the role comes with its password only.
TEST_F(StandbyRole, ThePrimaryStillChecksThePassword) {
    // The setting is switched on here on purpose: it is the value that could let a member in
    // without the password if the primary were treated like the standby.
    enterprise::setStandbyRoleByMembership(true);
    const std::string primary = pair().fixture().conninfo;
    {
        Sessao s(primary, fixtureLogin(), fixturePassword());
        // The wrong password comes first in the same session, which shows that a failed attempt
        // neither changes the user nor prevents a later correct one.
        EXPECT_NE(s.enableRole("SENHAERRADA123").find("ORA-01979"), std::string::npos);
        EXPECT_EQ(s.value("SELECT current_user"), fixtureLogin());
        EXPECT_EQ(s.enableRole(rolePassword()), "");
        EXPECT_EQ(s.value("SELECT current_user"), "korva_user");
        EXPECT_EQ(s.value("SELECT count(*) FROM korva_fis.empresa"), companies_);
    }
    {
        Sessao s(primary, "r20_membro", memberPassword_);
        EXPECT_NE(s.enableRole("SENHAERRADA123"), "") << "a member got the role on the primary without its password";
        EXPECT_EQ(s.value("SELECT current_user"), "r20_membro");
    }
}

// The module's own session on the standby, natively and through ODBC: the same
// rule reached through "SET ROLE ... IDENTIFIED BY" and the driver.
TEST_F(StandbyRole, TheModulesSessionOnTheStandby) {
    for (const char* driver : {"postgresql", "odbc"}) {
        SCOPED_TRACE(driver);
        auto open = [&](db::Connection& c, const std::string& user, const std::string& password) {
            c.driverName = driver;
            // ODBC takes a driver connection string, the native driver a libpq conninfo; both lead
            // to the same standby.
            c.database =
                std::string(driver) == "odbc" ? pair().standbyOdbcConnectionString() : pair().standbyConninfo();
            c.userName = user;
            c.password = password;
            c.setParam("DIALECT", "postgresql");
            c.open();
            R20_EXPECT_POSTGRES(c);
        };
        auto setRole = [&](db::Connection& c) {
            try {
                // The error's text is returned, or an empty string on success, so each block below
                // can check the outcome with one comparison.
                db::Query(&c, "SET ROLE KORVA_USER IDENTIFIED BY " + rolePassword()).execSQL();
            } catch (const db::DbError& e) {
                return std::string(e.what());
            }
            return std::string();
        };
        // Each block opens its own connection and closes it at the end of its scope, so no role
        // carries over to the next login.
        enterprise::setStandbyRoleByMembership(true);
        {
            db::Connection c;
            open(c, "r20_membro", memberPassword_);
            EXPECT_EQ(setRole(c), "");
            db::Query q(&c, "SELECT COUNT(*) FROM KORVA_FIS.EMPRESA");
            q.open();
            EXPECT_EQ(q.value(0).toString(), companies_);
        }
        {
            db::Connection c;
            open(c, fixtureLogin(), fixturePassword());
            const std::string error = setRole(c);
            EXPECT_NE(error.find("ORA-01924"), std::string::npos) << error;
            EXPECT_NE(error.find("este login não é membro de korva_user"), std::string::npos) << error;
        }
        // The same member that was accepted above is now refused, so the setting alone makes the
        // difference.
        enterprise::setStandbyRoleByMembership(false);
        {
            db::Connection c;
            open(c, "r20_membro", memberPassword_);
            const std::string error = setRole(c);
            EXPECT_NE(error.find("a configuração não o permite"), std::string::npos) << error;
        }
    }
}

}  // namespace
