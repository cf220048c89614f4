#pragma once
// The enterprise database on a server: the drivers' server side (what a session
// does when it opens, SET ROLE's password check) and its creation on PostgreSQL.
#include "database/EnterpriseDatabase.h"
#include "platform/db/server/ServerSql.h"

#include <string>
#include <vector>

namespace r20::enterprise {

// Registers the "postgresql" and "odbc" drivers with the enterprise database's
// session start (korva.inicia_sessao(): the session's private KORVA.CLAUSULA_IN)
// and SET ROLE's password by challenge and answer (sys.desafio_papel,
// sys.habilita_papel).
void installServerDrivers();

// The deployment's session/standby_papel_membro (default false). On a read-only
// hot standby nothing can be written, so the role password cannot be checked
// there; with this set, a login that is already a member of the role gets it
// by a plain SET ROLE, and without it the role is refused there.
void setStandbyRoleByMembership(bool allowed);

// What the drivers run for "SET ROLE r IDENTIFIED BY p" on PostgreSQL (their
// enableRole hook): the challenge and answer on a primary, the membership rule
// above on a standby. Throws db::DbError.
void enableServerRole(const db::server::BoundRunner& run, const std::string& role, const std::string& password);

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

// What the module itself needs in a plant's PostgreSQL database that already
// holds the enterprise schema and its routines: the translator's support
// schema ora and the module's own stored code (the functions of postgresql.sql
// in schema sys, the role check, and korva.inicia_sessao, which makes the
// session's private key list), with the version table sys.r20_suporte. The
// script is idempotent (CREATE OR REPLACE, IF NOT EXISTS).
// 2: the support's read-only functions PARALLEL SAFE (CREATE OR REPLACE sets
// the marking anew, so the script upgrades 1 as it stands).
// 3: the role's verifier is SCRAM's StoredKey || ServerKey (made from the older
// verifier in place), and a nonce serves one answer (sys.responde_papel).
inline constexpr int kSupportVersion = 3;
std::string supportSql();

struct SupportInstall {
    int previousVersion = 0;  // 0: none was installed
    std::string sql;          // the script, in its transaction
    std::vector<std::string> warnings;
};

// Installs or upgrades the support objects in the database named by the libpq
// connection text, in one transaction. Before anything runs, refuses (throws
// std::runtime_error in Portuguese, nothing changed) a database that lacks any
// table, view or column the statements read (database/schema.sql) or any
// enterprise routine they call, or whose support is newer than this program's.
// dryRun: the same checks, nothing applied.
SupportInstall installSupport(const std::string& target, bool dryRun);

// The support object a server's error names as missing ("korva.inicia_sessao",
// "sys.desafio_papel", "ora"...), or "" when the message is about anything else.
std::string missingSupportObject(const std::string& serverMessage);

// A plant user added to a PostgreSQL database that holds the module's support,
// by its owner: the login made (its password given, sent to the server only as
// a SCRAM verifier) or adopted as it is (its password untouched); its rows in
// sys.users and sys.role_privs (KORVA_USER), its companies in
// korva.usuario_empresa, the use of the schemas and the role check. One
// transaction; refuses (std::runtime_error in Portuguese, nothing changed)
// what it cannot do. companies empty: the database's only company.
struct AddedUser {
    std::string user;            // upper case
    bool created = false;        // false: an existing login adopted
    std::vector<int> companies;  // those it may work with now
    std::vector<std::string> warnings;
    std::string conninfo;  // where the database is, for the user's configuration
};
// Whether add-user would make the login (it is not on the server yet), so that
// the caller asks for its password only then. Throws as addServerUser does.
bool loginMissing(const std::string& target, const std::string& login);
AddedUser addServerUser(const std::string& target, const std::string& login, const std::vector<int>& companies,
                        const std::string& password);

// A new password for role KORVA_USER in that database (its owner's connection):
// a fresh salt, and the SCRAM keys made here, so the password never reaches
// the server. Throws std::runtime_error in Portuguese, nothing changed.
void setRolePassword(const std::string& target, const std::string& password);

}  // namespace r20::enterprise
