#pragma once
// Deployment settings the session reads.
#include <string>

namespace r20::session {

// Role password of the session set-up: $R20_ROLE_PASSWORD, else the
// "session/role_password" setting of the configuration file. Never logged or shown.
std::string rolePassword();

// How long (milliseconds) a statement waits for another connection's lock
// before it gives up: the "database/lock_timeout_ms" setting, "" when absent
// (the driver's default then holds).
std::string lockTimeoutMs();

// Data-access driver: the "database/driver" setting, "sqlite" when absent.
std::string driverName();

}  // namespace r20::session
