#pragma once
// What the server drivers (libpq, ODBC) share: the dialect a server speaks,
// the translation of a statement text into what is sent, the rewrite of
// ":name" markers to the server's placeholders, parameter and result values
// as text, and the server's errors as Oracle-style messages.
#include "platform/db/Connection.h"
#include "platform/db/server/ClientTables.h"
#include "platform/oraclesql/Translator.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace r20::db::server {

// "oracle": statements go exactly as written (an Oracle server);
// "postgresql": translated for PostgreSQL.
enum class Dialect { Oracle, PostgreSQL };

// The "DIALECT" parameter of the settings, else fallback. Unknown names throw DbError.
Dialect dialectOf(const ConnectionSettings& s, Dialect fallback);

// What a server database does when a session opens, given by the deployment:
// runNative runs one text as the server reads it (no translation, no parameters).
using NativeRunner = std::function<void(const std::string& sql)>;
using BoundRunner = std::function<StatementResult(const std::string& sql, const std::vector<Param>& params)>;
struct ServerHooks {
    // After login and the driver's own settings, before any statement.
    std::function<void(const NativeRunner& runNative, Dialect dialect)> sessionStart;
    // For "SET ROLE r IDENTIFIED BY p" in the postgresql dialect: enables the role
    // on the session or throws DbError. Its statements go through runBound (the
    // server's own text, ":name" markers bound as parameters).
    std::function<void(const BoundRunner& runBound, const std::string& role, const std::string& password)> enableRole;
    // In the postgresql dialect: the tables the session keeps on the client (the key lists).
    ClientTablesDefinition clientTables;
};

// The login for the server: an Oracle user name is case-blind (upper case), a
// PostgreSQL role name lower case; "quoted" names are taken as written.
std::string loginName(const ConnectionSettings& s);

// Per-session settings the report's workload needs on PostgreSQL: its entry
// statements are misestimated by orders of magnitude, which makes JIT and
// parallel workers cost more than the query; a cached generic plan cannot
// drop the "(:x = 0 OR ...)" filters, so every run plans with its values.
// Its statements group (GROUP BY, DISTINCT) hundreds of thousands of rows the
// planner expects as a few hundred (join conditions that repeat each other),
// and then sorts them: grouping by hash, which no sort stands in for, took
// half the time (Q_Relatorio) to three quarters (a batch of entries); ORDER BY
// still sorts. work_mem keeps those hashes and sorts of a batch in memory.
extern const char* const kPostgresSessionSettings;
// With the deployment's parallel workers per query ("TRABALHADORES PARALELOS",
// default 0) and work_mem ("WORK MEM MB", default 256) in place of the fixed ones.
std::string postgresSessionSettings(const ConnectionSettings& s);
// Seconds a report's session waits for the server's answer to one call before it gives the session up
// ("ESPERA RESPOSTA S", database/espera_resposta_s, default 600).
int answerTimeoutSeconds(const ConnectionSettings& s);

// Sessions a run may read its snapshot with ("SESSOES PARALELAS", default 3; 1: its own alone).
int parallelSessions(const ConnectionSettings& s);

// Every session reads a backslash in '...' as a character, whatever the
// server's default (standard_conforming_strings=off would read it as an escape,
// and a quote after it would end nothing): set, then checked by the query,
// whose one row must read "on".
extern const char* const kPostgresLiteralSetting;
extern const char* const kPostgresLiteralCheck;
DbError literalSettingRefused(const std::string& value);

// Native query reading the PostgreSQL catalog for the translator:
// schema, relation, column, declared type, in the session's temporary schema.
extern const char* const kPostgresCatalogQuery;

// One row of kPostgresCatalogQuery.
struct CatalogColumn {
    std::string schema, relation, column, type;
    bool sessionTemp = false;
};
oraclesql::CatalogData postgresCatalogData(const std::vector<CatalogColumn>& rows);
std::unique_ptr<oraclesql::Catalog> postgresCatalog(const std::vector<CatalogColumn>& rows);

// A statement ready for the server: its text with placeholders, the parameter
// name of each placeholder in order, and what the translator knows of it.
struct Prepared {
    std::string text;
    std::vector<std::string> params;
    std::vector<std::size_t> markerAt;  // offset of each '?' in text (Placeholders::Question)
    std::vector<oraclesql::ColumnHint> hints;
    bool keep = true;      // false for a text holding a password: no statement kept for it
    bool setRole = false;  // postgresql dialect's "SET ROLE r IDENTIFIED BY p"
    std::string role, rolePassword;
    std::vector<oraclesql::BoundArray> arrays;  // client tables the text reads (boundParams binds them)
    bool clientWrite = false;                   // writes a client table: runs on ClientTables, not the server
};

enum class Placeholders { Dollar, Question };  // $1, $2 ... (libpq) or ? (ODBC)

// Rewrites ":name" markers (not in strings, quoted names or comments) to the
// server's placeholders; names lists the parameter of each placeholder.
std::string rewriteMarkers(const std::string& sql, Placeholders style, std::vector<std::string>& names,
                           std::vector<std::size_t>* markerAt = nullptr);

// PostgreSQL type a bound parameter is sent as: numeric, timestamp, bytea, or ""
// for text (the server reads it in the type its place needs). The one
// classification of a parameter's type for every server driver (libpq's OID,
// ODBC's SQL type).
const char* postgresParamType(DataType t);

// The key table of a batch of runs (oraclesql::translateBatch) on PostgreSQL:
// the run number and one column per varying parameter, typed as the runs bind
// them, bound as arrays like a client table (nothing is written on the server).
struct KeyBatch {
    std::vector<std::string> types;   // "numeric" or "timestamp", per varying parameter
    std::vector<std::string> arrays;  // array literals: the run numbers, then each varying parameter's values
};
// nullopt where the runs cannot go together: a text value takes its type from
// its place in the statement, which a key column cannot.
std::optional<KeyBatch> keyBatch(const std::vector<std::string>& varying, const std::vector<std::vector<Param>>& runs);

// The parameters a prepared text binds: the caller's, and an array literal for
// each client-table column it reads (from clients, or the batch's key table).
std::vector<Param> boundParams(const Prepared& p, const std::vector<Param>& params, ClientTables* clients,
                               const KeyBatch* batch = nullptr);

// Translates (per dialect) and rewrites statement texts, keeping each result for
// the text's next run. runNative reads the catalog on first need.
class StatementTexts {
public:
    using CatalogReader = std::function<std::vector<CatalogColumn>()>;
    // clients (may be null): the session's client tables, which the catalog
    // shows in place of the server's and whose writes prepare() marks.
    StatementTexts(Dialect dialect, Placeholders style, CatalogReader reader, ClientTables* clients = nullptr);
    const Prepared& prepare(const std::string& sql);  // the returned object lives until the next call
    // The text for many runs at once (oraclesql::translateBatch): the varying
    // parameters read the key table's columns. nullptr where the text is not
    // translated (oracle dialect) or its shape cannot be batched.
    const Prepared* prepareBatch(const std::string& sql, const std::vector<std::string>& varying, const KeyBatch& keys);
    void forgetCatalog();  // after DDL of the session

private:
    const oraclesql::Catalog& catalog();
    Dialect dialect_;
    Placeholders style_;
    CatalogReader reader_;
    ClientTables* clients_;
    std::optional<oraclesql::CatalogData> data_;
    std::unique_ptr<oraclesql::Catalog> catalog_;
    std::map<std::vector<std::string>, std::unique_ptr<oraclesql::Catalog>> batchCatalogs_;  // by key types
    std::unordered_map<std::string, Prepared> cache_;
    std::unordered_map<std::string, std::optional<Prepared>> batches_;  // varying names + text
    Prepared once_;
};

// "SET ROLE name IDENTIFIED BY password" read from Oracle text; nullopt for anything else.
struct RoleRequest {
    std::string role, password;
};
std::optional<RoleRequest> parseSetRole(const std::string& sql);

// A parameter as the text the server reads; nullopt is NULL (also for ''),
// as Oracle has it. Whole numbers are written without a decimal part.
std::optional<std::string> paramText(const Param& p);

// Source type, precision and scale of a result column from its PostgreSQL
// type name ("numeric(10,3)", "timestamp without time zone", ...); a bare
// number is the long decimal form, as an Oracle NUMBER without precision.
void typeFromPostgres(const std::string& typeName, int precision, int scale, Column& c);

// A value read as text from the server, by its column's source type.
Variant valueFromText(const std::string& text, const Column& c);

// The server's error as the module shows it: "ORA-nnnnn: text (server's message)"
// where an Oracle error means the same, else the server's message with its SQLSTATE.
DbError serverError(const std::string& sqlstate, const std::string& message);

// A failed connect: the server's message under the Oracle error for the cause.
DbError connectError(const std::string& message);

// Connection lost in a statement.
DbError lostConnection(const std::string& message);

}  // namespace r20::db::server
