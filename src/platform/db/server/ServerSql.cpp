/*
 * Holds what a server session needs around its SQL: session settings, catalog, statement texts,
 * value conversion and error mapping. StatementTexts turns a statement into a Prepared,
 * translating it against the lazily read catalog unless the dialect is Oracle, then rewriting its
 * parameter markers; boundParams adds the arrays that text expects. For repeated runs, keyBatch
 * packs the varying parameters into arrays and prepareBatch translates one statement that reads
 * them as a table. Prepared texts are cached and depend on the catalog, so forgetCatalog drops
 * them together. Values leave through paramText and return through typeFromPostgres and
 * valueFromText, while failures become DbErrors with Oracle codes.
 */
#include "platform/db/server/ServerSql.h"
#include "platform/SqlText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <strings.h>

namespace r20::db::server {

// postgresSessionSettings finds the worker and work_mem settings in this text by their exact
// spelling, so a change to either must be made in both places. The ISO DateStyle is what lets
// valueFromText read dates by position.
const char* const kPostgresSessionSettings =
    "SET jit = off; SET max_parallel_workers_per_gather = 0; SET plan_cache_mode = force_custom_plan; "
    "SET enable_sort = off; SET work_mem = '64MB'; "
    "SET DateStyle = 'ISO, YMD'; SET extra_float_digits = 3; SET client_encoding = 'UTF8'";

namespace {

// A whole-number setting of the deployment, within bounds; a bad one is told by name.
int tuning(const ConnectionSettings& s, const char* name, const char* setting, int fallback, int lo, int hi) {
    // The parameter is looked up by name, while the error shows setting, the key the deployment
    // edits. The fallback is returned without a bounds check.
    auto it = s.params.find(name);
    if (it == s.params.end() || it->second.empty()) return fallback;
    char* end = nullptr;
    const long v = std::strtol(it->second.c_str(), &end, 10);
    // The end check refuses trailing text such as 10x. A number too large for long is clamped by
    // strtol to its limit, which then fails the bounds.
    if (!end || *end != '\0' || v < lo || v > hi)
        throw DbError("Configuração inválida: " + std::string(setting) + " = " + it->second + " (um número de " +
                      std::to_string(lo) + " a " + std::to_string(hi) + ")");
    return static_cast<int>(v);
}

}  // namespace

// Starts from the fixed settings and replaces two of them, then appends the lock timeout. With no
// parameters set, the result has 2 parallel workers instead of 0, work_mem of 256MB instead of
// 64MB, and a lock_timeout of 5000.
std::string postgresSessionSettings(const ConnectionSettings& s) {
    const int workers = tuning(s, "TRABALHADORES PARALELOS", "database/trabalhadores_paralelos", 2, 0, 64);
    const int workMem = tuning(s, "WORK MEM MB", "database/work_mem_mb", 256, 1, 65536);
    std::string sql = kPostgresSessionSettings;
    // The searched text must be present: find would otherwise give npos, and replace throws
    // std::out_of_range for it.
    auto put = [&](const std::string& from, const std::string& to) { sql.replace(sql.find(from), from.size(), to); };
    put("max_parallel_workers_per_gather = 0", "max_parallel_workers_per_gather = " + std::to_string(workers));
    put("work_mem = '64MB'", "work_mem = '" + std::to_string(workMem) + "MB'");
    // Another session's lock is waited for as on the embedded file: 5 s unless the deployment says.
    const int lockMs = tuning(s, "LOCK TIMEOUT", "database/lock_timeout_ms", 5000, 1, 86400000);
    // The fixed text ends without a semicolon, so the separator comes first here.
    sql += "; SET lock_timeout = " + std::to_string(lockMs);
    return sql;
}

int answerTimeoutSeconds(const ConnectionSettings& s) {
    return tuning(s, "ESPERA RESPOSTA S", "database/espera_resposta_s", 600, 1, 86400);
}

int parallelSessions(const ConnectionSettings& s) {
    return tuning(s, "SESSOES PARALELAS", "database/sessoes_paralelas", 3, 1, 16);
}

// With this setting off, PostgreSQL treats a backslash inside an ordinary '...' literal as an
// escape, so the same statement text could mean something else. The check query reads back the
// value that took effect.
const char* const kPostgresLiteralSetting = "SET standard_conforming_strings = on";
const char* const kPostgresLiteralCheck = "SELECT current_setting('standard_conforming_strings')";

DbError literalSettingRefused(const std::string& value) {
    return DbError("ORA-02248: invalid option for ALTER SESSION (o servidor manteve standard_conforming_strings = " +
                   value + "; a sessão não foi aberta)");
}

// Temporary tables are taken from this session's own schema only; those of other sessions fall
// under the pg_ exclusion. The backslash makes LIKE match a real underscore, so a schema named
// pgdata is kept. Ordering by attnum matters because postgresCatalogData appends columns in row
// order.
const char* const kPostgresCatalogQuery =
    "SELECT n.nspname, c.relname, a.attname, format_type(a.atttypid, a.atttypmod), "
    "       (n.oid = pg_my_temp_schema())::int "
    "  FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "  JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
    " WHERE c.relkind IN ('r', 'v', 'm', 'p', 'f') "
    "   AND (n.oid = pg_my_temp_schema() OR (n.nspname NOT IN ('pg_catalog', 'information_schema') "
    "        AND n.nspname NOT LIKE 'pg\\_%')) "
    " ORDER BY n.nspname, c.relname, a.attnum";

// An absent or empty parameter gives the caller's fallback; a value that is neither dialect is an
// error rather than a silent default. Case does not matter.
Dialect dialectOf(const ConnectionSettings& s, Dialect fallback) {
    auto it = s.params.find("DIALECT");
    if (it == s.params.end() || it->second.empty()) return fallback;
    const std::string d = lowerAscii(it->second);
    if (d == "oracle") return Dialect::Oracle;
    if (d == "postgresql") return Dialect::PostgreSQL;
    throw DbError("Dialeto de banco de dados desconhecido: " + it->second + " (use oracle ou postgresql)");
}

// PostgreSQL folds unquoted names in SQL to lower case, but a login name in connection settings is
// taken as written, so the folding is done here. APP becomes app, while "App" in double quotes
// loses the quotes and keeps its case. Only an explicit oracle dialect leaves an unquoted name
// alone.
std::string loginName(const ConnectionSettings& s) {
    const std::string& u = s.userName;
    if (u.size() >= 2 && u.front() == '"' && u.back() == '"') return u.substr(1, u.size() - 2);
    const auto d = s.params.find("DIALECT");
    const bool oracle = d != s.params.end() && lowerAscii(d->second) == "oracle";
    return oracle ? u : lowerAscii(u);
}

oraclesql::CatalogData postgresCatalogData(const std::vector<CatalogColumn>& rows) {
    oraclesql::CatalogData data;
    for (const CatalogColumn& r : rows) {
        // A session's temporary table schema__object stands for SCHEMA.OBJECT; a
        // table of schema s is s__object, as the translator folds names.
        const std::string name =
            r.sessionTemp ? lowerAscii(r.relation) : lowerAscii(r.schema) + "__" + lowerAscii(r.relation);
        // The first row of a relation creates its entry and the later ones append to it.
        oraclesql::CatalogData::Table& t = data.tables[name];
        t.sessionTemp = r.sessionTemp;
        t.columns.push_back({lowerAscii(r.column), oraclesql::hintOfDeclaredType(r.type)});
    }
    return data;
}

std::unique_ptr<oraclesql::Catalog> postgresCatalog(const std::vector<CatalogColumn>& rows) {
    return oraclesql::catalogFromData(postgresCatalogData(rows));
}

// An empty result means that no type is named for the parameter. Whole and fractional numbers
// share numeric, so a batch may mix Int32 and Double runs of one parameter.
const char* postgresParamType(DataType t) {
    switch (t) {
    case DataType::Boolean:
    case DataType::SByte:
    case DataType::Int16:
    case DataType::Int32:
    case DataType::Int64:
    case DataType::Double:
    case DataType::BCD:
    case DataType::FmtBCD: return "numeric";
    case DataType::DateTime:
    case DataType::DateTimeStamp: return "timestamp";
    case DataType::Blob: return "bytea";
    default: return "";
    }
}

namespace {

// Returns the first match, ignoring case, as a pointer into params; it is valid only while that
// vector is unchanged.
const Param* paramNamed(const std::vector<Param>& params, const std::string& name) {
    for (const Param& q : params)
        if (q.name.size() == name.size() && strcasecmp(q.name.c_str(), name.c_str()) == 0) return &q;
    return nullptr;
}

}  // namespace

// The batch's key table as the translator reads it (R20.LOTE_CHAVES).
constexpr const char* kBatchTable = "r20__lote_chaves";

// Turns runs into columns: arrays[0] holds the run numbers and arrays[i] the values of the i-th
// varying name, so types has one entry fewer than arrays. Two runs with ID 10 and 20 give
// {"0","1"} and {"10","20"}, with types holding numeric. nullopt means these runs cannot be
// batched.
std::optional<KeyBatch> keyBatch(const std::vector<std::string>& varying, const std::vector<std::vector<Param>>& runs) {
    if (varying.empty() || varying.size() > static_cast<std::size_t>(oraclesql::kBatchParams) || runs.empty())
        return std::nullopt;
    KeyBatch b;
    std::vector<std::optional<std::string>> order;
    for (std::size_t k = 0; k < runs.size(); ++k) order.push_back(std::to_string(k));
    b.arrays.push_back(arrayLiteral(order));
    for (const std::string& name : varying) {
        const Param* first = paramNamed(runs.front(), name);
        if (!first) return std::nullopt;
        const std::string t = postgresParamType(first->type);
        // Text, blobs and types without a PostgreSQL name end the batch, since prepareBatch types
        // its key columns as either date or number.
        if (t != "numeric" && t != "timestamp") return std::nullopt;
        std::vector<std::optional<std::string>> values;
        for (const std::vector<Param>& run : runs) {
            const Param* q = paramNamed(run, name);
            // One run that lacks the parameter or gives it another type rules out the whole batch.
            // A null value is fine and becomes NULL in the array.
            if (!q || postgresParamType(q->type) != t) return std::nullopt;
            values.push_back(paramText(*q));
        }
        b.arrays.push_back(arrayLiteral(values));
        b.types.push_back(t);
    }
    return b;
}

std::vector<Param> boundParams(const Prepared& p, const std::vector<Param>& params, ClientTables* clients,
                               const KeyBatch* batch) {
    // The caller's parameters stay first and unchanged; one text parameter is added for each array
    // the prepared statement expects.
    std::vector<Param> all = params;
    for (const oraclesql::BoundArray& a : p.arrays) {
        Param q{a.param, DataType::String, {}};
        if (a.table == kBatchTable) {
            // r20_ordem, then r20_v1, r20_v2 ...
            const std::size_t i = a.column == "r20_ordem" ? 0 : std::stoul(a.column.substr(5));
            // Also reached when a batch statement is bound without its keys.
            if (!batch || i >= batch->arrays.size())
                throw DbError("ORA-01008: not all variables bound (" + a.param + ")", 1008);
            q.value = Variant::unicodeString(batch->arrays[i]);
        } else {
            if (!clients) throw DbError("ORA-00942: table or view does not exist (" + a.table + ")", 942);
            q.value = Variant::unicodeString(clients->array(a));
        }
        all.push_back(std::move(q));
    }
    return all;
}

// Fills names in the order values must be bound. For markers a, b, A the Question style writes ?
// three times and lists a, b, A; the numbered style writes $1, $2, $1 and lists a, b. markerAt
// receives the output offset of each ? and stays empty in the numbered style.
std::string rewriteMarkers(const std::string& sql, Placeholders style, std::vector<std::string>& names,
                           std::vector<std::size_t>* markerAt) {
    names.clear();
    if (markerAt) markerAt->clear();
    std::string out;
    out.reserve(sql.size());
    std::size_t at = 0;
    for (const ParamMarker& m : scanParamMarkers(sql)) {
        // Copies the text between markers untouched. This relies on the markers coming in
        // ascending order without overlap.
        out.append(sql, at, m.offset - at);
        if (style == Placeholders::Question) {
            if (markerAt) markerAt->push_back(out.size());
            out += '?';
            names.push_back(m.name);
        } else {
            // libpq numbers each distinct parameter once; a name used twice keeps its number.
            std::size_t k = 0;
            while (k < names.size() && strcasecmp(names[k].c_str(), m.name.c_str()) != 0) ++k;
            if (k == names.size()) names.push_back(m.name);
            out += '$' + std::to_string(k + 1);
        }
        at = m.offset + m.length;
    }
    out.append(sql, at, std::string::npos);
    return out;
}

// Recognizes just the six-word form; anything else, such as SET ROLE NONE, gives nullopt and is
// handled as an ordinary statement.
std::optional<RoleRequest> parseSetRole(const std::string& sql) {
    // Words separated by blanks: SET ROLE name IDENTIFIED BY password [;]
    std::vector<std::string> w;
    std::string cur;
    for (char c : sql) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == ';') {
            if (!cur.empty()) w.push_back(std::move(cur));
            // A moved-from string has unspecified content, so it is cleared before the next word
            // is collected.
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) w.push_back(std::move(cur));
    if (w.size() != 6 || upperAscii(w[0]) != "SET" || upperAscii(w[1]) != "ROLE" || upperAscii(w[3]) != "IDENTIFIED" ||
        upperAscii(w[4]) != "BY")
        return std::nullopt;
    // Quotes are removed and protect the case. An unquoted role is folded to upper case as Oracle
    // does, while the password keeps its case either way.
    auto unquote = [](std::string s, bool fold) {
        if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
        return fold ? upperAscii(s) : s;
    };
    return RoleRequest{unquote(w[2], true), unquote(w[5], false)};
}

// The reader is not called here; catalog() calls it when a translation first needs the tables.
// clients may be null, and otherwise must outlive this object.
StatementTexts::StatementTexts(Dialect dialect, Placeholders style, CatalogReader reader, ClientTables* clients)
    : dialect_(dialect), style_(style), reader_(std::move(reader)), clients_(clients) {}

// Translations depend on the tables and columns known when they were made, so they go with the
// catalog. References and pointers handed out earlier by prepare and prepareBatch from these
// caches are dead afterwards, and the next translation reads the server's catalog again.
void StatementTexts::forgetCatalog() {
    data_.reset();
    catalog_.reset();
    batchCatalogs_.clear();
    cache_.clear();
    batches_.clear();
}

const oraclesql::Catalog& StatementTexts::catalog() {
    if (!data_) {
        // Client tables are added after the server's rows so that they replace an entry of the
        // same name. The plain data is kept beside the built catalog because prepareBatch copies
        // it to add its key table.
        data_ = postgresCatalogData(reader_());
        if (clients_) clients_->addTo(*data_);
    }
    if (!catalog_) catalog_ = oraclesql::catalogFromData(*data_);
    return *catalog_;
}

// Returns null when the statement has to run once per set of keys: for the Oracle dialect, or when
// the translator refuses the batch form.
const Prepared* StatementTexts::prepareBatch(const std::string& sql, const std::vector<std::string>& varying,
                                             const KeyBatch& keys) {
    if (dialect_ == Dialect::Oracle) return nullptr;
    // The translation depends on the key types as well as the text, so both are in the cache key,
    // with the varying names in upper case. One numeric key named id gives "numeric,", "ID," and
    // the SQL, parted by newlines.
    std::string key;
    for (const std::string& t : keys.types) key += t + ',';
    key += '\n';
    for (const std::string& v : varying) key += upperAscii(v) + ',';
    key += '\n' + sql;
    auto it = batches_.find(key);
    if (it == batches_.end()) {
        // Called for its effect: it fills data_, which is copied below.
        catalog();
        // One catalog serves all statements whose keys have the same types in the same order.
        std::unique_ptr<oraclesql::Catalog>& withKeys = batchCatalogs_[keys.types];
        if (!withKeys) {
            // The key table's columns typed as this batch binds them.
            oraclesql::CatalogData data = *data_;
            oraclesql::CatalogData::Table& t = data.tables[kBatchTable];
            t = {};
            // Marks the table as held by the client, as addTo does for its own; boundParams
            // recognizes it by name and takes its arrays from the KeyBatch.
            t.client = true;
            t.columns.push_back({"r20_ordem", oraclesql::ColumnHint::Number});
            for (std::size_t i = 0; i < keys.types.size(); ++i)
                t.columns.push_back({"r20_v" + std::to_string(i + 1), keys.types[i] == "timestamp"
                                                                          ? oraclesql::ColumnHint::Date
                                                                          : oraclesql::ColumnHint::Number});
            withKeys = oraclesql::catalogFromData(std::move(data));
        }
        std::optional<Prepared> p;
        try {
            const oraclesql::Translation tr =
                oraclesql::translateBatch(sql, *withKeys, oraclesql::Dialect::PostgreSQL, varying);
            p.emplace();
            p->text = rewriteMarkers(tr.sql, style_, p->params, &p->markerAt);
            p->hints = tr.columns;
            p->arrays = tr.arrays;
        } catch (const oraclesql::TranslationError&) {
            // Refused shapes go one run at a time; the single run reports any real fault.
        }
        // A refusal is stored too, as an empty optional, so the same statement is not translated
        // again until forgetCatalog.
        it = batches_.emplace(std::move(key), std::move(p)).first;
    }
    return it->second ? &*it->second : nullptr;
}

// Looks up the exact text first, so a statement is translated once per catalog. A translation that
// fails throws before anything is stored and will be tried again.
const Prepared& StatementTexts::prepare(const std::string& sql) {
    if (auto it = cache_.find(sql); it != cache_.end()) return it->second;
    if (auto role = parseSetRole(sql)) {
        // Carries a password: neither kept nor translated; an Oracle server reads it as written.
        once_ = Prepared{};
        once_.keep = false;
        if (dialect_ == Dialect::Oracle) {
            once_.text = sql;
        } else {
            once_.setRole = true;
            once_.role = role->role;
            once_.rolePassword = role->password;
        }
        // This is a single slot: the next SET ROLE overwrites what the returned reference points
        // to.
        return once_;
    }
    Prepared p;
    if (dialect_ == Dialect::Oracle) {
        // Oracle text is sent as written apart from its parameter markers, so no catalog is read.
        p.text = rewriteMarkers(sql, style_, p.params, &p.markerAt);
    } else {
        oraclesql::Translation tr;
        try {
            tr = oraclesql::translate(sql, catalog(), oraclesql::Dialect::PostgreSQL);
        } catch (const oraclesql::TranslationError& e) {
            throw DbError(e.what());
        }
        // This can throw: a write to a client table that also reads a server table is refused
        // here, before the text is cached.
        p.clientWrite = clients_ && clients_->writes(tr);
        p.text = rewriteMarkers(tr.sql, style_, p.params, &p.markerAt);
        p.hints = tr.columns;
        p.arrays = std::move(tr.arrays);
    }
    return cache_.emplace(sql, std::move(p)).first->second;
}

// Gives the text form sent to the server, where nullopt stands for NULL.
std::optional<std::string> paramText(const Param& p) {
    const Variant& v = p.value;
    if (v.isNull()) return std::nullopt;
    switch (p.type) {
    case DataType::Boolean:
    case DataType::SByte:
    case DataType::Int16:
    case DataType::Int32:
    case DataType::Int64: return std::to_string(v.toInt64());
    case DataType::Double:
    case DataType::BCD:
    case DataType::FmtBCD: {
        const double d = v.toDouble();
        if (!std::isfinite(d)) throw DbError("ORA-01426: numeric overflow", 1426);
        // Whole numbers below 9e15 are held exactly by a double and are written as plain digits,
        // so 5.0 becomes 5. Others get 17 significant digits, enough to read back the same double:
        // 0.1 is written 0.10000000000000001.
        if (d == std::floor(d) && std::fabs(d) < 9e15) return std::to_string(static_cast<long long>(d));
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", d);
        return std::string(buf);
    }
    case DataType::DateTime:
    case DataType::DateTimeStamp: return v.toDateTime().toIso();
    default: {
        std::string s = v.toString();
        if (s.empty()) return std::nullopt;  // Oracle reads '' as NULL
        return s;
    }
    }
}

// Type names are matched by their beginning, so numeric(10,2) and timestamp without time zone both
// fit; date must match whole.
void typeFromPostgres(const std::string& typeName, int precision, int scale, Column& c) {
    const std::string t = lowerAscii(typeName);
    auto is = [&](const char* n) { return t.rfind(n, 0) == 0; };
    if (is("numeric") || is("decimal")) {
        if (precision <= 0) {
            precision = 38;
            scale = 10;
        }  // a NUMBER without precision
        // numeric(10,2) becomes BCD. numeric(20,0) and numeric(18,6) each exceed one limit and
        // become FmtBCD, as does a numeric without precision, which was set to 38 and 10 above.
        c.sourceType = (precision <= 18 && scale <= 4) ? DataType::BCD : DataType::FmtBCD;
        c.precision = precision;
        c.scale = scale;
    } else if (is("int") || is("bigint") || is("smallint") || is("double") || is("real") || is("float")) {
        // Only expressions give these here (every NUMBER column is numeric): like a bare NUMBER.
        c.sourceType = DataType::FmtBCD;
        c.precision = 38;
        c.scale = 10;
    } else if (is("timestamp") || t == "date") {
        c.sourceType = DataType::DateTime;
    } else if (is("bytea") || is("blob") || is("raw") || is("long raw")) {
        c.sourceType = DataType::Blob;
    } else if (is("bool")) {
        c.sourceType = DataType::Boolean;
    } else {
        c.sourceType = DataType::String;
        c.precision = precision > 0 ? precision : 0;
    }
}

Variant valueFromText(const std::string& s, const Column& c) {
    switch (c.sourceType) {
    case DataType::BCD:
    case DataType::FmtBCD:
    case DataType::Double: {
        // At most 18 characters without a point or exponent fit in 64 bits, so such numbers stay
        // exact integers: 42 gives an int64, 42.5 a double.
        if (s.find_first_of(".eE") == std::string::npos && s.size() < 19)
            return Variant::int64(std::strtoll(s.c_str(), nullptr, 10));
        return Variant::dbl(std::strtod(s.c_str(), nullptr));
    }
    case DataType::DateTime:
    case DataType::DateTimeStamp: {
        DateTime dt;
        // Fractions of a second are not part of an Oracle DATE.
        const std::string base = s.substr(0, std::min<std::size_t>(s.size(), 19));
        if (DateTime::parseIso(base, dt)) return Variant::dateTime(dt);
        return Variant::unicodeString(s);
    }
    case DataType::Boolean: return Variant::boolean(s == "t" || s == "1" || s == "true");
    // The bytes are taken as given; any decoding of the server's bytea text has to happen before
    // this call.
    case DataType::Blob: return Variant::ansiString(s);
    default: return Variant::unicodeString(s);
    }
}

namespace {

// The number in code has to agree with the one in text, since callers receive both in the DbError.
struct Mapped {
    const char* sqlstate;
    int code;
    const char* text;
};

// PostgreSQL SQLSTATEs with the Oracle error of the same meaning.
const Mapped kMapped[] = {
    {"22012", 1476, "ORA-01476: divisor is equal to zero"},
    {"22P02", 1722, "ORA-01722: invalid number"},
    {"22003", 1426, "ORA-01426: numeric overflow"},
    {"22007", 1830, "ORA-01830: date format picture ends before converting entire input string"},
    {"22008", 1841, "ORA-01841: (full) year must be between -4713 and +9999, and not be 0"},
    {"23505", 1, "ORA-00001: unique constraint violated"},
    {"23502", 1400, "ORA-01400: cannot insert NULL"},
    {"23503", 2291, "ORA-02291: integrity constraint violated - parent key not found"},
    {"42P01", 942, "ORA-00942: table or view does not exist"},
    {"42703", 904, "ORA-00904: invalid identifier"},
    {"42883", 904, "ORA-00904: invalid identifier"},
    {"42601", 900, "ORA-00900: invalid SQL statement"},
    {"42501", 1031, "ORA-01031: insufficient privileges"},
    {"57014", 1013, "ORA-01013: user requested cancel of current operation"},
    {"55P03", 54, "ORA-00054: resource busy and acquire with NOWAIT specified or timeout expired"},
    {"HY008", 1013, "ORA-01013: user requested cancel of current operation"},
    {"28P01", 1017, "ORA-01017: invalid username/password; logon denied"},
    {"28000", 1017, "ORA-01017: invalid username/password; logon denied"},
    {"57P01", 3113, "ORA-03113: end-of-file on communication channel"},
    {"57P02", 3113, "ORA-03113: end-of-file on communication channel"},
    {"57P03", 1033, "ORA-01033: ORACLE initialization or shutdown in progress"},
    {"3D000", 12514, "ORA-12514: TNS:listener does not currently know of service requested in connect descriptor"},
    {"53300", 12520, "ORA-12520: TNS:listener could not find available handler for requested type of server"},
};

// Server messages often end with a line break, which would otherwise land inside the parentheses
// of the composed errors.
std::string trimmed(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t a = 0;
    while (a < s.size() && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    return s.substr(a);
}

// Leading zeros do no harm: ORA-00942 gives 942. A message without ORA- gives 0.
int oraCode(const std::string& msg) {
    const auto at = msg.find("ORA-");
    return at == std::string::npos ? 0 : std::atoi(msg.c_str() + at + 4);
}

}  // namespace

// The order of the tests matters: the severity prefix goes first so that an ORA- text behind it is
// recognized, and the type clash is tested before the table, which would turn 42883 into 904.
DbError serverError(const std::string& sqlstate, const std::string& message) {
    std::string msg = trimmed(message);
    for (const char* prefix : {"ERROR:", "ERRO:", "FATAL:"})
        if (msg.rfind(prefix, 0) == 0) msg = trimmed(msg.substr(std::strlen(prefix)));
    // Stored code raises Oracle's own errors: they pass as they are.
    if (msg.rfind("ORA-", 0) == 0) return DbError(msg, oraCode(msg));
    // SQLSTATE class 08 is the connection exceptions, whichever subcode follows.
    if (sqlstate.rfind("08", 0) == 0) return lostConnection(msg);
    // An operator (or cast) between types that do not go together is a type clash,
    // not a misspelt name: "operator does not exist" shares 42883 with unknown functions.
    if (sqlstate == "42804" || sqlstate == "42846" ||
        (sqlstate == "42883" && msg.find("operator does not exist") != std::string::npos))
        return DbError("ORA-00932: inconsistent datatypes (" + msg + ")", 932);
    for (const Mapped& m : kMapped)
        if (sqlstate == m.sqlstate) return DbError(std::string(m.text) + " (" + msg + ")", m.code);
    // An unmapped state keeps the server's own message, with the SQLSTATE appended when there is
    // one.
    return DbError(msg + (sqlstate.empty() ? "" : " [SQLSTATE " + sqlstate + "]"));
}

// Classifies a failed connection by its message text alone, and the first match wins. The phrases
// are English, so a message in another language ends in the general 12560 unless it contains one
// of them.
DbError connectError(const std::string& message) {
    const std::string msg = trimmed(message);
    if (msg.rfind("ORA-", 0) == 0) return DbError(msg, oraCode(msg));
    auto has = [&](const char* s) { return msg.find(s) != std::string::npos; };
    // An unknown role counts as a bad login: role "app" does not exist gives 1017, before the test
    // for a missing database is reached.
    if (has("password authentication failed") || has("no password supplied") || has("authentication failed") ||
        has("28P01") || has("role \""))
        return DbError("ORA-01017: invalid username/password; logon denied (" + msg + ")", 1017);
    if (has("does not exist") && has("database"))
        return DbError(
            "ORA-12514: TNS:listener does not currently know of service requested in connect descriptor (" + msg + ")",
            12514);
    // Tested before the refused connection, so "could not connect to server: Connection timed out"
    // is reported as a timeout, not as a missing listener.
    if (has("timeout expired") || has("timed out") || has("Timeout"))
        return DbError("ORA-12170: TNS:Connect timeout occurred (" + msg + ")", 12170);
    if (has("Connection refused") || has("No such file or directory") || has("could not connect"))
        return DbError("ORA-12541: TNS:no listener (" + msg + ")", 12541);
    if (has("could not translate host name") || has("invalid connection option") || has("missing \"=\"") ||
        has("invalid URI") || has("Data source name not found") || has("IM002"))
        return DbError("ORA-12154: TNS:could not resolve the connect identifier specified (" + msg + ")", 12154);
    // The server answered but is not accepting sessions yet or any more, unlike the cases above
    // where it was not reached or refused the login.
    if (has("shutting down") || has("starting up") || has("in recovery"))
        return DbError("ORA-01033: ORACLE initialization or shutdown in progress (" + msg + ")", 1033);
    return DbError("ORA-12560: TNS:protocol adapter error (" + msg + ")", 12560);
}

// Used for SQLSTATE class 08 by serverError; the code is the same 3113 that the table gives for
// 57P01 and 57P02, so callers can test one number for a lost session.
DbError lostConnection(const std::string& message) {
    return DbError("ORA-03113: end-of-file on communication channel (" + trimmed(message) + ")", 3113);
}

}  // namespace r20::db::server
