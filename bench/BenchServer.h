#pragma once
// The benchmarks' PostgreSQL side (--server): a private server started as the
// tests start theirs (scripts/pg-test-server.sh) or one given by its libpq
// connection text, the same generated data loaded into it (create-db's COPY
// path), and the session module pointed at it.
#include "BenchSupport.h"
#include "database/server/ServerDatabase.h"
#include "platform/db/server/ServerSql.h"

#include <QCryptographicHash>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

namespace r20::bench {

class PrivateServer;

// "--server" alone: a private server; "--server TEXT": that server.
struct ServerOption {
    bool wanted = false;
    std::string conninfo;
    std::shared_ptr<PrivateServer> own;  // the private server, once started (one for every size of a run)
};

// Reads "--server [TEXT]" at argv[i]; true when it was that option.
inline bool readServerOption(int argc, char** argv, int& i, ServerOption& out) {
    if (std::string(argv[i]) != "--server") return false;
    out.wanted = true;
    if (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) out.conninfo = argv[++i];
    return true;
}

// A private PostgreSQL server for this process. A watchdog process starts it
// and stops it when this process ends in any way (return, exception, signal,
// crash): it waits on a pipe only this process holds open, and a start under
// way always finishes before the stop.
class PrivateServer {
public:
    PrivateServer() : dir_("/tmp/r20-bench-pg-" + std::to_string(::getpid())) {
        const std::string script = R20_SOURCE_DIR "/scripts/pg-test-server.sh";
        int alive[2], started[2];
        if (::pipe2(alive, O_CLOEXEC) != 0 || ::pipe2(started, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
        watchdog_ = ::fork();
        if (watchdog_ < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
        if (watchdog_ == 0) {
            // Out of the terminal's process group: Ctrl-C stops the benchmark, not its cleanup.
            ::setpgid(0, 0);
            ::signal(SIGPIPE, SIG_IGN);  // telling a benchmark already gone that the server started
            ::close(alive[1]);
            ::close(started[0]);
            const pid_t start = ::fork();
            if (start == 0) {
                ::execl("/bin/bash", "bash", script.c_str(), "start", dir_.c_str(), static_cast<char*>(nullptr));
                ::_exit(127);
            }
            int status = 1;
            while (start > 0 && ::waitpid(start, &status, 0) < 0 && errno == EINTR) {}
            const char ok = (start > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) ? 1 : 0;
            if (::write(started[1], &ok, 1) < 0) {}  // the benchmark may be gone already
            char b;
            while (::read(alive[0], &b, 1) != 0 && errno == EINTR) {}
            ::execl("/bin/bash", "bash", script.c_str(), "stop", dir_.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(alive[0]);
        ::close(started[1]);
        keepAlive_ = alive[1];
        char ok = 0;
        while (::read(started[0], &ok, 1) < 0 && errno == EINTR) {}
        ::close(started[0]);
        if (!ok) {
            ::close(keepAlive_);
            ::waitpid(watchdog_, nullptr, 0);
            throw std::runtime_error("o servidor PostgreSQL privado não iniciou (scripts/pg-test-server.sh)");
        }
        QFile f(QString::fromStdString(dir_ + "/conninfo"));
        if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("servidor privado sem " + dir_ + "/conninfo");
        adminConninfo_ = f.readAll().trimmed().toStdString();
    }
    ~PrivateServer() {
        ::close(keepAlive_);  // the watchdog stops the server now
        int status = 0;
        while (::waitpid(watchdog_, &status, 0) < 0 && errno == EINTR) {}
    }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // Superuser on database `db`.
    std::string conninfo(const std::string& db) const {
        return adminConninfo_.substr(0, adminConninfo_.find("dbname=")) + "dbname=" + db;
    }

private:
    std::string dir_, adminConninfo_;
    pid_t watchdog_ = -1;
    int keepAlive_ = -1;
};

// A connection that sends statements as written (dialect oracle) to a server.
inline void openNative(r20::db::Connection& c, const std::string& conninfo) {
    c.driverName = "postgresql";
    c.database = conninfo;
    c.setParam("DIALECT", "oracle");
    c.open();
}

// The login create-db makes for a size (logins belong to the whole server, which may hold several sizes).
inline std::string serverLogin(int orders) { return "BENCH_" + std::to_string(orders); }

struct ServerData {
    std::shared_ptr<PrivateServer> own;  // absent for a given server
    std::string conninfo;                // the database, with the given login if any
    std::string config;                  // the configuration file holding its credentials
    r20::enterprise::EnterpriseSettings settings;
    double loadSeconds = -1;  // -1: the database already held the data
};

// The generated data of seed and orders on the server: loaded through
// create-db's path unless the database holds it already (a given server that
// a run before filled). Credentials live in a configuration file of their own
// beside the SQLite one's.
inline ServerData serverData(ServerOption& option, std::uint64_t seed, int orders) {
    r20::enterprise::installServerDrivers();
    ServerData d;
    std::string admin;
    if (option.conninfo.empty()) {
        if (!option.own) option.own = std::make_shared<PrivateServer>();
        d.own = option.own;
        // One database per size: a run may measure several on the same server.
        const std::string db = "r20_bench_" + std::to_string(orders);
        r20::db::Connection c;
        openNative(c, d.own->conninfo("postgres"));
        r20::db::Query has(&c, "SELECT count(*) FROM pg_database WHERE datname = '" + db + "'");
        has.open();
        if (has.value(0).toInt64() == 0) r20::db::Query(&c, "CREATE DATABASE " + db).execSQL();
        d.conninfo = d.own->conninfo(db);
    } else {
        d.conninfo = option.conninfo;
    }
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(QByteArray::fromStdString(d.conninfo + "|" + std::to_string(seed) + "|" + std::to_string(orders) + "|" +
                                        sourceKey()));
    const QString config =
        QStringLiteral(R20_BINARY_DIR "/bench-data/pg-") + QString::fromLatin1(h.result().toHex().left(10)) + ".conf";
    d.config = config.toStdString();
    const QByteArray before = qgetenv("R20_CONFIG");
    qputenv("R20_CONFIG", config.toLocal8Bit());
    try {
        r20::db::Connection c;
        openNative(c, d.conninfo);
        r20::db::Query has(&c, "SELECT count(*) FROM pg_namespace WHERE nspname = 'korva'");
        has.open();
        if (has.value(0).toInt64() == 0) {
            c.close();
            if (d.own) QFile::remove(config);  // a new server: new credentials
            const auto t0 = Clock::now();
            // A login per size: the login is the cluster's, and each size's configuration has its own password.
            r20::enterprise::createServerDatabase(
                d.conninfo, {r20::enterprise::DataKind::Demo, seed, orders, serverLogin(orders), {}});
            d.loadSeconds = secondsSince(t0);
        }
        d.settings = r20::enterprise::readSettings();
    } catch (...) {
        qputenv("R20_CONFIG", before);
        throw;
    }
    qputenv("R20_CONFIG", before);
    if (d.settings.user.isEmpty())
        throw std::runtime_error("o banco do servidor já tem dados, mas sem as credenciais em " + config.toStdString());
    return d;
}

// The session module's connection on the server, as the deployment of a plant
// on PostgreSQL has it; `then` goes back to the SQLite database afterwards.
inline void pointSessionAtServer(r20::session::TGlobal_Library& library, const ServerData& d) {
    r20::db::Connection& conn = library.DBXConnection;
    conn.close();
    r20::session::Deployment deployment;
    deployment.rolePassword = d.settings.rolePassword.toStdString();
    deployment.driver = "postgresql";
    deployment.dialect = "postgresql";
    deployment.serverTuning = {d.settings.parallelSessions.toStdString(), d.settings.parallelWorkers.toStdString(),
                               d.settings.workMemMb.toStdString(), d.settings.answerTimeoutS.toStdString()};
    r20::session::setDeployment(deployment);
    r20::session::applyServerTuning(conn, deployment.serverTuning);
    conn.driverName = "postgresql";
    conn.setParam("DIALECT", "postgresql");
    conn.database = d.conninfo;
    conn.userName = d.settings.user.toStdString();
    conn.password = d.settings.password.toStdString();
    conn.open();
}

// Planning and execution on the server of one statement (EXPLAIN ANALYZE with
// its summary, no timing per node, which would weigh on the execution), its
// parameters written in as literals: what the session's figure holds besides
// the transfer of the rows.
struct ServerTimes {
    double planningMs = -1, executionMs = -1;
    std::vector<std::string> plan;
};

inline std::string sqlLiteral(const Param& p) {
    const std::optional<std::string> text = r20::db::server::paramText(p);
    if (!text) return "NULL";
    std::string out = "'";
    for (char c : *text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    out += "'";
    const char* type = r20::db::server::postgresParamType(p.type);
    return *type ? "CAST(" + out + " AS " + type + ")" : out;
}

// A session of the superuser (or the given login) set up as the module's is,
// with the same key lists, that explains the translated statements.
class ServerExplainer {
public:
    ServerExplainer(const std::string& conninfo, const std::map<int, std::vector<Variant>>& keys) {
        openNative(c_, conninfo);
        for (const char* s : {"SELECT korva.inicia_sessao()", "SELECT korva.set_nls_parameters()",
                              "SELECT korva.pkg_korva__set_empresa(1)"})
            r20::db::Query(&c_, s).open();
        for (const auto& [chave, values] : keys)
            for (const Variant& v : values) {
                r20::db::Query q(&c_, "INSERT INTO korva__clausula_in (chave, numero, caracter) VALUES (:c, :n, :t)");
                q.param("c").setAsInteger(chave);
                q.param("n").setValue(v.isString() ? Variant::null() : v);
                q.param("t").setValue(v.isString() ? v : Variant::null());
                q.execSQL();
            }
        r20::db::Query cat(&c_, r20::db::server::kPostgresCatalogQuery);
        cat.open();
        std::vector<r20::db::server::CatalogColumn> rows;
        for (cat.first(); !cat.eof(); cat.next())
            rows.push_back({cat.value(0).toString(), cat.value(1).toString(), cat.value(2).toString(),
                            cat.value(3).toString(), cat.value(4).toString() == "1"});
        catalog_ = r20::db::server::postgresCatalog(rows);
    }

    std::string translate(const std::string& oracle) {
        return r20::oraclesql::translate(oracle, *catalog_, r20::oraclesql::Dialect::PostgreSQL).sql;
    }

    ServerTimes explain(const std::string& oracle, const std::vector<Param>& params) {
        const std::string text = translate(oracle);
        std::string sql = "EXPLAIN (ANALYZE, TIMING OFF, SUMMARY) ";
        std::size_t at = 0;
        for (const r20::db::ParamMarker& m : r20::db::scanParamMarkers(text)) {
            sql.append(text, at, m.offset - at);
            auto p = std::find_if(params.begin(), params.end(),
                                  [&](const Param& q) { return strcasecmp(q.name.c_str(), m.name.c_str()) == 0; });
            sql += p == params.end() ? "NULL" : sqlLiteral(*p);
            at = m.offset + m.length;
        }
        sql.append(text, at, std::string::npos);
        r20::db::Query q(&c_, sql);
        q.open();
        ServerTimes t;
        for (q.first(); !q.eof(); q.next()) {
            const std::string line = q.value(0).toString();
            t.plan.push_back(line);
            if (line.rfind("Planning Time:", 0) == 0) t.planningMs = std::atof(line.c_str() + 14);
            if (line.rfind("Execution Time:", 0) == 0) t.executionMs = std::atof(line.c_str() + 15);
        }
        return t;
    }

private:
    r20::db::Connection c_;
    std::unique_ptr<r20::oraclesql::Catalog> catalog_;
};

}  // namespace r20::bench
