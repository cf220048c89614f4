#include "session/Settings.h"

#include "database/Settings.h"

#include <QSettings>
#include <cstdlib>

namespace r20::session {

std::string rolePassword() {
    if (const char* p = std::getenv("R20_ROLE_PASSWORD"); p && *p) return p;
    return enterprise::readSettings().rolePassword.toStdString();
}

std::string driverName() {
    QSettings s(enterprise::configFilePath(), QSettings::IniFormat);
    const QString d = s.value("database/driver").toString();
    return d.isEmpty() ? "sqlite" : d.toStdString();
}

std::string dialectName() {
    return enterprise::readSettings().dialect.toStdString();
}

}  // namespace r20::session
