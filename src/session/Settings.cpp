#include "session/Settings.h"

#include "database/Settings.h"

#include <QSettings>
#include <cstdlib>

namespace r20::session {

std::string rolePassword() {
    if (const char* p = std::getenv("R20_ROLE_PASSWORD"); p && *p) return p;
    return enterprise::readSettings().rolePassword.toStdString();
}

std::string lockTimeoutMs() {
    QSettings s(enterprise::configFilePath(), QSettings::IniFormat);
    return s.value("database/lock_timeout_ms").toString().trimmed().toStdString();
}

std::string driverName() {
    QSettings s(enterprise::configFilePath(), QSettings::IniFormat);
    const QString d = s.value("database/driver").toString();
    return d.isEmpty() ? "sqlite" : d.toStdString();
}

}  // namespace r20::session
