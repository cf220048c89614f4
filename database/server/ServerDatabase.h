#pragma once
// The enterprise database on a server: the drivers' server side (what a session
// does when it opens, SET ROLE's password check) and its creation on PostgreSQL.
#include "database/EnterpriseDatabase.h"

#include <string>

namespace r20::enterprise {

// Registers the "postgresql" and "odbc" drivers with the enterprise database's
// session start (korva.inicia_sessao(): the session's private KORVA.CLAUSULA_IN)
// and SET ROLE's password by challenge and answer (sys.desafio_papel,
// sys.habilita_papel).
void installServerDrivers();

// A target of create-db that names a PostgreSQL server (URI or key=value text)
// rather than a file.
bool isServerTarget(const std::string& target);

// The schema, stored code and indexes of the enterprise database on PostgreSQL,
// from the embedded database's own schema files: Oracle's schemas are schemas
// (KORVA_PCP.TABELA_PCP is korva_pcp.tabela_pcp), NUMBER is numeric, DATE is
// timestamp(0), BLOB is bytea.
std::string postgresSchemaSql();
std::string postgresIndexesSql();

// Creates the enterprise database in the PostgreSQL database named by the libpq
// connection text target (its login must be able to create roles): schemas,
// data (COPY), indexes, stored code, role KORVA_USER with its password hash, and
// the user as a login of its own. Refuses a database that already holds it. All
// or nothing. The configuration points the module at it (driver postgresql).
// Throws std::runtime_error in Portuguese.
CreatedDatabase createServerDatabase(const std::string& target, const CreateOptions& options = {});

}  // namespace r20::enterprise
