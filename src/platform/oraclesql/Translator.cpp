/*
 * Turns one Oracle statement into text for the chosen target and keeps finished translations in a
 * cache shared by the whole process. SET ROLE is recognised first and handled apart, Oracle as
 * target gets its own text back, and everything else goes through parser and emitter unless the
 * cache holds it. A cached result counts only for the same text, catalog identity, catalog
 * generation and target. The two catalogs at the end, one over plain data and one over an open
 * SQLite connection, answer the emitter's questions about tables. For the SQLite one, generation()
 * must run before the lookups, because only it notices a changed schema; translate() does so.
 */
#include "platform/oraclesql/Translator.h"
#include "platform/SqlText.h"

#include "platform/oraclesql/Emitter.h"
#include "platform/oraclesql/Lexer.h"
#include "platform/oraclesql/Parser.h"

#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <unordered_map>

namespace r20::oraclesql {

namespace {

// Atomic, so catalogs built on different threads get different numbers. The first is 1; 0 is not
// handed out at the start.
std::uint64_t nextCatalogIdentity() {
    static std::atomic<std::uint64_t> next{0};
    return ++next;
}

// The cast matters: isspace on a negative char is undefined, and accented bytes are negative where
// char is signed.
bool blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// "SET ROLE r [IDENTIFIED BY p]". Read by hand so that no message ever quotes
// the password.
std::optional<Translation> setRole(std::string_view s, Dialect target) {
    // The position shared by the three lambdas below; each one moves it past what it consumed.
    std::size_t i = 0;
    auto skip = [&] {
        while (i < s.size() && blank(s[i])) ++i;
    };
    // Expects w in upper case and matches the text in any case. On a mismatch only leading blanks
    // are consumed.
    auto word = [&](std::string_view w) {
        skip();
        if (i + w.size() > s.size() || upperAscii(s.substr(i, w.size())) != w) return false;
        // The word must end at a blank or at the end of the text, so "SETTING" does not match SET.
        if (i + w.size() < s.size() && !blank(s[i + w.size()])) return false;
        i += w.size();
        return true;
    };
    // Reads a quoted or a bare token. Quoted text keeps its case and may hold blanks or ';'; a
    // bare token ends at a blank or ';'. None at the end of the text, for an unclosed quote and
    // for "".
    auto token = [&](bool upperUnquoted) -> std::optional<std::string> {
        skip();
        if (i >= s.size()) return std::nullopt;
        if (s[i] == '"') {
            std::size_t e = s.find('"', i + 1);
            if (e == std::string_view::npos || e == i + 1) return std::nullopt;
            std::string r(s.substr(i + 1, e - i - 1));
            i = e + 1;
            return r;
        }
        std::size_t b = i;
        while (i < s.size() && !blank(s[i]) && s[i] != ';') ++i;
        if (i == b) return std::nullopt;
        std::string r(s.substr(b, i - b));
        return upperUnquoted ? upperAscii(r) : r;
    };
    // Not a SET ROLE: the caller goes on with the ordinary path. From here on a malformed
    // statement throws instead, so that its text never reaches the parser.
    if (!word("SET") || !word("ROLE")) return std::nullopt;
    const TranslationError bad("SQL: SET ROLE fora da forma SET ROLE papel IDENTIFIED BY senha");
    auto role = token(true);
    if (!role) throw bad;
    std::optional<std::string> password;
    skip();
    if (i < s.size() && s[i] != ';') {
        if (!word("IDENTIFIED") || !word("BY")) throw bad;
        // The password keeps its case as written, while an unquoted role is folded to upper case.
        password = token(false);
        if (!password) throw bad;
    }
    skip();
    if (i < s.size() && s[i] == ';') ++i;
    skip();
    // One closing ';' is accepted; anything after it is refused.
    if (i != s.size()) throw bad;
    Translation t;
    t.kind = Translation::Kind::SetRole;
    t.role = *role;
    t.password = password;
    // Ends with the parenthesis that the calls below open. A missing password is passed as the SQL
    // NULL, not as an empty text.
    const std::string args = quotedSql(*role) + ", " + (password ? quotedSql(*password) : std::string("NULL")) + ")";
    if (target == Dialect::Oracle) t.sql = std::string(s);
    else if (target == Dialect::PostgreSQL) t.sql = "SELECT ora.set_role(" + args;
    else t.sql = "SELECT sys__set_role(" + args;
    return t;
}

// Oracle's own text: only the kind is read, from the first word.
Translation passThrough(std::string_view s) {
    Translation t;
    t.sql = std::string(s);
    // Leading parentheses are skipped too, so "(SELECT ..." is read by its SELECT.
    std::size_t i = 0;
    while (i < s.size() && (blank(s[i]) || s[i] == '(')) ++i;
    std::size_t e = i;
    while (e < s.size() && std::isalpha(static_cast<unsigned char>(s[e]))) ++e;
    const std::string w = upperAscii(s.substr(i, e - i));
    // Any other first word leaves the kind at its default, Query. MERGE counts as Update.
    if (w == "INSERT") t.kind = Translation::Kind::Insert;
    else if (w == "UPDATE" || w == "MERGE") t.kind = Translation::Kind::Update;
    else if (w == "DELETE") t.kind = Translation::Kind::Delete;
    else if (w == "BEGIN" || w == "DECLARE" || w == "CALL") t.kind = Translation::Kind::Call;
    return t;
}

// One translation of a text. The same text can have several, one per catalog, generation and
// target; those of an old generation no longer match and stay until the cache is cleared.
struct Entry {
    std::uint64_t catalog, generation;
    Dialect target;
    Translation translation;
};

// Transparent, together with std::equal_to<>, so find() takes the string_view directly and a hit
// builds no std::string for the key.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using Cache = std::unordered_map<std::string, std::vector<Entry>, TextHash, std::equal_to<>>;

Cache& cache() {
    static Cache c;
    return c;
}

// Sessions on different threads (a report's run, a test's second connection) share the cache.
std::mutex& cacheGuard() {
    static std::mutex m;
    return m;
}

// The search dialog makes a new text per search word: the cache is bounded.
constexpr std::size_t kCacheEntries = 2000;
constexpr std::size_t kCacheBytes = 16u << 20;
// Running estimate of what the cache holds, guarded by cacheGuard() like the map and reset
// whenever the map is cleared.
std::size_t cacheBytes = 0;

}  // namespace

Catalog::Catalog() : identity_(nextCatalogIdentity()) {}

ColumnHint Catalog::columnType(const std::string&, const std::string&) const { return ColumnHint::None; }
bool Catalog::isSessionTemp(const std::string&) const { return false; }
// The name of the key column is left untouched when the answer is false.
bool Catalog::isClientTable(const std::string&, std::string*) const { return false; }

// Each dot-separated part is trimmed, loses its enclosing quotes and is lower-cased, quoted or
// not. KORVA.PKG_KORVA.EMPRESA gives korva__pkg_korva__empresa.
std::string foldName(std::string_view qualifiedName) {
    std::string r;
    std::size_t i = 0;
    // With <= a trailing dot still yields its empty last part: "A." gives "a__".
    while (i <= qualifiedName.size()) {
        std::size_t e = qualifiedName.find('.', i);
        if (e == std::string_view::npos) e = qualifiedName.size();
        std::string_view part = qualifiedName.substr(i, e - i);
        while (!part.empty() && blank(part.front())) part.remove_prefix(1);
        while (!part.empty() && blank(part.back())) part.remove_suffix(1);
        if (part.size() >= 2 && part.front() == '"' && part.back() == '"') part = part.substr(1, part.size() - 2);
        // The test on i keeps the separator when the first part is empty: ".A" gives "__a".
        if (!r.empty() || i > 0) r += "__";
        r += lowerAscii(part);
        i = e + 1;
    }
    return r;
}

Translation translate(std::string_view oracleSql, const Catalog& catalog, Dialect target) {
    if (auto role = setRole(oracleSql, target)) return *role;  // never cached: it holds a password
    if (target == Dialect::Oracle) return passThrough(oracleSql);
    // Asked before the lookup and before the emitter uses the catalog: on a SQLite catalog this
    // call is what marks stale tables for reloading.
    const std::uint64_t id = catalog.identity(), gen = catalog.generation();
    Cache& c = cache();
    {
        std::lock_guard<std::mutex> lock(cacheGuard());
        auto it = c.find(oracleSql);
        if (it != c.end())
            for (const Entry& e : it->second)
                if (e.catalog == id && e.generation == gen && e.target == target) return e.translation;
    }
    // Runs without the lock, so a long translation does not hold up other threads. Two threads may
    // both miss and store equal entries; the lookup takes the first. If this throws, nothing is
    // cached.
    Translation t = emitStatement(parseStatement(oracleSql), catalog, oracleSql, target);
    std::lock_guard<std::mutex> lock(cacheGuard());
    // Clears everything rather than evicting single entries. size() counts distinct texts, not the
    // entries below them, and the test comes before the insertion.
    if (c.size() >= kCacheEntries || cacheBytes >= kCacheBytes) {
        c.clear();
        cacheBytes = 0;
    }
    cacheBytes += 2 * oracleSql.size() + t.sql.size();
    c[std::string(oracleSql)].push_back(Entry{id, gen, target, t});
    return t;
}

void clearTranslationCache() {
    std::lock_guard<std::mutex> lock(cacheGuard());
    cache().clear();
    cacheBytes = 0;
}

// ---- catalog of an open SQLite database ---------------------------------------

ColumnHint hintOfDeclaredType(std::string_view declaredText) {
    // Matches by substring, so lengths and precisions do not disturb it: VARCHAR2(30) contains
    // CHAR and is Text, NUMBER(10,2) contains NUM and is Number, TIMESTAMP contains TIME and is
    // Date. The first matching group wins.
    const std::string declared = upperAscii(declaredText);
    auto has = [&](const char* w) { return declared.find(w) != std::string::npos; };
    if (has("DATE") || has("TIME")) return ColumnHint::Date;
    if (has("CHAR") || has("CLOB") || has("TEXT")) return ColumnHint::Text;
    if (has("INT") || has("NUM") || has("DEC") || has("REAL") || has("FLOA") || has("DOUB")) return ColumnHint::Number;
    return ColumnHint::None;
}

namespace {

// Answers from the data it was given and never changes it. Table names are lower-cased before the
// lookup but column names are compared as they come, so the data must hold both in lower case.
class DataCatalog final : public Catalog {
public:
    explicit DataCatalog(CatalogData d) : d_(std::move(d)) {}
    bool hasTable(const std::string& name) const override { return d_.tables.count(lowerAscii(name)) > 0; }
    std::vector<std::string> columns(const std::string& name) const override {
        std::vector<std::string> r;
        if (const auto* t = find(name))
            for (const auto& c : t->columns) r.push_back(c.name);
        return r;
    }
    ColumnHint columnType(const std::string& table, const std::string& column) const override {
        if (const auto* t = find(table))
            for (const auto& c : t->columns)
                if (c.name == column) return c.type;
        return ColumnHint::None;
    }
    bool isSessionTemp(const std::string& name) const override {
        const auto* t = find(name);
        return t && t->sessionTemp;
    }
    bool isClientTable(const std::string& name, std::string* keyColumn) const override {
        const auto* t = find(name);
        if (!t || !t->client) return false;
        if (keyColumn) *keyColumn = t->keyColumn;
        return true;
    }
    std::uint64_t generation() const override { return d_.generation; }

private:
    CatalogData d_;
    // Null for an unknown table. The pointer leads into d_ and is valid as long as the catalog.
    const CatalogData::Table* find(const std::string& name) const {
        auto it = d_.tables.find(lowerAscii(name));
        return it == d_.tables.end() ? nullptr : &it->second;
    }
};

// Holds a lower-case copy of the schema, read on the first lookup and again after generation() has
// seen a change. The connection is borrowed, not owned.
class SqliteCatalog final : public Catalog {
public:
    explicit SqliteCatalog(sqlite3* db) : db_(db) {}
    ~SqliteCatalog() override {
        sqlite3_finalize(mainVersion_);
        sqlite3_finalize(tempVersion_);
    }

    bool hasTable(const std::string& name) const override {
        load();
        return tables_.count(lowerAscii(name)) > 0;
    }

    std::vector<std::string> columns(const std::string& name) const override {
        load();
        std::vector<std::string> r;
        auto it = tables_.find(lowerAscii(name));
        if (it != tables_.end())
            for (const auto& c : it->second) r.push_back(c.first);
        return r;
    }

    ColumnHint columnType(const std::string& table, const std::string& column) const override {
        load();
        auto it = tables_.find(lowerAscii(table));
        if (it != tables_.end())
            for (const auto& c : it->second)
                if (c.first == column) return c.second;
        return ColumnHint::None;
    }

    // Also refreshes what the catalog holds when the schema changed.
    std::uint64_t generation() const override {
        // The main version fills the upper half and the temp version the lower, so a change in
        // either gives a new number: main 5 and temp 2 give 0x500000002. The inner cast to 32 bits
        // keeps a negative temp value from spreading into the upper half.
        std::uint64_t g = (static_cast<std::uint64_t>(pragmaInt(mainVersion_, "PRAGMA main.schema_version")) << 32) ^
                          static_cast<std::uint64_t>(
                              static_cast<std::uint32_t>(pragmaInt(tempVersion_, "PRAGMA temp.schema_version")));
        if (g != loadedGeneration_) {
            // Only marks the copy as stale; the next lookup reloads it.
            loaded_ = false;
            loadedGeneration_ = g;
        }
        return g;
    }

private:
    sqlite3* db_;
    mutable bool loaded_ = false;
    mutable std::uint64_t loadedGeneration_ = ~std::uint64_t{0};
    mutable std::unordered_map<std::string, std::vector<std::pair<std::string, ColumnHint>>> tables_;

    // Kept prepared: the check runs on every translate() (destroy the catalog before
    // closing the connection, or close it with sqlite3_close_v2).
    mutable sqlite3_stmt* mainVersion_ = nullptr;
    mutable sqlite3_stmt* tempVersion_ = nullptr;

    // Takes the member by reference, so the first call prepares the statement and later ones reuse
    // it. A failed prepare or step reads as 0.
    long long pragmaInt(sqlite3_stmt*& st, const char* sql) const {
        if (!st && sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) return 0;
        long long v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
        // Ends the read, so the kept statement holds no lock between calls and starts afresh next
        // time.
        sqlite3_reset(st);
        return v;
    }

    void load() const {
        if (loaded_) return;
        tables_.clear();
        sqlite3_stmt* st = nullptr;
        const char* sql =
            "SELECT s.name, p.name, p.type FROM (SELECT name FROM sqlite_temp_schema WHERE type IN ('table','view') "
            "UNION SELECT name FROM sqlite_schema WHERE type IN ('table','view')) s, pragma_table_info(s.name) p "
            "ORDER BY s.name, p.cid";
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                auto text = [&](int i) {
                    // SQLite gives a null pointer for NULL, and its buffer lasts only until the
                    // next step, hence the copy.
                    const unsigned char* p = sqlite3_column_text(st, i);
                    return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
                };
                tables_[lowerAscii(text(0))].emplace_back(lowerAscii(text(1)), hintOfDeclaredType(text(2)));
            }
        }
        sqlite3_finalize(st);
        loaded_ = true;
    }
};

}  // namespace

std::unique_ptr<Catalog> sqliteCatalog(sqlite3* db) { return std::make_unique<SqliteCatalog>(db); }

std::unique_ptr<Catalog> catalogFromData(CatalogData data) { return std::make_unique<DataCatalog>(std::move(data)); }

}  // namespace r20::oraclesql
