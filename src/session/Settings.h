#pragma once
// Deployment settings the session needs. The library boundary reads them from
// the deployment (configuration file, environment) and hands them over before
// the session module is created; the session reads no file itself.
#include <string>
#include <utility>

namespace r20::session {

struct Deployment {
    std::string rolePassword;   // of the role KORVA_USER; never logged or shown
    std::string driver;         // data-access driver; empty: "sqlite"
    std::string dialect;        // SQL the server speaks; empty: the driver's own
    std::string lockTimeoutMs;  // wait for another connection's lock; empty: the driver's
    std::string mmapMb;         // embedded database read through memory maps, megabytes; empty: none
    // A server's run: sessions sharing its snapshot, parallel workers per query,
    // work_mem in megabytes; empty: the driver's defaults.
    struct ServerTuning {
        std::string sessions, workers, workMemMb, answerTimeoutS;
    } serverTuning;
};

void setDeployment(Deployment settings);

// A deployment that names only the role password (the driver's defaults hold).
inline Deployment deploymentWithRolePassword(std::string rolePassword) {
    Deployment d;
    d.rolePassword = std::move(rolePassword);
    return d;
}

// Role password of the session set-up.
std::string rolePassword();

// How long (milliseconds) a statement waits for another connection's lock
// before it gives up; "" when the deployment names none (the driver's default).
std::string lockTimeoutMs();

// Megabytes of the embedded database file read through memory maps; "" for none.
std::string mmapMb();

Deployment::ServerTuning serverTuning();

// Data-access driver, "sqlite" when the deployment names none.
std::string driverName();

// SQL the server speaks ("oracle" or "postgresql"); empty when the deployment
// names none, and the driver's own then holds.
std::string dialectName();

}  // namespace r20::session
