#include "platform/db/sqlite/SqliteDriver.h"
#include "platform/SqlText.h"

#include "platform/db/DatabaseFiles.h"
#include "platform/db/sqlite/SqliteErrors.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>
#include <exception>
#include <mutex>
#include <thread>
#include <strings.h>
#include <unordered_map>

namespace r20::db::sqlite {
namespace {

const char* const kUnresolved = "ORA-12154: TNS:could not resolve the connect identifier specified";

// How long a statement waits for another connection's lock before it gives up
// (ORA-00054); the connection's "LOCK TIMEOUT" parameter (milliseconds) overrides it.
constexpr int kDefaultLockTimeoutMs = 5000;

// Page cache of a session and its readers together, shared out evenly. The
// machine's own file cache keeps what they read in common, so a larger one
// per connection gained nothing measurable and cost its size once per
// connection (a connection's cache also sizes its sorter's memory).
constexpr long long kCacheBudgetKb = 32768;
// Page cache of a connection's temporary database (key lists, cached views).
constexpr long long kTempCacheKb = 4096;

int lockTimeoutMs(const ConnectionSettings& s) {
    const auto it = s.params.find("LOCK TIMEOUT");
    if (it == s.params.end()) return kDefaultLockTimeoutMs;
    char* end = nullptr;
    const long v = std::strtol(it->second.c_str(), &end, 10);
    return (end != it->second.c_str() && *end == '\0' && v >= 0 && v <= 3600000) ? static_cast<int>(v)
                                                                                 : kDefaultLockTimeoutMs;
}

// Bytes of the file read through memory maps: the connection's "MMAP MB"
// parameter, none by default. Readers of one file then share its pages
// instead of each copying them (what lets the runs in parallel scale), but an
// I/O error on a mapped page ends the process where a read reports ORA-01115.
long long mmapBytes(const ConnectionSettings& s) {
    const auto it = s.params.find("MMAP MB");
    if (it == s.params.end()) return 0;
    char* end = nullptr;
    const long v = std::strtol(it->second.c_str(), &end, 10);
    return (end != it->second.c_str() && *end == '\0' && v > 0 && v <= 2047) ? v * 1024LL * 1024 : 0;
}

// A failure while connecting: the condition SQLite names, else a server that cannot be reached.
[[noreturn]] void connectFailure(int code, const std::string& why) {
    if (const int ora = oracleCode(code)) throw DbError(oracleMessage(code, why), ora);
    throw DbError(std::string(kUnresolved) + " (" + why + ")", 12154);
}

// Readers see a consistent snapshot while others write: a file still in
// rollback-journal mode is switched to WAL when it is first opened for writing.
void preferWal(sqlite3* db) {
    if (sqlite3_db_readonly(db, "main") != 0) return;
    sqlite3_stmt* raw = nullptr;
    bool wal = false;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &raw, nullptr) == SQLITE_OK &&
        sqlite3_step(raw) == SQLITE_ROW) {
        const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        wal = mode && strcasecmp(mode, "wal") == 0;
    }
    sqlite3_finalize(raw);
    // Failing here (another connection holds the file) only leaves the old mode; a later open tries again.
    if (!wal) sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
}

struct StmtCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

// Source type of a column from its declared Oracle type: NUMBER(p,s) is the
// short decimal form up to 18 digits and 4 decimals, the long form beyond.
void typeFromDecl(const char* decl, Column& c) {
    std::string d = upperAscii(decl ? decl : "");
    int p = 0, s = 0;
    const auto open = d.find('(');
    if (open != std::string::npos) std::sscanf(d.c_str() + open, "(%d,%d", &p, &s);
    const std::string base = d.substr(0, open == std::string::npos ? d.size() : open);
    auto is = [&](const char* n) { return base.rfind(n, 0) == 0; };
    if (is("NUMBER") || is("DECIMAL") || is("NUMERIC")) {
        if (open == std::string::npos) {
            p = 38;
            s = 10;
        }
        c.sourceType = (p <= 18 && s <= 4) ? DataType::BCD : DataType::FmtBCD;
        c.precision = p;
        c.scale = s;
    } else if (is("INT")) {
        c.sourceType = DataType::BCD;
        c.precision = p ? p : 10;
    } else if (is("DATE") || is("TIMESTAMP")) {
        c.sourceType = DataType::DateTime;
    } else if (is("BLOB") || is("RAW") || is("LONG RAW")) {
        c.sourceType = DataType::Blob;
    } else if (is("REAL") || is("FLOAT") || is("DOUBLE") || is("BINARY_DOUBLE")) {
        c.sourceType = DataType::FmtBCD;
        c.precision = 38;
        c.scale = 10;
    } else {
        c.sourceType = DataType::String;
        c.precision = p;
    }
}

bool hasDatabaseHeader(const std::string& path) {
    static const char kHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;  // unreadable: SQLite's own open says why
    char head[sizeof kHeader];
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    return n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kHeader, sizeof head) == 0;
}

// The database file opened as every session of it is.
sqlite3* openDatabase(const ConnectionSettings& s) {
    struct stat st {};
    // A name that names no database file is a server that cannot be reached; nothing is created.
    if (s.database.empty() || s.database.find('\0') != std::string::npos || ::stat(s.database.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        throw DbError(kUnresolved, 12154);
    // A report never creates or converts a database: a file without SQLite's
    // header (an empty one included) is left as it is, untouched.
    if (!hasDatabaseHeader(s.database)) connectFailure(SQLITE_NOTADB, "file is not a database");
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(s.database.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        const std::string why = db ? sqlite3_errmsg(db) : "open failed";
        sqlite3_close_v2(db);
        connectFailure(code, why);
    }
    sqlite3_busy_timeout(db, lockTimeoutMs(s));
    // An unknown double-quoted name is an error, as on Oracle, never a string.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // Reading the schema proves the file is a database before any session work.
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const int code = sqlite3_extended_errcode(db);
        const std::string why = sqlite3_errmsg(db);
        sqlite3_close_v2(db);
        connectFailure(code, why);
    }
    preferWal(db);
    return db;
}

constexpr const char* kMemory = ":memory:";

class SqliteSession final : public DriverSession {
public:
    SqliteSession(sqlite3* db, const ConnectionSettings& s, const ServerHook& hook)
        : db_(db), file_(s.database), settings_(s), hook_(hook) {
        ctx_.user = upperAscii(s.userName);
        // The embedded server's clock may run apart from this machine's (as a real server's does).
        if (const char* off = std::getenv("R20_SERVER_CLOCK_OFFSET")) ctx_.clockOffsetSeconds = std::atof(off);
        run("PRAGMA foreign_keys = ON");
        // Session tables and the engine's transient ones (DISTINCT, UNION) go to
        // a temporary file past a small cache of their own: in memory they grew
        // with the report (tens of MB per connection on a plant's year).
        run("PRAGMA temp_store = FILE");
        run(("PRAGMA temp.cache_size = -" + std::to_string(kTempCacheKb)).c_str());
        shareCache(1);
        if (const long long bytes = mmapBytes(s)) run(("PRAGMA mmap_size = " + std::to_string(bytes)).c_str());
        oraclesql::registerFunctions(db_, &ctx_);
        if (hook) hook(db_, ctx_, s);
        if (file_ != kMemory) registerDatabaseFile(file_);
    }
    ~SqliteSession() override {
        readers_.clear();
        if (locker_) sqlite3_close_v2(locker_);
        for (auto& [text, st] : kept_) sqlite3_finalize(st);
        catalog_.reset();  // its statements go before the database does
        sqlite3_close_v2(db_);
        if (file_ != kMemory) unregisterDatabaseFile(file_);
    }

    std::vector<Column> describe(const std::string& sql, const std::vector<Param>&) override {
        const oraclesql::Translation tr = translation(sql);
        Stmt st = prepare(tr);
        std::vector<Column> columns(static_cast<std::size_t>(sqlite3_column_count(st.get())));
        for (std::size_t i = 0; i < columns.size(); ++i) {
            columns[i].name = sqlite3_column_name(st.get(), static_cast<int>(i));
            if (const char* decl = sqlite3_column_decltype(st.get(), static_cast<int>(i)))
                typeFromDecl(decl, columns[i]);
        }
        keep(tr, std::move(st));
        return columns;
    }

    StatementResult execute(const std::string& sql, const std::vector<Param>& params, bool wantRows) override {
        oraclesql::Translation tr = translation(sql);
        if (!wantRows || tr.kind != oraclesql::Translation::Kind::Query) {
            viewsFilled_.clear();  // what the views read may change
            ++writes_;
        }
        return runTranslated(std::move(tr), params, wantRows);
    }

    // sqlite3_interrupt may be called from any thread while the connection is open.
    void interrupt() override {
        sqlite3_interrupt(db_);
        std::lock_guard<std::mutex> lock(readersGuard_);
        for (auto& r : readers_) r->interrupt();
    }

    // With readers on the run's snapshot the runs go in parallel, each exactly
    // as its own execute() (the engine runs one statement on one core).
    bool prefersBatches() const override { return readersInSnapshot_; }

    // The runs' varying values go into the session's key table, one row per
    // run; the batched text joins it and numbers every row with its run.
    std::optional<std::vector<StatementResult>> executeBatch(const std::string& sql,
                                                             const std::vector<std::string>& varying,
                                                             const std::vector<std::vector<Param>>& runs) override {
        if (varying.empty() || varying.size() > static_cast<std::size_t>(oraclesql::kBatchParams) || runs.empty())
            return std::nullopt;
        if (readersInSnapshot_ && !sqlite3_get_autocommit(db_)) return parallelRuns(sql, runs);
        if (!keyTable_) {
            run(oraclesql::batchKeyTableSql().c_str());
            // Statistics of one row: the plan then starts from each run's key and
            // finds its rows as the run alone does. Counted, the keys go to an
            // inner loop under a scan of the largest table, scanned for every row.
            run("INSERT INTO temp.r20__lote_chaves (r20_ordem) VALUES (0)");
            run("ANALYZE temp.r20__lote_chaves");
            run("DELETE FROM temp.r20__lote_chaves");
            keyTable_ = true;
        }
        if (!catalog_) catalog_ = oraclesql::sqliteCatalog(db_);
        oraclesql::Translation tr;
        try {
            tr = oraclesql::translateBatch(sql, *catalog_, oraclesql::Dialect::SQLite, varying);
        } catch (const oraclesql::TranslationError&) {
            return std::nullopt;
        }
        fillKeys(varying, runs);
        Stmt st = prepare(tr);
        bind(st.get(), runs.front());  // the values all runs share; the varying ones are read from the keys
        std::vector<Column> declared;
        StatementResult all = collect(st.get(), tr, true, &declared);
        run("DELETE FROM temp.r20__lote_chaves");

        const std::size_t last = all.columns.size() - 1;
        std::vector<StatementResult> out = splitRuns(std::move(all), runs.size());
        // A column the text leaves untyped takes its type from the first value
        // of each run's own rows, as that run alone would.
        for (StatementResult& r : out)
            for (std::size_t i = 0; i < last; ++i) {
                if (declared[i].sourceType != DataType::Unknown) continue;
                Column& c = r.columns[i];
                c = declared[i];
                for (const auto& row : r.rows)
                    if (typeByValue(row[i], c)) break;
                if (c.sourceType == DataType::Unknown) c.sourceType = DataType::String;
            }
        return out;
    }

    std::vector<SessionMemory> memory() const override {
        std::vector<SessionMemory> out{memoryOf(db_, "sessão")};
        for (std::size_t i = 0; i < readers_.size(); ++i)
            out.push_back(memoryOf(readers_[i]->db_, "leitor " + std::to_string(i + 1)));
        return out;
    }

private:
    static SessionMemory memoryOf(sqlite3* db, std::string name) {
        SessionMemory m;
        m.connection = std::move(name);
        int cur = 0, high = 0;
        sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_USED, &cur, &high, 0);
        m.cacheBytes = cur;
        for (int op : {SQLITE_DBSTATUS_SCHEMA_USED, SQLITE_DBSTATUS_STMT_USED}) {
            cur = high = 0;
            sqlite3_db_status(db, op, &cur, &high, 0);
            m.otherBytes += cur;
        }
        return m;
    }

    void fillKeys(const std::vector<std::string>& varying, const std::vector<std::vector<Param>>& runs) {
        run("DELETE FROM temp.r20__lote_chaves");
        std::string cols = "r20_ordem", vals = ":r20_ordem";
        for (std::size_t i = 1; i <= varying.size(); ++i) {
            cols += ", r20_v" + std::to_string(i);
            vals += ", :r20_v" + std::to_string(i);
        }
        const std::string ins = "INSERT INTO temp.r20__lote_chaves (" + cols + ") VALUES (" + vals + ")";
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_, ins.c_str(), static_cast<int>(ins.size()), &raw, nullptr) != SQLITE_OK) fail();
        Stmt st(raw);
        for (std::size_t k = 0; k < runs.size(); ++k) {
            std::vector<Param> keys{Param{"r20_ordem", DataType::Int64, Variant::int64(static_cast<std::int64_t>(k))}};
            for (std::size_t i = 0; i < varying.size(); ++i) {
                auto p = std::find_if(runs[k].begin(), runs[k].end(), [&](const Param& x) {
                    return strcasecmp(x.name.c_str(), varying[i].c_str()) == 0;
                });
                if (p == runs[k].end()) throw DbError("ORA-01008: not all variables bound", 1008);
                keys.push_back(Param{"r20_v" + std::to_string(i + 1), p->type, p->value});
            }
            bind(st.get(), keys);  // as each run would bind its own values
            if (sqlite3_step(st.get()) != SQLITE_DONE) fail();
            sqlite3_reset(st.get());
        }
    }

    // Steps the statement to its end: the columns with their types, and the rows.
    // declared: the columns as typed before any value was read.
    StatementResult collect(sqlite3_stmt* st, const oraclesql::Translation& tr, bool wantRows,
                            std::vector<Column>* declared = nullptr) {
        // A kept statement prepares itself again in its first step when the schema
        // changed since: the columns are read after it.
        int rc = sqlite3_step(st);
        StatementResult r;
        const int ncol = sqlite3_column_count(st);
        r.columns.resize(static_cast<std::size_t>(ncol));
        for (int i = 0; i < ncol; ++i) {
            Column& c = r.columns[static_cast<std::size_t>(i)];
            c.name = sqlite3_column_name(st, i);
            const char* decl = sqlite3_column_decltype(st, i);
            if (decl) {
                typeFromDecl(decl, c);
            } else if (static_cast<std::size_t>(i) < tr.columns.size() &&
                       tr.columns[static_cast<std::size_t>(i)] == oraclesql::ColumnHint::Date) {
                c.sourceType = DataType::DateTime;
            } else if (static_cast<std::size_t>(i) < tr.columns.size() &&
                       tr.columns[static_cast<std::size_t>(i)] == oraclesql::ColumnHint::Text) {
                c.sourceType = DataType::String;
            } else if (static_cast<std::size_t>(i) < tr.columns.size() &&
                       tr.columns[static_cast<std::size_t>(i)] == oraclesql::ColumnHint::Number) {
                numberColumn(c);
            }
            // Columns still unknown take their type from the first value seen.
        }
        if (declared) *declared = r.columns;

        for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
            if (!wantRows) continue;
            std::vector<Variant> row(static_cast<std::size_t>(ncol));
            for (int i = 0; i < ncol; ++i)
                row[static_cast<std::size_t>(i)] = read(st, i, r.columns[static_cast<std::size_t>(i)]);
            r.rows.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE) fail();
        for (Column& c : r.columns)
            if (c.sourceType == DataType::Unknown) c.sourceType = DataType::String;
        r.rowsAffected = sqlite3_changes64(db_);
        return r;
    }

public:
    // A deferred transaction whose first read fixes what every later statement
    // sees. Only with the write-ahead log, where other sessions go on writing
    // meanwhile: with a rollback journal the read lock would hold every writer
    // of the plant off for as long as a preview stays open. The key lists live
    // in the session's temporary database, so writing them takes no write lock
    // on the shared file.
    void beginSnapshot() override {
        if (!sqlite3_get_autocommit(db_) || !writeAheadLog()) return;
        // Readers begin on the same state as this session only while no other
        // session can commit: a short write lock held by a connection of our
        // own (SQLite here has no API to share one snapshot between connections).
        const bool aligned = holdWriters();
        run("BEGIN");
        try {
            run("SELECT count(*) FROM main.sqlite_master");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            releaseWriters();
            throw;
        }
        inSnapshot_ = true;
        if (aligned) {
            try {
                for (auto& r : readers_) r->beginSnapshot();
                readersInSnapshot_ = !readers_.empty();
            } catch (const DbError&) {
                endReaders();  // the run goes on without them
            }
        }
        releaseWriters();
    }

    void endSnapshot() override {
        endReaders();
        inSnapshot_ = false;
        for (const std::string& t : viewsFilled_)
            sqlite3_exec(db_, ("DELETE FROM temp." + t).c_str(), nullptr, nullptr, nullptr);  // only memory
        viewsFilled_.clear();
        if (sqlite3_get_autocommit(db_)) return;  // SQLite already ended it after an error
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            const int code = sqlite3_extended_errcode(db_);
            const int ora = oracleCode(code);
            const std::string msg = oracleMessage(code, sqlite3_errmsg(db_));
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw DbError(msg, ora ? ora : code);
        }
    }

private:
    bool writeAheadLog() {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_, "PRAGMA main.journal_mode", -1, &raw, nullptr) != SQLITE_OK) return false;
        Stmt st(raw);
        if (sqlite3_step(st.get()) != SQLITE_ROW) return false;
        const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
        return mode && strcasecmp(mode, "wal") == 0;
    }

    [[noreturn]] void fail() {
        const int code = sqlite3_extended_errcode(db_);
        const int ora = oracleCode(code);
        throw DbError(oracleMessage(code, sqlite3_errmsg(db_)), ora ? ora : code);
    }

    void run(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail();
    }

    // This connection's part of the cache budget among `connections`.
    void shareCache(std::size_t connections) {
        const long long kb = kCacheBudgetKb / static_cast<long long>(std::max<std::size_t>(connections, 1));
        run(("PRAGMA main.cache_size = -" + std::to_string(kb)).c_str());
    }

    // Texts run again keep their prepared statement: preparing an INSERT into
    // the key list (with its trigger) costs more than running it, and the key
    // list is written one statement per value. A kept statement is reset and
    // unbound, so it holds no lock and no value; SQLite prepares it again by
    // itself when the schema changes. One in use is taken out of the set, so a
    // nested run of the same text prepares its own. SET ROLE carries a password
    // and is never kept.
    Stmt prepare(const oraclesql::Translation& tr) {
        if (auto it = kept_.find(tr.sql); it != kept_.end()) {
            Stmt st(it->second);
            kept_.erase(it);
            return st;
        }
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_, tr.sql.c_str(), static_cast<int>(tr.sql.size()), &raw, nullptr) != SQLITE_OK)
            fail();
        return Stmt(raw);
    }

    void keep(const oraclesql::Translation& tr, Stmt st) {
        if (tr.kind == oraclesql::Translation::Kind::SetRole) return;
        sqlite3_reset(st.get());
        sqlite3_clear_bindings(st.get());
        if (kept_.size() >= kKeptStatements) {
            for (auto& [text, kept] : kept_) sqlite3_finalize(kept);
            kept_.clear();
        }
        if (kept_.emplace(tr.sql, st.get()).second) st.release();
    }

    // The translator's cache is the only one: it is bounded and keyed by the
    // catalog's generation (the schema cookies), so a table changed by another
    // connection is translated anew.
    oraclesql::Translation translation(const std::string& sql) {
        if (!catalog_) catalog_ = oraclesql::sqliteCatalog(db_);
        try {
            return oraclesql::translate(sql, *catalog_);
        } catch (const oraclesql::TranslationError& e) {
            throw DbError(e.what());
        }
    }

    StatementResult runTranslated(oraclesql::Translation tr, const std::vector<Param>& params, bool wantRows) {
        if (wantRows && tr.kind == oraclesql::Translation::Kind::Query && !tr.cachedViews.empty() &&
            fillViews(tr.cachedViews))
            tr.sql = std::move(tr.sqlWithCachedViews);
        Stmt st = prepare(tr);
        bind(st.get(), params);
        StatementResult r = collect(st.get(), tr, wantRows);
        keep(tr, std::move(st));
        return r;
    }

    // Readers: one per further core (at most 3), opened once, each a session as
    // this one (functions, session tables). The write lock is asked for briefly:
    // a writer in the middle of its transaction leaves this run without readers.
    bool holdWriters() {
        if (isReader_) return false;
        const unsigned cores = std::thread::hardware_concurrency();
        const std::size_t wanted = cores > 1 ? std::min<std::size_t>(cores - 1, 3) : 0;
        if (wanted == 0) return false;
        try {
            while (readers_.size() < wanted) {
                sqlite3* db = openDatabase(settings_);
                std::unique_ptr<SqliteSession> r;
                try {
                    r = std::make_unique<SqliteSession>(db, settings_, hook_);
                } catch (...) {
                    sqlite3_close_v2(db);
                    throw;
                }
                r->isReader_ = true;
                std::lock_guard<std::mutex> lock(readersGuard_);
                readers_.push_back(std::move(r));
                shareCache(readers_.size() + 1);
                for (auto& each : readers_) each->shareCache(readers_.size() + 1);
            }
            if (!locker_) {
                if (sqlite3_open_v2(file_.c_str(), &locker_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
                    SQLITE_OK)
                    return false;
                sqlite3_busy_timeout(locker_, 50);
            }
        } catch (const DbError&) {
            return false;
        }
        return sqlite3_exec(locker_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    void releaseWriters() {
        if (locker_ && !sqlite3_get_autocommit(locker_)) sqlite3_exec(locker_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void endReaders() {
        readersInSnapshot_ = false;
        for (auto& r : readers_) {
            try {
                r->endSnapshot();
            } catch (const DbError&) {
                // A read that ends cannot lose anything.
            }
        }
    }

    // The runs split among this session and its readers. The translation is
    // made here (the translator is not thread-safe); each session prepares and
    // steps it on its own connection.
    std::optional<std::vector<StatementResult>> parallelRuns(const std::string& sql,
                                                             const std::vector<std::vector<Param>>& runs) {
        const oraclesql::Translation tr = translation(sql);
        if (tr.kind != oraclesql::Translation::Kind::Query) return std::nullopt;
        for (auto& r : readers_)
            if (!r->copySessionOf(*this)) return std::nullopt;
        std::vector<StatementResult> out(runs.size());
        const std::size_t sessions = readers_.size() + 1;
        std::vector<std::exception_ptr> errors(sessions);
        auto work = [&](SqliteSession& s, std::size_t slot) {
            try {
                for (std::size_t k = slot; k < runs.size(); k += sessions) out[k] = s.runTranslated(tr, runs[k], true);
            } catch (...) {
                errors[slot] = std::current_exception();
            }
        };
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < readers_.size(); ++i) threads.emplace_back(work, std::ref(*readers_[i]), i + 1);
        work(*this, 0);
        for (std::thread& t : threads) t.join();
        for (const std::exception_ptr& e : errors)
            if (e) std::rethrow_exception(e);
        return out;
    }

    // What this reader must share with the session it reads for: the package
    // state and the rows of its private tables (key lists), copied when the
    // session wrote since the last copy. False when a table is missing here.
    bool copySessionOf(SqliteSession& main) {
        ctx_ = main.ctx_;
        if (copiedWrites_ == main.writes_ + 1) return true;
        const char* list =
            "SELECT name FROM temp.sqlite_master WHERE type = 'table'"
            " AND name NOT LIKE 'r20\\_\\_%' ESCAPE '\\' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'";
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(main.db_, list, -1, &raw, nullptr) != SQLITE_OK) return false;
        Stmt tables(raw);
        try {
            while (sqlite3_step(tables.get()) == SQLITE_ROW) {
                const std::string name =
                    "temp." + quotedSql(reinterpret_cast<const char*>(sqlite3_column_text(tables.get(), 0)), '"');
                const std::string select = "SELECT * FROM " + name;
                if (sqlite3_prepare_v2(main.db_, select.c_str(), -1, &raw, nullptr) != SQLITE_OK) return false;
                Stmt from(raw);
                run(("DELETE FROM " + name).c_str());  // throws where this reader lacks the table
                std::string insert = "INSERT INTO " + name + " VALUES (";
                for (int i = 0; i < sqlite3_column_count(from.get()); ++i) insert += i ? ", ?" : "?";
                insert += ")";
                if (sqlite3_prepare_v2(db_, insert.c_str(), -1, &raw, nullptr) != SQLITE_OK) return false;
                Stmt into(raw);
                while (sqlite3_step(from.get()) == SQLITE_ROW) {
                    for (int i = 0; i < sqlite3_column_count(from.get()); ++i)
                        sqlite3_bind_value(into.get(), i + 1, sqlite3_column_value(from.get(), i));
                    if (sqlite3_step(into.get()) != SQLITE_DONE) fail();
                    sqlite3_reset(into.get());
                }
            }
        } catch (const DbError&) {
            return false;
        }
        viewsFilled_.clear();
        copiedWrites_ = main.writes_ + 1;
        return true;
    }

    // Inside a read snapshot a view that reads no parameter and no clock has the
    // same rows for every statement: computed once into a session table, until
    // the session writes or the snapshot ends. False when it cannot be (the
    // statement then computes its views itself).
    bool fillViews(const std::vector<oraclesql::Translation::CachedView>& views) {
        if (!inSnapshot_ || sqlite3_get_autocommit(db_)) return false;
        try {
            for (const auto& v : views) {
                if (viewsFilled_.count(v.table)) continue;
                if (!viewsMade_.count(v.table)) {
                    // Columns named and declared as the view gives them, so that the
                    // statement reads the same names and types as from the view.
                    sqlite3_stmt* raw = nullptr;
                    if (sqlite3_prepare_v2(db_, v.sql.c_str(), static_cast<int>(v.sql.size()), &raw, nullptr) !=
                        SQLITE_OK)
                        fail();
                    Stmt view(raw);
                    std::string create = "CREATE TEMP TABLE IF NOT EXISTS " + v.table + " (";
                    for (int i = 0; i < sqlite3_column_count(view.get()); ++i) {
                        const char* decl = sqlite3_column_decltype(view.get(), i);
                        create += (i ? ", " : "") + quotedSql(sqlite3_column_name(view.get(), i), '"') +
                                  (decl ? std::string(" ") + decl : "");
                    }
                    run((create + ")").c_str());
                    viewsMade_.insert(v.table);
                }
                run(("DELETE FROM temp." + v.table).c_str());
                run(("INSERT INTO temp." + v.table + " SELECT * FROM (" + v.sql + ")").c_str());
                viewsFilled_.insert(v.table);
            }
        } catch (const DbError&) {
            // An error that ended the transaction may have taken a table with it:
            // made again (IF NOT EXISTS) and filled at the next use.
            viewsMade_.clear();
            viewsFilled_.clear();
            return false;
        }
        return true;
    }

    void bind(sqlite3_stmt* st, const std::vector<Param>& params) {
        const int n = sqlite3_bind_parameter_count(st);
        ctx_.dateParams.clear();
        for (int i = 1; i <= n; ++i) {
            const char* raw = sqlite3_bind_parameter_name(st, i);
            const char* name = raw ? raw + 1 : "";
            const Param* p = nullptr;
            for (const Param& q : params)
                if (q.name.size() == std::strlen(name) && strcasecmp(q.name.c_str(), name) == 0) p = &q;
            if (!p) throw DbError("ORA-01008: not all variables bound", 1008);
            const Variant& v = p->value;
            int rc;
            if (v.isNull()) {
                rc = sqlite3_bind_null(st, i);
            } else {
                switch (p->type) {
                case DataType::Boolean:
                case DataType::SByte:
                case DataType::Int16:
                case DataType::Int32:
                case DataType::Int64: rc = sqlite3_bind_int64(st, i, v.toInt64()); break;
                case DataType::Double:
                case DataType::BCD:
                case DataType::FmtBCD: {
                    const double d = v.toDouble();
                    // Whole numbers go in as integers so they meet integer keys in indexes.
                    if (d == static_cast<double>(static_cast<long long>(d)) && d > -9e15 && d < 9e15)
                        rc = sqlite3_bind_int64(st, i, static_cast<long long>(d));
                    else rc = sqlite3_bind_double(st, i, d);
                    break;
                }
                case DataType::DateTime:
                case DataType::DateTimeStamp: {
                    ctx_.dateParams.insert(upperAscii(name));  // its ISO text is a DATE to the functions
                    const std::string iso = v.toDateTime().toIso();
                    rc = sqlite3_bind_text(st, i, iso.c_str(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
                    break;
                }
                case DataType::Blob: {
                    const std::string b = v.toString();
                    rc = sqlite3_bind_blob(st, i, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
                    break;
                }
                default: {
                    const std::string s = v.toString();
                    // Oracle reads an empty string as NULL.
                    rc = s.empty() ? sqlite3_bind_null(st, i)
                                   : sqlite3_bind_text(st, i, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
                }
                }
            }
            if (rc != SQLITE_OK) throw DbError(sqlite3_errmsg(db_));
        }
    }

    static void numberColumn(Column& c) {
        c.sourceType = DataType::FmtBCD;
        c.precision = 38;
        c.scale = 10;
    }

    // The type an untyped column takes from a value, as read() gives it; false for NULL.
    static bool typeByValue(const Variant& v, Column& c) {
        if (v.isNull()) return false;
        if (v.type() == VarType::Int64 || v.type() == VarType::Double) numberColumn(c);
        else if (v.type() == VarType::AnsiString) c.sourceType = DataType::Blob;
        else c.sourceType = DataType::String;
        return true;
    }

    static Variant read(sqlite3_stmt* st, int i, Column& c) {
        switch (sqlite3_column_type(st, i)) {
        case SQLITE_NULL: return Variant::null();
        case SQLITE_INTEGER:
            if (c.sourceType == DataType::Unknown) numberColumn(c);
            return Variant::int64(sqlite3_column_int64(st, i));
        case SQLITE_FLOAT:
            if (c.sourceType == DataType::Unknown) numberColumn(c);
            return Variant::dbl(sqlite3_column_double(st, i));
        case SQLITE_BLOB: {
            if (c.sourceType == DataType::Unknown) c.sourceType = DataType::Blob;
            const auto* b = static_cast<const char*>(sqlite3_column_blob(st, i));
            return Variant::ansiString(std::string(b ? b : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i))));
        }
        default: {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            std::string s(t ? t : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
            if (c.sourceType == DataType::DateTime) {
                // Oracle's '' is NULL; any other text must be a date of the ISO codec.
                if (s.empty()) return Variant::null();
                DateTime dt;
                if (!DateTime::parseIso(s, dt)) throw DbError("Data inválida na coluna " + c.name + ": '" + s + "'");
                return Variant::dateTime(dt);
            }
            if (c.sourceType == DataType::Unknown) c.sourceType = DataType::String;
            return Variant::unicodeString(std::move(s));
        }
        }
    }

    sqlite3* db_;
    std::string file_;
    oraclesql::SessionContext ctx_;
    std::unique_ptr<oraclesql::Catalog> catalog_;
    static constexpr std::size_t kKeptStatements = 32;
    std::unordered_map<std::string, sqlite3_stmt*> kept_;  // translated text -> reset statement
    bool keyTable_ = false;  // the batch key table exists in this session's temporary database
    bool inSnapshot_ = false;
    std::set<std::string> viewsMade_, viewsFilled_;  // session tables of cached views
    ConnectionSettings settings_;
    ServerHook hook_;
    std::vector<std::unique_ptr<SqliteSession>> readers_;
    std::mutex readersGuard_;  // readers_ against interrupt() from another thread
    bool readersInSnapshot_ = false;
    bool isReader_ = false;
    sqlite3* locker_ = nullptr;       // holds writers off while the readers begin
    std::uint64_t writes_ = 0;        // statements of this session that may have written
    std::uint64_t copiedWrites_ = 0;  // a reader: the session's writes_ + 1 when last copied
};

class SqliteDriver final : public Driver {
public:
    explicit SqliteDriver(ServerHook hook) : hook_(std::move(hook)) {}

    std::unique_ptr<DriverSession> connect(const ConnectionSettings& s) override {
        sqlite3* db = openDatabase(s);
        try {
            return std::make_unique<SqliteSession>(db, s, hook_);
        } catch (...) {
            // The session owns db only once constructed.
            sqlite3_close_v2(db);
            throw;
        }
    }

private:
    ServerHook hook_;
};

}  // namespace

std::unique_ptr<DriverSession> openMemorySession(const std::string& schemaSql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(kMemory, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        const std::string why = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        throw DbError("ORA-04030: out of process memory (" + why + ")", 4030);
    }
    ConnectionSettings s;
    s.database = kMemory;
    try {
        return std::make_unique<SqliteSession>(
            db, s, [schemaSql](sqlite3* d, oraclesql::SessionContext&, const ConnectionSettings&) {
                char* error = nullptr;
                if (sqlite3_exec(d, schemaSql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
                    const std::string why = error ? error : "";
                    sqlite3_free(error);
                    throw DbError("ORA-00902: invalid datatype (" + why + ")", 902);
                }
            });
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
}

void registerSqliteDriver(ServerHook hook) {
    registerDriver("sqlite", [hook] { return std::make_unique<SqliteDriver>(hook); });
}

}  // namespace r20::db::sqlite
