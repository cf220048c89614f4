/*
 * Supplies PostgreSQL servers, databases and connection strings to the tests. A server given by
 * the environment is used as it is; otherwise a script starts one in a temporary folder, and it is
 * stopped at exit. The server's folder is the link between the parts: it holds the conninfo, port
 * and log files, and the fixture's settings once created. The fixture is built once per server
 * under a lock, so several test processes can share it. A test that needs special server settings
 * starts a server of its own, with its own fixture.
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

#include <cstdlib>
#include <unistd.h>
#include <memory>
#include <stdexcept>

namespace r20::enterprise::testing {
namespace {

// An unreadable file gives an empty string. Trimming removes the final line break, which would
// otherwise end up inside a connection string.
std::string readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().trimmed().toStdString();
}

struct OwnServer {
    std::string dir;
    // If the start fails the constructor throws, and the destructor with its stop doesn't run.
    OwnServer() {
        dir = QDir::tempPath().toStdString() + "/r20-pg-" + std::to_string(::getpid());
        const int rc = QProcess::execute(
            "bash", {R20_SOURCE_DIR "/scripts/pg-test-server.sh", "start", QString::fromStdString(dir)});
        if (rc != 0) throw std::runtime_error("o servidor PostgreSQL de teste não iniciou (scripts/pg-test-server.sh)");
    }
    ~OwnServer() {
        QProcess::execute("bash", {R20_SOURCE_DIR "/scripts/pg-test-server.sh", "stop", QString::fromStdString(dir)});
    }
};

struct Pg {
    PGconn* c;
    explicit Pg(const std::string& conninfo) : c(PQconnectdb(conninfo.c_str())) {
        // PQconnectdb returns an object even on failure. It holds the message, so that is copied
        // before PQfinish, which is needed here because the destructor won't run.
        if (PQstatus(c) != CONNECTION_OK) {
            std::string msg = PQerrorMessage(c);
            PQfinish(c);
            throw std::runtime_error("PostgreSQL de teste: " + msg);
        }
    }
    ~Pg() { PQfinish(c); }
    std::string scalar(const std::string& sql) {
        // The smart pointer frees the result on the throw below as well.
        std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(c, sql.c_str()), &PQclear);
        const auto st = PQresultStatus(r.get());
        if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) throw std::runtime_error(PQerrorMessage(c));
        // A command without rows, an empty result and a NULL all give an empty string.
        return (st == PGRES_TUPLES_OK && PQntuples(r.get())) ? PQgetvalue(r.get(), 0, 0) : "";
    }
};

}  // namespace

// A folder named in R20_TEST_PG_DIR belongs to whoever started that server, so it is not stopped
// here.
std::string pgServerDir() {
    static const std::string dir = [] {
        const char* env = std::getenv("R20_TEST_PG_DIR");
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

// Everything from dbname= on is replaced, so settings to be kept must stand before it: "port=5433
// dbname=postgres" becomes "port=5433 dbname=x".
std::string pgDatabase(const std::string& name) {
    std::string c = pgAdminConninfo();
    const auto at = c.find("dbname=");
    return c.substr(0, at) + "dbname=" + name;
}

// Opens a new connection per call, so session settings and temporary objects don't survive to the
// next one.
std::string pgAdminScalar(const std::string& db, const std::string& sql) {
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
    // Advisory locks count within one database, so the processes must all meet in postgres for the
    // lock to exclude them. This session also stays outside r20_fixture, which can't be dropped by
    // a session connected to it.
    Pg admin(dbOn(dir, "postgres"));
    // One process creates it; the others wait and reuse it.
    admin.scalar("SELECT pg_advisory_lock(2020)");
    // The configuration file marks a finished fixture. Without it, a database left by an
    // interrupted run is dropped first.
    if (!QFile::exists(conf)) {
        admin.scalar("DROP DATABASE IF EXISTS r20_fixture");
        admin.scalar("CREATE DATABASE r20_fixture");
        const QByteArray saved = qgetenv("R20_CONFIG");
        // Creation writes its settings under a temporary name, and the rename below gives the
        // final one after success. A half-made fixture is therefore not taken for a complete one.
        qputenv("R20_CONFIG", (conf + ".criando").toUtf8());
        try {
            CreateOptions o;
            o.kind = DataKind::Fixture;
            o.user = "fixture";
            createServerDatabase(dbOn(dir, "r20_fixture"), o);
        } catch (...) {
            // The caller's configuration is put back and the lock released before the error goes
            // on, so waiting processes can try for themselves.
            qputenv("R20_CONFIG", saved);
            admin.scalar("SELECT pg_advisory_unlock(2020)");
            throw;
        }
        qputenv("R20_CONFIG", saved);
        // Renamed before the unlock, so the next process to get the lock finds the file and skips
        // the creation.
        QFile::rename(conf + ".criando", conf);
    }
    admin.scalar("SELECT pg_advisory_unlock(2020)");
    // The process that created the fixture and those that waited read the same file, so they get
    // the same user and passwords.
    QSettings ini(conf, QSettings::IniFormat);
    PgFixture out;
    // A host that starts with a slash is a Unix socket folder for libpq, so the server's folder
    // serves as its address.
    out.conninfo = "host=" + dir + " port=" + readFile(QString::fromStdString(dir + "/port")) + " dbname=r20_fixture";
    out.settings.user = ini.value("database/user").toString();
    out.settings.password = ini.value("database/password").toString();
    out.settings.rolePassword = ini.value("session/role_password").toString();
    out.settings.company = ini.value("database/company").toString();
    return out;
}

}  // namespace

const PgFixture& pgFixture() {
    static const PgFixture f = fixtureOn(pgServerDir());
    return f;
}

namespace {
// Declared ahead because its definition stands at the end of the file.
std::string odbcOn(const std::string& dir, const std::string& dbname);
}

std::string odbcConnectionString(const std::string& dbname) { return odbcOn(pgServerDir(), dbname); }

PgOwnServer::PgOwnServer(const std::string& settings) {
    // The counter keeps several servers of one process in separate folders; the process id does so
    // between processes.
    static int serial = 0;
    dir_ =
        QDir::tempPath().toStdString() + "/r20-pg-own-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PG_TEST_SETTINGS", QString::fromStdString(settings));
    p.setProcessEnvironment(env);
    p.start("bash", {R20_SOURCE_DIR "/scripts/pg-test-server.sh", "start", QString::fromStdString(dir_)});
    // Allows three minutes for the start, and the script's error output goes into the exception.
    if (!p.waitForFinished(180000) || p.exitCode() != 0)
        throw std::runtime_error("o servidor PostgreSQL do teste não iniciou: " +
                                 p.readAllStandardError().toStdString());
    // A failure in the fixture leaves a running server and no destructor call, so it is stopped
    // here before the error goes on.
    try {
        fixture_ = fixtureOn(dir_);
    } catch (...) {
        QProcess::execute("bash", {R20_SOURCE_DIR "/scripts/pg-test-server.sh", "stop", QString::fromStdString(dir_)});
        throw;
    }
}

PgOwnServer::~PgOwnServer() {
    QProcess::execute("bash", {R20_SOURCE_DIR "/scripts/pg-test-server.sh", "stop", QString::fromStdString(dir_)});
}

std::string PgOwnServer::odbcConnectionString(const std::string& dbname) const { return odbcOn(dir_, dbname); }

// A log that can't be opened reads as empty text.
std::string PgOwnServer::serverLog() const {
    QFile f(QString::fromStdString(dir_ + "/server.log"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

namespace {
std::string odbcOn(const std::string& dir, const std::string& dbname) {
    // Static, so the folder with the driver file lasts until exit, as long as a connection may
    // need it.
    static QTemporaryDir odbcDir;
    const QString ini = odbcDir.filePath("odbcinst.ini");
    QFile f(ini);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("odbcinst.ini");
    const QByteArray text = "[R20 PostgreSQL]\nDriver=psqlodbcw.so\n";
    f.write(text);
    f.close();
    // These variables point the ODBC driver manager at the file just written, so the driver need
    // not be registered on the machine. They must be set before a connection is opened with the
    // returned string, whose Driver name matches the section heading.
    qputenv("ODBCSYSINI", odbcDir.path().toUtf8());
    qputenv("ODBCINSTINI", "odbcinst.ini");
    return "Driver={R20 PostgreSQL};Servername=" + dir + ";Port=" + readFile(QString::fromStdString(dir + "/port")) +
           ";Database=" + dbname;
}
}  // namespace

}  // namespace r20::enterprise::testing
