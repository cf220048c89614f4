#pragma once
// The private PostgreSQL server of the tests (scripts/pg-test-server.sh) and the
// fixture database on it, shared by every test process of a run.
#include "database/Settings.h"
#include "platform/db/Connection.h"

#include <string>

namespace r20::enterprise::testing {

// Superuser connection text of the server. The test command starts it and names
// its folder in R20_TEST_PG_DIR; without that the process starts its own and
// stops it at exit. A server that cannot be had throws (the test fails, never skips).
std::string pgAdminConninfo();
std::string pgServerDir();

// Connection text of database `name` on that server (superuser).
std::string pgDatabase(const std::string& name);

// The fixture (as createDatabase's DataKind::Fixture) in database r20_fixture,
// created once for all processes: its connection text and its login.
struct PgFixture {
    std::string conninfo;  // no login in it
    EnterpriseSettings settings;
};
const PgFixture& pgFixture();

// A private server of a test's own, started with settings of its own (postgres
// "-c name=value" options) and holding the fixture; stopped, and its folder
// removed, when destroyed (also when the test fails).
class PgOwnServer {
public:
    explicit PgOwnServer(const std::string& settings);
    ~PgOwnServer();
    PgOwnServer(const PgOwnServer&) = delete;
    PgOwnServer& operator=(const PgOwnServer&) = delete;
    const std::string& dir() const { return dir_; }
    const PgFixture& fixture() const { return fixture_; }
    std::string odbcConnectionString(const std::string& dbname) const;
    std::string serverLog() const;  // everything the server logged so far

private:
    std::string dir_;
    PgFixture fixture_;
};

// The server_version setting asked through c itself (its driver, its dialect),
// so that a test that reached the embedded file instead of the server fails.
std::string versionThrough(db::Connection& c);
#define R20_EXPECT_POSTGRES(c) \
    EXPECT_EQ(::r20::enterprise::testing::versionThrough(c).substr(0, 3), "15.") << "who answered"

// A name no other test process or repeat uses (database, login): prefix_pid_n.
std::string pgUniqueName(const std::string& prefix);

// A primary and a hot standby streaming from it (pg-test-server.sh start-pair),
// started for a test, the fixture on the primary and already replayed on the
// standby; both stopped, and their folders removed, when destroyed (also when
// the test fails).
class PgStandbyPair {
public:
    PgStandbyPair();
    ~PgStandbyPair();
    PgStandbyPair(const PgStandbyPair&) = delete;
    PgStandbyPair& operator=(const PgStandbyPair&) = delete;
    const PgFixture& fixture() const { return fixture_; }  // on the primary
    // Connection text of database dbname on the standby, without a login.
    std::string standbyConninfo(const std::string& dbname = "r20_fixture") const;
    std::string standbyOdbcConnectionString(const std::string& dbname = "r20_fixture") const;
    // Runs one statement as the superuser on the primary, or on the standby.
    std::string primaryScalar(const std::string& db, const std::string& sql) const;
    std::string standbyScalar(const std::string& db, const std::string& sql) const;
    // Returns once the standby has replayed the primary's WAL up to where it is
    // now, so that the standby shows what the primary committed; throws after a minute.
    void waitForReplay() const;
    std::string standbyLog() const;  // everything the standby logged so far

private:
    std::string dir_;
    PgFixture fixture_;
};

// Runs one statement as the superuser on database db ("" = the server's own); throws.
std::string pgAdminScalar(const std::string& db, const std::string& sql);

// A private ODBC set-up (ODBCSYSINI) naming the PostgreSQL driver, and an ODBC
// connection string for database dbname on the tests' server.
std::string odbcConnectionString(const std::string& dbname);

}  // namespace r20::enterprise::testing
