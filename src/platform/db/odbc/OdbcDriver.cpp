/*
 * Connects to a database through ODBC and runs SQL on it in the PostgreSQL or Oracle dialect.
 * connect() builds the connection string and hands the open handles to a session, which owns them
 * once its constructor has finished. A statement first goes through texts_, which gives the text
 * to send; the session then finds or prepares a handle for it, binds the values, executes, and
 * turns the fetched fields into Variants. Prepared handles are kept between calls under the text
 * sent, so a call first closes the old cursor and drops the old bindings. The session's state has
 * no lock except around running_, so one thread at a time may use it, apart from interrupt().
 */
#include "platform/db/odbc/OdbcDriver.h"
#include "platform/SqlText.h"

#include <sql.h>
#include <sqlext.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <strings.h>
#include <unordered_map>

namespace r20::db::odbc {
namespace {

using server::Prepared;

struct Diagnostic {
    std::string state, message;
};

// Joins the messages of the handle's records with "; " but takes the SQLSTATE from the first
// record alone, which is the one the callers classify the error by.
Diagnostic diagnostic(SQLSMALLINT type, SQLHANDLE h) {
    Diagnostic d;
    SQLCHAR state[6] = {0}, text[1024];
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    for (SQLSMALLINT i = 1; SQLGetDiagRec(type, h, i, state, &native, text, sizeof text, &len) == SQL_SUCCESS; ++i) {
        if (i == 1) d.state = reinterpret_cast<char*>(state);
        if (!d.message.empty()) d.message += "; ";
        d.message += reinterpret_cast<char*>(text);
    }
    if (d.message.empty()) d.message = "erro do driver ODBC";
    return d;
}

// SQL_NO_DATA does not count as success here, so the callers that accept it test for it
// themselves.
bool ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// SQLSTATE class 08 is the standard's connection exceptions. The message is searched as well,
// because a driver can report a broken connection under a general state.
bool looksLost(const Diagnostic& d) {
    auto has = [&](const char* s) { return d.message.find(s) != std::string::npos; };
    return d.state.rfind("08", 0) == 0 || has("server closed the connection") || has("terminating connection") ||
           has("could not send data") || has("no connection to the server") || has("connection is not open");
}

class OdbcSession final : public DriverSession {
public:
    OdbcSession(SQLHENV env, SQLHDBC dbc, const ConnectionSettings& s, const server::ServerHooks& hooks)
        : env_(env),
          dbc_(dbc),
          hooks_(hooks),
          dialect_(server::dialectOf(s, server::Dialect::Oracle)),
          clients_(dialect_ == server::Dialect::PostgreSQL && !hooks.clientTables.tables.empty()
                       ? std::make_unique<server::ClientTables>(hooks.clientTables)
                       : nullptr),
          texts_(
              dialect_, server::Placeholders::Question, [this] { return readCatalog(); }, clients_.get()) {
        // The literal setting is read back after it is sent: a missing row counts as "", and
        // whatever is not "on" stops the session from being built. The sessionStart hook comes
        // last, so it works on a session that already has its settings.
        if (dialect_ == server::Dialect::PostgreSQL) {
            runNative(server::postgresSessionSettings(s));
            runNative(server::kPostgresLiteralSetting);
            Prepared check;
            check.text = server::kPostgresLiteralCheck;
            check.keep = false;
            const StatementResult r = run(check, {}, true);
            const std::string value = r.rows.empty() || r.rows[0].empty() ? "" : r.rows[0][0].toString();
            if (value != "on") throw server::literalSettingRefused(value);
        }
        if (hooks_.sessionStart) hooks_.sessionStart([this](const std::string& sql) { runNative(sql); }, dialect_);
    }
    // ODBC wants this order: statements go before the disconnect, the connection after it, and the
    // environment last.
    ~OdbcSession() override {
        for (auto& [text, st] : kept_) SQLFreeHandle(SQL_HANDLE_STMT, st);
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }

    bool alive() const override { return !lost_; }

    // SQLCancel may be called from another thread on a statement that runs.
    void interrupt() override {
        // The lock is held through SQLCancel, so the executing thread cannot clear running_ and
        // free the handle while the cancel is under way. With nothing executing, the call does
        // nothing.
        std::lock_guard<std::mutex> lock(runningGuard_);
        if (running_ != SQL_NULL_HSTMT) SQLCancel(running_);
    }

    // A transaction of its own isolation: REPEATABLE READ on PostgreSQL,
    // SERIALIZABLE (Oracle's read-consistent transaction) on Oracle. A failed
    // statement undoes only itself on both (psqlODBC by its own savepoints);
    // Oracle's key lists written inside are kept by the COMMIT at the end.
    void beginSnapshot() override {
        // The isolation is changed while autocommit is still on, because ODBC does not let it
        // change inside an open transaction. The level found here is what restoreAutocommit() puts
        // back.
        SQLINTEGER before = 0;
        if (!ok(SQLGetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, &before, 0, nullptr))) fail(SQL_HANDLE_DBC, dbc_);
        const SQLULEN level = dialect_ == server::Dialect::Oracle ? SQL_TXN_SERIALIZABLE : SQL_TXN_REPEATABLE_READ;
        if (!ok(SQLSetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(level), 0)))
            fail(SQL_HANDLE_DBC, dbc_);
        isolationBefore_ = static_cast<SQLULEN>(before);
        if (!ok(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0))) {
            restoreAutocommit();
            fail(SQL_HANDLE_DBC, dbc_);
        }
        inSnapshot_ = true;
        // PostgreSQL takes the snapshot at the transaction's first read: now. (Oracle's
        // transaction begins with the first statement, the run's own.)
        if (dialect_ == server::Dialect::PostgreSQL) {
            try {
                runNative("SELECT 1");
            } catch (...) {
                // If the failure lost the connection, fail() has already set lost_ and
                // endTransaction() only clears the flag.
                endTransaction(SQL_ROLLBACK);
                throw;
            }
        }
    }

    void endSnapshot() override {
        // endTransaction() clears inSnapshot_ first, so a second call, or one without a snapshot,
        // does nothing.
        if (inSnapshot_) endTransaction(SQL_COMMIT);
    }

    std::vector<Column> describe(const std::string& sql, const std::vector<Param>& params) override {
        const Prepared& p = texts_.prepare(sql);
        if (p.setRole) throw DbError("SET ROLE não é descrito");
        if (p.clientWrite) return clients_->describe(sql, params);
        // The values pass through boundParams() as in execute(), so the text is described with the
        // same bindings it would run with.
        return describePrepared(p, server::boundParams(p, params, clients_.get()));
    }

    StatementResult execute(const std::string& sql, const std::vector<Param>& params, bool wantRows) override {
        const Prepared& p = texts_.prepare(sql);
        if (p.setRole) {
            if (!hooks_.enableRole)
                throw DbError("ORA-01924: role '" + p.role + "' not granted or does not exist", 1924);
            // The hook gets a function that runs its own SQL in this session. That text skips
            // texts_, so its markers are rewritten here, and keep is false so that its handle is
            // freed after the run.
            hooks_.enableRole(
                [this](const std::string& text, const std::vector<Param>& values) {
                    Prepared bound;
                    bound.text =
                        server::rewriteMarkers(text, server::Placeholders::Question, bound.params, &bound.markerAt);
                    bound.keep = false;
                    return run(bound, values, true);
                },
                p.role, p.rolePassword);
            return {};
        }
        if (p.clientWrite) return clients_->execute(sql, params, wantRows);
        // Without array parameters the caller's values are bound as they are, which saves building
        // a second list.
        if (p.arrays.empty()) return run(p, params, wantRows);
        return run(p, server::boundParams(p, params, clients_.get()), wantRows);
    }

    // Matches executeBatch(), which returns nullopt for the other dialect.
    bool prefersBatches() const override { return dialect_ == server::Dialect::PostgreSQL; }

    // As the native driver does it: the varying values as arrays typed as the
    // runs bind them, one batched text planned once for all runs. An Oracle
    // server reads the statements as written: no batch there.
    std::optional<std::vector<StatementResult>> executeBatch(const std::string& sql,
                                                             const std::vector<std::string>& varying,
                                                             const std::vector<std::vector<Param>>& runs) override {
        if (dialect_ != server::Dialect::PostgreSQL) return std::nullopt;
        const std::optional<server::KeyBatch> keys = server::keyBatch(varying, runs);
        if (!keys) return std::nullopt;
        const Prepared* p = texts_.prepareBatch(sql, varying, *keys);
        if (!p) return std::nullopt;
        // A session the server ended says why to a direct statement; to a
        // prepared one psqlODBC tells only its own savepoint's failure.
        if (inSnapshot_) runNative("SELECT 1");
        // One execution serves all the runs: the first run's values and the collected keys are
        // bound together, and splitRuns() cuts the single result back into runs.size() results.
        return splitRuns(run(*p, server::boundParams(*p, runs.front(), clients_.get(), &*keys), true), runs.size());
    }

private:
    // The statement interrupt() may cancel, while it executes.
    struct Running {
        OdbcSession& s;
        // Lives just around the execute call. It must end before the statement handle is freed, or
        // interrupt() could cancel a dead handle; during the fetches after it, interrupt() finds
        // nothing to cancel.
        Running(OdbcSession& session, SQLHSTMT h) : s(session) {
            std::lock_guard<std::mutex> lock(s.runningGuard_);
            s.running_ = h;
        }
        ~Running() {
            std::lock_guard<std::mutex> lock(s.runningGuard_);
            s.running_ = SQL_NULL_HSTMT;
        }
    };

    // Frees the handle on every way out, exceptions included. Setting h to SQL_NULL_HSTMT hands
    // the ownership to someone else.
    struct StmtHandle {
        SQLHSTMT h = SQL_NULL_HSTMT;
        ~StmtHandle() {
            if (h != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, h);
        }
    };

    void endTransaction(SQLSMALLINT how) {
        inSnapshot_ = false;
        // On a lost connection there is no transaction left to end and no setting to restore.
        if (lost_) return;
        const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, how);
        // A driver that closes prepared statements at the end of a transaction
        // loses the kept handles.
        SQLUSMALLINT behaviour = SQL_CB_PRESERVE;
        SQLGetInfo(dbc_, how == SQL_COMMIT ? SQL_CURSOR_COMMIT_BEHAVIOR : SQL_CURSOR_ROLLBACK_BEHAVIOR, &behaviour,
                   sizeof behaviour, nullptr);
        // With the other behaviours the prepared statement survives the end of the transaction, so
        // the kept handles stay usable. If the driver does not answer, behaviour keeps its initial
        // SQL_CB_PRESERVE and nothing is dropped.
        if (behaviour == SQL_CB_DELETE) {
            for (auto& [text, st] : kept_) SQLFreeHandle(SQL_HANDLE_STMT, st);
            kept_.clear();
        }
        if (!ok(rc)) {
            const Diagnostic d = diagnostic(SQL_HANDLE_DBC, dbc_);
            restoreAutocommit();
            throw server::serverError(d.state, d.message);
        }
        restoreAutocommit();
    }

    void restoreAutocommit() {
        // Autocommit comes back first, since the isolation can change only when no transaction is
        // open.
        SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        SQLSetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(isolationBefore_), 0);
    }

    [[noreturn]] void fail(SQLSMALLINT type, SQLHANDLE h) {
        // Read before anything else: the next ODBC call on the same handle discards its
        // diagnostics.
        const Diagnostic d = diagnostic(type, h);
        SQLUINTEGER dead = SQL_CD_FALSE;
        SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
        if (looksLost(d) || dead == SQL_CD_TRUE) {
            // Nothing sets this back to false, so from here on alive() reports the session as
            // unusable.
            lost_ = true;
            throw server::lostConnection(d.message);
        }
        throw server::serverError(d.state, d.message);
    }

    void runNative(const std::string& sql) {
        StmtHandle st;
        if (!ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st.h))) fail(SQL_HANDLE_DBC, dbc_);
        // The lambda limits Running to the call itself, so running_ is cleared before st frees the
        // handle.
        const SQLRETURN rc = [&] {
            Running r(*this, st.h);
            return SQLExecDirect(st.h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                                 static_cast<SQLINTEGER>(sql.size()));
        }();
        // ODBC returns SQL_NO_DATA for an UPDATE or DELETE that matched no row, which is not an
        // error.
        if (!ok(rc) && rc != SQL_NO_DATA) fail(SQL_HANDLE_STMT, st.h);
    }

    // A prepared handle for the text: the kept one when the text ran before.
    SQLHSTMT statement(const Prepared& p, StmtHandle& own) {
        // A kept handle is returned without a new SQLPrepare, and own stays empty. Otherwise own
        // holds the new handle, so it must live as long as the caller uses the result.
        if (p.keep)
            if (auto it = kept_.find(p.text); it != kept_.end()) return it->second;
        if (!ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &own.h))) fail(SQL_HANDLE_DBC, dbc_);
        if (!ok(SQLPrepare(own.h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(p.text.c_str())),
                           static_cast<SQLINTEGER>(p.text.size()))))
            fail(SQL_HANDLE_STMT, own.h);
        if (!p.keep) return own.h;
        // The whole store is emptied instead of choosing one handle to drop: with 128 texts kept,
        // the next new one frees them all and becomes the only entry. Handles returned earlier for
        // kept texts are then invalid.
        if (kept_.size() >= kKept) {
            for (auto& [text, st] : kept_) SQLFreeHandle(SQL_HANDLE_STMT, st);
            kept_.clear();
        }
        // Ownership moves from own to kept_, or own's destructor would free a handle that is still
        // in the map.
        SQLHSTMT h = own.h;
        own.h = SQL_NULL_HSTMT;
        kept_.emplace(p.text, h);
        return h;
    }

    // The values stay in buf and ind, which must outlive the execute.
    void bindParams(SQLHSTMT st, const Prepared& p, const std::vector<Param>& params, std::vector<std::string>& buf,
                    std::vector<SQLLEN>& ind) {
        // Goes by marker position, so a name used twice in the text is bound twice. Names match
        // without regard to case, and if params holds a name twice the last one wins.
        for (std::size_t k = 0; k < p.params.size(); ++k) {
            const Param* q = nullptr;
            for (const Param& x : params)
                if (x.name.size() == p.params[k].size() && strcasecmp(x.name.c_str(), p.params[k].c_str()) == 0) q = &x;
            if (!q) throw DbError("ORA-01008: not all variables bound", 1008);
            // The values travel as text, or as bytes for bytea; sqltype tells the driver what to
            // convert them to.
            const std::optional<std::string> text = server::paramText(*q);
            SQLSMALLINT ctype = SQL_C_CHAR, sqltype = SQL_VARCHAR, digits = 0;
            SQLULEN size = 0;
            const std::string_view type = server::postgresParamType(q->type);
            // 38 and 17 go to SQLBindParameter as the column size and the decimal digits.
            if (type == "numeric") {
                sqltype = SQL_NUMERIC;
                size = 38;
                digits = 17;
            } else if (type == "timestamp") {
                // 19 is the length of a timestamp to the second, such as 2024-01-31 10:20:30.
                sqltype = SQL_TYPE_TIMESTAMP;
                size = 19;
            } else if (type == "bytea") {
                ctype = SQL_C_BINARY;
                sqltype = SQL_LONGVARBINARY;
            }
            buf[k] = text.value_or(std::string());
            // The indicator tells a null from an empty string: both leave buf[k] empty, but the
            // null has SQL_NULL_DATA and the empty string has 0.
            ind[k] = text ? static_cast<SQLLEN>(buf[k].size()) : SQL_NULL_DATA;
            // Text and bytes take their own length as column size, so "abc" gives 3. An empty or
            // null value gives 1, because a driver may refuse a size of zero.
            if (size == 0) size = buf[k].empty() ? 1 : buf[k].size();
            if (!ok(SQLBindParameter(st, static_cast<SQLUSMALLINT>(k + 1), SQL_PARAM_INPUT, ctype, sqltype, size,
                                     digits, buf[k].data(), static_cast<SQLLEN>(buf[k].size()), &ind[k])))
                fail(SQL_HANDLE_STMT, st);
        }
    }

    std::vector<Column> describeColumns(SQLHSTMT st) {
        std::vector<Column> columns;
        SQLSMALLINT ncol = 0;
        // A statement without a result set has zero columns. run() relies on the empty list to
        // know that it should ask for a row count instead.
        if (!ok(SQLNumResultCols(st, &ncol))) fail(SQL_HANDLE_STMT, st);
        columns.resize(static_cast<std::size_t>(ncol));
        for (SQLSMALLINT i = 0; i < ncol; ++i) {
            SQLCHAR name[256];
            SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            SQLDescribeCol(st, static_cast<SQLUSMALLINT>(i + 1), name, sizeof name, &nameLen, &type, &size, &digits,
                           &nullable);
            Column& c = columns[static_cast<std::size_t>(i)];
            c.name = reinterpret_cast<char*>(name);
            // ODBC types are translated to PostgreSQL type names, so that typeFromPostgres()
            // applies one set of mapping rules to both dialects. A NUMERIC(12,2) column arrives
            // there as "numeric" with precision 12 and scale 2.
            const char* t = "text";
            int prec = 0, scale = 0;
            switch (type) {
            case SQL_NUMERIC:
            case SQL_DECIMAL:
                t = "numeric";
                prec = static_cast<int>(size);
                scale = digits;
                break;
            case SQL_INTEGER:
            case SQL_SMALLINT:
            case SQL_BIGINT:
            case SQL_TINYINT: t = "bigint"; break;
            case SQL_DOUBLE:
            case SQL_FLOAT:
            case SQL_REAL: t = "double precision"; break;
            case SQL_TYPE_TIMESTAMP:
            case SQL_TYPE_DATE:
            case SQL_DATETIME: t = "timestamp"; break;
            case SQL_BINARY:
            case SQL_VARBINARY:
            case SQL_LONGVARBINARY: t = "bytea"; break;
            case SQL_BIT: t = "bool"; break;
            // Types not listed are treated as text, with the column size passed as the precision.
            default: prec = static_cast<int>(size); break;
            }
            server::typeFromPostgres(t, prec, scale, c);
        }
        return columns;
    }

    // SQLPrepare and SQLDescribeCol: the server parses the text (an Oracle
    // driver when the columns are asked for) without running it.
    std::vector<Column> describePrepared(const Prepared& given, const std::vector<Param>& params) {
        StmtHandle own;
        std::vector<std::string> buf;
        std::vector<SQLLEN> ind;
        SQLHSTMT st = preparedAndBound(given, params, own, buf, ind);
        std::vector<Column> columns = describeColumns(st);
        // A kept handle outlives buf and ind, so it must not go on pointing at them.
        SQLFreeStmt(st, SQL_RESET_PARAMS);
        return columns;
    }

    // The text's handle (own holds it unless it is kept) with the values bound from buf and ind.
    SQLHSTMT preparedAndBound(const Prepared& given, const std::vector<Param>& params, StmtHandle& own,
                              std::vector<std::string>& buf, std::vector<SQLLEN>& ind) {
        // The casts are added before the handle is looked up, because kept_ is keyed by the text
        // sent. The same SQL with a parameter of another type can therefore have a handle of its
        // own.
        const Prepared& p = typedForPostgres(given, params);
        SQLHSTMT st = statement(p, own);
        // A call that ended in an exception may have left a kept handle with an open cursor or
        // with bindings to buffers that are gone. Both are cleared before the handle is used
        // again.
        SQLFreeStmt(st, SQL_CLOSE);
        SQLFreeStmt(st, SQL_RESET_PARAMS);
        // Sized before binding and not resized afterwards, since the driver holds the addresses of
        // these elements until the execute.
        buf.assign(p.params.size(), std::string());
        ind.assign(p.params.size(), 0);
        bindParams(st, p, params, buf, ind);
        return st;
    }

    StatementResult run(const Prepared& given, const std::vector<Param>& params, bool wantRows) {
        StmtHandle own;
        std::vector<std::string> buf;
        std::vector<SQLLEN> ind;
        SQLHSTMT st = preparedAndBound(given, params, own, buf, ind);
        const SQLRETURN rc = [&] {
            Running r(*this, st);
            return SQLExecute(st);
        }();
        if (!ok(rc) && rc != SQL_NO_DATA) fail(SQL_HANDLE_STMT, st);

        StatementResult out;
        // Asked for after the execute, when the columns of the actual result are known.
        out.columns = describeColumns(st);
        const auto ncol = static_cast<SQLSMALLINT>(out.columns.size());
        if (ncol > 0) {
            SQLRETURN f;
            while ((f = SQLFetch(st)) != SQL_NO_DATA) {
                if (!ok(f)) fail(SQL_HANDLE_STMT, st);
                // Rows nobody wants are still fetched to the end, so an error that arises during
                // the fetch is reported all the same.
                if (!wantRows) continue;
                std::vector<Variant> row(static_cast<std::size_t>(ncol));
                // Columns are read once and from left to right, the order that ODBC drivers may
                // insist on for SQLGetData.
                for (SQLSMALLINT i = 0; i < ncol; ++i) {
                    const Column& c = out.columns[static_cast<std::size_t>(i)];
                    std::string v;
                    bool null = false;
                    if (!readData(st, static_cast<SQLUSMALLINT>(i + 1), c.sourceType == DataType::Blob, v, null))
                        fail(SQL_HANDLE_STMT, st);
                    // A null field keeps the default Empty value, which isNull() also accepts.
                    if (!null) row[static_cast<std::size_t>(i)] = server::valueFromText(v, c);
                }
                out.rows.push_back(std::move(row));
            }
        } else {
            // A driver that does not know the count gives -1; then, as with zero, rowsAffected
            // keeps its initial value.
            SQLLEN n = 0;
            if (ok(SQLRowCount(st, &n)) && n > 0) out.rowsAffected = n;
        }
        SQLFreeStmt(st, SQL_CLOSE);
        SQLFreeStmt(st, SQL_RESET_PARAMS);  // keeps no pointer to this call's buffers
        return out;
    }

    // The PostgreSQL driver prepares '?' with no type; a number or a date says
    // what it is, as libpq's typed parameters do (text is left to its place).
    const Prepared& typedForPostgres(const Prepared& p, const std::vector<Param>& params) {
        // Without markers there is nothing to cast, and p itself is returned with no copy made.
        if (dialect_ != server::Dialect::PostgreSQL || p.markerAt.empty()) return p;
        // The result lives in typed_ and is overwritten by the next call that adds casts. Its
        // markerAt still holds the offsets of the original text, so it must not be passed in here
        // again.
        typed_ = p;
        typed_.text.clear();
        std::size_t at = 0;
        for (std::size_t k = 0; k < p.markerAt.size(); ++k) {
            // Copies the text between markers and replaces each '?' in turn. For "x = ?" with a
            // numeric value, markerAt[0] is 4: "x = " is copied, the cast is added and at becomes
            // 5, giving "x = CAST(? AS numeric)".
            typed_.text.append(p.text, at, p.markerAt[k] - at);
            const char* type = "";
            for (const Param& x : params)
                if (x.name.size() == p.params[k].size() && strcasecmp(x.name.c_str(), p.params[k].c_str()) == 0)
                    type = server::postgresParamType(x.type);
            typed_.text += *type ? std::string("CAST(? AS ") + type + ")" : std::string("?");
            at = p.markerAt[k] + 1;
        }
        typed_.text.append(p.text, at, std::string::npos);
        return typed_;
    }

    static bool readData(SQLHSTMT st, SQLUSMALLINT col, bool binary, std::string& out, bool& null) {
        // Long values come in pieces. Text loses one byte of each piece to the terminating zero,
        // so 10000 characters arrive as 4095, 4095 and 1810.
        char chunk[4096];
        for (;;) {
            SQLLEN len = 0;
            const SQLRETURN rc = SQLGetData(st, col, binary ? SQL_C_BINARY : SQL_C_CHAR, chunk, sizeof chunk, &len);
            // The value was already complete after the piece before, so what out holds is the
            // result.
            if (rc == SQL_NO_DATA) return true;
            if (!ok(rc)) return false;
            // Tested before the length is used, since SQL_NULL_DATA is negative and would turn
            // into a huge size.
            if (len == SQL_NULL_DATA) {
                null = true;
                return true;
            }
            const std::size_t room = binary ? sizeof chunk : sizeof chunk - 1;
            // len is what remained before this call, not what was copied, and SQL_NO_TOTAL means
            // the driver cannot tell. In both cases no more than room is taken from chunk.
            const std::size_t got =
                (len == SQL_NO_TOTAL || static_cast<std::size_t>(len) > room) ? room : static_cast<std::size_t>(len);
            out.append(chunk, got);
            if (rc == SQL_SUCCESS) return true;
        }
    }

    // Handed to texts_ as its source for the catalog. The query must return at least five columns,
    // and the fifth counts as true only when it reads "1".
    std::vector<server::CatalogColumn> readCatalog() {
        Prepared p;
        p.text = server::kPostgresCatalogQuery;
        p.keep = false;
        const StatementResult r = run(p, {}, true);
        std::vector<server::CatalogColumn> rows;
        for (const auto& row : r.rows)
            rows.push_back(
                {row[0].toString(), row[1].toString(), row[2].toString(), row[3].toString(), row[4].toString() == "1"});
        return rows;
    }

    // Owned once the constructor has finished; if it throws, connect() still has both handles and
    // frees them.
    SQLHENV env_;
    SQLHDBC dbc_;
    server::ServerHooks hooks_;
    // The declaration order matters here: clients_ is built from dialect_, and texts_ takes
    // dialect_ and a plain pointer to clients_. Destruction runs the other way, so texts_ goes
    // before what it points to.
    server::Dialect dialect_;
    std::unique_ptr<server::ClientTables> clients_;  // the key lists, in the postgresql dialect
    server::StatementTexts texts_;
    bool lost_ = false;
    bool inSnapshot_ = false;
    SQLULEN isolationBefore_ = SQL_TXN_READ_COMMITTED;
    // A member so that typedForPostgres() can return a reference that lasts beyond its own call.
    Prepared typed_;
    static constexpr std::size_t kKept = 128;
    // Owns its handles until the store is full, a transaction end deletes them, or the session
    // closes.
    std::unordered_map<std::string, SQLHSTMT> kept_;
    std::mutex runningGuard_;
    SQLHSTMT running_ = SQL_NULL_HSTMT;  // sent text -> prepared handle
};

// A value of the connection string: braced only when it must be (some drivers keep the braces).
std::string braced(const std::string& v) {
    // A space at either end needs braces too, since it could be trimmed. An empty value passes
    // unchanged.
    if (v.find_first_of(";{}=") == std::string::npos && (v.empty() || (v.front() != ' ' && v.back() != ' '))) return v;
    std::string out = "{";
    // A closing brace inside the value is doubled so that it does not end the quoting: a}b becomes
    // {a}}b}.
    for (char c : v) {
        out += c;
        if (c == '}') out += '}';
    }
    return out + "}";
}

class OdbcDriver final : public Driver {
public:
    explicit OdbcDriver(server::ServerHooks hooks) : hooks_(std::move(hooks)) {}

    std::unique_ptr<DriverSession> connect(const ConnectionSettings& s) override {
        if (s.database.empty())
            throw server::connectError("ORA-12154: TNS:could not resolve the connect identifier specified");
        // A name containing '=' is taken as a whole connection string; anything else is a data
        // source name, so PROD becomes DSN=PROD.
        std::string text = s.database.find('=') != std::string::npos ? s.database : "DSN=" + braced(s.database);
        // PostgreSQL's driver (psqlODBC) runs on libpq: the same keepalives as the
        // native driver, unless the text names its own libpq options.
        if (server::dialectOf(s, server::Dialect::Oracle) == server::Dialect::PostgreSQL &&
            lowerAscii(text).find("pqopt") == std::string::npos)
            text +=
                ";pqopt={keepalives=1 keepalives_idle=60 keepalives_interval=10 keepalives_count=6 "
                "tcp_user_timeout=120000}";
        // The login is added after the search for pqopt, so a user name or password containing
        // that word cannot switch the keepalives off. With them a silent peer is given up after 60
        // + 6 * 10 = 120 s, the same as tcp_user_timeout.
        if (!s.userName.empty()) text += ";UID=" + braced(server::loginName(s));
        if (!s.password.empty()) text += ";PWD=" + braced(s.password);

        SQLHENV env = SQL_NULL_HENV;
        SQLHDBC dbc = SQL_NULL_HDBC;
        if (!ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
            throw DbError("ORA-12560: TNS:protocol adapter error (ODBC)", 12560);
        // ODBC requires the version to be set before a connection handle is allocated from the
        // environment.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (!ok(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
            SQLFreeHandle(SQL_HANDLE_ENV, env);
            throw DbError("ORA-12560: TNS:protocol adapter error (ODBC)", 12560);
        }
        // A server that accepts and never answers fails the connect after 10 s.
        SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
        // The driver manager's trace of this connection (what was sent), for diagnosis.
        if (auto t = s.params.find("ODBC TRACE FILE"); t != s.params.end() && !t->second.empty()) {
            SQLSetConnectAttr(dbc, SQL_ATTR_TRACEFILE, const_cast<char*>(t->second.c_str()), SQL_NTS);
            SQLSetConnectAttr(dbc, SQL_ATTR_TRACE, reinterpret_cast<SQLPOINTER>(SQL_OPT_TRACE_ON), 0);
        }
        // SQL_DRIVER_NOPROMPT makes an incomplete string fail instead of opening a dialog.
        const SQLRETURN rc =
            SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                             static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        std::fill(text.begin(), text.end(), '\0');  // held a password
        if (!ok(rc)) {
            // Read before the handles are freed, as the diagnostics go with them. Both SQLSTATEs
            // tested below mean a refused login, and they get one fixed prefix whatever the
            // driver's own wording.
            const Diagnostic d = diagnostic(SQL_HANDLE_DBC, dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            SQLFreeHandle(SQL_HANDLE_ENV, env);
            throw server::connectError(
                d.state == "28000" || d.state == "28P01" ? "password authentication failed: " + d.message : d.message);
        }
        // A constructor that throws runs no destructor, so the handles are released here. No kept
        // statement can be left at that point, because the constructor's own statements are not
        // kept.
        try {
            return std::make_unique<OdbcSession>(env, dbc, s, hooks_);
        } catch (...) {
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            SQLFreeHandle(SQL_HANDLE_ENV, env);
            throw;
        }
    }

private:
    server::ServerHooks hooks_;
};

}  // namespace

void registerOdbcDriver(server::ServerHooks hooks) {
    // The factory holds its own copy of the hooks and passes a copy to each driver, and a session
    // copies them again, so a session does not depend on the driver that opened it.
    registerDriver("odbc", [hooks] { return std::make_unique<OdbcDriver>(hooks); });
}

}  // namespace r20::db::odbc
