#pragma once
// Shared set-up of the enterprise tests: a private configuration file and the
// fixture database, created once per test binary.
#include "database/EmbeddedServer.h"
#include "database/EnterpriseDatabase.h"
#include "database/Settings.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <memory>
#include <string>

namespace r20::enterprise::testing {

// A temporary folder holding the configuration file (R20_CONFIG) and databases.
class Sandbox {
public:
    Sandbox();
    std::string path(const std::string& name) const {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }

private:
    QTemporaryDir dir_;
};

// The fixture database, created on first use in a sandbox that lives until exit.
const std::string& fixtureDatabase();
EnterpriseSettings fixtureSettings();

// A raw SQLite session opened through the server hook (no translator).
struct RawSession {
    sqlite3* db = nullptr;
    oraclesql::SessionContext ctx;
    RawSession(const std::string& file, const std::string& user, const std::string& password);
    ~RawSession();
    // First column of the first row as text ("<null>" for NULL); throws std::runtime_error on errors.
    std::string scalar(const std::string& sql);
    void exec(const std::string& sql);
};

}  // namespace r20::enterprise::testing
