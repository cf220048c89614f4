/*
 * Runs SQL through a named driver's session and keeps that session usable. A Query finds the
 * parameters in its text and hands both to Connection::execute, which checks the holding thread
 * and the interrupt flag, replaces a lost session, takes rows computed ahead or asks the driver,
 * and converts the columns by the map rules. Snapshots, prefetched rows and replayed session
 * statements are state of the Connection, so their order matters: prefetching and split statements
 * work only between beginSnapshot and endSnapshot. sessionGuard_ covers swapping the session
 * against interrupt() from another thread.
 */
#include "platform/db/Connection.h"
#include "platform/SqlText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <set>
#include <strings.h>

namespace r20::db {
namespace {

// The views need not end in a zero byte, so the sizes are compared first and bound the comparison.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::map<std::string, std::function<std::unique_ptr<Driver>()>>& driverRegistry() {
    // Built on first use, so a driver may register itself during static initialisation, whatever
    // the order of the units.
    static std::map<std::string, std::function<std::unique_ptr<Driver>()>> registry;
    return registry;
}

// A negative bound leaves that side open.
bool inRange(int v, int lo, int hi) { return (lo < 0 || v >= lo) && (hi < 0 || v <= hi); }

// One parameter's type and value, exact: two runs bind the same only when these are equal.
std::string paramValueKey(const Param& p) {
    // Both type numbers are part of the key, so an integer 1 and a text "1" are different runs. A
    // null ends here, with no value part.
    std::string k = std::to_string(static_cast<int>(p.type)) + ':' + std::to_string(static_cast<int>(p.value.type()));
    if (p.value.isNull()) return k;
    switch (p.value.type()) {
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency: {
        char buf[40];
        // 17 significant digits tell any two different doubles apart.
        std::snprintf(buf, sizeof buf, "%.17g", p.value.toDouble());
        return k + ':' + buf;
    }
    case VarType::DateTime: return k + ':' + p.value.toDateTime().toIso();
    default: return k + ':' + p.value.toString();
    }
}

// A run's parameters as one key, without regard to their order or names' case.
std::string runKey(const std::vector<Param>& params) {
    std::vector<std::string> parts;
    for (const Param& p : params) parts.push_back(upperAscii(p.name) + '=' + paramValueKey(p));
    // Sorted so that the order in which a caller lists the parameters does not change the key.
    std::sort(parts.begin(), parts.end());
    std::string k;
    for (const std::string& s : parts) k += s + '\x1f';
    return k;
}

}  // namespace

void registerDriver(const std::string& name, std::function<std::unique_ptr<Driver>()> factory) {
    // Registering a name again replaces its factory.
    driverRegistry()[name] = std::move(factory);
}

std::unique_ptr<Driver> createDriver(const std::string& name) {
    auto it = driverRegistry().find(name);
    if (it == driverRegistry().end()) throw DbError("Driver de banco de dados desconhecido: " + name);
    return it->second();
}

DataType applyMapRules(const std::vector<MapRule>& rules, const Column& c) {
    // The first rule that fits wins, so a narrow range must stand before a wider one of the same
    // source type. A column that no rule fits keeps its source type.
    for (const MapRule& r : rules) {
        if (r.source == c.sourceType && inRange(c.precision, r.precMin, r.precMax) &&
            inRange(c.scale, r.scaleMin, r.scaleMax))
            return r.target;
    }
    return c.sourceType;
}

// Nulls stay null whatever the target. The integer casts keep only the low bits, so a rule's
// target must be wide enough for the precisions it accepts.
Variant convertToType(const Variant& v, DataType t) {
    if (v.isNull()) return Variant::null();
    switch (t) {
    case DataType::Boolean: return Variant::boolean(v.toBool());
    case DataType::SByte: return Variant::int8(static_cast<std::int8_t>(v.toInt64()));
    case DataType::Int16: return Variant::int16(static_cast<std::int16_t>(v.toInt64()));
    case DataType::Int32: return Variant::int32(static_cast<std::int32_t>(v.toInt64()));
    case DataType::Int64: return Variant::int64(v.toInt64());
    case DataType::Double:
    case DataType::BCD:
    case DataType::FmtBCD: return Variant::dbl(v.toDouble());
    case DataType::DateTime:
    case DataType::DateTimeStamp: return Variant::dateTime(v.toDateTime());
    // A value that is already text keeps its own string type.
    case DataType::String: return v.isString() ? v : Variant::unicodeString(v.toString());
    case DataType::Blob:
    case DataType::Unknown: return v;
    }
    return v;
}

void Param::setValue(const Variant& v) {
    // The value is kept as given; only the type is derived. Unsigned values take the signed type
    // of the same width, and kinds not listed here give Unknown.
    value = v;
    switch (v.type()) {
    case VarType::Int8:
    case VarType::UInt8: type = DataType::SByte; break;
    case VarType::Int16:
    case VarType::UInt16: type = DataType::Int16; break;
    case VarType::Int32:
    case VarType::UInt32: type = DataType::Int32; break;
    case VarType::Int64:
    case VarType::UInt64: type = DataType::Int64; break;
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency: type = DataType::Double; break;
    case VarType::DateTime: type = DataType::DateTime; break;
    case VarType::AnsiString:
    case VarType::UnicodeString:
    case VarType::OleStr: type = DataType::String; break;
    case VarType::Boolean: type = DataType::Boolean; break;
    default: type = DataType::Unknown; break;
    }
}

// ---------------------------------------------------------------------------

Connection::Connection() = default;
Connection::~Connection() {
    // Never refused here: whoever destroys the connection has stopped every run first.
    prefetched_.clear();
    setSession(nullptr);
}

// Names are upper-cased on every access, which is what makes them case-insensitive in the map.
void Connection::setParam(const std::string& name, const std::string& value) { params_[upperAscii(name)] = value; }
void Connection::removeParam(const std::string& name) { params_.erase(upperAscii(name)); }

std::optional<std::string> Connection::param(const std::string& name) const {
    auto it = params_.find(upperAscii(name));
    if (it == params_.end()) return std::nullopt;
    return it->second;
}

void Connection::setSession(std::unique_ptr<DriverSession> s) {
    // Declared outside the locked block so that the old session is destroyed after the lock is
    // released. Closing it may take time, and interrupt() then does not wait for it; it finds the
    // new pointer or none.
    std::unique_ptr<DriverSession> old;
    {
        std::lock_guard<std::mutex> lock(sessionGuard_);
        old = std::move(session_);
        session_ = std::move(s);
    }
}

void Connection::hold() {
    std::thread::id none;
    const std::thread::id me = std::this_thread::get_id();
    // A failed exchange puts the present holder into none. The same thread may hold again, but
    // holds are not counted: its first release() frees the connection.
    if (!holder_.compare_exchange_strong(none, me) && none != me) throw DbError(kBusyMessage);
}

void Connection::release() {
    std::thread::id me = std::this_thread::get_id();
    // Changes nothing unless the calling thread is the holder.
    holder_.compare_exchange_strong(me, std::thread::id());
}

// Only checks: a connection nobody holds passes for every thread and is not claimed by this.
void Connection::ensureFree() const {
    const std::thread::id h = holder_.load();
    if (h != std::thread::id() && h != std::this_thread::get_id()) throw DbError(kBusyMessage);
}

void Connection::interrupt() {
    // The flag is set before the lock is taken, so later statements are refused even when there is
    // no session to stop. The lock keeps the session from being destroyed during the call.
    interrupted_ = true;
    std::lock_guard<std::mutex> lock(sessionGuard_);
    if (session_) session_->interrupt();
}

void Connection::open() {
    ensureFree();
    if (session_) return;  // an open connection is never reopened behind the caller's back
    ConnectionSettings s{database, userName, password, params_};
    std::unique_ptr<Driver> driver = createDriver(driverName);
    setSession(driver->connect(s));
    // The session is already in place here, so the callback can run statements through this
    // connection.
    if (afterConnect) {
        try {
            afterConnect(*this);
        } catch (...) {
            setSession(nullptr);  // a session that could not be prepared is not left half set up
            throw;
        }
    }
    // The driver may call this later, and the helper then gets the session state recorded by that
    // time. Helpers are not offered any, or each could open more in turn.
    if (!helper_) session_->allowHelpers([this] { return openHelper(); });
}

// Lets a temporary Connection do the usual set-up, then takes its session and leaves the rest to
// be destroyed. The map rules are not copied, since values are converted by the connection that
// gets the results.
std::unique_ptr<DriverSession> Connection::openHelper() const {
    Connection h;
    h.helper_ = true;
    h.driverName = driverName;
    h.database = database;
    h.userName = userName;
    h.password = password;
    h.params_ = params_;
    h.afterConnect = afterConnect;
    h.open();
    // Replayed in the recorded order, as after a reconnect, so a helper reads with the same
    // settings as the main session.
    for (const SessionState& st : sessionState_) h.session_->execute(st.sql, st.params, false);
    // Declared after h, so the lock is released before h's destructor takes the same mutex in
    // setSession.
    std::lock_guard<std::mutex> lock(h.sessionGuard_);
    return std::move(h.session_);
}

void Connection::close() {
    ensureFree();
    prefetched_.clear();
    setSession(nullptr);
    // Cleared so that a connection closed on purpose stays closed; with the flag set, the next
    // statement would open it again.
    sessionLost_ = false;
    sessionState_.clear();
    snapshotDepth_ = 0;
}

void Connection::beginSnapshot() {
    ensureFree();
    if (snapshotDepth_ == 0) {
        reopenLostSession();
        if (!session_) throw DbError("ORA-03114: not connected to ORACLE", 3114);
        try {
            session_->beginSnapshot();
        } catch (const DbError&) {
            // The server dropped the session since its last statement (a restart
            // between two runs): the snapshot holds nothing yet, so a new session takes it.
            if (session_->alive()) throw;
            // An empty session together with the lost flag is what reopenLostSession needs to act;
            // the depth is still 0 here, which it also requires.
            setSession(nullptr);
            sessionLost_ = true;
            reopenLostSession();
            session_->beginSnapshot();
        }
    }
    // Counted only once the snapshot exists, so a failed begin leaves the depth as it was and
    // needs no end.
    ++snapshotDepth_;
}

void Connection::endSnapshot() {
    ensureFree();
    // An end without a begin is ignored. That happens when close() has reset the depth inside a
    // Snapshot's scope.
    if (snapshotDepth_ == 0) return;
    if (--snapshotDepth_ > 0) return;
    // Rows computed ahead belong to this snapshot and would be stale outside it.
    prefetched_.clear();
    if (session_) session_->endSnapshot();
}

std::size_t Connection::prefetch(const std::string& sql, const std::vector<std::vector<Param>>& runs) {
    ensureFree();
    if (snapshotDepth_ == 0 || !session_ || runs.size() < 2 || interrupted_) return 0;
    // The distinct runs, and the parameters whose values differ among them.
    std::map<std::string, StatementResult>& done = prefetched_[sql];
    std::vector<std::vector<Param>> todo;
    std::vector<std::string> keys;
    std::set<std::string> seen;  // a report's batch holds up to 2,048 runs
    for (const auto& r : runs) {
        std::string k = runKey(r);
        // Leaves out runs already computed and repeats within this call: A, B, A asks the driver
        // for A and B only.
        if (done.count(k) || !seen.insert(k).second) continue;
        // Each run must have the names of the first. With no name twice in a run, equal sizes and
        // the check below ensure that, and the search for each name further down then finds one.
        if (r.size() != runs[0].size()) return 0;
        for (const Param& p : r)
            if (!std::any_of(runs[0].begin(), runs[0].end(), [&](const Param& q) { return sameName(p.name, q.name); }))
                return 0;
        keys.push_back(std::move(k));
        todo.push_back(r);
    }
    // A single run gains nothing from a batch; execute() will do it when its turn comes.
    if (todo.size() < 2) return 0;
    std::vector<std::string> varying;
    for (const Param& p : todo[0]) {
        // A parameter varies as soon as one run differs from the first: with (A=1, B=5) and (A=2,
        // B=5) only A is listed.
        const std::string v = paramValueKey(p);
        for (const auto& r : todo) {
            auto q = std::find_if(r.begin(), r.end(), [&](const Param& x) { return sameName(x.name, p.name); });
            if (paramValueKey(*q) != v) {
                varying.push_back(p.name);
                break;
            }
        }
    }
    std::optional<std::vector<StatementResult>> rows;
    try {
        rows = session_->executeBatch(sql, varying, todo);
    } catch (const DbError&) {
        // A session the server dropped fails the run here, with the server's
        // reason (ORA-03113); any other error each run meets (or not) on its own.
        if (!session_->alive()) throw;
        return 0;
    }
    // Results are matched to runs by position alone, so a different count makes them unusable.
    if (!rows || rows->size() != todo.size()) return 0;
    for (std::size_t i = 0; i < todo.size(); ++i) done.emplace(keys[i], std::move((*rows)[i]));
    return todo.size();
}

// Every run gets the columns even when no row belongs to it: with three runs and rows numbered 0,
// 2, 2 the results hold 1, 0 and 2 rows. Rows keep their order within a run.
std::vector<StatementResult> splitRuns(StatementResult all, std::size_t runs) {
    if (all.columns.empty()) throw DbError("ORA-00904: \"R20_ORDEM\": invalid identifier", 904);
    const std::size_t last = all.columns.size() - 1;
    std::vector<StatementResult> out(runs);
    for (StatementResult& r : out) r.columns.assign(all.columns.begin(), all.columns.begin() + last);
    for (std::vector<Variant>& row : all.rows) {
        // A null run number becomes -1 and is refused with the other numbers out of range.
        const std::int64_t k = row[last].isNull() ? -1 : row[last].toInt64();
        if (k < 0 || static_cast<std::size_t>(k) >= runs) throw DbError("ORA-01722: invalid number", 1722);
        // Drops the run number so that the row fits the shortened column list.
        row.pop_back();
        out[static_cast<std::size_t>(k)].rows.push_back(std::move(row));
    }
    return out;
}

void Connection::reopenLostSession() {
    // A session the driver reports as gone is dropped first, which makes it look the same as one
    // that was lost earlier.
    if (session_ && !session_->alive()) {
        setSession(nullptr);
        sessionLost_ = true;
    }
    // The lost flag separates a dropped session from one that was never opened or was closed by
    // the caller; those are not opened here.
    if (!session_ && sessionLost_ && snapshotDepth_ == 0) {
        // The server end went away after an earlier statement: a new session, set up
        // as at connect (autocommit holds nothing that could be lost), or the reason.
        // Never inside a snapshot: the scope's key lists went with the old session.
        open();
        try {
            // Goes straight to the session: Connection::execute would come back into this method
            // while the flag is still set.
            for (const SessionState& st : sessionState_) session_->execute(st.sql, st.params, false);
        } catch (...) {
            setSession(nullptr);  // never a session with another company than the host set
            throw;
        }
        // Cleared only after the whole set-up has worked; if anything above throws, the next
        // statement tries again.
        sessionLost_ = false;
    }
}

void Connection::executeSessionState(const std::string& name, const std::string& sql,
                                     const std::vector<Param>& params) {
    // Runs first, so a statement that fails is not recorded for replay.
    execute(sql, params, false);
    const auto same = std::find_if(sessionState_.begin(), sessionState_.end(),
                                   [&](const SessionState& st) { return sameName(st.name, name); });
    // Replaced in its old place, which keeps the replay order stable.
    if (same != sessionState_.end()) *same = {name, sql, params};
    else sessionState_.push_back({name, sql, params});
}

StatementResult Connection::execute(const std::string& sql, const std::vector<Param>& params, bool wantRows) {
    ensureFree();
    // Checked before a lost session is reopened, so a cancelled run does not log in again.
    if (interrupted_) throw DbError(kCancelledMessage, kCancelledCode);
    reopenLostSession();
    if (!session_) throw DbError("ORA-03114: not connected to ORACLE", 3114);
    // A write may change what the runs computed ahead would read.
    if (!wantRows) prefetched_.clear();
    std::optional<StatementResult> ahead = fromPrefetch(sql, params, wantRows);
    StatementResult r = ahead ? std::move(*ahead) : session_->execute(sql, params, wantRows);
    // Prefetched rows are stored as the driver gave them, so both paths are converted here, by the
    // map rules in force now.
    convertColumns(r);
    return r;
}

std::optional<StatementResult> Connection::executeParts(const std::string& sql, const std::vector<Param>& params,
                                                        std::size_t parts,
                                                        const std::function<void(std::size_t)>& arrange) {
    ensureFree();
    if (interrupted_) throw DbError(kCancelledMessage, kCancelledCode);
    // partSessions() is 1 outside a snapshot, so this also refuses a call made without one.
    if (parts < 2 || partSessions() < 2) return std::nullopt;
    std::vector<std::vector<Param>> bound;
    for (std::size_t j = 0; j < parts; ++j) {
        // arrange changes the session's key lists and bindPart captures them as they stand, so
        // each part must be bound before the next is arranged. Nothing runs until all are bound.
        // On an early return the lists stay as arrange last left them.
        arrange(j);
        std::optional<std::vector<Param>> b = session_->bindPart(sql, params);
        if (!b) return std::nullopt;
        bound.push_back(std::move(*b));
    }
    std::vector<StatementResult> each = session_->executeParts(sql, bound);
    // The first part supplies the columns; the rows of the others are appended in part order,
    // which keeps the overall sort order when the parts follow one another.
    StatementResult r = std::move(each.front());
    for (std::size_t j = 1; j < each.size(); ++j)
        for (auto& row : each[j].rows) r.rows.push_back(std::move(row));
    convertColumns(r);
    return r;
}

void Connection::convertColumns(StatementResult& r) const {
    for (std::size_t c = 0; c < r.columns.size(); ++c) {
        Column& col = r.columns[c];
        // Set even when there are no rows, so an empty result still reports the mapped types.
        col.type = applyMapRules(mapRules, col);
        for (auto& row : r.rows) {
            Variant& v = row[c];
            // Values that already fit are left alone, which spares a conversion and a copy for
            // each cell.
            const bool already = v.isNull() || (col.type == DataType::String && v.isString()) ||
                                 col.type == DataType::Blob || col.type == DataType::Unknown ||
                                 ((col.type == DataType::DateTime || col.type == DataType::DateTimeStamp) &&
                                  v.type() == VarType::DateTime);
            if (!already) v = convertToType(v, col.type);
        }
    }
}

std::vector<Column> Connection::describe(const std::string& sql, const std::vector<Param>& params) {
    // A replacement session is set up as for execute(), so the text is described under the same
    // session state.
    reopenLostSession();
    if (!session_) throw DbError("ORA-03114: not connected to ORACLE", 3114);
    return session_->describe(sql, params);
}

std::optional<StatementResult> Connection::fromPrefetch(const std::string& sql, const std::vector<Param>& params,
                                                        bool wantRows) const {
    if (!wantRows || prefetched_.empty()) return std::nullopt;
    const auto text = prefetched_.find(sql);
    if (text == prefetched_.end()) return std::nullopt;
    // The SQL text must match exactly, while the parameters match in any order and letter case
    // through runKey.
    const auto run = text->second.find(runKey(params));
    if (run == text->second.end()) return std::nullopt;
    return run->second;  // a copy: printing again from the preview reads it again
}

// ---------------------------------------------------------------------------

std::vector<ParamMarker> scanParamMarkers(std::string_view sql) {
    std::vector<ParamMarker> markers;
    const std::size_t n = sql.size();
    auto isName = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
    };
    for (std::size_t i = 0; i < n; ++i) {
        const char c = sql[i];
        // A doubled quote stands for one quote inside the literal and does not end it, so in
        // 'it''s :x' no marker is found.
        if (c == '\'' || c == '"') {
            for (++i; i < n; ++i) {
                if (sql[i] == c) {
                    if (i + 1 < n && sql[i + 1] == c) {
                        ++i;
                        continue;
                    }
                    break;
                }
            }
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const std::size_t end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? n : end + 1;
        } else if (c == ':' && i + 1 < n && isName(sql[i + 1]) && (i == 0 || sql[i - 1] != ':')) {
            std::size_t j = i + 1;
            while (j < n && isName(sql[j])) ++j;
            // In "WHERE A = :OP" this gives offset 10, length 3 and name "OP". A colon after
            // another colon starts no marker, so the cast "x::int" has none, and neither has ":=".
            markers.push_back({i, j - i, std::string(sql.substr(i + 1, j - i - 1))});
            // The loop's own increment then moves to the first character after the name.
            i = j - 1;
        }
    }
    return markers;
}

std::vector<std::string> scanParamNames(std::string_view sql) {
    std::vector<std::string> names;
    // Compared without regard to case, and the first spelling is kept: ":Op" followed by ":OP"
    // gives just "Op".
    for (ParamMarker& m : scanParamMarkers(sql))
        if (std::none_of(names.begin(), names.end(), [&](const std::string& x) { return sameName(x, m.name); }))
            names.push_back(std::move(m.name));
    return names;
}

Query::Query(Connection* connection, std::string sql) : connection_(connection) { setSQL(std::move(sql)); }

void Query::setSQL(std::string sql) {
    close();
    // Built beside params_, because findParam still searches the old list for values to keep.
    // Pointers and references to the old parameters are invalid once the lists are exchanged.
    std::vector<Param> next;
    for (std::string& name : scanParamNames(sql)) {
        Param* old = findParam(name);
        next.push_back(old ? *old : Param{name, DataType::Unknown, Variant::null()});
        // The kept parameter takes the spelling of the new text.
        next.back().name = std::move(name);
    }
    params_ = std::move(next);
    sql_ = std::move(sql);
}

Param* Query::findParam(std::string_view name) {
    for (Param& p : params_)
        if (sameName(p.name, name)) return &p;
    return nullptr;
}

Param& Query::param(std::string_view name) {
    if (Param* p = findParam(name)) return *p;
    throw DbError("Parâmetro '" + std::string(name) + "' não encontrado");
}

void Query::open() {
    // Cleared before the statement runs, so a failure does not leave the rows of an earlier run
    // behind.
    close();
    if (!connection_) throw DbError("Consulta sem conexão");
    StatementResult r = connection_->execute(sql_, params_, true);
    assign(std::move(r.columns), std::move(r.rows));
}

void Query::close() { clear(); }

std::int64_t Query::execSQL() {
    close();
    if (!connection_) throw DbError("Consulta sem conexão");
    // Asking for no rows marks the statement as a write for execute(), which then discards
    // everything computed ahead.
    return connection_->execute(sql_, params_, false).rowsAffected;
}

}  // namespace r20::db
