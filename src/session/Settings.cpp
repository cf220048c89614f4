#include "session/Settings.h"

#include <QDir>
#include <QSettings>
#include <cstdlib>

namespace r20::session {

std::string configFilePath() {
    if (const char* p = std::getenv("R20_CONFIG"); p && *p) return p;
    return (QDir::homePath() + "/.config/r20/r20.conf").toStdString();
}

std::optional<std::string> setting(const std::string& key) {
    QSettings s(QString::fromStdString(configFilePath()), QSettings::IniFormat);
    const QVariant v = s.value(QString::fromStdString(key));
    if (!v.isValid()) return std::nullopt;
    return v.toString().toStdString();
}

std::string rolePassword() {
    if (const char* p = std::getenv("R20_ROLE_PASSWORD"); p && *p) return p;
    return setting("session/role_password").value_or(std::string());
}

}  // namespace r20::session
