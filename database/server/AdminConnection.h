#pragma once
// The administrator's connection of create-db and install-support: no wait
// without end and no server notice on the user's terminal. The connect gives
// up after database/connect_timeout_s (default 10), a lock held by another
// session after database/lock_timeout_ms (default 5000), and a statement the
// server stops answering (no byte for database/espera_resposta_s, default 600)
// ends the command; each with a message in Portuguese that names its setting.
#include <libpq-fe.h>

#include <string>

namespace r20::enterprise {

// As PQconnectdb(target), with the bounds above ahead of what target names.
PGconn* boundedConnect(const std::string& target);

// As PQexec, bounded. Throws std::runtime_error when the server stops
// answering (the connection is then closed for good) or a lock wait ran out.
PGresult* execAdmin(PGconn* c, const char* sql);

// ROLLBACK on a failure's path: whatever it meets, the failure being told stays the one told.
void rollbackAdmin(PGconn* c) noexcept;

}  // namespace r20::enterprise
