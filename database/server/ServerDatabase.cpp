/*
 * Creates the enterprise database on a PostgreSQL server, installs the module's support objects in
 * an existing one, and manages its logins and role password. Creation fills an in-memory SQLite
 * database, translates the embedded schema's names and types, copies the rows over and adds the
 * stored code, all in one server transaction. The configuration is written just before the commit
 * and tried out after it. The maintenance commands check first, by reading alone, and refuse with
 * a message before they change anything. Administrative SQL goes through execAdmin(), so its
 * limits on waiting apply.
 */
#include "database/server/ServerDatabase.h"

#include "database/Credentials.h"
#include "database/EmbeddedServer.h"
#include "database/Settings.h"
#include "database/SqlWriter.h"
#include "database/StoredCode.h"
#include "database/server/AdminConnection.h"
#include "platform/oraclesql/Translator.h"
#include "platform/db/odbc/OdbcDriver.h"
#include "platform/db/postgresql/PostgresDriver.h"

#include <QFile>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <stdexcept>

// Kept outside the namespace because Q_INIT_RESOURCE declares a function that must be found in the
// global one.
static void initServerResources() { Q_INIT_RESOURCE(server); }

namespace r20::enterprise {

// What a login calls before its role is set (the role check): create-db grants
// it to the user it makes, install-support to every user granted KORVA_USER.
const char* const kRoleCheckFunctions =
    "sys.desafio_papel(varchar), sys.responde_papel(varchar, text), sys.empresta_papel(varchar), "
    "sys.habilita_papel(varchar)";

namespace {

// Registers the resources before each read, as those in a static library are not registered by
// themselves; repeating it does no harm. A name that is not there throws instead of giving an
// empty script.
std::string serverResource(const char* name) {
    initServerResources();
    QFile f(QStringLiteral(":/r20/database/server/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(std::string("recurso ausente: ") + name);
    return f.readAll().toStdString();
}

// schema__object -> schema.object
std::string qualified(const std::string& folded) {
    // Splits at the first double underscore alone: korva_fis__empresa becomes korva_fis.empresa,
    // since the single underscore is part of the schema's name. A name without one comes back
    // unchanged.
    const auto at = folded.find("__");
    return at == std::string::npos ? folded : folded.substr(0, at) + "." + folded.substr(at + 2);
}

// Matches whole words in capitals, so lower-case column names are left alone and a precision
// survives: NUMBER(10,2) becomes numeric(10,2). DATE becomes timestamp(0) because Oracle's DATE
// also holds the time of day, to the second.
std::string oracleTypes(std::string sql) {
    sql = std::regex_replace(sql, std::regex(R"(\bNUMBER\b)"), "numeric");
    sql = std::regex_replace(sql, std::regex(R"(\bVARCHAR2\b)"), "varchar");
    sql = std::regex_replace(sql, std::regex(R"(\bDATE\b)"), "timestamp(0)");
    sql = std::regex_replace(sql, std::regex(R"(\bBLOB\b)"), "bytea");
    return sql;
}

// Closes the connection on each way out of a scope, exceptions included. PQfinish() accepts null,
// so a Conn may be declared before anything is connected.
struct Conn {
    PGconn* c = nullptr;
    ~Conn() { PQfinish(c); }
};

// Takes a whole script as well as one statement: execAdmin() returns the first error or else the
// last result, so a failure in the middle is still seen. A null result after a lost connection
// reads as a fatal error and throws too.
void exec(PGconn* c, const std::string& sql) {
    std::unique_ptr<PGresult, decltype(&PQclear)> r(execAdmin(c, sql.c_str()), &PQclear);
    const ExecStatusType st = PQresultStatus(r.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw std::runtime_error(PQerrorMessage(c));
}

// No row and a NULL both come back as "". The callers rely on this to ask whether something
// exists: they select 1 under a condition and test empty().
std::string scalar(PGconn* c, const std::string& sql) {
    std::unique_ptr<PGresult, decltype(&PQclear)> r(execAdmin(c, sql.c_str()), &PQclear);
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) throw std::runtime_error(PQerrorMessage(c));
    return PQntuples(r.get()) ? PQgetvalue(r.get(), 0, 0) : "";
}

// The result includes its quotes and goes into a statement as it is. It needs the live connection,
// whose encoding and string settings decide the escaping.
std::string literal(PGconn* c, const std::string& s) {
    char* q = PQescapeLiteral(c, s.c_str(), s.size());
    if (!q) throw std::runtime_error(PQerrorMessage(c));
    std::string out = q;
    PQfreemem(q);
    return out;
}

// Every table of the SQLite database into its PostgreSQL table, in creation
// order (parents first), through COPY's text format.
void copyTables(sqlite3* src, PGconn* dst, const CreateOptions& options) {
    std::vector<std::string> tables;
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(src, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    static const char hex[] = "0123456789abcdef";
    // The rows of all tables are counted first, so that progress can show one running figure
    // against a fixed total instead of starting again at each table.
    long long total = 0, copied = 0;
    for (const std::string& t : tables) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(src, ("SELECT count(*) FROM \"" + t + "\"").c_str(), -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW) total += sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    for (const std::string& t : tables) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(src, ("SELECT * FROM \"" + t + "\"").c_str(), -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(src));
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> guard(st, &sqlite3_finalize);
        // The columns are named in the COPY in the order SQLite returns them, so the server's
        // table need not declare them in that order.
        std::string cols;
        for (int i = 0; i < sqlite3_column_count(st); ++i)
            cols += std::string(i ? ", " : "") + sqlite3_column_name(st, i);
        std::unique_ptr<PGresult, decltype(&PQclear)> r(
            execAdmin(dst, ("COPY " + qualified(t) + " (" + cols + ") FROM STDIN").c_str()), &PQclear);
        // execAdmin() stops at PGRES_COPY_IN and leaves the connection in copy mode. From here to
        // PQputCopyEnd() no other statement may be sent on dst.
        if (PQresultStatus(r.get()) != PGRES_COPY_IN) throw std::runtime_error(PQerrorMessage(dst));
        std::string buf;
        auto flush = [&] {
            if (!buf.empty() && PQputCopyData(dst, buf.data(), static_cast<int>(buf.size())) != 1)
                throw std::runtime_error(PQerrorMessage(dst));
            buf.clear();
        };
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                if (i) buf += '\t';
                switch (sqlite3_column_type(st, i)) {
                // The stream gets backslash and N, COPY's mark for NULL. An empty text writes
                // nothing between its tabs and so stays distinct from it.
                case SQLITE_NULL: buf += "\\N"; break;
                case SQLITE_BLOB: {
                    const auto* b = static_cast<const unsigned char*>(sqlite3_column_blob(st, i));
                    // Two backslashes and an x go into the stream: COPY takes one backslash away
                    // and bytea's hex input reads the rest. The bytes 0A FF travel as \\x0aff and
                    // arrive as \x0aff. The high half of each byte comes first: 0A >> 4 is 0 and
                    // 0A & 15 is 10, the digit a.
                    buf += "\\\\x";
                    for (int k = 0; k < sqlite3_column_bytes(st, i); ++k) {
                        buf += hex[b[k] >> 4];
                        buf += hex[b[k] & 15];
                    }
                    break;
                }
                // Integers and reals come here too, in SQLite's own text form, which PostgreSQL
                // parses by the column's type.
                default: {
                    const auto* s = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                    for (const char* p = s; p && *p; ++p) {
                        switch (*p) {
                        // Tab and newline separate fields and rows in this format, and a backslash
                        // starts an escape. Left as they are, a line break inside a text would end
                        // the row early.
                        case '\\': buf += "\\\\"; break;
                        case '\t': buf += "\\t"; break;
                        case '\n': buf += "\\n"; break;
                        case '\r': buf += "\\r"; break;
                        default: buf += *p;
                        }
                    }
                }
                }
            }
            buf += '\n';
            ++copied;
            // Sends about a megabyte at a time (1 << 20 is 1048576 bytes), which bounds the memory
            // used and keeps the size within PQputCopyData()'s int. Progress is reported at the
            // same pace rather than for each row.
            if (buf.size() > (1 << 20)) {
                flush();
                if (options.progress) options.progress("copiando " + qualified(t), copied, total);
            }
        }
        flush();
        if (options.progress) options.progress("copiando " + qualified(t), copied, total);
        if (PQputCopyEnd(dst, nullptr) != 1) throw std::runtime_error(PQerrorMessage(dst));
        // The server's verdict on the rows, such as a violated constraint, comes only after the
        // end of the data. The results must then be read down to null before the next table's COPY
        // can be sent.
        std::unique_ptr<PGresult, decltype(&PQclear)> done(PQgetResult(dst), &PQclear);
        if (PQresultStatus(done.get()) != PGRES_COMMAND_OK) throw std::runtime_error(PQerrorMessage(dst));
        while (PGresult* more = PQgetResult(dst)) PQclear(more);
    }
}

// Expects the embedded schema with its folded names; in the translated text the double underscores
// are gone and nothing would match. From CREATE TABLE korva_fis__empresa the shortest match before
// the double underscore gives korva_fis. The set drops repeats, and korva and sys are in it
// whatever the script holds.
std::set<std::string> schemasOf(const std::string& schemaSql) {
    std::set<std::string> out{"korva", "sys"};
    static const std::regex table(R"(CREATE (?:TABLE|VIEW) ([a-z0-9_]+?)__)");
    for (auto it = std::sregex_iterator(schemaSql.begin(), schemaSql.end(), table); it != std::sregex_iterator(); ++it)
        out.insert((*it)[1]);
    return out;
}

// What the user's configuration keeps of the administrator's connection text:
// where the database is, never who created it nor a password.
std::string userConninfo(const std::string& target) {
    // PQconninfoParse() reads both the URI and the key=value form, so the result has one form
    // whatever the administrator typed: host=db1 user=adm dbname=erp keeps the host and the
    // database and loses the user. A keyword outside the kept list is dropped without a message.
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(target.c_str(), &err);
    if (!opts) {
        const std::string why = err ? err : "texto de conexão inválido";
        PQfreemem(err);
        throw std::runtime_error("Texto de conexão do servidor inválido: " + why);
    }
    static const std::set<std::string> kept{"host", "hostaddr", "port", "dbname", "sslmode"};
    std::string out;
    for (PQconninfoOption* o = opts; o->keyword; ++o) {
        if (!o->val || !*o->val || !kept.count(o->keyword)) continue;
        std::string v;
        for (const char* c = o->val; *c; ++c) {
            // Within single quotes a connection string needs a backslash before a quote or a
            // backslash, or the value would end too soon: d'x is written as 'd\'x'.
            if (*c == '\\' || *c == '\'') v += '\\';
            v += *c;
        }
        out += (out.empty() ? "" : " ") + std::string(o->keyword) + "='" + v + "'";
    }
    PQconninfoFree(opts);
    return out;
}

// A login of the cluster that already exists: another database's user (or a
// second create-db). Its password is never set anew behind that database's
// back: it is kept when the configuration holds the same one (it logs in),
// else the creation is refused.
void refuseForeignLogin(PGconn* admin, const std::string& target, const std::string& login) {
    // No such login means nothing to protect, and creation may go on to make it.
    if (scalar(admin, "SELECT 1 FROM pg_roles WHERE rolname = " + literal(admin, login)).empty()) return;
    const EnterpriseSettings cfg = readSettings();
    if (!cfg.password.isEmpty() && upperAscii(cfg.user.toStdString()) == upperAscii(login)) {
        const std::string user = login, pass = cfg.password.toStdString();
        // The user and password stand after dbname, which is expanded from target, and so replace
        // the administrator's own. The probe logs in as the existing user on the same server.
        const char* keys[] = {"dbname", "user", "password", "connect_timeout", nullptr};
        const char* vals[] = {target.c_str(), user.c_str(), pass.c_str(), "10", nullptr};
        Conn probe;
        probe.c = PQconnectdbParams(keys, vals, 1);
        // Only a login that succeeds lets the creation go on. Whatever else stops the probe, a
        // refused password or a timeout, leads to the refusal below.
        if (PQstatus(probe.c) == CONNECTION_OK) return;
    }
    throw std::runtime_error("O usuário " + upperAscii(login) +
                             " já existe neste servidor (de outro banco ou de um create-db anterior) e a senha "
                             "dele não é a desta configuração; nada foi criado e a senha dele não foi trocada. "
                             "Use --user com outro nome, ou a configuração que criou esse usuário.");
}

// SET ROLE's password on PostgreSQL (sys.desafio_papel, sys.responde_papel,
// sys.habilita_papel): only a SCRAM proof for the server's one-time nonce goes
// out. The answer commits before its verdict is asked (the session is in
// autocommit), so that no rollback ever keeps a nonce for a second answer.
void enableRoleByChallenge(const db::server::BoundRunner& run, const std::string& role, const std::string& password) {
    // Answers the server's challenge in three calls: fetch salt, iteration count, key size and
    // nonce; send the proof; ask for the role. The password is used in this process alone, as
    // input to the key derivation. The results of the last two calls are not examined, so a
    // refusal reaches the caller just as an error that run raises.
    const db::Param papel{"papel", db::DataType::String, db::Variant::unicodeString(role)};
    const db::StatementResult c = run("SELECT sal, iteracoes, tamanho, nonce FROM sys.desafio_papel(:papel)", {papel});
    if (c.rows.size() != 1 || c.rows[0].size() != 4)
        throw db::DbError("ORA-01924: role '" + role + "' not granted or does not exist", 1924);
    const std::vector<db::Variant>& r = c.rows[0];
    std::string proof;
    // With a NULL salt or nonce no proof can be computed. The empty one is still sent, so that the
    // verdict comes from the server as in the other cases.
    if (!r[0].isNull() && !r[3].isNull()) {
        const QByteArray salt = QByteArray::fromHex(QByteArray::fromStdString(r[0].toString()));
        const QByteArray nonce = QByteArray::fromHex(QByteArray::fromStdString(r[3].toString()));
        // The same derivation as when the password was stored: salt, iterations and size must be
        // the server's values, or the client key differs and the proof does not match. The nonce
        // enters just in the last step, so a proof fits one challenge.
        QByteArray salted = pbkdf2Sha256(QByteArray::fromStdString(password), salt, static_cast<int>(r[1].toInt64()),
                                         static_cast<int>(r[2].toInt64()));
        QByteArray clientKey = scramClientKey(salted);
        proof = scramProof(clientKey, nonce).toHex().toStdString();
        salted.fill('\0');
        clientKey.fill('\0');
    }
    const db::Param prova{"prova", db::DataType::String, db::Variant::unicodeString(proof)};
    run("SELECT sys.responde_papel(:papel, :prova)", {papel, prova});
    run("SELECT sys.habilita_papel(:papel)", {papel});
}

// One flag for the whole process, false until setStandbyRoleByMembership() changes it. It is
// atomic because sessions on other threads may read it in enableServerRole() while it is being
// set.
std::atomic<bool>& standbyRoleByMembership() {
    static std::atomic<bool> allowed{false};
    return allowed;
}

// An empty result, several rows or a NULL count as no. For the membership question in
// enableServerRole() this means that an unclear answer refuses the role.
bool isOne(const db::StatementResult& r) {
    return r.rows.size() == 1 && !r.rows[0].empty() && !r.rows[0][0].isNull() && r.rows[0][0].toInt64() == 1;
}

}  // namespace

void setStandbyRoleByMembership(bool allowed) { standbyRoleByMembership() = allowed; }

// Picks one of two ways to the role. A server that can write runs the password challenge. A hot
// standby cannot store a challenge, so there the role depends on the login's membership and on the
// configuration's consent, and the password is not used.
void enableServerRole(const db::server::BoundRunner& run, const std::string& role, const std::string& password) {
    // Asked before anything is written: on a standby the challenge's insert would fail.
    if (!isOne(run("SELECT CASE WHEN pg_is_in_recovery() THEN 1 ELSE 0 END", {}))) {
        enableRoleByChallenge(run, role, password);
        return;
    }
    const db::Param papel{"papel", db::DataType::String, db::Variant::unicodeString(lowerAscii(role))};
    // Asks about session_user, the login that connected, which stays the same when the current
    // role changes. The name is in lower case, as PostgreSQL stores unquoted role names.
    const bool member =
        isOne(run("SELECT CASE WHEN pg_has_role(session_user, :papel, 'MEMBER') THEN 1 ELSE 0 END", {papel}));
    const bool allowed = standbyRoleByMembership();
    // Both conditions are needed; the message names the missing one, and the configuration when
    // both are.
    if (!allowed || !member) {
        const std::string r = upperAscii(role), l = lowerAscii(role);
        throw db::DbError("ORA-01924: o servidor é uma réplica somente leitura (hot standby), onde a senha do papel " +
                              r + " não pode ser verificada; numa réplica o relatório abre só com um login membro de " +
                              l + " e session/standby_papel_membro=true na configuração (" +
                              (allowed ? "este login não é membro de " + l : "a configuração não o permite") + ")",
                          1924);
    }
    // Does what SET ROLE does, but through a function that takes the name as a parameter. The
    // false makes it last for the session instead of ending with the transaction.
    run("SELECT set_config('role', :papel, false)", {papel});
}

// Derives the server's tables from the embedded schema.sql, so the two stay alike without a second
// script. NUMBER columns of korva_fis__empresa thus become numeric columns of korva_fis.empresa.
// The name pattern takes lower-case names alone, and a new table in schema.sql has to follow that
// form.
std::string postgresSchemaSql() {
    // Names schema__object (also in REFERENCES and the view's body) become schema.object.
    static const std::regex folded(R"(\b([a-z][a-z0-9_]*?)__([a-z][a-z0-9_]*)\b)");
    // The embedded file's storage (a table kept in its primary key) is no part of the server's tables.
    static const std::regex storage(R"(\) WITHOUT ROWID;)");
    const std::string tables = std::regex_replace(databaseResource("schema.sql"), storage, ");");
    return std::regex_replace(oracleTypes(tables), folded, "$1.$2");
}

// Rewrites just the name after ON: ON korva_fis__empresa becomes ON korva_fis.empresa. PostgreSQL
// does not accept a schema before the index's own name in CREATE INDEX.
std::string postgresIndexesSql() {
    // An index lives in its table's schema: its own name stays unqualified.
    static const std::regex index(R"(ON ([a-z][a-z0-9_]*?)__([a-z][a-z0-9_]*))");
    return std::regex_replace(databaseResource("indexes.sql"), index, "ON $1.$2");
}

// Both drivers get the same hooks, so the role is enabled in one way through either. The session
// start runs just for the PostgreSQL dialect, since the ODBC driver may speak to an Oracle server.
// The hooks are filled in completely before the first registration.
void installServerDrivers() {
    db::server::ServerHooks hooks;
    hooks.sessionStart = [](const db::server::NativeRunner& run, db::server::Dialect dialect) {
        if (dialect == db::server::Dialect::PostgreSQL) run("SELECT korva.inicia_sessao()");
    };
    hooks.enableRole = enableServerRole;
    // An Oracle server has KORVA.CLAUSULA_IN as a global temporary table; on
    // PostgreSQL the session keeps it on the client, so that a report writes
    // nothing on the server (and runs on a read-only standby).
    hooks.clientTables = {keyListSql(), {{"KORVA.CLAUSULA_IN", "CHAVE"}}};
    db::postgresql::registerPostgresDriver(hooks);
    db::odbc::registerOdbcDriver(hooks);
}

// Either URI prefix, or an equals sign anywhere, marks a connection string: host=db1 dbname=erp is
// a server, /dados/demo.db is a file. A file path with an equals sign in it therefore counts as a
// server too.
bool isServerTarget(const std::string& target) {
    return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0 ||
           target.find('=') != std::string::npos;
}

namespace {

// Another create-db made the same login (or korva_user) at the same instant:
// the server's unique index held this one until that one committed.
struct LoginRace {};

// A statement of the roles' step; a concurrent creation of the same role is a LoginRace.
void execRole(PGconn* c, const std::string& sql) {
    // SQLSTATE 23505 is a unique violation, raised when a concurrent creation commits first; 42710
    // says that the role is already there. Just these two become LoginRace, which
    // createServerDatabase() answers with a second attempt. A lost connection has no SQLSTATE and
    // ends in the ordinary error.
    std::unique_ptr<PGresult, decltype(&PQclear)> r(execAdmin(c, sql.c_str()), &PQclear);
    if (PQresultStatus(r.get()) == PGRES_COMMAND_OK) return;
    const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
    if (state && (std::strcmp(state, "23505") == 0 || std::strcmp(state, "42710") == 0)) throw LoginRace{};
    throw std::runtime_error(PQerrorMessage(c));
}

// The new configuration used as a report would: its login, its role password, a table read.
void proveConfiguration(const EnterpriseSettings& s) {
    // The drivers are registered once per process, however many databases it creates. The function
    // returns nothing: success means that the login, the role and the read all passed without an
    // exception.
    static std::once_flag drivers;
    std::call_once(drivers, installServerDrivers);
    db::Connection c;
    c.driverName = "postgresql";
    c.database = s.databaseFile.toStdString();
    c.userName = s.user.toStdString();
    c.password = s.password.toStdString();
    c.setParam("DIALECT", "postgresql");
    c.open();
    db::Query(&c, "SET ROLE " + std::string(kRoleKorvaUser) + " IDENTIFIED BY " + s.rolePassword.toStdString())
        .execSQL();
    // The count itself is not looked at; that the query opens shows that the role's rights reach
    // the table.
    db::Query q(&c, "SELECT COUNT(*) FROM KORVA_FIS.EMPRESA");
    q.open();
}

// One attempt; LoginRace when another create-db took the login meanwhile.
CreatedDatabase createOnce(PGconn* pg, const std::string& target, const CreateOptions& options) {
    {
        // Runs before prepareCredentials() and before anything is written, so a refusal leaves the
        // server and the file as they were. The name comes from the options, else from the
        // configuration, else it is DEMO: no option and a stored ANA checks the login ana.
        const EnterpriseSettings cfg = readSettings();
        const std::string named = options.user.empty() ? cfg.user.toStdString() : options.user;
        refuseForeignLogin(pg, target, lowerAscii(named.empty() ? std::string("DEMO") : named));
    }
    EnterpriseSettings out = prepareCredentials(userConninfo(target), options);
    out.driver = "postgresql";
    out.dialect = "postgresql";
    const std::string user = out.user.toStdString();
    // Taken before writeSettings() below, so both failure paths after it can put the earlier file
    // back.
    const SettingsSnapshot before;
    try {
        // The data as the embedded database would hold it, then copied over.
        sqlite3* mem = nullptr;
        sqlite3_open_v2(":memory:", &mem, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // Closes the in-memory database on each way out; its contents are needed until
        // copyTables() has read them.
        std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> memGuard(mem, &sqlite3_close_v2);
        execScript(mem, "BEGIN");
        fillDatabase(mem, options, user, out.password, out.rolePassword);
        execScript(mem, "COMMIT");
        auto step = [&](const char* name) {
            if (options.progress) options.progress(name, 0, 0);
        };

        exec(pg, "SET client_min_messages = warning");
        // One transaction holds everything up to the COMMIT below, the roles included, since
        // PostgreSQL can roll back DDL and CREATE ROLE. A failure at any step leaves no half-made
        // schema behind.
        exec(pg, "BEGIN");
        // The role and the login first, cluster-wide: checked and made in one step. A
        // login made by another create-db not yet committed holds this one here (the
        // server's unique index), and then it is seen as that login.
        const std::string login = lowerAscii(user);
        // The name is used in two forms: who, quoted as an identifier, for statements such as
        // CREATE ROLE, and login, the bare text, to compare with rolname.
        char* ident = PQescapeIdentifier(pg, login.c_str(), login.size());
        const std::string who = ident ? ident : login;
        PQfreemem(ident);
        if (scalar(pg, "SELECT 1 FROM pg_roles WHERE rolname = 'korva_user'").empty())
            execRole(pg, "CREATE ROLE korva_user NOLOGIN");
        // An existing login has this configuration's password (refuseForeignLogin): kept as it is.
        if (scalar(pg, "SELECT 1 FROM pg_roles WHERE rolname = " + literal(pg, login)).empty()) {
            // The server keeps only the SCRAM verifier: the password itself is never sent.
            char* verifier =
                PQencryptPasswordConn(pg, out.password.toUtf8().constData(), login.c_str(), "scram-sha-256");
            if (!verifier) throw std::runtime_error(PQerrorMessage(pg));
            // The verifier is a text value of the statement and contains dollar and equals signs,
            // so it goes in as a quoted literal.
            const std::string pass = literal(pg, verifier);
            PQfreemem(verifier);
            execRole(pg, "CREATE ROLE " + who + " LOGIN NOINHERIT PASSWORD " + pass);
        }
        // No membership of korva_user: the role comes only with its password (sys.habilita_papel).
        if (!scalar(pg, "SELECT 1 FROM pg_auth_members WHERE roleid = 'korva_user'::regrole AND member = " +
                            literal(pg, who) + "::regrole")
                 .empty())
            exec(pg, "REVOKE korva_user FROM " + who);

        const std::string schema = postgresSchemaSql();
        // Read from the folded schema.sql and not from the translated text above, where the
        // pattern would find nothing.
        const std::set<std::string> schemas = schemasOf(databaseResource("schema.sql"));
        // Without IF NOT EXISTS on purpose of the rollback: a schema that is already there raises
        // an error, so the creation does not mix its tables with another's.
        for (const std::string& s : schemas) exec(pg, "CREATE SCHEMA " + s);
        exec(pg, "CREATE EXTENSION IF NOT EXISTS pgcrypto SCHEMA sys");
        // The view calls it; the rest of the stored code comes after the tables.
        exec(pg,
             "CREATE FUNCTION korva.usuario_sessao() RETURNS varchar LANGUAGE sql STABLE PARALLEL SAFE "
             "AS $$ SELECT upper(session_user::text)::varchar $$");
        step("esquema");
        exec(pg, schema);
        // Loaded between the tables and their indexes, so that each index is built once over the
        // finished rows instead of growing with each of them.
        copyTables(mem, pg, options);
        step("índices");
        exec(pg, postgresIndexesSql());
        step("rotinas e suporte do módulo");
        std::string code = serverResource("postgresql.sql");
        // The function was already created for the view, and a second CREATE FUNCTION of the same
        // name and arguments would fail. The cut runs from its first word through the closing $$;
        // of its body, whose three characters are the + 3.
        const auto dup = code.find("CREATE FUNCTION korva.usuario_sessao()");
        code.erase(dup, code.find("$$;", dup) + 3 - dup);
        exec(pg, code);
        exec(pg, oraclesql::postgresSupportSql());
        // USAGE for PUBLIC lets a login resolve names but not read rows; the rights on the tables
        // go to korva_user. The tables of sys are left out of that grant. ON ALL TABLES covers
        // just what exists at this moment, so the loop has to come after the tables and the
        // support code.
        for (const std::string& s : schemas) {
            exec(pg, "GRANT USAGE ON SCHEMA " + s + " TO PUBLIC");
            if (s != "sys")
                exec(pg, "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA " + s + " TO korva_user");
        }
        exec(pg, supportSql());  // as install-support leaves it, with its version

        exec(pg, "GRANT USAGE ON SCHEMA ora TO PUBLIC");
        exec(pg, std::string("GRANT EXECUTE ON FUNCTION ") + kRoleCheckFunctions + " TO " + who);
        // Written before the commit, so that a create-db the login held sees this
        // configuration's password once it goes on; put back if the commit fails.
        writeSettings(out);
        exec(pg, "COMMIT");
    } catch (const LoginRace&) {
        // The configuration needs no restoring here: a LoginRace comes from the roles' step,
        // before writeSettings() has run.
        rollbackAdmin(pg);
        throw;
    } catch (const std::exception& e) {
        // Rolls back first, then puts the file back, so that neither the server nor the
        // configuration keeps a trace of the attempt.
        rollbackAdmin(pg);
        before.restore();
        throw std::runtime_error(std::string("Falha ao criar o banco de dados no servidor: ") + e.what());
    }
    try {
        // Must follow the commit: it opens its own connection with the new login, which cannot see
        // another session's uncommitted role or tables.
        proveConfiguration(out);
    } catch (const std::exception& e) {
        // The new passwords are kept aside, private: the database holds nothing else of them.
        const QString aside = configFilePath() + ".novo";
        // QFile::copy() does not overwrite, so a leftover from an earlier attempt would make it
        // fail.
        QFile::remove(aside);
        const bool kept =
            QFile::copy(configFilePath(), aside) && QFile::setPermissions(aside, QFile::ReadOwner | QFile::WriteOwner);
        // Only after the copy, whose source is the new configuration that this call replaces.
        before.restore();
        throw std::runtime_error(
            std::string("O banco de dados foi criado no servidor, mas a configuração escrita não entra nele (") +
            e.what() + "); a configuração anterior foi mantida" +
            (kept ? ", e a nova está em \"" + aside.toStdString() + "\"" : std::string()) +
            ". Confira as regras de acesso do servidor (pg_hba.conf) para o login " + lowerAscii(user) + " com senha.");
    }
    if (options.progress) options.progress("estatísticas (ANALYZE)", 0, 0);
    // The tables have just been filled in bulk, and the query planner has no statistics on them
    // until this has run.
    exec(pg, "ANALYZE");
    return {target, user};
}

}  // namespace

CreatedDatabase createServerDatabase(const std::string& target, const CreateOptions& options) {
    // The number of orders matters to demonstration data alone, so other kinds pass with any
    // value. It is checked before connecting.
    if (options.kind == DataKind::Demo && options.orders < 1)
        throw std::runtime_error("O número de ordens de produção deve ser ao menos 1.");
    Conn pg;
    pg.c = boundedConnect(target);
    if (PQstatus(pg.c) != CONNECTION_OK)
        throw std::runtime_error(std::string("Não foi possível conectar ao servidor PostgreSQL: ") +
                                 PQerrorMessage(pg.c));
    // A schema named korva marks a database that already holds this data. Together with the
    // collation test it runs before the first write.
    if (!scalar(pg.c, "SELECT 1 FROM pg_namespace WHERE nspname = 'korva'").empty())
        throw std::runtime_error("O banco de dados do servidor já contém o esquema KORVA; nada foi criado.");
    // Oracle compares and sorts text by its bytes; so must the database.
    const std::string collate = scalar(pg.c, "SELECT datcollate FROM pg_database WHERE datname = current_database()");
    if (collate != "C" && collate != "POSIX")
        throw std::runtime_error("O banco de dados do servidor deve ser criado com LC_COLLATE \"C\" (tem \"" + collate +
                                 "\"): CREATE DATABASE ... LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0.");
    // At most two attempts. When the first loses the race, the other's login is committed, and
    // refuseForeignLogin() at the start of the second either accepts it or refuses with its own
    // message. A second LoginRace gives up.
    for (int attempt = 0;; ++attempt) {
        try {
            return createOnce(pg.c, target, options);
        } catch (const LoginRace&) {
            // Seen now as the login that is there: kept when this configuration logs in with it, else refused.
            if (attempt > 0)
                throw std::runtime_error(
                    "Falha ao criar o banco de dados no servidor: outro create-db criou o mesmo login ao mesmo "
                    "tempo; nada foi criado.");
        }
    }
}

namespace {

// The statements of a script, split at the semicolons outside $$ bodies and
// comments; each keeps the comment lines before it.
std::vector<std::string> statementsOf(const std::string& script) {
    // A small scanner, not an SQL parser: it knows line comments and bare $$ marks. A semicolon
    // inside a quoted string outside a body would split the statement, and a tagged mark such as
    // $x$ is not recognised, so postgresql.sql must keep to these forms.
    std::vector<std::string> out;
    std::string cur;
    bool body = false;
    for (std::size_t i = 0; i < script.size(); ++i) {
        // Copies a comment whole, so that a semicolon or $$ inside it has no effect. The index is
        // left one before the line's end because the loop then steps onto the newline, which is
        // copied like other text.
        if (!body && script.compare(i, 2, "--") == 0) {
            const std::size_t eol = script.find('\n', i);
            const std::size_t stop = eol == std::string::npos ? script.size() : eol;
            cur.append(script, i, stop - i);
            i = stop - 1;
            continue;
        }
        if (script.compare(i, 2, "$$") == 0) {
            // The first $$ opens a body and the next closes it. Semicolons between the two belong
            // to the routine's code and do not end the statement.
            body = !body;
            cur += "$$";
            ++i;
            continue;
        }
        cur += script[i];
        if (!body && script[i] == ';') {
            out.push_back(cur);
            cur.clear();
        }
    }
    // Text after the last semicolon is dropped, so the final statement of the script needs one
    // too.
    return out;
}

// Where a statement of postgresql.sql starts, past the comments before it.
std::size_t startOf(const std::string& statement) {
    // Alternates between skipping blanks and jumping to the end of a comment line. For text that
    // holds nothing but blanks and comments the result is npos, which the callers test before
    // using it as a position.
    std::size_t at = 0;
    for (;;) {
        at = statement.find_first_not_of(" \t\r\n", at);
        if (at == std::string::npos || statement.compare(at, 2, "--") != 0) return at;
        at = statement.find('\n', at);
    }
}

// The object a statement of postgresql.sql makes or grants: the first
// schema-qualified name of its head (before any body), "schema.name", or "".
std::string objectOf(const std::string& statement) {
    const std::size_t from = startOf(statement);
    if (from == std::string::npos) return "";
    // Cut at the first $$, so that names used inside a routine's body are not taken for its own;
    // without a body the whole statement is searched. CREATE FUNCTION sys.desafio_papel(...) gives
    // sys.desafio_papel, while a trigger with an unqualified name gives the table after ON.
    const std::string head = statement.substr(from, statement.find("$$", from) - from);
    static const std::regex name(R"(\b([a-z_][a-z0-9_]*\.[a-z_][a-z0-9_]*))");
    std::smatch m;
    return std::regex_search(head, m, name) ? m[1].str() : std::string();
}

bool createsFunction(const std::string& statement) {
    const std::size_t from = startOf(statement);
    // 16 is the length of the compared text with its trailing space. The match is exact, so the
    // script must write it in capitals with single spaces.
    return from != std::string::npos && statement.compare(from, 16, "CREATE FUNCTION ") == 0;
}

// The module's own objects among the database's stored code: the role check
// (schema sys, with whatever tables it keeps) and the session start that makes
// the private key list. The rest is the enterprise's, which the module only calls.
bool moduleOwned(const std::string& object) {
    // An empty name gives false, so a statement in which objectOf() finds no qualified name is not
    // carried into the support script.
    return object.rfind("sys.", 0) == 0 || object == "korva.inicia_sessao" || object == "korva.analisa_chaves";
}

// A statement that may run again: CREATE OR REPLACE, IF NOT EXISTS, or a
// trigger dropped first (a constraint trigger has no OR REPLACE).
std::string repeatable(std::string statement) {
    // Looks at the start of the statement after its comments, which stay in front: CREATE TABLE
    // sys.x becomes CREATE TABLE IF NOT EXISTS sys.x. A table that exists is then left as it is,
    // without new columns, while functions and views are replaced. A form not handled here, such
    // as a GRANT, comes back unchanged and must itself bear repeating.
    static const std::pair<const char*, const char*> forms[] = {
        {"CREATE FUNCTION ", "CREATE OR REPLACE FUNCTION "},    {"CREATE VIEW ", "CREATE OR REPLACE VIEW "},
        {"CREATE TABLE ", "CREATE TABLE IF NOT EXISTS "},       {"CREATE INDEX ", "CREATE INDEX IF NOT EXISTS "},
        {"CREATE SEQUENCE ", "CREATE SEQUENCE IF NOT EXISTS "},
    };
    const std::size_t from = startOf(statement);
    if (from == std::string::npos) return statement;
    for (const auto& [plain, again] : forms)
        if (statement.compare(from, std::strlen(plain), plain) == 0)
            return statement.replace(from, std::strlen(plain), again);
    static const std::regex trigger(
        R"(^CREATE (?:CONSTRAINT )?TRIGGER ([a-z_][a-z0-9_]*)\b[\s\S]*?\bON ([a-z_][a-z0-9_.]*))");
    std::smatch m;
    const std::string rest = statement.substr(from);
    // For CREATE TRIGGER t ... ON sys.x this puts DROP TRIGGER IF EXISTS t ON sys.x; in front. The
    // drop and the new creation run in the caller's transaction, so others do not see the table
    // without its trigger.
    if (std::regex_search(rest, m, trigger))
        return statement.insert(from, "DROP TRIGGER IF EXISTS " + m[1].str() + " ON " + m[2].str() + ";\n");
    return statement;
}

// Tables and views with their columns as the statements read them (schema.sql,
// names qualified); a view's name starts with "visão ", a table's with "tabela ".
std::map<std::string, std::set<std::string>> readObjects() {
    std::map<std::string, std::set<std::string>> out;
    // Depends on the layout of schema.sql: the table's body ends at a closing parenthesis that
    // starts a line.
    static const std::regex table(R"(CREATE TABLE ([a-z][a-z0-9_]*?)__([a-z0-9_]+) \(([\s\S]*?)\n\))");
    // A column is a line with a lower-case name followed by a type in capitals. Lines such as
    // PRIMARY KEY (...) begin with a capital and are passed over.
    static const std::regex column(R"(\n\s+([a-z_][a-z0-9_]*)\s+[A-Z])");
    static const std::regex view(R"(CREATE VIEW ([a-z][a-z0-9_]*?)__([a-z0-9_]+) AS\s+SELECT ([\s\S]*?)\n\s*FROM)");
    const std::string schema = databaseResource("schema.sql");
    for (auto it = std::sregex_iterator(schema.begin(), schema.end(), table); it != std::sregex_iterator(); ++it) {
        // Appended, never "literal" + temporary: GCC 12's inlined string insert warns of an overlap that
        // is not there (-Wrestrict, Release builds).
        std::set<std::string>& cols = out[std::string("tabela ").append((*it)[1]).append(".").append((*it)[2])];
        const std::string body = std::string("\n").append((*it)[3]);
        for (auto c = std::sregex_iterator(body.begin(), body.end(), column); c != std::sregex_iterator(); ++c)
            cols.insert((*c)[1]);
    }
    // Takes the word just before a comma or the end of the list, which is the name the view shows:
    // e.codigo AS cod gives cod, and e.nome gives nome.
    static const std::regex viewColumn(R"(([a-z_][a-z0-9_]*)\s*(?:,|$))");
    for (auto it = std::sregex_iterator(schema.begin(), schema.end(), view); it != std::sregex_iterator(); ++it) {
        std::set<std::string>& cols = out[std::string("visão ").append((*it)[1]).append(".").append((*it)[2])];
        const std::string list = (*it)[3].str();
        for (auto c = std::sregex_iterator(list.begin(), list.end(), viewColumn); c != std::sregex_iterator(); ++c)
            cols.insert((*c)[1]);
    }
    return out;
}

// Returns the first column of each row, in the server's order; a NULL comes back as an empty text.
std::vector<std::string> rows(PGconn* c, const std::string& sql) {
    std::unique_ptr<PGresult, decltype(&PQclear)> r(execAdmin(c, sql.c_str()), &PQclear);
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) throw std::runtime_error(PQerrorMessage(c));
    std::vector<std::string> out;
    for (int i = 0; i < PQntuples(r.get()); ++i) out.emplace_back(PQgetvalue(r.get(), i, 0));
    return out;
}

// What the database lacks of what the module reads and calls, one line each;
// and what is there but out of this login's reach, with the right it lacks.
// Read from pg_catalog, which shows every object whatever the login's rights
// (information_schema hides what the login may not use).
struct Lacking {
    std::vector<std::string> missing, unreadable;
};

// Rows "name mark" -> name: mark.
std::map<std::string, char> marked(PGconn* c, const std::string& sql) {
    // Each row must end in a blank and a one-letter mark: "korva_fis.empresa y" gives the key
    // korva_fis.empresa with the value 'y'. The - 2 removes those two characters.
    std::map<std::string, char> out;
    for (const std::string& r : rows(c, sql)) out[r.substr(0, r.size() - 2)] = r.back();
    return out;
}

// Compares what schema.sql and postgresql.sql expect with the server's catalog, read in a few
// queries up front instead of one for each object. It changes nothing and collects each finding,
// so that the administrator gets the whole list at once.
Lacking lackingObjects(PGconn* c) {
    Lacking out;
    std::set<std::string> columns;
    for (std::string& r : rows(c,
                               "SELECT n.nspname || '.' || k.relname || '.' || a.attname FROM pg_attribute a "
                               "JOIN pg_class k ON k.oid = a.attrelid JOIN pg_namespace n ON n.oid = k.relnamespace "
                               "WHERE a.attnum > 0 AND NOT a.attisdropped"))
        columns.insert(std::move(r));
    // "schema.relation" -> 'u' no USAGE on its schema, 's' no SELECT, 'y' readable.
    const std::map<std::string, char> relations =
        marked(c,
               "SELECT n.nspname || '.' || k.relname || ' ' || CASE WHEN NOT has_schema_privilege(n.oid, 'USAGE') "
               "THEN 'u' WHEN NOT has_table_privilege(k.oid, 'SELECT') THEN 's' ELSE 'y' END FROM pg_class k "
               "JOIN pg_namespace n ON n.oid = k.relnamespace WHERE k.relkind IN ('r', 'v', 'm', 'p', 'f')");
    std::set<std::string> noUsage;  // schemas, named once for all their objects
    auto unreadable = [&](const std::string& object, const std::string& relation, char right) {
        const std::string schema = relation.substr(0, relation.find('.'));
        if (right == 'u') {
            // insert() tells whether the schema is new to the set. Without USAGE each of its
            // relations and routines would otherwise repeat the same line.
            if (noUsage.insert(schema).second) out.unreadable.push_back("esquema " + schema + ": falta USAGE");
        } else {
            out.unreadable.push_back(object + ": falta " + (right == 's' ? "SELECT" : "EXECUTE"));
        }
    };
    for (const auto& [object, cols] : readObjects()) {
        // Drops the kind in front: "tabela korva_fis.empresa" is looked up as korva_fis.empresa,
        // while the messages keep the full text.
        const std::string relation = object.substr(object.find(' ') + 1);
        const auto r = relations.find(relation);
        // An absent table is reported once; listing its columns as well would only repeat it.
        if (r == relations.end()) {
            out.missing.push_back(object);
            continue;
        }
        for (const std::string& col : cols)
            if (!columns.count(relation + "." + col)) out.missing.push_back("coluna " + relation + "." + col);
        if (r->second != 'y') unreadable(object, relation, r->second);
    }
    // A version the login may run is enough.
    const std::map<std::string, char> functions =
        marked(c,
               "SELECT n.nspname || '.' || p.proname || ' ' || CASE WHEN NOT has_schema_privilege(n.oid, 'USAGE') "
               "THEN 'u' WHEN bool_or(has_function_privilege(p.oid, 'EXECUTE')) THEN 'y' ELSE 'x' END "
               "FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace GROUP BY n.oid, n.nspname, p.proname");
    for (const std::string& st : statementsOf(serverResource("postgresql.sql"))) {
        const std::string fn = objectOf(st);
        // The module's own functions are passed over, since the support script creates them. What
        // remains is the enterprise's code, which has to be there already.
        if (!createsFunction(st) || moduleOwned(fn)) continue;
        const auto f = functions.find(fn);
        if (f == functions.end()) out.missing.push_back("rotina " + fn);
        else if (f->second != 'y') unreadable("rotina " + fn, fn, f->second);
    }
    const std::string crypto = scalar(c,
                                      "SELECT n.nspname FROM pg_extension e JOIN pg_namespace n "
                                      "ON n.oid = e.extnamespace WHERE e.extname = 'pgcrypto'");
    // pgcrypto in another schema counts as missing, because CREATE EXTENSION IF NOT EXISTS would
    // leave it there while the support asks for it in sys. When it is not installed at all, it is
    // enough that the server offers it, as the support script then creates it.
    if (!crypto.empty() && crypto != "sys")
        out.missing.push_back("extensão pgcrypto no esquema sys (está em " + crypto + ")");
    else if (crypto.empty() && scalar(c, "SELECT 1 FROM pg_available_extensions WHERE name = 'pgcrypto'").empty())
        out.missing.push_back("extensão pgcrypto disponível no servidor (pacote postgresql-contrib)");
    return out;
}

// What the support would keep that the installing login does not hold: a
// schema, table or routine of the module owned by another login (it could
// replace the role check), or a trigger or rule of someone else's on a table
// of the module's (it could copy the challenges). One line each.
std::vector<std::string> foreignObjects(PGconn* c) {
    // Builds the list for the two IN conditions below: the version table and each sys table that
    // postgresql.sql creates. 13 is the length of "CREATE TABLE " and substr(4) removes "sys.", so
    // sys.x is added as 'x'.
    std::string tables = "'r20_suporte'";
    for (const std::string& st : statementsOf(serverResource("postgresql.sql"))) {
        const std::size_t from = startOf(st);
        const std::string object = objectOf(st);
        if (from != std::string::npos && st.compare(from, 13, "CREATE TABLE ") == 0 && object.rfind("sys.", 0) == 0)
            tables += ", " + literal(c, object.substr(4));
    }
    // Accepted owners are the current login, superusers, the database's owner and, for a login
    // that is no superuser, the roles it belongs to. That last rule leaves superusers out because
    // pg_has_role() is true for them on any role, and then no owner would be foreign. Internal
    // triggers, such as those of foreign keys, are ignored; the module's own trigger passes just
    // when its table, name and function all match. _RETURN is the rule that makes up a view.
    return rows(c, R"SQL(
WITH eu AS (SELECT rolsuper FROM pg_roles WHERE rolname = current_user),
confiaveis AS (
    SELECT r.oid FROM pg_roles r, eu
     WHERE r.rolname = current_user OR r.rolsuper
        OR r.oid = (SELECT datdba FROM pg_database WHERE datname = current_database())
        OR (NOT eu.rolsuper AND pg_has_role(current_user, r.oid, 'MEMBER'))
)
SELECT 'esquema ' || n.nspname || ' (dono: ' || pg_get_userbyid(n.nspowner) || ')'
  FROM pg_namespace n
 WHERE n.nspname IN ('sys', 'ora') AND n.nspowner NOT IN (SELECT oid FROM confiaveis)
UNION ALL
SELECT CASE WHEN c.relkind = 'S' THEN 'sequência ' WHEN c.relkind IN ('v', 'm') THEN 'visão ' ELSE 'tabela ' END ||
       n.nspname || '.' || c.relname || ' (dono: ' || pg_get_userbyid(c.relowner) || ')'
  FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
 WHERE n.nspname IN ('sys', 'ora') AND c.relkind IN ('r', 'p', 'v', 'm', 'S', 'f')
   AND c.relowner NOT IN (SELECT oid FROM confiaveis)
UNION ALL
SELECT 'rotina ' || p.oid::regprocedure::text || ' (dono: ' || pg_get_userbyid(p.proowner) || ')'
  FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
 WHERE (n.nspname IN ('sys', 'ora') OR p.oid = to_regprocedure('korva.inicia_sessao()'))
   AND p.proowner NOT IN (SELECT oid FROM confiaveis)
UNION ALL
SELECT 'gatilho ' || t.tgname || ' em sys.' || c.relname || ' (chama ' || fn.nspname || '.' || f.proname || '())'
  FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid JOIN pg_namespace n ON n.oid = c.relnamespace
  JOIN pg_proc f ON f.oid = t.tgfoid JOIN pg_namespace fn ON fn.oid = f.pronamespace
 WHERE n.nspname = 'sys' AND c.relname IN ()SQL" +
                       tables + R"SQL() AND NOT t.tgisinternal
   AND NOT (c.relname = 'papeis_emprestados' AND t.tgname = 'papel_so_no_comando'
            AND t.tgfoid = to_regprocedure('sys.papel_nao_fica()'))
UNION ALL
SELECT 'regra ' || r.rulename || ' em sys.' || c.relname
  FROM pg_rewrite r JOIN pg_class c ON c.oid = r.ev_class JOIN pg_namespace n ON n.oid = c.relnamespace
 WHERE n.nspname = 'sys' AND c.relname IN ()SQL" +
                       tables + R"SQL() AND r.rulename <> '_RETURN'
ORDER BY 1)SQL");
}

}  // namespace

std::string supportSql() {
    // The script has no BEGIN or COMMIT of its own, yet SET LOCAL works only inside a transaction,
    // so the caller supplies one: createOnce() has its own open and installSupport() wraps the
    // text. The order matters: the schema sys comes before the extension placed in it, and both
    // before the functions. It is written to run again over an earlier installation.
    std::string out = "-- Support of the R20 module, version " + std::to_string(kSupportVersion) +
                      " (r20 install-support).\n"
                      "SET LOCAL client_min_messages = warning;\n"
                      "CREATE SCHEMA IF NOT EXISTS sys;\n"
                      "CREATE EXTENSION IF NOT EXISTS pgcrypto SCHEMA sys;\n";
    out += oraclesql::postgresSupportSql();
    out += "\nGRANT USAGE ON SCHEMA ora TO PUBLIC;\n\n";
    // The module's own stored code, as create-db makes it.
    for (const std::string& st : statementsOf(serverResource("postgresql.sql")))
        if (moduleOwned(objectOf(st))) out += repeatable(st) + "\n";
    // The role check runs before the role is set: every user granted KORVA_USER may call it.
    out += std::string(R"SQL(
DO $$
DECLARE u text;
BEGIN
    FOR u IN SELECT r.rolname FROM sys.role_privs p JOIN pg_roles r ON r.rolname = lower(p.grantee)
              WHERE p.granted_role = 'KORVA_USER' LOOP
        EXECUTE format('GRANT EXECUTE ON FUNCTION )SQL") +
           kRoleCheckFunctions + R"SQL( TO %I', u);
    END LOOP;
END
$$;

CREATE TABLE IF NOT EXISTS sys.r20_suporte (
    versao      integer      NOT NULL,
    instalado_em timestamp(0) NOT NULL
);
DELETE FROM sys.r20_suporte;
)SQL";
    // The table was emptied just before, so it holds one row, the version now installed, which
    // installSupport(), addServerUser() and setRolePassword() read back.
    out += "INSERT INTO sys.r20_suporte (versao, instalado_em) VALUES (" + std::to_string(kSupportVersion) +
           ", localtimestamp(0));\n";
    return out;
}

// Tells an error caused by missing support from other errors: 'function
// sys.desafio_papel(character varying) does not exist' gives sys.desafio_papel, and 'schema "ora"
// does not exist' gives ora. An empty result means that no object of the module was named. The
// pattern knows the server's English wording, so a message in another language gives an empty
// result too.
std::string missingSupportObject(const std::string& serverMessage) {
    // PostgreSQL's own words, as the driver passes them on inside the ORA- message.
    static const std::regex named(
        R"re((?:function ([a-z_][a-z0-9_]*\.[a-z_][a-z0-9_]*)\([^)]*\)|relation "([a-z_][a-z0-9_]*\.[a-z_][a-z0-9_]*)"|)re"
        R"re(schema "([a-z_][a-z0-9_]*)") does not exist)re");
    for (auto it = std::sregex_iterator(serverMessage.begin(), serverMessage.end(), named);
         it != std::sregex_iterator(); ++it) {
        // Each alternative of the pattern fills its own group, so exactly one of the three is set.
        const std::string object = (*it)[1].matched   ? (*it)[1].str()
                                   : (*it)[2].matched ? (*it)[2].str()
                                                      : (*it)[3].str();
        if (moduleOwned(object) || object == "ora" || object == "sys" || object.rfind("ora.", 0) == 0) return object;
    }
    return "";
}

// Makes its checks in a fixed order: objects the module reads, foreign owners and triggers, then
// the version. Each stops with a message before the first write. A dry run goes through the same
// checks and returns the script without running it.
SupportInstall installSupport(const std::string& target, bool dryRun) {
    SupportInstall out;
    out.sql = "BEGIN;\n" + supportSql() + "COMMIT;\n";
    Conn pg;
    pg.c = boundedConnect(target);
    if (PQstatus(pg.c) != CONNECTION_OK)
        throw std::runtime_error(std::string("Não foi possível conectar ao servidor PostgreSQL: ") +
                                 PQerrorMessage(pg.c));
    const Lacking lacking = lackingObjects(pg.c);
    // Absent objects and missing rights are told together but under separate headings, because the
    // remedy differs: the first need the enterprise's schema, the second a different login or a
    // GRANT.
    if (!lacking.missing.empty() || !lacking.unreadable.empty()) {
        std::string text;
        if (!lacking.missing.empty()) {
            text = "O banco de dados não tem o que o módulo lê; nada foi instalado. Falta:";
            for (const std::string& m : lacking.missing) text += "\n  " + m;
        }
        if (!lacking.unreadable.empty()) {
            const std::string login = scalar(pg.c, "SELECT current_user");
            text += std::string(text.empty() ? "" : "\n") + "O login " + login +
                    " não tem direito ao que o módulo lê (existe no banco); nada foi instalado. Sem direito:";
            for (const std::string& m : lacking.unreadable) text += "\n  " + m;
            text +=
                "\nRode install-support como o dono dos esquemas (ou um superusuário), ou conceda esses "
                "direitos a " +
                login + ".";
        }
        throw std::runtime_error(text);
    }
    const std::vector<std::string> foreign = foreignObjects(pg.c);
    if (!foreign.empty()) {
        std::string text =
            "Objetos que o suporte do módulo manteria são de outro login ou têm gatilhos que não são do módulo; "
            "nada foi alterado. Confira-os (podem substituir a verificação do papel ou copiar os desafios dela), "
            "remova-os ou passe-os ao dono do banco (ALTER ... OWNER TO) e instale de novo:";
        for (const std::string& f : foreign) text += "\n  " + f;
        throw std::runtime_error(text);
    }
    // The table is looked for first, since selecting from one that does not exist would be an
    // error. Without it previousVersion keeps its initial value.
    if (!scalar(pg.c, "SELECT 1 FROM pg_tables WHERE schemaname = 'sys' AND tablename = 'r20_suporte'").empty()) {
        const std::string v = scalar(pg.c, "SELECT coalesce(max(versao), 0) FROM sys.r20_suporte");
        out.previousVersion = std::stoi(v);
    }
    // Just a newer version is refused, as this program's script would put older functions in its
    // place. The same version may be installed again.
    if (out.previousVersion > kSupportVersion)
        throw std::runtime_error("O banco de dados tem o suporte do módulo na versão " +
                                 std::to_string(out.previousVersion) + ", mais nova que a deste programa (" +
                                 std::to_string(kSupportVersion) + "); nada foi alterado.");
    const std::string collate = scalar(pg.c, "SELECT datcollate FROM pg_database WHERE datname = current_database()");
    // A warning here, where createServerDatabase() refuses: this database exists already, and its
    // collation cannot simply be changed.
    if (collate != "C" && collate != "POSIX")
        out.warnings.push_back("o banco ordena texto por \"" + collate +
                               "\", não pelos bytes como o Oracle: a ordem de linhas de mesmo valor pode diferir");
    if (dryRun) return out;
    try {
        exec(pg.c, out.sql);
    } catch (const std::exception& e) {
        // After an error in the middle of the script the COMMIT at its end is not reached and the
        // session stays in a failed transaction, which this ends.
        rollbackAdmin(pg.c);
        throw std::runtime_error(std::string("Falha ao instalar o suporte do módulo; nada foi alterado: ") + e.what());
    }
    return out;
}

namespace {

Conn connectAdmin(const std::string& target) {
    Conn pg;
    pg.c = boundedConnect(target);
    if (PQstatus(pg.c) != CONNECTION_OK)
        throw std::runtime_error(std::string("Não foi possível conectar ao servidor PostgreSQL: ") +
                                 PQerrorMessage(pg.c));
    return pg;
}

// The name is checked in capitals, the form the Oracle-style tables use, and returned in lower
// case, as PostgreSQL stores it: Ana is checked as ANA and looked up as ana.
std::string loginOf(const std::string& name) {
    const std::string user = upperAscii(name);
    refuseBadUserName(user);
    return lowerAscii(user);
}

}  // namespace

// A name that is not allowed is refused before any connection is made.
bool loginMissing(const std::string& target, const std::string& login) {
    const std::string l = loginOf(login);
    Conn pg = connectAdmin(target);
    return scalar(pg.c, "SELECT 1 FROM pg_roles WHERE rolname = " + literal(pg.c, l)).empty();
}

// Adds a login, or adopts one that exists, and gives it the rows and grants the session set-up
// needs. The checks come first and end through refuse(); the writes then run in one transaction.
// An adopted login keeps its own password, and the one passed in is not used.
AddedUser addServerUser(const std::string& target, const std::string& loginName, const std::vector<int>& companies,
                        const std::string& password) {
    const std::string login = loginOf(loginName);
    AddedUser out;
    out.user = upperAscii(login);
    out.conninfo = userConninfo(target);
    Conn pg = connectAdmin(target);
    // Throws on each call, so the code after a check may rely on its condition.
    auto refuse = [&](const std::string& why) {
        throw std::runtime_error("add-user " + out.user + ": " + why + "; nada foi alterado.");
    };
    const std::string me = scalar(pg.c, "SELECT current_user");
    if (me == login) refuse("este é o login que está adicionando; use o login do dono do banco");
    // The rows the session set-up reads are the owner's to write.
    for (const char* table : {"sys.users", "sys.role_privs", "korva.usuario_empresa"})
        if (scalar(pg.c, std::string("SELECT CASE WHEN to_regclass('") + table + "') IS NULL OR has_table_privilege('" +
                             table + "', 'INSERT') THEN 1 END")
                .empty())
            refuse("o login " + me + " não pode gravar em " + table + " (rode como o dono do banco)");
    // Gives "0" when the version table is absent. When it exists, the CASE has no matching branch
    // and yields NULL, read as "", and just then is the table itself queried.
    const std::string version = scalar(pg.c, "SELECT CASE WHEN to_regclass('sys.r20_suporte') IS NULL THEN '0' END");
    const int installed =
        version == "0" ? 0 : std::stoi(scalar(pg.c, "SELECT coalesce(max(versao), 0) FROM sys.r20_suporte"));
    if (installed < kSupportVersion)
        refuse("o banco não tem o suporte do módulo na versão " + std::to_string(kSupportVersion) +
               (installed ? " (tem a " + std::to_string(installed) + ")" : std::string()) +
               "; instale-o antes com r20 install-support");
    const bool exists = !scalar(pg.c, "SELECT 1 FROM pg_roles WHERE rolname = " + literal(pg.c, login)).empty();
    if (!exists) {
        // The right to create roles is asked for only when the login has to be made. An owner
        // without it can still adopt a login that someone else created.
        if (scalar(pg.c, "SELECT 1 FROM pg_roles WHERE rolname = current_user AND (rolcreaterole OR rolsuper)").empty())
            refuse("o login " + login + " não existe e " + me +
                   " não pode criar logins (CREATEROLE); crie-o antes (CREATE ROLE " + login +
                   " LOGIN PASSWORD ...) e rode add-user de novo, que o adota");
        if (password.size() < 8) refuse("a senha do novo login deve ter ao menos 8 caracteres");
    } else {
        if (!scalar(pg.c, "SELECT 1 FROM pg_roles WHERE rolname = " + literal(pg.c, login) + " AND NOT rolcanlogin")
                 .empty())
            refuse("o papel " + login + " existe mas não é um login (NOLOGIN)");
        // Superuser rights and membership of korva_user give warnings, not refusals: the login
        // works, but the role's password no longer stands between it and the data. The membership
        // is looked up just for a login that is no superuser.
        if (!scalar(pg.c, "SELECT 1 FROM pg_roles WHERE rolname = " + literal(pg.c, login) + " AND rolsuper").empty())
            out.warnings.push_back("o login " + login + " é superusuário: lê e grava tudo sem a senha do papel");
        else if (!scalar(pg.c, "SELECT 1 FROM pg_auth_members WHERE roleid = 'korva_user'::regrole AND member = " +
                                   literal(pg.c, login) + "::regrole")
                      .empty())
            out.warnings.push_back("o login " + login +
                                   " é membro de korva_user: lê os dados sem a senha do papel (REVOKE korva_user "
                                   "FROM " +
                                   login + " o impede)");
    }
    std::vector<std::string> all = rows(pg.c, "SELECT codigo_empresa::text FROM korva_fis.empresa ORDER BY 1");
    if (companies.empty()) {
        // Without a list the company can be chosen only when there is exactly one. With none or
        // several the refusal names the codes found, so that the user can repeat the command with
        // them.
        if (all.size() != 1) {
            std::string list;
            for (const std::string& c : all) list += (list.empty() ? "" : ", ") + c;
            refuse("informe as empresas do usuário com --empresas (códigos separados por vírgula); este banco tem " +
                   std::to_string(all.size()) + (all.size() == 1 ? " empresa" : " empresas") +
                   (list.empty() ? std::string() : " (" + list + ")"));
        }
        out.companies = {std::stoi(all[0])};
    } else {
        for (int c : companies)
            if (std::find(all.begin(), all.end(), std::to_string(c)) == all.end())
                refuse("a empresa " + std::to_string(c) + " não existe em korva_fis.empresa");
        out.companies = companies;
    }

    char* ident = PQescapeIdentifier(pg.c, login.c_str(), login.size());
    const std::string who = ident ? ident : login;
    PQfreemem(ident);
    try {
        exec(pg.c, "SET client_min_messages = warning");
        // The login, its rows and its grants are committed together, so a failure does not leave a
        // login that can connect but has no company.
        exec(pg.c, "BEGIN");
        if (!exists) {
            // The verifier is computed on this side, so the statement that creates the role
            // carries it in place of the password.
            char* verifier = PQencryptPasswordConn(pg.c, password.c_str(), login.c_str(), "scram-sha-256");
            if (!verifier) throw std::runtime_error(PQerrorMessage(pg.c));
            const std::string pass = literal(pg.c, verifier);
            PQfreemem(verifier);
            // A login made meanwhile by someone else fails here on the server's unique index.
            exec(pg.c, "CREATE ROLE " + who + " LOGIN NOINHERIT PASSWORD " + pass);
        }
        // The server checks the login's password: sys.users keeps no copy of it.
        exec(pg.c,
             "INSERT INTO sys.users (username, password_salt, password_hash, iterations, account_status, created) "
             "VALUES (" +
                 literal(pg.c, out.user) +
                 ", ''::bytea, ''::bytea, 0, 'OPEN', localtimestamp(0)) "
                 "ON CONFLICT (username) DO NOTHING");
        // ON CONFLICT DO NOTHING here and for the companies lets the command run again for the
        // same user. It adds what is new and does not take away companies granted earlier.
        exec(pg.c, "INSERT INTO sys.role_privs (grantee, granted_role) VALUES (" + literal(pg.c, out.user) +
                       ", 'KORVA_USER') ON CONFLICT DO NOTHING");
        for (int c : out.companies)
            exec(pg.c, "INSERT INTO korva.usuario_empresa (usuario, codigo_empresa) VALUES (" +
                           literal(pg.c, out.user) + ", " + std::to_string(c) + ") ON CONFLICT DO NOTHING");
        exec(pg.c,
             "GRANT CONNECT ON DATABASE " + scalar(pg.c, "SELECT quote_ident(current_database())") + " TO " + who);
        for (const std::string& schema : schemasOf(databaseResource("schema.sql")))
            exec(pg.c, "GRANT USAGE ON SCHEMA " + schema + " TO " + who);
        exec(pg.c, "GRANT USAGE ON SCHEMA ora TO " + who);
        // The support script grants these to the users listed when it ran; a user added later
        // needs the grant made here.
        exec(pg.c, std::string("GRANT EXECUTE ON FUNCTION ") + kRoleCheckFunctions + " TO " + who);
        exec(pg.c, "COMMIT");
    } catch (const std::exception& e) {
        rollbackAdmin(pg.c);
        throw std::runtime_error("add-user " + out.user + ": " + e.what() + " Nada foi alterado.");
    }
    out.created = !exists;
    return out;
}

// Replaces the stored verifier of KORVA_USER. The password's form is checked before connecting,
// then the login's right to write sys.roles and the installed version of the support.
void setRolePassword(const std::string& target, const std::string& password) {
    auto refuse = [](const std::string& why) {
        throw std::runtime_error("role-password: " + why + "; nada foi alterado.");
    };
    if (password.size() < 8) refuse("a senha do papel deve ter ao menos 8 caracteres");
    // The session writes it into SET ROLE ... IDENTIFIED BY, where only a plain word goes.
    for (unsigned char c : password)
        if (!std::isalnum(c) && c != '_' && c != '$' && c != '#')
            refuse("a senha do papel só pode ter letras, dígitos, _, $ e # (sem espaços nem acentos)");
    Conn pg = connectAdmin(target);
    if (scalar(pg.c,
               "SELECT CASE WHEN to_regclass('sys.roles') IS NOT NULL AND has_table_privilege('sys.roles', "
               "'UPDATE') THEN 1 END")
            .empty())
        refuse("o login " + scalar(pg.c, "SELECT current_user") +
               " não pode gravar em sys.roles (rode como o dono do banco)");
    // The older verifier's form would still answer for a copy of it: the support must be the current one.
    const std::string installed = scalar(pg.c,
                                         "SELECT CASE WHEN to_regclass('sys.r20_suporte') IS NULL THEN 0 ELSE "
                                         "(SELECT coalesce(max(versao), 0) FROM sys.r20_suporte) END");
    // A database without the version table yields 0 here and is refused like an outdated one.
    if (std::stoi(installed) < kSupportVersion)
        refuse("o banco não tem o suporte do módulo na versão " + std::to_string(kSupportVersion) +
               "; instale-o antes com r20 install-support");
    const PasswordHash h = hashPassword(QString::fromStdString(password));
    // Salt, verifier and iteration count change in one UPDATE because they belong together: the
    // challenge hands out the salt and count with which the client derives its proof. What is
    // stored is scramVerifier() of the derived hash, not the hash itself. Hex digits need no
    // escaping inside the quotes.
    const std::string sql = "UPDATE sys.roles SET password_salt = decode('" + h.salt.toHex().toStdString() +
                            "', 'hex'), password_hash = decode('" + scramVerifier(h.hash).toHex().toStdString() +
                            "', 'hex'), iterations = " + std::to_string(h.iterations) + " WHERE role = '" +
                            kRoleKorvaUser + "'";
    std::unique_ptr<PGresult, decltype(&PQclear)> r(execAdmin(pg.c, sql.c_str()), &PQclear);
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) refuse(std::string("o servidor recusou: ") + PQerrorMessage(pg.c));
    // An UPDATE that finds no row still succeeds, so the count is compared with 1. With 0 rows
    // nothing was written, and the message can say so.
    if (std::string(PQcmdTuples(r.get())) != "1")
        refuse(std::string("o papel ") + kRoleKorvaUser + " não está em sys.roles");
}

}  // namespace r20::enterprise
