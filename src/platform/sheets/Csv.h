#pragma once
// CSV as RFC 4180 describes it: CRLF after every record, a field holding the
// separator, a quote or a line break enclosed in quotes with its quotes
// doubled. UTF-8 with a byte order mark, so that a spreadsheet reads the
// accents; the separator is ';' unless the deployment names another, which is
// what spreadsheets expect where the decimal separator is a comma.
#include "platform/sheets/Table.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

class QIODevice;

namespace r20::sheets {

struct CsvFormat {
    QChar separator = QLatin1Char(';');
    QLocale locale;                                     // decimal separator of the numbers
    QString dateFormat = QStringLiteral("dd/MM/yyyy");  // a Qt date format
};

// The heading row, then one record per row. Numbers carry no thousands
// separator and the column's decimals (more when the value needs them to stay
// exact). A text that a spreadsheet would take for a formula (=, +, -, @, tab,
// CR first) is written after an apostrophe, so that opening the file never
// runs what a database text holds. Throws SheetError when the device fails.
void writeCsv(QIODevice& out, const Table& table, const CsvFormat& format);

// A separator setting: one character other than a quote or a line break, or
// "tab". Throws SheetError naming the setting otherwise.
QChar parseSeparator(const QString& setting);
// The deployment's setting ("" for ';'), checked when an export uses it.
void setSeparatorSetting(const QString& setting);
QChar defaultSeparator();  // throws SheetError for a bad setting

// "dir/name.csv" -> "dir/name_<suffix>.csv": the file of a second table.
inline QString companionFile(const QString& file, const QString& suffix) {
    const QFileInfo info(file);
    const QString ext = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    return info.dir().filePath(info.completeBaseName() + QLatin1Char('_') + suffix + ext);
}

}  // namespace r20::sheets
