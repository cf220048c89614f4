#pragma once

#include <QFile>
#include <QRegularExpression>
#include <QString>

namespace r20::testing {

// Pages of a PDF file as Qt's PDF writer writes them (-1: no file).
inline int pdfPages(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page\\b(?!s)"));
    return static_cast<int>(QString::fromLatin1(f.readAll()).count(page));
}

}  // namespace r20::testing
