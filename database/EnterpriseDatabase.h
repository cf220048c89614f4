#pragma once
// Creation of the embedded enterprise database file.
#include <cstdint>
#include <functional>
#include <string>

#include <QString>

struct sqlite3;

namespace r20::enterprise {

enum class DataKind {
    Demo,     // generated plant data (see DemoData.h)
    Fixture,  // the small hand-made data set of the tests (fixture.sql)
};

struct CreateOptions {
    DataKind kind = DataKind::Demo;
    std::uint64_t seed = 20240311;
    int orders = 40;   // production orders (OPs) of the demo data
    std::string user;  // database user; empty: the configured one, else "DEMO"
    // How far the creation is, when set: the step and, where it counts, done of total (else 0, 0).
    std::function<void(const std::string& step, long long done, long long total)> progress;
};

// What was created; the passwords are only in the configuration file.
struct CreatedDatabase {
    std::string path;  // absolute
    std::string user;  // upper case
};

// Creates a NEW database file at path: schema, users and role, data, indexes.
// Refuses an existing path. The user's and the role's passwords are taken from
// the configuration file (Settings.h) or, the first time, generated and
// stored there; the database keeps only their salted hashes. The database
// file setting is pointed at the new file. A failure leaves no file behind.
// Throws std::runtime_error with a message in Portuguese.
CreatedDatabase createDatabase(const std::string& path, const CreateOptions& options = {});

// For the other database targets (server databases):
// The user's and role's passwords as createDatabase takes them; the configuration
// is written with target as the database ("SERVER NAME").
struct EnterpriseSettings;
EnterpriseSettings prepareCredentials(const std::string& target, const CreateOptions& options);
// Schema, data and accounts into an empty SQLite database (inside the caller's transaction).
void fillDatabase(sqlite3* db, const CreateOptions& options, const std::string& user, const QString& password,
                  const QString& rolePassword);
// Refuses (std::runtime_error) a user name Oracle would not take, which is also a server login.
void refuseBadUserName(const std::string& user);
// Text of a file of database/ (schema.sql, indexes.sql, fixture.sql).
std::string databaseResource(const char* name);

// Companies every created user may see (KORVA.EMPRESAS_PERMITIDAS).
inline constexpr int kGrantedCompanies[] = {1, 2};

}  // namespace r20::enterprise
