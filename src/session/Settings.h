#pragma once
// Deployment settings the session reads.
#include <string>

namespace r20::session {

// Role password of the session set-up: $R20_ROLE_PASSWORD, else the
// "session/role_password" setting of the configuration file. Never logged or shown.
std::string rolePassword();

// Data-access driver: the "database/driver" setting, "sqlite" when absent.
std::string driverName();

}  // namespace r20::session
