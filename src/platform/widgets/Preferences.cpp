/*
 * Holds an optional path override under a mutex and opens the resulting file as INI settings.
 */
#include "platform/widgets/Preferences.h"

#include <QDir>
#include <QStandardPaths>

#include <mutex>

namespace r20::widgets {
namespace {
std::mutex g_guard;
QString g_file;
}  // namespace

QString preferencesFile() {
    std::lock_guard<std::mutex> lock(g_guard);
    // Empty means no override, so setting an empty path brings the default back. Settings objects
    // already opened keep their file.
    if (!g_file.isEmpty()) return g_file;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("r20/preferencias.conf"));
}

void setPreferencesFile(const QString& file) {
    std::lock_guard<std::mutex> lock(g_guard);
    g_file = file;
}

std::unique_ptr<QSettings> preferences() {
    return std::make_unique<QSettings>(preferencesFile(), QSettings::IniFormat);
}

}  // namespace r20::widgets
