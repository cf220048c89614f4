#pragma once
// The "postgresql" driver: a PostgreSQL server through libpq. "SERVER NAME" is a
// libpq connection string or URI; user and password are the server's login.
#include "platform/db/server/ServerSql.h"

namespace r20::db::postgresql {

// Registers (or re-registers) the driver. Dialect: "DIALECT" parameter, else postgresql.
void registerPostgresDriver(server::ServerHooks hooks = {});

}  // namespace r20::db::postgresql
