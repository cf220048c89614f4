#include "platform/db/postgresql/PostgresDriver.h"

#include <libpq-fe.h>

#include <cctype>
#include <cstdlib>
#include <strings.h>
#include <sys/socket.h>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace r20::db::postgresql {
namespace {

using server::Prepared;

struct ResultCloser {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultCloser>;

// Type OIDs of pg_type that the results and parameters use.
enum : Oid {
    kBool = 16,
    kBytea = 17,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kFloat4 = 700,
    kFloat8 = 701,
    kBpchar = 1042,
    kVarchar = 1043,
    kDate = 1082,
    kTimestamp = 1114,
    kTimestampTz = 1184,
    kNumeric = 1700,
};

// The OID of a parameter type named by server::postgresParamType; 0 leaves it to the server.
Oid paramOid(std::string_view type) {
    if (type == "numeric") return kNumeric;
    if (type == "timestamp") return kTimestamp;
    if (type == "bytea") return kBytea;
    return 0;  // text: the server reads it in the type its place needs
}

void describeColumn(PGresult* r, int i, Column& c) {
    const Oid t = PQftype(r, i);
    const int mod = PQfmod(r, i);
    int p = 0, s = 0;
    const char* name = "text";
    switch (t) {
    case kNumeric:
        name = "numeric";
        if (mod >= 4) {
            p = ((mod - 4) >> 16) & 0xffff;
            s = (mod - 4) & 0xffff;
        }
        break;
    case kInt2:
    case kInt4:
    case kInt8: name = "bigint"; break;
    case kFloat4:
    case kFloat8: name = "double precision"; break;
    case kDate:
    case kTimestamp:
    case kTimestampTz: name = "timestamp"; break;
    case kBytea: name = "bytea"; break;
    case kBool: name = "bool"; break;
    case kBpchar:
    case kVarchar:
        if (mod >= 4) p = mod - 4;
        break;
    default: break;
    }
    server::typeFromPostgres(name, p, s, c);
}

class PostgresSession final : public DriverSession {
public:
    PostgresSession(PGconn* conn, const ConnectionSettings& s, const server::ServerHooks& hooks)
        : conn_(conn),
          hooks_(hooks),
          dialect_(server::dialectOf(s, server::Dialect::PostgreSQL)),
          sessions_(server::parallelSessions(s)),
          clients_(dialect_ == server::Dialect::PostgreSQL && !hooks.clientTables.tables.empty()
                       ? std::make_unique<server::ClientTables>(hooks.clientTables)
                       : nullptr),
          texts_(
              dialect_, server::Placeholders::Dollar, [this] { return readCatalog(); }, clients_.get()),
          answerSeconds_(server::answerTimeoutSeconds(s)) {
        PQsetNoticeReceiver(conn_, &PostgresSession::onNotice, this);
        try {
            runNative(server::postgresSessionSettings(s));
            runNative(server::kPostgresLiteralSetting);
            const char* literals = PQparameterStatus(conn_, "standard_conforming_strings");
            if (!literals || std::strcmp(literals, "on") != 0)
                throw server::literalSettingRefused(literals ? literals : "");
            if (hooks_.sessionStart) hooks_.sessionStart([this](const std::string& sql) { runNative(sql); }, dialect_);
        } catch (...) {
            stopWatch();  // no destructor after a constructor that throws
            throw;
        }
        cancel_ = PQgetCancel(conn_);
    }
    ~PostgresSession() override {
        {
            std::lock_guard<std::mutex> lock(helpersGuard_);
            helpers_.clear();
        }
        stopWatch();
        if (cancel_) PQfreeCancel(cancel_);
        PQfinish(conn_);
    }

    // PQcancel is made to be called from another thread; so is this, for every
    // session of the run.
    void interrupt() override {
        {
            std::lock_guard<std::mutex> lock(watch_.m);
            if (watch_.depth > 0 && !watch_.cancelled) {
                watch_.cancelled = true;
                watch_.cancelAt = std::chrono::steady_clock::now();
                watch_.cv.notify_all();
            }
        }
        char why[256];
        if (cancel_) PQcancel(cancel_, why, sizeof why);
        std::lock_guard<std::mutex> lock(helpersGuard_);
        for (auto& h : helpers_)
            if (h) h->interrupt();
    }

    void allowHelpers(std::function<std::unique_ptr<DriverSession>()> open) override {
        if (dialect_ != server::Dialect::PostgreSQL || sessions_ < 2) return;
        openHelper_ = std::move(open);
    }

    bool alive() const override { return !lost_ && PQstatus(conn_) == CONNECTION_OK; }

    // REPEATABLE READ fixes what every statement reads at its first query; the
    // key lists are the session's own, on the client, and outlive the COMMIT.
    // With helpers the snapshot is exported at once: not from the savepoint's
    // subtransaction, which the server refuses.
    void beginSnapshot() override {
        const Waiting waiting(*this);
        snapshotId_.clear();
        try {
            runNative("BEGIN ISOLATION LEVEL REPEATABLE READ");
            if (openHelper_) {
                Result r(PQexec(conn_, "SELECT pg_export_snapshot()"));
                if (PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1) {
                    snapshotId_ = PQgetvalue(r.get(), 0, 0);
                } else {
                    // A server that cannot share it: the run reads alone.
                    check(r.get() && PQstatus(conn_) != CONNECTION_OK ? r.get() : nullptr);
                }
            }
            if (snapshotId_.empty()) {
                PQclear(PQexec(conn_, "ROLLBACK"));
                runNative("BEGIN ISOLATION LEVEL REPEATABLE READ; SELECT 1");
            }
            runNative("SAVEPOINT " + std::string(kStatement));
        } catch (...) {
            if (alive()) PQclear(PQexec(conn_, "ROLLBACK"));
            throw;
        }
        inSnapshot_ = true;
        savepointUsed_ = false;
        savepointDue_ = false;
    }

    void endSnapshot() override {
        if (!inSnapshot_) return;
        endHelpers();
        inSnapshot_ = false;
        savepointDue_ = false;  // the COMMIT keeps what the last statement did
        if (alive()) runNative("COMMIT");
    }

    StatementResult execute(const std::string& sql, const std::vector<Param>& params, bool wantRows) override {
        if (clients_ && texts_.prepare(sql).clientWrite) return clients_->execute(sql, params, wantRows);
        return statement([&] { return run(sql, params, wantRows); });
    }

    bool prefersBatches() const override { return dialect_ == server::Dialect::PostgreSQL; }

    std::vector<Column> describe(const std::string& sql, const std::vector<Param>& params) override {
        return statement([&] {
            const Prepared& p = texts_.prepare(sql);
            if (p.setRole) throw DbError("SET ROLE não é descrito");
            if (p.clientWrite) return clients_->describe(sql, params);
            const Waiting waiting(*this);
            const std::vector<Oid> types = paramTypes(p, server::boundParams(p, params, clients_.get()));
            std::string signature;
            for (Oid t : types) signature += std::to_string(t) + ',';
            const std::string& name = statementName(p.text, signature, types);
            Result r(PQdescribePrepared(conn_, name.c_str()));
            check(r.get());
            std::vector<Column> columns(static_cast<std::size_t>(PQnfields(r.get())));
            for (std::size_t i = 0; i < columns.size(); ++i) {
                columns[i].name = PQfname(r.get(), static_cast<int>(i));
                describeColumn(r.get(), static_cast<int>(i), columns[i]);
            }
            return columns;
        });
    }

    // The runs' varying values go as arrays typed as the runs bind them; the
    // batched text reads them as its key table and the server plans once for
    // all runs (a run alone plans for each OP).
    std::optional<std::vector<StatementResult>> executeBatch(const std::string& sql,
                                                             const std::vector<std::string>& varying,
                                                             const std::vector<std::vector<Param>>& runs) override {
        const std::optional<server::KeyBatch> keys = server::keyBatch(varying, runs);
        if (!keys || dialect_ != server::Dialect::PostgreSQL) return std::nullopt;
        return statement([&]() -> std::optional<std::vector<StatementResult>> {
            const Prepared* p = texts_.prepareBatch(sql, varying, *keys);
            if (!p) return std::nullopt;
            const std::vector<PostgresSession*> helpers =
                runs.size() >= kSplitFrom ? joinedHelpers() : std::vector<PostgresSession*>{};
            if (helpers.empty()) {
                StatementResult all =
                    runPrepared(*p, server::boundParams(*p, runs.front(), clients_.get(), &*keys), true);
                return splitRuns(std::move(all), runs.size());
            }
            return splitAcross(*p, varying, runs, helpers);
        });
    }

    std::size_t partSessions() const override {
        return openHelper_ && inSnapshot_ && !snapshotId_.empty() ? static_cast<std::size_t>(sessions_) : 1;
    }

    std::optional<std::vector<Param>> bindPart(const std::string& sql, const std::vector<Param>& params) override {
        if (partSessions() < 2) return std::nullopt;
        const Prepared& p = texts_.prepare(sql);
        if (p.setRole || p.clientWrite) return std::nullopt;
        return server::boundParams(p, params, clients_.get());
    }

    std::vector<StatementResult> executeParts(const std::string& sql,
                                              const std::vector<std::vector<Param>>& parts) override {
        return statement([&] { return runOnSessions(texts_.prepare(sql), parts, joinedHelpers()); });
    }

private:
    static constexpr const char* kStatement = "r20_comando";
    // Batches of fewer runs (the first page's) stay on this session: the helpers
    // join the snapshot only when there is work to share.
    static constexpr std::size_t kSplitFrom = 16;

    // The runs cut into equal slices, one per session, in their order; each
    // slice runs the batched text, bound here (the key lists are this
    // session's), and the rows come back in the runs' order.
    std::vector<StatementResult> splitAcross(const Prepared& p, const std::vector<std::string>& varying,
                                             const std::vector<std::vector<Param>>& runs,
                                             const std::vector<PostgresSession*>& helpers) {
        const std::size_t k = std::min(helpers.size() + 1, runs.size());
        std::vector<std::vector<std::vector<Param>>> slices(k);
        for (std::size_t j = 0; j < k; ++j)
            slices[j].assign(runs.begin() + static_cast<std::ptrdiff_t>(j * runs.size() / k),
                             runs.begin() + static_cast<std::ptrdiff_t>((j + 1) * runs.size() / k));
        std::vector<std::vector<Param>> bound(k);
        for (std::size_t j = 0; j < k; ++j) {
            const std::optional<server::KeyBatch> keys = server::keyBatch(varying, slices[j]);
            if (!keys) throw DbError("ORA-01008: not all variables bound", 1008);
            bound[j] = server::boundParams(p, slices[j].front(), clients_.get(), &*keys);
        }
        std::vector<StatementResult> rows = runOnSessions(p, bound, helpers);
        std::vector<StatementResult> out;
        out.reserve(runs.size());
        for (std::size_t j = 0; j < k; ++j)
            for (StatementResult& r : splitRuns(std::move(rows[j]), slices[j].size())) out.push_back(std::move(r));
        return out;
    }

    // Statements bound with every value (server::boundParams), run at once:
    // statement j on session j modulo the sessions (this one first), each
    // session's in turn; the results in the statements' order.
    std::vector<StatementResult> runOnSessions(const Prepared& p, const std::vector<std::vector<Param>>& bound,
                                               const std::vector<PostgresSession*>& helpers) {
        const std::size_t n = bound.size(), k = std::min(helpers.size() + 1, n);
        std::vector<StatementResult> rows(n);
        std::vector<std::exception_ptr> failed(k);
        auto runShare = [&](std::size_t s) {
            PostgresSession& on = s == 0 ? *this : *helpers[s - 1];
            try {
                for (std::size_t j = s; j < n; j += k) rows[j] = on.runPrepared(p, bound[j], true);
            } catch (...) {
                failed[s] = std::current_exception();
            }
        };
        std::vector<std::thread> others;
        for (std::size_t s = 1; s < k; ++s) others.emplace_back(runShare, s);
        runShare(0);
        for (std::thread& t : others) t.join();
        // A helper whose statement failed has lost its transaction: it leaves this snapshot.
        for (std::size_t s = 1; s < k; ++s)
            if (failed[s]) dropHelper(helpers[s - 1]);
        for (const std::exception_ptr& e : failed)
            if (e) std::rethrow_exception(e);
        return rows;
    }

    // The helpers in this snapshot, joined on first need (opened where needed,
    // all at once); one that cannot join leaves the run with fewer.
    std::vector<PostgresSession*> joinedHelpers() {
        if (!openHelper_ || snapshotId_.empty() || joinTried_) return joined_;
        joinTried_ = true;
        const std::size_t wanted = static_cast<std::size_t>(sessions_ - 1);
        {
            std::lock_guard<std::mutex> lock(helpersGuard_);
            helpers_.resize(wanted);
        }
        std::vector<std::unique_ptr<DriverSession>> fresh(wanted);
        std::vector<std::thread> opening;
        for (std::size_t i = 0; i < wanted; ++i) {
            DriverSession* h = helpers_[i].get();
            if (h && h->alive()) continue;
            opening.emplace_back([&, i] {
                try {
                    fresh[i] = openHelper_();
                } catch (...) {
                    // Fewer sessions, the same rows.
                }
            });
        }
        for (std::thread& t : opening) t.join();
        for (std::size_t i = 0; i < wanted; ++i) {
            if (fresh[i]) {
                std::lock_guard<std::mutex> lock(helpersGuard_);
                helpers_[i] = std::move(fresh[i]);
            }
            auto* h = dynamic_cast<PostgresSession*>(helpers_[i].get());
            if (!h || !h->alive()) continue;
            try {
                h->joinSnapshot(snapshotId_);
                joined_.push_back(h);
            } catch (...) {
                // Its transaction, if it began, ends with the snapshot.
            }
        }
        return joined_;
    }

    // Another session's snapshot, read only (SET TRANSACTION SNAPSHOT).
    void joinSnapshot(const std::string& id) {
        if (id.empty() || id.find_first_not_of("0123456789ABCDEFabcdef-") != std::string::npos)
            throw DbError("ORA-08176: consistent read failure (instantâneo inválido)", 8176);
        inSnapshot_ = true;
        runNative("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SET TRANSACTION SNAPSHOT '" + id + "'");
    }

    void dropHelper(PostgresSession* h) {
        joined_.erase(std::remove(joined_.begin(), joined_.end(), h), joined_.end());
        h->endSnapshot();
    }

    void endHelpers() {
        for (PostgresSession* h : joined_) {
            try {
                h->endSnapshot();
            } catch (...) {
                // A helper only read; one that broke is opened again next time.
            }
        }
        joined_.clear();
        joinTried_ = false;
    }

    // Back to the savepoint before the statement: the snapshot and what earlier
    // statements wrote stay.
    void rollbackStatement() {
        if (!inSnapshot_ || !alive()) return;
        runNative("ROLLBACK TO SAVEPOINT " + std::string(kStatement));
    }

    // Oracle undoes only the statement that failed; a PostgreSQL transaction
    // would refuse every later one. In a snapshot each statement gets its own savepoint.
    // The savepoint moves up to the statement when it first reaches the server:
    // in the same round trip as its run when that is all it sends (a key-list
    // write of the run, one per value), else on its own just before.
    template <class F>
    auto statement(F body) -> decltype(body()) {
        if (!inSnapshot_) return body();
        savepointDue_ = savepointUsed_;
        savepointUsed_ = true;
        try {
            return body();
        } catch (...) {
            try {
                // Nothing of it reached the server: the savepoint still stands before the previous statement.
                if (!savepointDue_) rollbackStatement();
                savepointDue_ = false;
                savepointUsed_ = false;
            } catch (...) {
                // The statement's own error says more; a session left unusable fails the next one.
            }
            throw;
        }
    }

    StatementResult run(const std::string& sql, const std::vector<Param>& params, bool wantRows) {
        const Prepared& p = texts_.prepare(sql);
        if (p.setRole) return setRole(p);
        if (p.arrays.empty()) return runPrepared(p, params, wantRows);
        return runPrepared(p, server::boundParams(p, params, clients_.get()), wantRows);
    }

    // params: every value the text binds (server::boundParams).
    StatementResult runPrepared(const Prepared& p, const std::vector<Param>& params, bool wantRows) {
        const Waiting waiting(*this);
        // Values and their types, in placeholder order.
        std::vector<std::optional<std::string>> text(p.params.size());
        std::vector<Oid> types(p.params.size(), 0);
        std::vector<int> formats(p.params.size(), 0), lengths(p.params.size(), 0);
        std::string signature;
        for (std::size_t k = 0; k < p.params.size(); ++k) {
            const Param* q = find(params, p.params[k]);
            if (!q) throw DbError("ORA-01008: not all variables bound", 1008);
            text[k] = server::paramText(*q);
            types[k] = paramOid(server::postgresParamType(q->type));
            if (types[k] == kBytea) formats[k] = 1;
            if (text[k]) lengths[k] = static_cast<int>(text[k]->size());
            signature += std::to_string(types[k]) + ',';
        }
        const std::string& name = statementName(p.text, signature, types);
        std::vector<const char*> values(p.params.size());
        for (std::size_t k = 0; k < values.size(); ++k) values[k] = text[k] ? text[k]->c_str() : nullptr;

        Result r(savepointDue_ ? executeAfterSavepoint(name, static_cast<int>(values.size()), values.data(),
                                                       lengths.data(), formats.data())
                               : PQexecPrepared(conn_, name.c_str(), static_cast<int>(values.size()), values.data(),
                                                lengths.data(), formats.data(), 0));
        check(r.get());

        StatementResult out;
        const int ncol = PQnfields(r.get());
        out.columns.resize(static_cast<std::size_t>(ncol));
        std::vector<bool> bytea(static_cast<std::size_t>(ncol));
        for (int i = 0; i < ncol; ++i) {
            Column& c = out.columns[static_cast<std::size_t>(i)];
            c.name = PQfname(r.get(), i);
            describeColumn(r.get(), i, c);
            bytea[static_cast<std::size_t>(i)] = PQftype(r.get(), i) == kBytea;
        }
        if (wantRows) {
            const int nrow = PQntuples(r.get());
            out.rows.reserve(static_cast<std::size_t>(nrow));
            for (int row = 0; row < nrow; ++row) {
                std::vector<Variant> vals(static_cast<std::size_t>(ncol));
                for (int i = 0; i < ncol; ++i) {
                    if (PQgetisnull(r.get(), row, i)) continue;
                    const char* v = PQgetvalue(r.get(), row, i);
                    if (bytea[static_cast<std::size_t>(i)]) {
                        std::size_t len = 0;
                        unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &len);
                        vals[static_cast<std::size_t>(i)] =
                            Variant::ansiString(std::string(reinterpret_cast<const char*>(raw), len));
                        PQfreemem(raw);
                    } else {
                        vals[static_cast<std::size_t>(i)] = server::valueFromText(
                            std::string(v, static_cast<std::size_t>(PQgetlength(r.get(), row, i))),
                            out.columns[static_cast<std::size_t>(i)]);
                    }
                }
                out.rows.push_back(std::move(vals));
            }
        }
        const char* n = PQcmdTuples(r.get());
        out.rowsAffected = (n && *n) ? std::atoll(n) : 0;
        return out;
    }

    // The types of the placeholders in order, as runPrepared sends them.
    static std::vector<Oid> paramTypes(const Prepared& p, const std::vector<Param>& params) {
        std::vector<Oid> types(p.params.size(), 0);
        for (std::size_t k = 0; k < p.params.size(); ++k) {
            const Param* q = find(params, p.params[k]);
            if (!q) throw DbError("ORA-01008: not all variables bound", 1008);
            types[k] = paramOid(server::postgresParamType(q->type));
        }
        return types;
    }

    static const Param* find(const std::vector<Param>& params, const std::string& name) {
        for (const Param& q : params)
            if (q.name.size() == name.size() && strcasecmp(q.name.c_str(), name.c_str()) == 0) return &q;
        return nullptr;
    }

    // libpq prints the server's notices on stderr: none reaches the user's terminal.
    // A FATAL one arrives as a notice when the session was idle (its backend was
    // terminated): it is the reason of the loss the next statement meets.
    static void onNotice(void* self, const PGresult* r) {
        const char* severity = PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED);
        const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
        if (severity && primary && (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0))
            static_cast<PostgresSession*>(self)->fatal_ = std::string(severity) + ": " + primary;
    }

    // Why the session was lost: the server's own FATAL (in the result, or an
    // earlier notice) before libpq's account of the closed socket.
    std::string lostReason(const PGresult* r) const {
        const char* severity = r ? PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED) : nullptr;
        const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        if (severity && primary) return std::string(severity) + ": " + primary;
        if (!fatal_.empty()) return fatal_;
        // libpq's text leads with the server's reason when it read one ("FATAL:  ...\n"
        // above its own lines): that line alone, spaced as the server's fields are.
        std::string text = PQerrorMessage(conn_);
        for (const char* level : {"FATAL:  ", "PANIC:  "})
            if (text.rfind(level, 0) == 0) {
                text = text.substr(0, text.find('\n'));
                text.erase(std::strlen(level) - 1, 1);
            }
        return text;
    }

    // A failed result becomes the module's error; a connection the server closed
    // marks the session dead, so the next statement opens a new one.
    void check(PGresult* r) {
        const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY) return;
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        // The server's own sentence, without the PL/pgSQL context lines.
        const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        const std::string msg = primary                           ? primary
                                : (r && *PQresultErrorMessage(r)) ? PQresultErrorMessage(r)
                                                                  : PQerrorMessage(conn_);
        if (PQstatus(conn_) != CONNECTION_OK) {
            lost_ = true;
            int gaveUp = 0;
            {
                std::lock_guard<std::mutex> lock(watch_.m);
                gaveUp = watch_.gaveUp;
            }
            if (gaveUp == 1)
                throw DbError(std::string(kCancelledMessage) + " (o servidor não respondeu ao cancelamento em " +
                                  std::to_string(kCancelGraceS) + " s; a sessão foi encerrada)",
                              kCancelledCode);
            if (gaveUp == 2)
                throw server::lostConnection("o servidor não respondeu em " + std::to_string(answerSeconds_) +
                                             " s (database/espera_resposta_s); a sessão foi encerrada");
            throw server::lostConnection(lostReason(r));
        }
        throw server::serverError(state ? state : "", msg);
    }

    void runNative(const std::string& sql) {
        const Waiting waiting(*this);
        settleSavepoint();
        Result r(PQexec(conn_, sql.c_str()));
        check(r.get());
    }

    static constexpr const char* kMoveSavepoint = "RELEASE SAVEPOINT r20_comando; SAVEPOINT r20_comando";

    // Before anything of the statement but its pipelined run reaches the server.
    void settleSavepoint() {
        if (!savepointDue_) return;
        savepointDue_ = false;
        Result r(PQexec(conn_, kMoveSavepoint));
        check(r.get());
    }

    // The savepoint's move and the run in one round trip (pipeline mode).
    PGresult* executeAfterSavepoint(const std::string& name, int n, const char* const* values, const int* lengths,
                                    const int* formats) {
        savepointDue_ = false;
        if (!PQenterPipelineMode(conn_)) {
            Result r(PQexec(conn_, kMoveSavepoint));
            check(r.get());
            return PQexecPrepared(conn_, name.c_str(), n, values, lengths, formats, 0);
        }
        const bool sent =
            PQsendQueryParams(conn_, "RELEASE SAVEPOINT r20_comando", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
            PQsendQueryParams(conn_, "SAVEPOINT r20_comando", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
            PQsendQueryPrepared(conn_, name.c_str(), n, values, lengths, formats, 0) && PQpipelineSync(conn_);
        // One result and its end per query, then the sync; the first failure is what the statement reports.
        Result failed, last;
        for (int q = 0; sent && q < 3; ++q) {
            Result r(PQgetResult(conn_));
            if (!r) break;
            while (PGresult* more = PQgetResult(conn_)) PQclear(more);  // the query's end
            const ExecStatusType st = PQresultStatus(r.get());
            if (!failed && st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY) {
                failed = std::move(r);
                continue;
            }
            if (q == 2) last = std::move(r);
        }
        if (sent)
            while (PGresult* r = PQgetResult(conn_)) {
                const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
                PQclear(r);
                if (sync) break;
            }
        if (!PQexitPipelineMode(conn_)) {
            lost_ = true;  // results the session can no longer tell apart
            throw server::lostConnection(lostReason(nullptr));
        }
        if (failed) check(failed.get());  // throws
        if (!sent || !last) check(nullptr);
        return last.release();
    }

    // Texts run again keep their server-side prepared statement (per text and
    // parameter types); the set is bounded and dropped whole when full.
    const std::string& statementName(const std::string& text, const std::string& signature,
                                     const std::vector<Oid>& types) {
        const std::string key = signature + '\n' + text;
        if (auto it = prepared_.find(key); it != prepared_.end()) return it->second;
        settleSavepoint();
        if (prepared_.size() >= kPrepared) {
            runNative("DEALLOCATE ALL");
            prepared_.clear();
        }
        std::string name = "r20_" + std::to_string(++counter_);
        Result r(PQprepare(conn_, name.c_str(), text.c_str(), static_cast<int>(types.size()), types.data()));
        const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        if (state && (std::strcmp(state, "42P18") == 0 || std::strcmp(state, "42725") == 0)) {
            // A text parameter whose place says nothing of its type (a select-list
            // item, an operator on two parameters) is text.
            rollbackStatement();  // a snapshot's transaction refuses anything after an error
            std::vector<Oid> typed(types);
            for (Oid& t : typed)
                if (t == 0) t = kText;
            r.reset(PQprepare(conn_, name.c_str(), text.c_str(), static_cast<int>(typed.size()), typed.data()));
        }
        check(r.get());
        return prepared_.emplace(key, std::move(name)).first->second;
    }

    StatementResult setRole(const Prepared& p) {
        if (!hooks_.enableRole) throw DbError("ORA-01924: role '" + p.role + "' not granted or does not exist", 1924);
        hooks_.enableRole(
            [this](const std::string& sql, const std::vector<Param>& params) {
                Prepared bound;
                bound.text = server::rewriteMarkers(sql, server::Placeholders::Dollar, bound.params);
                return runPrepared(bound, params, true);
            },
            p.role, p.rolePassword);
        return {};
    }

    std::vector<server::CatalogColumn> readCatalog() {
        settleSavepoint();
        Result r(PQexec(conn_, server::kPostgresCatalogQuery));
        check(r.get());
        std::vector<server::CatalogColumn> rows;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            rows.push_back({PQgetvalue(r.get(), i, 0), PQgetvalue(r.get(), i, 1), PQgetvalue(r.get(), i, 2),
                            PQgetvalue(r.get(), i, 3), std::strcmp(PQgetvalue(r.get(), i, 4), "1") == 0});
        return rows;
    }

    PGconn* conn_;
    PGcancel* cancel_ = nullptr;
    server::ServerHooks hooks_;
    server::Dialect dialect_;
    int sessions_ = 1;  // this one and its helpers
    std::function<std::unique_ptr<DriverSession>()> openHelper_;
    std::mutex helpersGuard_;  // helpers_ against interrupt() from another thread
    std::vector<std::unique_ptr<DriverSession>> helpers_;
    std::vector<PostgresSession*> joined_;  // helpers in this snapshot
    bool joinTried_ = false;
    std::string snapshotId_;
    std::unique_ptr<server::ClientTables> clients_;  // the key lists, in the postgresql dialect
    server::StatementTexts texts_;
    bool lost_ = false;
    std::string fatal_;  // the server's last FATAL notice

    // A backend that stops answering (a stopped process, a peer gone while its
    // connection stays up) would hold the run for ever, Cancelar included: a
    // call to the server longer than database/espera_resposta_s, or one still
    // waiting kCancelGraceS after Cancelar asked the server to stop, has its
    // connection shut down from here; the call then fails, the session is lost
    // and check() says why.
    static constexpr int kCancelGraceS = 5;
    const int answerSeconds_;
    struct Watch {
        std::mutex m;
        std::condition_variable cv;
        std::thread t;
        int depth = 0;  // calls to the server in progress (nested: a prepare inside a run)
        std::chrono::steady_clock::time_point since, cancelAt;
        bool cancelled = false, stop = false;
        int gaveUp = 0;  // 1 after Cancelar, 2 past the deadline
    } watch_;

    class Waiting {
    public:
        explicit Waiting(PostgresSession& s) : s_(s) {
            std::lock_guard<std::mutex> lock(s_.watch_.m);
            if (s_.watch_.depth++ == 0) {
                s_.watch_.since = std::chrono::steady_clock::now();
                s_.watch_.cancelled = false;
            }
            if (!s_.watch_.t.joinable()) s_.watch_.t = std::thread([this_ = &s_] { this_->watchLoop(); });
            s_.watch_.cv.notify_all();
        }
        ~Waiting() {
            std::lock_guard<std::mutex> lock(s_.watch_.m);
            --s_.watch_.depth;
            s_.watch_.cv.notify_all();
        }
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;

    private:
        PostgresSession& s_;
    };

    void stopWatch() {
        {
            std::lock_guard<std::mutex> lock(watch_.m);
            watch_.stop = true;
        }
        watch_.cv.notify_all();
        if (watch_.t.joinable()) watch_.t.join();
    }

    void watchLoop() {
        const int sock = PQsocket(conn_);
        std::unique_lock<std::mutex> lock(watch_.m);
        while (!watch_.stop) {
            if (watch_.depth == 0 || watch_.gaveUp) {
                watch_.cv.wait(lock);
                continue;
            }
            auto limit = watch_.since + std::chrono::seconds(answerSeconds_);
            if (watch_.cancelled) limit = std::min(limit, watch_.cancelAt + std::chrono::seconds(kCancelGraceS));
            watch_.cv.wait_until(lock, limit);
            if (watch_.stop || watch_.depth == 0 || std::chrono::steady_clock::now() < limit) continue;
            watch_.gaveUp = watch_.cancelled && std::chrono::steady_clock::now() >=
                                                    watch_.cancelAt + std::chrono::seconds(kCancelGraceS)
                                ? 1
                                : 2;
            if (sock >= 0) ::shutdown(sock, SHUT_RDWR);
        }
    }
    bool inSnapshot_ = false;
    bool savepointUsed_ = false;  // a statement ran since the savepoint was set
    bool savepointDue_ = false;   // the savepoint must move up to this statement before it reaches the server
    static constexpr std::size_t kPrepared = 256;
    std::unordered_map<std::string, std::string> prepared_;  // types + text -> statement name
    unsigned counter_ = 0;
};

class PostgresDriver final : public Driver {
public:
    explicit PostgresDriver(server::ServerHooks hooks) : hooks_(std::move(hooks)) {}

    std::unique_ptr<DriverSession> connect(const ConnectionSettings& s) override {
        if (s.database.empty())
            throw server::connectError("ORA-12154: TNS:could not resolve the connect identifier specified");
        // A server that stops answering never holds a run for good: the connect gives
        // up after 10 s, and a connection whose peer is gone (keepalives unanswered
        // for about 2 minutes, or data unacknowledged for 2 minutes) ends with
        // ORA-03113. Defaults ahead of the connection text, which may name others;
        // the login given apart overrides what the text holds.
        std::vector<const char*> keys{"application_name",    "connect_timeout",  "keepalives",       "keepalives_idle",
                                      "keepalives_interval", "keepalives_count", "tcp_user_timeout", "dbname",
                                      "client_encoding"};
        std::vector<const char*> vals{"R20", "10", "1", "60", "10", "6", "120000", s.database.c_str(), "UTF8"};
        const std::string login = server::loginName(s);
        if (!login.empty()) {
            keys.push_back("user");
            vals.push_back(login.c_str());
        }
        if (!s.password.empty()) {
            keys.push_back("password");
            vals.push_back(s.password.c_str());
        }
        keys.push_back(nullptr);
        vals.push_back(nullptr);
        PGconn* conn = PQconnectdbParams(keys.data(), vals.data(), 1);
        if (!conn) throw server::connectError("out of memory");
        if (PQstatus(conn) != CONNECTION_OK) {
            const std::string msg = PQerrorMessage(conn);
            PQfinish(conn);
            throw server::connectError(msg);
        }
        try {
            return std::make_unique<PostgresSession>(conn, s, hooks_);
        } catch (...) {
            // The session owns conn only once constructed.
            PQfinish(conn);
            throw;
        }
    }

private:
    server::ServerHooks hooks_;
};

}  // namespace

void registerPostgresDriver(server::ServerHooks hooks) {
    registerDriver("postgresql", [hooks] { return std::make_unique<PostgresDriver>(hooks); });
}

}  // namespace r20::db::postgresql
