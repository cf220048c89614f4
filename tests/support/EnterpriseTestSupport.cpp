/*
 * Creates the fixture database once per process and opens raw SQLite sessions for tests that go
 * below the translator. The first call for the file or its settings builds a holder, which points
 * the configuration at a temporary folder, creates the database and reads back the settings; later
 * calls reuse it. A raw session passes the server hook with a user and password before it runs
 * SQL.
 */
#include "support/EnterpriseTestSupport.h"

#include <stdexcept>

namespace r20::enterprise::testing {

// Must run before settings are read or written, so that they go to the temporary folder; a role
// password from the caller's environment is dropped.
Sandbox::Sandbox() {
    qputenv("R20_CONFIG", dir_.filePath("r20.conf").toUtf8());
    qunsetenv("R20_ROLE_PASSWORD");
}

namespace {
struct FixtureHolder {
    // Declared first because its constructor sets R20_CONFIG, which must be in place when the body
    // below creates the database.
    Sandbox sandbox;
    std::string file;
    EnterpriseSettings settings;
    FixtureHolder() {
        CreateOptions o;
        o.kind = DataKind::Fixture;
        o.user = "fixture";
        file = createDatabase(sandbox.path("fixture.db"), o).path;
        settings = readSettings();
    }
};
FixtureHolder& holder() {
    static FixtureHolder h;
    return h;
}
}  // namespace

const std::string& fixtureDatabase() { return holder().file; }

EnterpriseSettings fixtureSettings() { return holder().settings; }

RawSession::RawSession(const std::string& file, const std::string& user, const std::string& password) {
    // Without the create flag a missing file is an error instead of a new empty database. A failed
    // open can still leave a handle, which holds the message and must be closed.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string msg = sqlite3_errmsg(db);
        sqlite3_close(db);
        db = nullptr;
        throw std::runtime_error(msg);
    }
    db::ConnectionSettings s;
    s.database = file;
    s.userName = user;
    s.password = password;
    try {
        embeddedServerHook(db, ctx, s);
    } catch (...) {
        // The destructor doesn't run when a constructor throws, so the handle is closed here.
        sqlite3_close(db);
        db = nullptr;
        throw;
    }
}

RawSession::~RawSession() { sqlite3_close(db); }

std::string RawSession::scalar(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        std::string msg = sqlite3_errmsg(db);
        sqlite3_finalize(st);
        throw std::runtime_error(msg);
    }
    const int rc = sqlite3_step(st);
    std::string out = "<none>";
    if (rc == SQLITE_ROW) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        out = sqlite3_column_type(st, 0) == SQLITE_NULL ? "<null>" : std::string(t ? t : "");
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    return out;
}

void RawSession::exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "";
        sqlite3_free(err);
        throw std::runtime_error(msg);
    }
}

}  // namespace r20::enterprise::testing
