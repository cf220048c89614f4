/*
 * Formats a table as CSV bytes on a device and keeps a process-wide separator setting. writeCsv
 * builds each record as one string: field formats a cell by its type, and quoting comes last. A
 * short write ends in failed, which throws. The setting is stored as given under g_guard and
 * parsed only when defaultSeparator reads it.
 */
#include "platform/sheets/Csv.h"

#include <QIODevice>

#include <cerrno>
#include <cmath>
#include <mutex>

namespace r20::sheets {
namespace {

std::mutex g_guard;
QString g_setting;

// Shown with the column's decimals when that keeps the value, else with as many as it takes.
QString numberText(double v, const Column& c, const QLocale& locale) {
    const double scale = std::pow(10.0, c.decimals);
    // With 2 decimals, 1.25 survives the rounding and prints so; 1.256 would become 1.26, off by
    // 0.004, and prints in full. The tolerance grows with magnitudes above 1.
    if (std::abs(std::round(v * scale) / scale - v) <= 1e-9 * std::max(1.0, std::abs(v)))
        return locale.toString(v, 'f', c.decimals);
    return locale.toString(v, 'f', QLocale::FloatingPointShortest);
}

bool looksLikeFormula(const QString& s) {
    if (s.isEmpty()) return false;
    const QChar c = s.front();
    if (c == u'=' || c == u'@' || c == u'\t' || c == u'\r') return true;
    // A lone sign stays as it is, while the text "-5" gets the apostrophe.
    return (c == u'+' || c == u'-') && s.size() > 1;
}

QString field(const Cell& cell, const Column& column, const CsvFormat& f) {
    QString s;
    if (const double* n = std::get_if<double>(&cell)) {
        s = numberText(*n, column, f.locale);
    } else if (const QDateTime* d = std::get_if<QDateTime>(&cell)) {
        s = d->date().toString(f.dateFormat);
        if (d->time() != QTime(0, 0)) s += d->time().toString(QStringLiteral(" hh:mm:ss"));
    } else if (const QString* t = std::get_if<QString>(&cell)) {
        s = looksLikeFormula(*t) ? QLatin1Char('\'') + *t : *t;
    }
    // Checked after formatting, so 1.5 printed as 1,5 is quoted when the separator is a comma.
    if (s.contains(f.separator) || s.contains(u'"') || s.contains(u'\n') || s.contains(u'\r')) {
        // Doubling comes before enclosing; the other way round would double the outer quotes too.
        s.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        s = QLatin1Char('"') + s + QLatin1Char('"');
    }
    return s;
}

// The system's reason, read before anything else can change it.
[[noreturn]] void failed(QIODevice& out) {
    // writeCsv zeroes errno before each write, so zero here means the device gave no system error.
    const int err = errno ? errno : EIO;
    throw SheetError("Não foi possível gravar o arquivo: " + out.errorString().toStdString(), err);
}

}  // namespace

void writeCsv(QIODevice& out, const Table& table, const CsvFormat& f) {
    CsvFormat format = f;
    format.locale.setNumberOptions(QLocale::OmitGroupSeparator);
    auto record = [&](const std::vector<Cell>& cells) {
        QString line;
        // Runs over the columns, not the cells: a short row gets empty fields and surplus cells
        // are dropped.
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            if (i) line += format.separator;
            if (i < cells.size()) line += field(cells[i], table.columns[i], format);
        }
        line += QStringLiteral("\r\n");
        const QByteArray bytes = line.toUtf8();
        errno = 0;
        if (out.write(bytes) != bytes.size()) failed(out);
    };
    errno = 0;
    if (out.write("\xEF\xBB\xBF", 3) != 3) failed(out);
    std::vector<Cell> headings;
    for (const Column& c : table.columns) headings.emplace_back(c.heading);
    record(headings);
    for (const auto& row : table.rows) record(row);
}

QChar parseSeparator(const QString& setting) {
    if (setting.compare(QLatin1String("tab"), Qt::CaseInsensitive) == 0) return QLatin1Char('\t');
    if (setting.size() == 1 && setting[0] != u'"' && setting[0] != u'\r' && setting[0] != u'\n') return setting[0];
    throw SheetError(("Separador de CSV inválido na configuração: \"" + setting +
                      "\" (um caractere, como \";\" ou \",\", ou \"tab\")")
                         .toStdString());
}

void setSeparatorSetting(const QString& setting) {
    std::lock_guard lock(g_guard);
    g_setting = setting;
}

QChar defaultSeparator() {
    std::lock_guard lock(g_guard);
    return g_setting.isEmpty() ? QLatin1Char(';') : parseSeparator(g_setting);
}

}  // namespace r20::sheets
