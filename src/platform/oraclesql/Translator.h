#pragma once
// Oracle SQL -> SQLite: tokenizer -> parser -> rewrite -> printer.
// The statements keep Oracle's meaning on the embedded database.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace r20::oraclesql {

// A statement the translator cannot carry over faithfully; the message names the construct.
class TranslationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// State of one database session that the SQL functions read and the server's
// stored code changes (user, national-language date format, package variables).
struct SessionContext {
    std::string user;                       // upper case, as Oracle's USER returns it
    std::string dateFormat = "DD-MON-RR";   // NLS_DATE_FORMAT until the session sets it
    std::map<std::string, std::string> vars; // package state, e.g. "KORVA.PKG_KORVA.EMPRESA"
    std::vector<std::string> enabledRoles;
    double clockOffsetSeconds = 0;          // server clock = local clock + offset
};

// Type the translator knows for a result column when SQLite cannot tell
// (SYSDATE, TRUNC(date), a DATE column through an expression).
enum class ColumnHint { None, Date, Number, Text };

// Tables and columns of the database, for resolving column owners
// (outer joins, duplicate aliases). Names are the folded SQLite names, lower case.
class Catalog {
public:
    Catalog();
    virtual ~Catalog() = default;
    virtual bool hasTable(const std::string& foldedName) const = 0;
    virtual std::vector<std::string> columns(const std::string& foldedName) const = 0;  // lower case
    // Declared kind of a column: Date for DATE/TIMESTAMP columns (stored as ISO text),
    // Number, Text; None when unknown. Decides date literals, TRUNC, || and hints.
    virtual ColumnHint columnType(const std::string& foldedTable, const std::string& column) const;
    // Changes whenever tables or columns change; cached translations are keyed by it.
    virtual std::uint64_t generation() const { return 0; }
    // Distinct for every catalog object ever created (part of the cache key).
    std::uint64_t identity() const { return identity_; }

private:
    std::uint64_t identity_;
};

// Reads the catalog of an open SQLite database (tables, views, temp tables), live:
// a table created later is seen. Keep one per connection (translations are cached
// per catalog object) and destroy it before closing db.
std::unique_ptr<Catalog> sqliteCatalog(sqlite3* db);

struct Translation {
    enum class Kind { Query, Insert, Update, Delete, Call, SetRole };
    std::string sql;                 // SQLite text; ":name" parameters kept as written
    std::vector<ColumnHint> columns; // one per result column of a query; empty otherwise
    Kind kind = Kind::Query;
};

// Folding of schema-qualified names: SCHEMA.OBJECT -> schema__object,
// SCHEMA.PACKAGE.ROUTINE -> schema__package__routine (lower case).
std::string foldName(std::string_view qualifiedName);

// Translations are cached by text and catalog (one UI thread; not thread-safe).
// A SET ROLE statement is never cached: it carries a password.
Translation translate(std::string_view oracleSql, const Catalog& catalog);
void clearTranslationCache();

// Installs the SQL functions the translated text calls (nvl, decode, to_char,
// division, date handling, case-sensitive LIKE, ...). ctx outlives the connection.
// Also switches LIKE to case-sensitive and installs a statement-start trace hook
// (SYSDATE is one value per statement): do not replace that hook.
void registerFunctions(sqlite3* db, SessionContext* ctx);

}  // namespace r20::oraclesql
