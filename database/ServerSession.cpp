// Kept apart from installEmbeddedServer so that code which drives SQLite
// directly can open sessions without linking the driver.
#include "database/Credentials.h"
#include "database/EmbeddedServer.h"
#include "database/SqlWriter.h"
#include "database/StoredCode.h"
#include "platform/db/sqlite/SqliteErrors.h"

#include <sqlite3.h>

#include <QString>

namespace r20::enterprise {

namespace {

// IF NOT EXISTS lets the script run again on the same connection. The trigger updates the stored
// row because SQLite triggers cannot assign to NEW; it fires on INSERT, so its own UPDATE does not
// set it off again.
const char* const kSessionObjects = R"sql(
CREATE TEMP TABLE IF NOT EXISTS korva__clausula_in (
    chave    NUMBER(9) NOT NULL,
    numero   NUMBER,
    data     DATE,
    caracter VARCHAR2(4000)
);
CREATE INDEX IF NOT EXISTS temp.korva__clausula_in_numero ON korva__clausula_in (chave, numero);
CREATE INDEX IF NOT EXISTS temp.korva__clausula_in_caracter ON korva__clausula_in (chave, caracter);
-- Oracle stores '' as NULL.
CREATE TEMP TRIGGER IF NOT EXISTS korva__clausula_in_vazio AFTER INSERT ON korva__clausula_in
WHEN NEW.caracter = ''
BEGIN
    UPDATE korva__clausula_in SET caracter = NULL WHERE rowid = NEW.rowid;
END;
)sql";

[[noreturn]] void fail(const std::string& message, int code = 0) { throw db::DbError(message, code); }

// The users table cannot be read: a lock or damage says so; anything else
// (no such table) is a file that is no enterprise database, answered like a
// server that is not there.
[[noreturn]] void usersUnreadable(sqlite3* db, sqlite3_stmt* st) {
    // The code and message are read before the statement is finalized, as later calls on the
    // connection can replace them. After a failed prepare st is null, which sqlite3_finalize
    // accepts.
    const int code = sqlite3_extended_errcode(db);
    const int ora = db::sqlite::oracleCode(code);
    const std::string message = ora ? db::sqlite::oracleMessage(db)
                                    : std::string("ORA-01034: ORACLE not available (") + sqlite3_errmsg(db) + ")";
    sqlite3_finalize(st);
    fail(message, ora ? ora : 1034);
}

// Turns script errors into db::DbError, the type the hook promises its callers.
void exec(sqlite3* db, const char* sql) {
    try {
        execScript(db, sql);
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

}  // namespace

const char* keyListSql() { return kSessionObjects; }

void embeddedServerHook(sqlite3* db, oraclesql::SessionContext& ctx, const db::ConnectionSettings& settings) {
    // Accounts are created in upper case, so "demo" logs in as DEMO.
    const std::string user = upperAscii(settings.userName);
    sqlite3_stmt* st = nullptr;
    const char* sql =
        "SELECT password_salt, password_hash, iterations, account_status FROM sys__users WHERE username = ?1";
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        usersUnreadable(db, st);
    }
    sqlite3_bind_text(st, 1, user.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    // A lock or damage may show only when the row is read. SQLITE_DONE is no error here: it means
    // an unknown user.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        usersUnreadable(db, st);
    }
    bool ok = false;
    std::string status;
    if (rc == SQLITE_ROW) {
        PasswordHash stored;
        // QByteArray copies the bytes, which SQLite owns only until the statement moves on. A NULL
        // hash becomes empty, and verifyPassword refuses it.
        stored.salt = QByteArray(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
        stored.hash = QByteArray(static_cast<const char*>(sqlite3_column_blob(st, 1)), sqlite3_column_bytes(st, 1));
        stored.iterations = sqlite3_column_int(st, 2);
        const auto* s = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
        status = s ? s : "";
        ok = verifyPassword(QString::fromStdString(settings.password), stored);
    }
    sqlite3_finalize(st);
    // An unknown user and a wrong password get the same answer. The lock is reported only after
    // the right password, so a wrong one on a locked account still gives ORA-01017.
    if (!ok) fail("ORA-01017: invalid username/password; logon denied", 1017);
    if (status == "LOCKED") fail("ORA-28000: The account is locked.", 28000);

    ctx.user = user;
    // SQLite keeps this setting per connection, so each session turns it on itself.
    exec(db, "PRAGMA foreign_keys = ON");
    exec(db, kSessionObjects);
    try {
        // The stored code holds this pointer as its state, so ctx must outlive its use on db.
        registerStoredCode(db, &ctx);
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

}  // namespace r20::enterprise
