#pragma once
// The connection text the host hands over: NAME=VALUE lines.
#include <QString>
#include <QStringList>

namespace r20::library {

// 8-bit text from the host, in the system's ANSI code page (Windows-1252).
// Bytes that form valid UTF-8 with at least one multi-byte sequence are read as
// UTF-8: in Windows-1252 that would take an accented capital (0xC2-0xF4) followed
// directly by a symbol or punctuation mark (0x80-0xBF), which no name, password
// or path of the plants holds. The five bytes that Windows-1252 leaves undefined
// (0x81 0x8D 0x8F 0x90 0x9D) decode to the C1 characters of the same number, as
// the system's own conversion does, so no byte is lost or refused.
QString decodeHostText(const char* text);

// Lines split at CR, LF or CR LF.
QStringList splitLines(const QString& text);

// Value of the first line whose name (the part before the first "=") equals
// name without regard to case; the value is not trimmed; absent reads empty.
QString valueOf(const QStringList& lines, const QString& name);

}  // namespace r20::library
