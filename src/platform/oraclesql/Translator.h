#pragma once
// Oracle SQL -> SQLite or PostgreSQL: tokenizer -> parser -> shared passes
// (name resolution against the catalog, (+) join planning, type inference,
// Oracle's implicit conversions and NULL rules) -> one printer per target.
// The statements keep Oracle's meaning on every target; a shape that cannot
// keep it is refused with a TranslationError naming it.
//
// PostgreSQL target (what the server database must provide):
// - Oracle's schemas are PostgreSQL schemas, names lower case and unquoted:
//   SCHEMA.OBJECT prints as schema.object, a package routine SCHEMA.PKG.ROUTINE
//   as schema.pkg__routine, a standalone SCHEMA.PROC as schema.proc. Stored
//   procedures are functions (returning void where Oracle's return nothing):
//   a PL/SQL call block prints as SELECT schema.pkg__proc(...), ... .
// - A session-private table SCHEMA.OBJECT is a TEMP table named schema__object;
//   the catalog says which ones (Catalog::isSessionTemp) and the text names it
//   pg_temp.schema__object.
// - A table the session keeps on the client (Catalog::isClientTable: the key
//   lists) is read from bound arrays, one per column (Translation::arrays);
//   the driver binds each list's current rows. Nothing of it is on the server.
// - Catalog keys are the folded names (schema__object) on every target.
// - The support schema `ora` (postgresSupportSql()) holds the functions the
//   text calls; its errors carry "ORA-nnnnn: ..." in the message.
// - Session state is read from custom settings: r20.nls_date_format (the
//   session's date format, default DD-MON-RR), r20.username (USER; default the
//   login in upper case), r20.clock_offset (seconds added to the server clock,
//   default 0). Package variables are the server's own business.
// - The database is created with LC_COLLATE "C" (byte-order text comparison and
//   sorting, as Oracle's NLS_SORT=BINARY and SQLite); DATE columns are
//   timestamp(0), NUMBER columns numeric (integer types also work), text
//   columns varchar/text, and no stored text is '' (load NULL instead).
// - Parameters stay ":name" in the text; the driver rewrites them. Bind an
//   empty text as NULL, numbers as numeric (typed), dates as timestamp (or ISO
//   text). Where the statement fixes a parameter's type the text casts it
//   (CAST(:x AS numeric|timestamp(0)|text)); Translation::parameters says what was
//   inferred. A parameter compared with text stays untyped: ora.tn(text, :x)
//   compares as numbers when a number is bound, as Oracle does.
// - Result columns are named as Oracle names them (quoted, upper case). Numbers
//   come back as numeric with their column's scale (10.00): read them as numbers.
// - Inner tables ahead of LEFT JOINs are joined with CROSS JOIN (a comma would
//   bind looser than the JOINs), so join_collapse_limit bounds how freely the
//   planner reorders them. Measured on the fixture, Q_RelEntradas plans in 86 ms
//   with the defaults and 360 ms with both collapse limits at 20: keep the
//   defaults unless a plan shows the order hurting.
// - TRUNC/TO_CHAR of a value whose type the catalog cannot tell resolve by
//   overloads of ora.*, as does a parameter of unknown type plus days
//   (ora.padd): the bound type decides, text or NULL (unknown) as a NUMBER.
// - SET ROLE gives Kind::SetRole with role/password filled; the driver runs it
//   its own way and never caches or logs the text.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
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
    std::string user;                         // upper case, as Oracle's USER returns it
    std::string dateFormat = "DD-MON-RR";     // NLS_DATE_FORMAT until the session sets it
    std::map<std::string, std::string> vars;  // package state, e.g. "KORVA.PKG_KORVA.EMPRESA"
    std::vector<std::string> enabledRoles;
    double clockOffsetSeconds = 0;  // server clock = local clock + offset
    // The running statement's parameters (upper case) bound as dates: their ISO
    // text is a DATE where Oracle's meaning depends on the bound type. The driver sets it.
    std::set<std::string> dateParams;
};

// Type the translator knows for a result column when SQLite cannot tell
// (SYSDATE, TRUNC(date), a DATE column through an expression).
enum class ColumnHint { None, Date, Number, Text };

enum class Dialect { Oracle, SQLite, PostgreSQL };

// Tables and columns of the database, for resolving column owners
// (outer joins, duplicate aliases). Names are the folded names, lower case
// (schema__object), on every target.
class Catalog {
public:
    Catalog();
    virtual ~Catalog() = default;
    virtual bool hasTable(const std::string& foldedName) const = 0;
    virtual std::vector<std::string> columns(const std::string& foldedName) const = 0;  // lower case
    // Declared kind of a column: Date for DATE/TIMESTAMP columns (stored as ISO text),
    // Number, Text; None when unknown. Decides date literals, TRUNC, || and hints.
    virtual ColumnHint columnType(const std::string& foldedTable, const std::string& column) const;
    // A session-private table standing for SCHEMA.OBJECT (PostgreSQL: pg_temp.schema__object).
    virtual bool isSessionTemp(const std::string& foldedName) const;
    // PostgreSQL: a table the session keeps on the client, whose rows a
    // statement gets as bound arrays; keyColumn (may be empty) is the column
    // whose whole-number value picks one list out of the table.
    virtual bool isClientTable(const std::string& foldedName, std::string* keyColumn = nullptr) const;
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

// A catalog from plain data, e.g. read by a server driver from its own dictionary.
struct CatalogData {
    struct Column {
        std::string name;  // lower case
        ColumnHint type = ColumnHint::None;
    };
    struct Table {
        std::vector<Column> columns;  // in declaration order
        bool sessionTemp = false;
        bool client = false;    // Catalog::isClientTable
        std::string keyColumn;  // of a client table
    };
    std::map<std::string, Table> tables;  // folded name (schema__object) -> table
    std::uint64_t generation = 0;         // change it when the data changes
};
std::unique_ptr<Catalog> catalogFromData(CatalogData data);
// Kind of a declared type (VARCHAR2, NUMBER, DATE, timestamp, numeric, ...).
ColumnHint hintOfDeclaredType(std::string_view declared);

// One column of a client table (Catalog::isClientTable) as a bound array: the
// parameter `param` of the text is an array literal of the column's values,
// in the table's row order (the same order for every column of one table).
// With a key, only the rows whose key column holds it: the WHERE of the query
// that reads the table fixes it, and the planner then counts that list's rows
// instead of guessing a share of the whole table.
struct BoundArray {
    std::string param;  // as written in the text, without ':'
    std::string table;  // folded
    std::string column;
    ColumnHint type = ColumnHint::None;
    std::optional<long long> key;
};

struct Translation {
    enum class Kind { Query, Insert, Update, Delete, Call, SetRole };
    std::string sql;                  // SQLite text; ":name" parameters kept as written
    std::vector<ColumnHint> columns;  // one per result column of a query; empty otherwise
    Kind kind = Kind::Query;
    // Type inferred for each parameter (upper-case name) from what it meets; None when unknown.
    std::map<std::string, ColumnHint> parameters;
    // SetRole only (never logged): the role (upper case unless quoted) and its password.
    std::string role;
    std::optional<std::string> password;
    // SQLite, queries: the inline views that depend on no parameter and no clock
    // (their rows are the same for every run within one read snapshot), and the
    // statement reading each from the session table `table` instead. A driver
    // may fill those tables once per snapshot with their `sql` (columns named and
    // typed as the view's), in their order (a view inside another comes first and
    // the outer one reads its table), and run `sqlWithCachedViews`. Empty when
    // there is none.
    struct CachedView {
        std::string table;  // in the temp schema
        std::string sql;
    };
    std::vector<CachedView> cachedViews;
    std::string sqlWithCachedViews;
    // The client tables' columns the text reads (PostgreSQL), each once.
    std::vector<BoundArray> arrays;
    // Every table the statement names (folded), and the one INSERT, UPDATE or DELETE writes.
    std::vector<std::string> tables;
    std::string target;
};

// Folding of schema-qualified names: SCHEMA.OBJECT -> schema__object,
// SCHEMA.PACKAGE.ROUTINE -> schema__package__routine (lower case).
std::string foldName(std::string_view qualifiedName);

// Translations are cached by text, catalog and target (one UI thread; not
// thread-safe). A SET ROLE statement is never cached: it carries a password.
// Dialect::Oracle returns the text byte for byte (only its kind is read).
Translation translate(std::string_view oracleSql, const Catalog& catalog, Dialect target);
inline Translation translate(std::string_view oracleSql, const Catalog& catalog) {
    return translate(oracleSql, catalog, Dialect::SQLite);
}

// Many runs of one query at once, for runs that differ only in the parameters
// named in `varying` (at most kBatchParams): the i-th of them reads column
// R20_Vi of the session table R20.LOTE_CHAVES (one row per run, R20_ORDEM its
// number; batchKeyTableSql() creates it on SQLite), and the result gains a last
// column R20_ORDEM. Sorted by it, a run's rows come together and in the order
// its own run gives them. A shape that cannot be split back into the runs is
// refused with a TranslationError. Not cached.
constexpr int kBatchParams = 8;
Translation translateBatch(std::string_view oracleSql, const Catalog& catalog, Dialect target,
                           const std::vector<std::string>& varying);
std::string batchKeyTableSql();

// DDL of the PostgreSQL support schema `ora` (functions the PostgreSQL text calls).
// Idempotent: CREATE SCHEMA IF NOT EXISTS / CREATE OR REPLACE.
std::string postgresSupportSql();
void clearTranslationCache();

// Installs the SQL functions the translated text calls (nvl, decode, to_char,
// division, date handling, case-sensitive LIKE, ...). ctx outlives the connection.
// Also switches LIKE to case-sensitive and installs a statement-start trace hook
// (SYSDATE is one value per statement): do not replace that hook.
void registerFunctions(sqlite3* db, SessionContext* ctx);

}  // namespace r20::oraclesql
