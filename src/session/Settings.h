#pragma once
// Deployment settings of the module (configuration file or environment).
#include <optional>
#include <string>

namespace r20::session {

// The configuration file: $R20_CONFIG, else ~/.config/r20/r20.conf (INI).
std::string configFilePath();
std::optional<std::string> setting(const std::string& key);  // "group/name"

// Role password of the session set-up: $R20_ROLE_PASSWORD, else the
// "session/role_password" setting. Never logged or shown.
std::string rolePassword();

}  // namespace r20::session
