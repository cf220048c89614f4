#pragma once
// What the windows remember of a user between sessions (the folder and format
// of his last spreadsheet export...), in his own configuration folder. Only
// choices of the windows go here: never a password, never a connection.
#include <QSettings>

#include <memory>

namespace r20::widgets {

// ~/.config/r20/preferencias.conf unless set otherwise (the tests set their own).
QString preferencesFile();
void setPreferencesFile(const QString& file);

// The user's preferences, read now; what is set is written when it goes.
std::unique_ptr<QSettings> preferences();

}  // namespace r20::widgets
