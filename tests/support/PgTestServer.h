#pragma once
// The private PostgreSQL server of the tests (scripts/pg-test-server.sh) and the
// fixture database on it, shared by every test process of a run.
#include "database/Settings.h"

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

// Runs one statement as the superuser on database db ("" = the server's own); throws.
std::string pgAdminScalar(const std::string& db, const std::string& sql);

// A private ODBC set-up (ODBCSYSINI) naming the PostgreSQL driver, and an ODBC
// connection string for database dbname on the tests' server.
std::string odbcConnectionString(const std::string& dbname);

}  // namespace r20::enterprise::testing
