#pragma once
// The "odbc" driver: any server through unixODBC and the server's ODBC driver.
// "SERVER NAME" is a DSN, or a connection string (anything holding '=');
// user and password are the server's login (UID/PWD).
#include "platform/db/server/ServerSql.h"

namespace r20::db::odbc {

// Registers (or re-registers) the driver. Dialect: "DIALECT" parameter, else oracle
// (statements go as written, markers as '?').
void registerOdbcDriver(server::ServerHooks hooks = {});

}  // namespace r20::db::odbc
