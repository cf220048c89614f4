/*
 * Starts PostgreSQL servers for the tests through scripts/pg-test-server.sh and hands out the
 * strings to reach them. A server is known by its folder, where the port, the conninfo and the log
 * are read from. There are three kinds: one shared by the process or named by R20_TEST_PG_DIR, one
 * owned by a PgOwnServer, and a primary with its standby owned by a PgStandbyPair. Each gets its
 * fixture database from fixtureOn(), which creates it once per folder and afterwards only reads
 * its saved settings.
 */
#include "support/PgTestServer.h"

#include "database/EnterpriseDatabase.h"
#include "database/server/ServerDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <memory>
#include <stdexcept>

namespace r20::enterprise::testing {
namespace {

// A file that cannot be opened gives an empty string. Trimming removes the final newline, which
// would otherwise end up inside the connection strings built from the content.
std::string readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().trimmed().toStdString();
}

// Stops the server(s) in dir and removes it. Without Qt: a static's destructor
// runs after the application object is gone, where QProcess no longer runs one.
void stopServer(const char* command, const std::string& dir) {
    const std::string cmd = std::string("bash '" R20_SOURCE_DIR "/scripts/pg-test-server.sh' ") + command + " '" + dir +
                            "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "pg-test-server.sh %s %s falhou\n", command, dir.c_str());
}

struct OwnServer {
    std::string dir;
    OwnServer() {
        dir = QDir::tempPath().toStdString() + "/r20-pg-" + std::to_string(::getpid());
        const int rc = QProcess::execute(
            "bash", {R20_SOURCE_DIR "/scripts/pg-test-server.sh", "start", QString::fromStdString(dir)});
        if (rc != 0) throw std::runtime_error("o servidor PostgreSQL de teste não iniciou (scripts/pg-test-server.sh)");
    }
    ~OwnServer() { stopServer("stop", dir); }
};

// A short-lived administrator connection that turns failures into exceptions.
struct Pg {
    PGconn* c;
    explicit Pg(const std::string& conninfo) : c(PQconnectdb(conninfo.c_str())) {
        if (PQstatus(c) != CONNECTION_OK) {
            // The message is copied before PQfinish, which frees the memory it lives in. The
            // connection is closed here because the destructor does not run when a constructor
            // throws.
            std::string msg = PQerrorMessage(c);
            PQfinish(c);
            throw std::runtime_error("PostgreSQL de teste: " + msg);
        }
    }
    ~Pg() { PQfinish(c); }
    // Returns the first column of the first row. A command, a query without rows and a NULL all
    // give an empty string. When the text holds several statements, PQexec returns only the result
    // of the last one.
    std::string scalar(const std::string& sql) {
        std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(c, sql.c_str()), &PQclear);
        const auto st = PQresultStatus(r.get());
        if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) throw std::runtime_error(PQerrorMessage(c));
        return (st == PGRES_TUPLES_OK && PQntuples(r.get())) ? PQgetvalue(r.get(), 0, 0) : "";
    }
};

}  // namespace

std::string pgServerDir() {
    static const std::string dir = [] {
        const char* env = std::getenv("R20_TEST_PG_DIR");
        // An empty variable counts as unset, so the process then starts a server of its own.
        if (env && *env) return std::string(env);
        static OwnServer own;  // stopped at exit
        return own.dir;
    }();
    return dir;
}

std::string pgAdminConninfo() {
    const std::string c = readFile(QString::fromStdString(pgServerDir() + "/conninfo"));
    if (c.empty()) throw std::runtime_error("PostgreSQL de teste ausente em " + pgServerDir());
    return c;
}

std::string pgDatabase(const std::string& name) {
    std::string c = pgAdminConninfo();
    // Everything from "dbname=" on is replaced, so the conninfo file must have it as the last
    // keyword: "host=/x port=5 dbname=postgres" becomes "host=/x port=5 dbname=other".
    const auto at = c.find("dbname=");
    return c.substr(0, at) + "dbname=" + name;
}

std::string versionThrough(db::Connection& c) {
    // Both statements ask for server_version; the connection's DIALECT decides which form is sent.
    const auto dialect = c.param("DIALECT");
    db::Query q(&c, dialect && *dialect == "oracle"
                        ? "SELECT current_setting('server_version')"
                        : "SELECT SETTING FROM PG_CATALOG.PG_SETTINGS WHERE NAME = 'server_version'");
    q.open();
    return q.rowCount() ? q.value(0).toString() : "";
}

std::string pgUniqueName(const std::string& prefix) {
    static std::atomic<int> serial{0};
    // Gives names such as r20_traps_4321_1. The process id separates processes and the atomic
    // counter separates calls within one.
    return prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
}

std::string pgAdminScalar(const std::string& db, const std::string& sql) {
    // Every call opens a new connection, so a SET or a temporary table from one call is gone in
    // the next.
    Pg pg(db.empty() ? pgAdminConninfo() : pgDatabase(db));
    return pg.scalar(sql);
}

namespace {

std::string dbOn(const std::string& dir, const std::string& name) {
    const std::string c = readFile(QString::fromStdString(dir + "/conninfo"));
    return c.substr(0, c.find("dbname=")) + "dbname=" + name;
}

// The fixture in database r20_fixture of the server in dir, created once for all processes.
PgFixture fixtureOn(const std::string& dir) {
    const QString conf = QString::fromStdString(dir + "/fixture.conf");
    // This connection holds the advisory lock, so it must stay open until the fixture is complete.
    // It uses the postgres database because the fixture's own is dropped and created below.
    Pg admin(dbOn(dir, "postgres"));
    // One process creates it; the others wait and reuse it.
    admin.scalar("SELECT pg_advisory_lock(2020)");
    // Checked only once the lock is held. The file exists only after a complete creation, so a
    // process that waited finds it and skips the work.
    if (!QFile::exists(conf)) {
        // Removes what a creation that broke off may have left. DROP and CREATE DATABASE are sent
        // separately because neither may run inside a transaction, and PQexec runs several
        // statements in one string as a single transaction.
        admin.scalar("DROP DATABASE IF EXISTS r20_fixture");
        admin.scalar("CREATE DATABASE r20_fixture");
        // R20_CONFIG is global to the process, so it is redirected only during the creation and
        // put back on both the normal and the failing path.
        const QByteArray saved = qgetenv("R20_CONFIG");
        qputenv("R20_CONFIG", (conf + ".criando").toUtf8());
        try {
            CreateOptions o;
            o.kind = DataKind::Fixture;
            o.user = "fixture";
            createServerDatabase(dbOn(dir, "r20_fixture"), o);
        } catch (...) {
            qputenv("R20_CONFIG", saved);
            admin.scalar("SELECT pg_advisory_unlock(2020)");
            throw;
        }
        qputenv("R20_CONFIG", saved);
        // The settings are written under a temporary name and renamed at the end, so a failed
        // creation never leaves a fixture.conf that others would take as complete.
        QFile::rename(conf + ".criando", conf);
    }
    admin.scalar("SELECT pg_advisory_unlock(2020)");
    QSettings ini(conf, QSettings::IniFormat);
    PgFixture out;
    // No user is included: the tests append the login they want to connect with.
    out.conninfo = "host=" + dir + " port=" + readFile(QString::fromStdString(dir + "/port")) + " dbname=r20_fixture";
    out.settings.user = ini.value("database/user").toString();
    out.settings.password = ini.value("database/password").toString();
    out.settings.rolePassword = ini.value("session/role_password").toString();
    out.settings.company = ini.value("database/company").toString();
    return out;
}

}  // namespace

const PgFixture& pgFixture() {
    // A process runs fixtureOn() once for the shared server and then reuses the result.
    static const PgFixture f = fixtureOn(pgServerDir());
    return f;
}

namespace {
std::string odbcOn(const std::string& dir, const std::string& dbname);
}

std::string odbcConnectionString(const std::string& dbname) { return odbcOn(pgServerDir(), dbname); }

PgOwnServer::PgOwnServer(const std::string& settings) {
    static int serial = 0;
    // The counter lets one process own several servers at a time, each in its own folder.
    dir_ =
        QDir::tempPath().toStdString() + "/r20-pg-own-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The settings go only into the child's environment, so servers started later by this process
    // do not inherit them.
    env.insert("PG_TEST_SETTINGS", QString::fromStdString(settings));
    p.setProcessEnvironment(env);
    p.start("bash", {R20_SOURCE_DIR "/scripts/pg-test-server.sh", "start", QString::fromStdString(dir_)});
    if (!p.waitForFinished(180000) || p.exitCode() != 0)
        throw std::runtime_error("o servidor PostgreSQL do teste não iniciou: " +
                                 p.readAllStandardError().toStdString());
    try {
        fixture_ = fixtureOn(dir_);
    } catch (...) {
        // The destructor does not run when the constructor throws, so the server that is already
        // up has to be stopped here.
        stopServer("stop", dir_);
        throw;
    }
}

PgOwnServer::~PgOwnServer() { stopServer("stop", dir_); }

std::string PgOwnServer::odbcConnectionString(const std::string& dbname) const { return odbcOn(dir_, dbname); }

std::string PgOwnServer::serverLog() const {
    QFile f(QString::fromStdString(dir_ + "/server.log"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

namespace {
bool startPair(const std::string& dir, std::string& err) {
    QProcess p;
    p.start("bash", {R20_SOURCE_DIR "/scripts/pg-test-server.sh", "start-pair", QString::fromStdString(dir)});
    // Starting two servers gets 240 seconds. The exit status is tested too, since a crashed script
    // has no meaningful exit code.
    const bool ok = p.waitForFinished(240000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    err = p.readAllStandardError().toStdString();
    return ok;
}
}  // namespace

PgStandbyPair::PgStandbyPair() {
    // The whole path serves as prefix, which gives a folder like r20-pg-pair_4321_1 in the
    // temporary directory.
    dir_ = pgUniqueName(QDir::tempPath().toStdString() + "/r20-pg-pair");
    std::string err;
    if (!startPair(dir_, err)) {
        // The script may have failed with one of the two servers already running, so the pair is
        // stopped even though it never started completely.
        stopServer("stop-pair", dir_);
        throw std::runtime_error("o par primário/réplica de teste não iniciou: " + err);
    }
    try {
        fixture_ = fixtureOn(dir_ + "/primary");
        // The fixture was created on the primary; without this wait a test could query the standby
        // before the database exists there.
        waitForReplay();
    } catch (...) {
        stopServer("stop-pair", dir_);
        throw;
    }
}

PgStandbyPair::~PgStandbyPair() { stopServer("stop-pair", dir_); }

std::string PgStandbyPair::standbyConninfo(const std::string& dbname) const {
    const std::string d = dir_ + "/standby";
    return "host=" + d + " port=" + readFile(QString::fromStdString(d + "/port")) + " dbname=" + dbname;
}

std::string PgStandbyPair::standbyOdbcConnectionString(const std::string& dbname) const {
    return odbcOn(dir_ + "/standby", dbname);
}

std::string PgStandbyPair::primaryScalar(const std::string& db, const std::string& sql) const {
    // An empty name selects the postgres database, which suits statements on roles and other
    // objects of the whole server.
    Pg pg(dbOn(dir_ + "/primary", db.empty() ? "postgres" : db));
    return pg.scalar(sql);
}

std::string PgStandbyPair::standbyScalar(const std::string& db, const std::string& sql) const {
    Pg pg(dbOn(dir_ + "/standby", db.empty() ? "postgres" : db));
    return pg.scalar(sql);
}

std::string PgStandbyPair::standbyLog() const {
    QFile f(QString::fromStdString(dir_ + "/standby/server.log"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

void PgStandbyPair::waitForReplay() const {
    // The target position is read once, so the wait covers what was committed before the call.
    // Anything written on the primary afterwards needs another call.
    Pg primary(dbOn(dir_ + "/primary", "postgres"));
    Pg standby(dbOn(dir_ + "/standby", "postgres"));
    // Where WAL was inserted, not written: under synchronous_commit=off a commit
    // may be past pg_current_wal_lsn() for a moment.
    const std::string lsn = primary.scalar("SELECT pg_current_wal_insert_lsn()");
    // The server waits between the looks (pg_sleep), not this process's clock.
    for (int look = 0; look < 600; ++look) {
        // The cast makes this a comparison of log positions, not of text. coalesce turns the NULL
        // of a standby that has replayed nothing yet into false. With 600 looks and 0.1 seconds
        // between them, the wait gives up after about a minute.
        if (standby.scalar("SELECT coalesce(pg_last_wal_replay_lsn() >= '" + lsn + "'::pg_lsn, false)") == "t") return;
        standby.scalar("SELECT pg_sleep(0.1)");
    }
    throw std::runtime_error("a réplica de teste não alcançou o primário (LSN " + lsn + ")");
}

namespace {
std::string odbcOn(const std::string& dir, const std::string& dbname) {
    // The folder lasts until the process exits, as unixODBC may read the file at any later
    // connection.
    static QTemporaryDir odbcDir;
    const QString ini = odbcDir.filePath("odbcinst.ini");
    QFile f(ini);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("odbcinst.ini");
    const QByteArray text = "[R20 PostgreSQL]\nDriver=psqlodbcw.so\n";
    f.write(text);
    f.close();
    // unixODBC looks for the file named by ODBCINSTINI in the folder given by ODBCSYSINI. Both
    // must be set before the connection is opened, so get the string from here first.
    qputenv("ODBCSYSINI", odbcDir.path().toUtf8());
    qputenv("ODBCINSTINI", "odbcinst.ini");
    // The driver name must match the section title written above. Login and password are not part
    // of the string; the caller sets them on the connection.
    return "Driver={R20 PostgreSQL};Servername=" + dir + ";Port=" + readFile(QString::fromStdString(dir + "/port")) +
           ";Database=" + dbname;
}
}  // namespace

}  // namespace r20::enterprise::testing
