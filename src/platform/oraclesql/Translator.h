#pragma once
// Oracle SQL -> SQLite: tokenizer -> parser -> rewrite -> printer.
// The statements keep Oracle's meaning on the embedded database.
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

// Tables and columns of the database, for resolving column owners
// (outer joins, duplicate aliases). Names are the folded SQLite names, lower case.
class Catalog {
public:
    virtual ~Catalog() = default;
    virtual bool hasTable(const std::string& foldedName) const = 0;
    virtual std::vector<std::string> columns(const std::string& foldedName) const = 0;  // lower case
};

// Reads the catalog of an open SQLite database (tables, views, temp tables).
std::unique_ptr<Catalog> sqliteCatalog(sqlite3* db);

// Type the translator knows for a result column when SQLite cannot tell
// (SYSDATE, TRUNC(date), a DATE column through an expression).
enum class ColumnHint { None, Date, Number, Text };

struct Translation {
    std::string sql;                 // SQLite text; ":name" parameters kept as written
    std::vector<ColumnHint> columns; // one per result column of a query; empty otherwise
};

// Folding of schema-qualified names: SCHEMA.OBJECT -> schema__object,
// SCHEMA.PACKAGE.ROUTINE -> schema__package__routine (lower case).
std::string foldName(std::string_view qualifiedName);

Translation translate(std::string_view oracleSql, const Catalog& catalog);

// Installs the SQL functions the translated text calls (nvl, decode, to_char,
// division, date handling, case-sensitive LIKE, ...). ctx outlives the connection.
void registerFunctions(sqlite3* db, SessionContext* ctx);

}  // namespace r20::oraclesql
