/*
 * Supplies the report's SQL, read from files embedded as Qt resources. statement loads a file once
 * and caches its text, and most statements are used as they stand. Two files are instead lists of
 * pieces, one per line, which opSearchSql and periodOrdersSql pick by position and join with the
 * filter values. allStatements returns every statement in its assembled form.
 */
#include "reports/Statements.h"
#include "platform/SqlText.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

// The statements live in a resource of this static library; make sure it is linked in.
static void initReportResources() { Q_INIT_RESOURCE(reports); }

namespace r20::reports {
namespace {

// Text after the last line break counts as a line, so a file ending in a break yields a final
// empty piece. Callers index the result with at(), which throws if the file has too few lines.
std::vector<std::string> lines(const std::string& name) {
    std::vector<std::string> out;
    const std::string& text = statement(name);
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    out.push_back(text.substr(start));
    return out;
}

}  // namespace

const std::string& statement(const std::string& name) {
    // A run's thread and the window's (searches) read statements at once.
    static std::mutex guard;
    std::lock_guard<std::mutex> lock(guard);
    // The returned reference outlives the lock: map entries do not move when others are added, and
    // none is ever erased. A name that fails to load is not cached, so the next call tries again.
    static std::map<std::string, std::string> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    initReportResources();
    QFile f(QStringLiteral(":/r20/reports/sql/%1.sql").arg(QString::fromStdString(name)));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("Instrução SQL não encontrada: " + name);
    const QByteArray bytes = f.readAll();
    return cache.emplace(name, std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()))).first->second;
}

std::string quoted(const std::string& text) { return quotedSql(text); }

std::string decimalText(double value) {
    char buf[64];
    // Whole values below 1e15 print as plain digits, 12 as "12"; from there on the other form
    // gives "1e+15".
    if (value == std::floor(value) && std::fabs(value) < 1e15) std::snprintf(buf, sizeof buf, "%.0f", value);
    else std::snprintf(buf, sizeof buf, "%.15g", value);
    return buf;
}

std::string opSearchSql(const std::string& dataInicio, const std::string& dataFim, double linha) {
    // One piece per line of the file, joined without any separator.
    const std::vector<std::string> p = lines("pesquisa_op");
    std::string sql = p.at(0) + p.at(1) + quoted(dataInicio) + p.at(2) + quoted(dataFim);
    // A linha of 0 means no line filter. The blank keeps the quoted number apart from the last
    // piece, because nothing else is put between pieces.
    if (linha != 0) sql += p.at(3) + quoted(decimalText(linha)) + " ";
    return sql + p.at(4);
}

std::string periodOrdersSql(double linha, bool filtrarProducao, bool filtrarAbate) {
    const std::vector<std::string> l = lines("ordens_periodo");
    std::string sql = l.at(0) + "\n" + l.at(1) + "\n" + l.at(2) + "\n";
    if (linha != 0) sql += l.at(3) + quoted(decimalText(linha)) + "\n";
    if (filtrarProducao) sql += l.at(4) + "\n";
    if (filtrarAbate) sql += l.at(5) + "\n";
    return sql + l.at(6);
}

std::vector<std::pair<std::string, std::string>> allStatements() {
    // Needed here too, since the directory is listed before any call to statement.
    initReportResources();
    std::vector<std::pair<std::string, std::string>> out;
    for (const QString& file : QDir(QStringLiteral(":/r20/reports/sql")).entryList(QDir::Files, QDir::Name)) {
        const std::string name = QFileInfo(file).completeBaseName().toStdString();
        // Sample arguments with the filters on, so that each optional piece appears in the result.
        if (name == "pesquisa_op") out.emplace_back(name, opSearchSql("01/01/2024", "31/01/2024", 1));
        else if (name == "ordens_periodo") out.emplace_back(name, periodOrdersSql(1, true, true));
        else out.emplace_back(name, statement(name));
    }
    return out;
}

}  // namespace r20::reports
