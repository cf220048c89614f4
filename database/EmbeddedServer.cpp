/*
 * Plugs the embedded server's session logic into the SQLite driver.
 */
#include "database/EmbeddedServer.h"

namespace r20::enterprise {

void installEmbeddedServer() { db::sqlite::registerSqliteDriver(&embeddedServerHook); }

}  // namespace r20::enterprise
