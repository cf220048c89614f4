#pragma once
// The connection, its queries and the driver interface behind them.
#include "platform/db/Dataset.h"
#include "platform/db/Errors.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace r20::db {

// A statement stopped by Connection::interrupt() fails with this.
inline constexpr int kCancelledCode = 1013;
inline constexpr const char* kCancelledMessage = "ORA-01013: user requested cancel of current operation";

// One type-mapping rule: a source type within a precision and scale range
// (inclusive; -1 = any) is delivered as another type.
struct MapRule {
    DataType source;
    int precMin = -1, precMax = -1, scaleMin = -1, scaleMax = -1;
    DataType target;
};
DataType applyMapRules(const std::vector<MapRule>& rules, const Column& c);
Variant convertToType(const Variant& v, DataType t);

struct Param {
    std::string name;  // as first written in the SQL text
    DataType type = DataType::Unknown;
    Variant value;

    void setAsInteger(std::int32_t v) {
        type = DataType::Int32;
        value = Variant::int32(v);
    }
    void setAsSmallInt(std::int16_t v) {
        type = DataType::Int16;
        value = Variant::int16(v);
    }
    void setAsFloat(double v) {
        type = DataType::Double;
        value = Variant::dbl(v);
    }
    void setAsDate(DateTime v) {
        type = DataType::DateTime;
        value = Variant::dateTime(v.dateOnly());
    }
    void setAsDateTime(DateTime v) {
        type = DataType::DateTime;
        value = Variant::dateTime(v);
    }
    void setAsString(std::string v) {
        type = DataType::String;
        value = Variant::unicodeString(std::move(v));
    }
    void setValue(const Variant& v);  // the value's own type
    void clear() {
        type = DataType::Unknown;
        value = Variant::null();
    }
};

// What a driver hands back for one statement.
struct StatementResult {
    std::vector<Column> columns;  // sourceType, precision and scale set by the driver
    std::vector<std::vector<Variant>> rows;
    std::int64_t rowsAffected = 0;
};

struct ConnectionSettings {
    std::string database, userName, password;
    std::map<std::string, std::string> params;  // extra parameters, e.g. "DEFAULT COMPANY"
};

// One open database session of a driver. Every execute runs its statement to
// the end and leaves nothing open (no cursor, lock or bound value); a driver
// may keep the prepared form of a text for its next run.
// What one database connection of a session holds in memory (page cache, and
// schema and prepared statements), for the benchmarks.
struct SessionMemory {
    std::string connection;
    std::int64_t cacheBytes = 0, otherBytes = 0;
};

class DriverSession {
public:
    virtual ~DriverSession() = default;
    virtual StatementResult execute(const std::string& sql, const std::vector<Param>& params, bool wantRows) = 0;
    // The statement prepared where it would run and its result columns
    // described, without running it; the parameters give only their types.
    virtual std::vector<Column> describe(const std::string& sql, const std::vector<Param>& params) = 0;
    // False once the server end is gone (dropped connection, server restart);
    // the connection then opens a new session before its next statement.
    virtual bool alive() const { return true; }
    // A read snapshot: between begin and end every statement reads the database
    // as it stood at begin; writes to the session's private tables (key lists)
    // stay allowed and are kept. A driver whose server gives no such snapshot
    // leaves these empty.
    virtual void beginSnapshot() {}
    virtual void endSnapshot() {}
    // Runs of one query that differ only in the parameters named in `varying`
    // (every run holds the same names; the others have the same values in all),
    // computed at once: one result per run, each exactly what execute() gives
    // for it. Empty when the driver cannot do that for this text; the runs then
    // go one by one.
    virtual std::optional<std::vector<StatementResult>> executeBatch(const std::string& sql,
                                                                     const std::vector<std::string>& varying,
                                                                     const std::vector<std::vector<Param>>& runs) {
        (void)sql, (void)varying, (void)runs;
        return std::nullopt;
    }
    // One statement in parts that run at once on the sessions of the snapshot
    // (allowHelpers): bindPart binds a part as the session's key lists stand
    // now, executeParts runs the parts bound so and gives each one's result,
    // in order. partSessions: how many sessions could share them now; 1 where
    // the driver runs statements alone (bindPart then gives nothing).
    virtual std::size_t partSessions() const { return 1; }
    virtual std::optional<std::vector<Param>> bindPart(const std::string& sql, const std::vector<Param>& params) {
        (void)sql, (void)params;
        return std::nullopt;
    }
    virtual std::vector<StatementResult> executeParts(const std::string& sql,
                                                      const std::vector<std::vector<Param>>& parts) {
        std::vector<StatementResult> out;
        for (const std::vector<Param>& p : parts) out.push_back(execute(sql, p, true));
        return out;
    }
    // Whether executeBatch pays for the report's runs here (a server that plans
    // each run) or is slower than the runs one by one (the embedded engine).
    virtual bool prefersBatches() const { return false; }
    // Every connection of the session (an embedded file's readers too); empty
    // where the memory is the server's.
    virtual std::vector<SessionMemory> memory() const { return {}; }
    // Called from another thread while a statement may be running here: stops
    // it as soon as the server allows (it then fails with ORA-01013). A call
    // when nothing runs does nothing.
    virtual void interrupt() {}
    // Sessions beside this one that may read its snapshots (a server that
    // shares one between sessions): open() gives one, logged in and set up as
    // this one was. The driver decides how many it takes.
    virtual void allowHelpers(std::function<std::unique_ptr<DriverSession>()> open) { (void)open; }
};

// A batch's result (DriverSession::executeBatch) split back into its runs by
// its last column, the run's number from 0; the columns stay as they are.
std::vector<StatementResult> splitRuns(StatementResult all, std::size_t runs);

class Driver {
public:
    virtual ~Driver() = default;
    virtual std::unique_ptr<DriverSession> connect(const ConnectionSettings& settings) = 0;
};

// Drivers by name ("sqlite" is the default); registered at start-up.
void registerDriver(const std::string& name, std::function<std::unique_ptr<Driver>()> factory);
std::unique_ptr<Driver> createDriver(const std::string& name);

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    std::string connectionName = "OracleConnection";
    std::string driverName = "sqlite";
    std::string database, userName, password;
    std::vector<MapRule> mapRules;
    std::function<void(Connection&)> afterConnect;

    // Extra parameters, names compared without regard to case; absent reads nullopt.
    void setParam(const std::string& name, const std::string& value);
    void removeParam(const std::string& name);
    std::optional<std::string> param(const std::string& name) const;

    void open();  // connects and runs afterConnect; on failure stays closed
    void close();
    bool connected() const { return session_ != nullptr; }

    StatementResult execute(const std::string& sql, const std::vector<Param>& params, bool wantRows);
    // Prepared and described, not run (a check of the statement against this database).
    std::vector<Column> describe(const std::string& sql, const std::vector<Param>& params);

    // A statement that sets state of the session the host asked for after the
    // connect (the company): run now, and again on every session opened in place
    // of one the server dropped, after afterConnect. A later one of the same name
    // takes its place; close() forgets them all.
    void executeSessionState(const std::string& name, const std::string& sql, const std::vector<Param>& params);

    // One consistent read of the database across many statements (a report's
    // run). Nested begins share the outermost snapshot; closing the connection
    // ends it.
    void beginSnapshot();
    void endSnapshot();
    bool inSnapshot() const { return snapshotDepth_ > 0; }

    // Runs of one query this snapshot will make, known in advance (a report's
    // group headers): the driver may compute them at once, and each later
    // execute() of that text with one of these parameter sets takes its rows
    // from there, until the snapshot ends or a statement writes. Outside a
    // snapshot it does nothing. Returns how many runs were computed ahead.
    std::size_t prefetch(const std::string& sql, const std::vector<std::vector<Param>>& runs);
    bool prefersBatches() const { return session_ && session_->prefersBatches(); }

    // A query cut into parts whose rows follow one another (OP ranges of a
    // query ordered by OP): arrange(j) sets the session's key lists for part j,
    // which is bound then; all parts run at once on the snapshot's sessions and
    // their rows come back as one result, in part order. Empty where fewer than
    // two sessions share the snapshot (partSessions); the caller runs it whole.
    std::size_t partSessions() const { return snapshotDepth_ > 0 && session_ ? session_->partSessions() : 1; }
    std::optional<StatementResult> executeParts(const std::string& sql, const std::vector<Param>& params,
                                                std::size_t parts, const std::function<void(std::size_t)>& arrange);
    std::vector<SessionMemory> memory() const { return session_ ? session_->memory() : std::vector<SessionMemory>{}; }

    // A report's run holds the connection on its own thread from start to end;
    // meanwhile every use from another thread is refused with kBusyMessage
    // (a connection is never used by two threads at once).
    static constexpr const char* kBusyMessage =
        "ATENÇÃO! Há um relatório em andamento usando a conexão com o banco de dados. Aguarde o fim dele ou "
        "cancele-o.";
    void hold();              // by the calling thread; refused when another thread holds it
    void release();           // by the holder
    void ensureFree() const;  // refused when another thread holds it

    // From any thread: stops the statement running now and refuses the
    // statements after it with ORA-01013 until clearInterrupt().
    void interrupt();
    void clearInterrupt() { interrupted_ = false; }
    bool interrupted() const { return interrupted_; }

private:
    void reopenLostSession();
    void convertColumns(StatementResult& r) const;  // mapRules, and values to the mapped types
    void setSession(std::unique_ptr<DriverSession> s);
    // A session of its own beside this one's: the same login, afterConnect and session state.
    std::unique_ptr<DriverSession> openHelper() const;
    bool helper_ = false;  // a helper's own set-up: it takes no helpers of its own

    std::map<std::string, std::string> params_;  // upper-cased name -> value
    std::unique_ptr<DriverSession> session_;
    bool sessionLost_ = false;  // the server dropped the session; reconnect on the next statement
    struct SessionState {
        std::string name, sql;
        std::vector<Param> params;
    };
    std::vector<SessionState> sessionState_;  // in the order first set
    std::atomic<int> snapshotDepth_{0};       // read by other threads (inSnapshot)
    std::optional<StatementResult> fromPrefetch(const std::string& sql, const std::vector<Param>& params,
                                                bool wantRows) const;
    // Rows computed ahead within the snapshot: text -> parameter values -> rows.
    std::map<std::string, std::map<std::string, StatementResult>> prefetched_;
    std::mutex sessionGuard_;  // session_ against interrupt() from another thread
    std::atomic<std::thread::id> holder_{};
    std::atomic<bool> interrupted_{false};
};

// A scope in which the calling thread holds the connection (Connection::hold).
class Holding {
public:
    explicit Holding(Connection* c) : c_(c) {
        if (c_) c_->hold();
    }
    ~Holding() {
        if (c_) c_->release();
    }
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;

private:
    Connection* c_;
};

// The snapshot of one scope, ended on every path out of it.
class Snapshot {
public:
    explicit Snapshot(Connection* c) : c_(c) { c_->beginSnapshot(); }
    ~Snapshot() {
        try {
            c_->endSnapshot();
        } catch (...) {
            // Ending a read cannot lose data; the next statement reports a broken session.
        }
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

private:
    Connection* c_;
};

// A statement with named parameters; open() fills the in-memory dataset.
class Query : public Dataset {
public:
    explicit Query(Connection* connection = nullptr, std::string sql = {});

    Connection* connection() const { return connection_; }
    void setConnection(Connection* c) { connection_ = c; }

    void setSQL(std::string sql);  // re-reads the parameter list, keeping values of names that stay
    const std::string& sql() const { return sql_; }

    std::vector<Param>& params() { return params_; }
    Param& param(std::string_view name);  // case-insensitive; unknown name throws DbError
    Param* findParam(std::string_view name);

    void open();  // runs the statement again with the current parameters
    void close();
    std::int64_t execSQL();  // returns rows affected

private:
    Connection* connection_;
    std::string sql_;
    std::vector<Param> params_;
};

// Parameter names in order of first use (":name"; strings, quoted names and comments skipped).
std::vector<std::string> scanParamNames(std::string_view sql);

// Every ":name" of the text in order, with its place (offset of ':' and length
// including it); the same scan as scanParamNames, for drivers that rewrite
// the markers to their server's placeholders.
struct ParamMarker {
    std::size_t offset, length;
    std::string name;
};
std::vector<ParamMarker> scanParamMarkers(std::string_view sql);

}  // namespace r20::db
