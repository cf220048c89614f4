#pragma once
// The "sqlite" driver: an embedded database file that speaks Oracle SQL
// through the translator.
#include "platform/db/Connection.h"
#include "platform/oraclesql/Translator.h"

#include <functional>

struct sqlite3;

namespace r20::db::sqlite {

// Plays the database server's part when a session opens: authenticates the
// user, creates the session's private objects, installs stored code. Throws
// DbError with the server's message. Without a hook any user is accepted.
using ServerHook = std::function<void(sqlite3* db, oraclesql::SessionContext& ctx, const ConnectionSettings& settings)>;

// Registers (or re-registers) the "sqlite" driver with the given server hook.
// ConnectionSettings::database is the database file; it is never created here.
void registerSqliteDriver(ServerHook hook = {});

// A private in-memory database of this process, speaking Oracle SQL through
// the translator, with the tables schemaSql (SQLite's own text) creates: what a
// server's session keeps on the client.
std::unique_ptr<DriverSession> openMemorySession(const std::string& schemaSql);

}  // namespace r20::db::sqlite
