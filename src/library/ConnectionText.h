#pragma once
// The connection text the host hands over: NAME=VALUE lines.
#include <QString>
#include <QStringList>

namespace r20::library {

// 8-bit text from the host: UTF-8 when it is valid UTF-8, else Windows-1252/Latin-1.
QString decodeHostText(const char* text);

// Lines split at CR, LF or CR LF.
QStringList splitLines(const QString& text);

// Value of the first line whose name (the part before the first "=") equals
// name without regard to case; the value is not trimmed; absent reads empty.
QString valueOf(const QStringList& lines, const QString& name);

}  // namespace r20::library
