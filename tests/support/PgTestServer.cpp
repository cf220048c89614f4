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

std::string readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().trimmed().toStdString();
}

struct OwnServer {
    std::string dir;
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
        if (PQstatus(c) != CONNECTION_OK) {
            std::string msg = PQerrorMessage(c);
            PQfinish(c);
            throw std::runtime_error("PostgreSQL de teste: " + msg);
        }
    }
    ~Pg() { PQfinish(c); }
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
    const auto at = c.find("dbname=");
    return c.substr(0, at) + "dbname=" + name;
}

std::string pgAdminScalar(const std::string& db, const std::string& sql) {
    Pg pg(db.empty() ? pgAdminConninfo() : pgDatabase(db));
    return pg.scalar(sql);
}

const PgFixture& pgFixture() {
    static const PgFixture f = [] {
        const QString conf = QString::fromStdString(pgServerDir() + "/fixture.conf");
        Pg admin(pgAdminConninfo());
        // One process creates it; the others wait and reuse it.
        admin.scalar("SELECT pg_advisory_lock(2020)");
        if (!QFile::exists(conf)) {
            admin.scalar("DROP DATABASE IF EXISTS r20_fixture");
            admin.scalar("CREATE DATABASE r20_fixture");
            const QByteArray saved = qgetenv("R20_CONFIG");
            qputenv("R20_CONFIG", (conf + ".criando").toUtf8());
            try {
                CreateOptions o;
                o.kind = DataKind::Fixture;
                o.user = "fixture";
                createServerDatabase(pgDatabase("r20_fixture"), o);
            } catch (...) {
                qputenv("R20_CONFIG", saved);
                admin.scalar("SELECT pg_advisory_unlock(2020)");
                throw;
            }
            qputenv("R20_CONFIG", saved);
            QFile::rename(conf + ".criando", conf);
        }
        admin.scalar("SELECT pg_advisory_unlock(2020)");
        QSettings ini(conf, QSettings::IniFormat);
        PgFixture out;
        out.conninfo = "host=" + pgServerDir() + " port=" + readFile(QString::fromStdString(pgServerDir() + "/port")) +
                       " dbname=r20_fixture";
        out.settings.user = ini.value("database/user").toString();
        out.settings.password = ini.value("database/password").toString();
        out.settings.rolePassword = ini.value("session/role_password").toString();
        out.settings.company = ini.value("database/company").toString();
        return out;
    }();
    return f;
}

std::string odbcConnectionString(const std::string& dbname) {
    static QTemporaryDir dir;
    const QString ini = dir.filePath("odbcinst.ini");
    QFile f(ini);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("odbcinst.ini");
    const QByteArray text = "[R20 PostgreSQL]\nDriver=psqlodbcw.so\n";
    f.write(text);
    f.close();
    qputenv("ODBCSYSINI", dir.path().toUtf8());
    qputenv("ODBCINSTINI", "odbcinst.ini");
    return "Driver={R20 PostgreSQL};Servername=" + pgServerDir() +
           ";Port=" + readFile(QString::fromStdString(pgServerDir() + "/port")) + ";Database=" + dbname;
}

}  // namespace r20::enterprise::testing
