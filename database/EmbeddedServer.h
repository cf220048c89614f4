#pragma once
// The embedded database's server side: what happens when a session opens.
#include "platform/db/sqlite/SqliteDriver.h"

namespace r20::enterprise {

// Registers the "sqlite" driver with embeddedServerHook as its server hook.
void installEmbeddedServer();

// The hook itself: checks that the file is an enterprise database,
// authenticates the user ("ORA-01017: invalid username/password; logon
// denied"), sets ctx.user (upper case), creates the session's private key-list
// table KORVA.CLAUSULA_IN (TEMP korva__clausula_in) and installs the stored
// code with &ctx as its state. Throws db::DbError.
void embeddedServerHook(sqlite3* db, oraclesql::SessionContext& ctx, const db::ConnectionSettings& settings);

// SQLite text creating the session's key list KORVA.CLAUSULA_IN as the embedded
// database declares it (a server session keeps the same table on the client).
const char* keyListSql();

}  // namespace r20::enterprise
