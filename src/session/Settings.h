#pragma once
// Deployment settings the session reads.
#include <string>

namespace r20::session {

// Role password of the session set-up: $R20_ROLE_PASSWORD, else the
// "session/role_password" setting of the configuration file. Never logged or shown.
std::string rolePassword();

// Data-access driver: the "database/driver" setting, "sqlite" when absent.
std::string driverName();

// SQL the server speaks: the "database/dialect" setting ("oracle" or
// "postgresql"); empty when absent, and the driver's own then holds.
std::string dialectName();

}  // namespace r20::session
