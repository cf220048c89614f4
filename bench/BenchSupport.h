#pragma once
// What the benchmarks share: timing, the cached demo database of a run and a
// second SQLite connection on it, driven through the C API.
#include "database/EmbeddedServer.h"
#include "database/EnterpriseDatabase.h"
#include "platform/db/Connection.h"
#include "platform/oraclesql/Translator.h"
#include "database/Settings.h"
#include "session/GlobalLibrary.h"
#include "session/Settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <sqlite3.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace r20::bench {

using r20::db::DataType;
using r20::db::Param;
using r20::db::Variant;

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Best of `runs` timings of f, in seconds; each timing repeats f until it has
// run for at least `minSeconds` and divides.
inline double bestTime(const std::function<void()>& f, int runs, double minSeconds) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        int n = 0;
        const auto t0 = Clock::now();
        double elapsed;
        do {
            f();
            ++n;
            elapsed = secondsSince(t0);
        } while (elapsed < minSeconds);
        best = std::min(best, elapsed / n);
    }
    return best;
}

using Rows = std::vector<std::vector<Variant>>;

// ---------------------------------------------------------------------------
// A second connection on the same file, driven through the C API: the stored
// code, the session's key-list table and the SQL functions as the driver's.

class RawSession {
public:
    RawSession(const std::string& file, const r20::db::ConnectionSettings& settings) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        exec("PRAGMA temp_store = MEMORY; PRAGMA cache_size = -65536;");
        r20::oraclesql::registerFunctions(db_, &ctx_);
        r20::enterprise::embeddedServerHook(db_, ctx_, settings);
        exec("SELECT korva__set_nls_parameters(), korva__pkg_korva__set_empresa(1)");
    }
    ~RawSession() {
        for (auto& [text, st] : prepared_) sqlite3_finalize(st);
        sqlite3_close_v2(db_);
    }
    RawSession(const RawSession&) = delete;
    RawSession& operator=(const RawSession&) = delete;

    sqlite3* db() const { return db_; }
    const std::string& user() const { return ctx_.user; }

    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            throw std::runtime_error(msg);
        }
    }

    // Every row read into values, as a dataset would hold them. Statements are
    // prepared once per text, as the session's driver keeps them.
    Rows query(const std::string& sql, const std::vector<Param>& params) {
        sqlite3_stmt*& st = prepared_[sql];
        if (!st && sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            prepared_.erase(sql);
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
        sqlite3_reset(st);
        for (int i = 1; i <= sqlite3_bind_parameter_count(st); ++i) {
            const char* name = sqlite3_bind_parameter_name(st, i);
            auto p = std::find_if(params.begin(), params.end(),
                                  [&](const Param& q) { return name && strcasecmp(q.name.c_str(), name + 1) == 0; });
            if (p == params.end()) throw std::runtime_error(std::string("parâmetro sem valor: ") + (name ? name : "?"));
            const Variant& v = p->value;
            if (v.isNull()) sqlite3_bind_null(st, i);
            else if (p->type == DataType::DateTime)
                sqlite3_bind_text(st, i, v.toDateTime().toIso().c_str(), -1, SQLITE_TRANSIENT);
            else if (v.isString()) sqlite3_bind_text(st, i, v.toString().c_str(), -1, SQLITE_TRANSIENT);
            else sqlite3_bind_int64(st, i, v.toInt64());  // every number here is whole
        }
        Rows rows;
        const int n = sqlite3_column_count(st);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::vector<Variant> row(static_cast<std::size_t>(n));
            for (int c = 0; c < n; ++c) {
                Variant& v = row[static_cast<std::size_t>(c)];
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_NULL: v = Variant::null(); break;
                case SQLITE_INTEGER: v = Variant::int64(sqlite3_column_int64(st, c)); break;
                case SQLITE_FLOAT: v = Variant::dbl(sqlite3_column_double(st, c)); break;
                default:
                    v = Variant::unicodeString(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                                           static_cast<std::size_t>(sqlite3_column_bytes(st, c))));
                }
            }
            rows.push_back(std::move(row));
        }
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
        return rows;
    }

    void setKey(int chave, const std::vector<Variant>& values) {
        exec("DELETE FROM temp.korva__clausula_in WHERE chave = " + std::to_string(chave));
        for (const Variant& v : values) {
            const std::string value = v.isString() ? "'" + v.toString() + "'" : std::to_string(v.toInt64());
            exec("INSERT INTO temp.korva__clausula_in (chave, " + std::string(v.isString() ? "caracter" : "numero") +
                 ") VALUES (" + std::to_string(chave) + ", " + value + ")");
        }
    }

    void printPlan(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr) != SQLITE_OK) {
            std::printf("    (sem plano: %s)\n", sqlite3_errmsg(db_));
            return;
        }
        std::map<int, int> depth{{0, 0}};
        while (sqlite3_step(st) == SQLITE_ROW) {
            const int id = sqlite3_column_int(st, 0), parent = sqlite3_column_int(st, 1);
            depth[id] = depth[parent] + 1;
            std::printf("    %*s%s\n", 2 * depth[id], "", reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
        }
        sqlite3_finalize(st);
    }

private:
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> prepared_;
    r20::oraclesql::SessionContext ctx_;
};

// Rows as text, numbers to 4 decimals and dates in storage form, sorted: rows
// that tie in the statement's order may come in any order.

// ---------------------------------------------------------------------------
// The demo database of the benchmark, generated once per seed, size and
// version of the generator.

struct BenchData {
    std::string file, config;
    double generationSeconds = -1;  // -1: taken from the cache
    double cachedGenerationSeconds = -1;
};

inline std::string sourceKey() {
    QCryptographicHash h(QCryptographicHash::Sha1);
    for (const char* f :
         {"database/schema.sql", "database/indexes.sql", "database/DemoData.cpp", "database/EnterpriseDatabase.cpp"}) {
        QFile in(QStringLiteral(R20_SOURCE_DIR "/") + QLatin1String(f));
        if (in.open(QIODevice::ReadOnly)) h.addData(in.readAll());
    }
    return h.result().toHex().left(10).toStdString();
}

inline BenchData benchData(std::uint64_t seed, int orders, bool regenerate) {
    const QString dir = QStringLiteral(R20_BINARY_DIR "/bench-data");
    QDir().mkpath(dir);
    const QString base =
        dir + QStringLiteral("/demo-s%1-o%2-%3").arg(seed).arg(orders).arg(QString::fromStdString(sourceKey()));
    BenchData d{(base + ".db").toStdString(), (base + ".conf").toStdString()};
    // Our own configuration file: the demo's generated passwords live there, never in the user's.
    qputenv("R20_CONFIG", QByteArray::fromStdString(d.config));
    qunsetenv("R20_ROLE_PASSWORD");
    QFile timeFile(base + ".seconds");
    if (regenerate || !QFile::exists(base + ".db")) {
        QFile::remove(base + ".db");
        const auto t0 = Clock::now();
        r20::enterprise::createDatabase(d.file, {r20::enterprise::DataKind::Demo, seed, orders, "BENCH", {}});
        d.generationSeconds = secondsSince(t0);
        if (timeFile.open(QIODevice::WriteOnly)) timeFile.write(QByteArray::number(d.generationSeconds));
    } else if (timeFile.open(QIODevice::ReadOnly)) {
        d.cachedGenerationSeconds = timeFile.readAll().toDouble();
    }
    return d;
}

inline long long scalar(RawSession& s, const std::string& sql) {
    Rows r = s.query(sql, {});
    return r.empty() || r[0].empty() ? 0 : r[0][0].toInt64();
}

// Points the session module's connection at the benchmark database with the
// connection parameters DBSyncXE would pass (company 1) and makes it the
// process-wide instance; the caller opens it. Prints which database it is.
inline void setUpSession(r20::session::TGlobal_Library& library, const BenchData& data, int orders,
                         std::uint64_t seed) {
    std::printf("Banco de demonstração: %d OPs, semente %llu\n  %s\n", orders, static_cast<unsigned long long>(seed),
                data.file.c_str());
    r20::enterprise::installEmbeddedServer();
    const r20::enterprise::EnterpriseSettings cfg = r20::enterprise::readSettings();
    r20::session::Deployment deployment;
    deployment.rolePassword = cfg.rolePassword.toStdString();
    r20::session::setDeployment(deployment);
    r20::session::setGlobalLibrary(&library);
    r20::db::Connection& conn = library.DBXConnection;
    conn.database = data.file;
    conn.userName = cfg.user.toStdString();
    conn.password = cfg.password.toStdString();
    conn.setParam("DEFAULT COMPANY", "1");
}

}  // namespace r20::bench
