/*
 * Keeps the deployment's client tables in an in-memory SQLite session and turns their rows into
 * PostgreSQL array literals for server statements. The constructor creates the tables and records
 * their folded names and columns, which addTo hands to the translator's catalog. Given a
 * translation, writes decides the side: a statement that changes one of these tables goes through
 * execute, while a server statement that reads them takes its values from array. Literals are
 * cached until the next execute.
 */
#include "platform/db/server/ClientTables.h"
#include "platform/SqlText.h"
#include "platform/db/server/ServerSql.h"
#include "platform/db/sqlite/SqliteDriver.h"

#include <algorithm>

namespace r20::db::server {
namespace {

oraclesql::ColumnHint hintOf(DataType t) {
    switch (t) {
    case DataType::DateTime:
    case DataType::DateTimeStamp: return oraclesql::ColumnHint::Date;
    case DataType::String: return oraclesql::ColumnHint::Text;
    case DataType::Unknown:
    case DataType::Blob: return oraclesql::ColumnHint::None;
    default: return oraclesql::ColumnHint::Number;
    }
}

// SCHEMA.OBJECT of a folded name, for messages.
std::string oracleName(const std::string& folded) {
    // Only the first "__" becomes a dot: r20__lote_chaves reads R20.LOTE_CHAVES.
    std::string n = upperAscii(folded);
    if (const auto sep = n.find("__"); sep != std::string::npos) n.replace(sep, 2, ".");
    return n;
}

}  // namespace

ClientTables::ClientTables(const ClientTablesDefinition& definition)
    : memory_(sqlite::openMemorySession(definition.schemaSql)) {
    for (const ClientTable& def : definition.tables) {
        Table t{def, oraclesql::foldName(def.name), {}};
        // The schema text has already run in the initializer, so the table can be described. The
        // column order recorded here is the one array() selects and indexes by.
        for (const Column& c : memory_->describe("SELECT * FROM " + def.name, {}))
            t.columns.emplace_back(lowerAscii(c.name), hintOf(c.sourceType));
        tables_.push_back(std::move(t));
    }
}

ClientTables::~ClientTables() = default;

const ClientTables::Table* ClientTables::find(const std::string& folded) const {
    for (const Table& t : tables_)
        if (t.folded == folded) return &t;
    return nullptr;
}

bool ClientTables::owns(const std::string& folded) const { return find(folded) != nullptr; }

void ClientTables::addTo(oraclesql::CatalogData& catalog) const {
    for (const Table& t : tables_) {
        oraclesql::CatalogData::Table& entry = catalog.tables[t.folded];
        // Drops what a server table of the same name left in the entry; otherwise its columns
        // would stay in front of these.
        entry = {};
        entry.client = true;
        entry.keyColumn = lowerAscii(t.def.keyColumn);
        for (const auto& [name, hint] : t.columns) entry.columns.push_back({name, hint});
    }
}

bool ClientTables::writes(const oraclesql::Translation& tr) const {
    // False also covers a server write that merely reads client tables: it stays on the server and
    // gets them as arrays.
    if (tr.target.empty() || !find(tr.target)) return false;
    for (const std::string& t : tr.tables)
        if (!find(t))
            throw DbError("A lista " + oracleName(tr.target) +
                          " é mantida por esta sessão, não pelo servidor: um comando que a grava não pode ler a "
                          "tabela " +
                          oracleName(t) + " do servidor (leia as linhas antes e grave-as na lista uma a uma).");
    return true;
}

StatementResult ClientTables::execute(const std::string& sql, const std::vector<Param>& params, bool wantRows) {
    // Emptied before the run, so even a failing statement leaves no stale literal. References
    // returned by array() end here.
    arrays_.clear();
    return memory_->execute(sql, params, wantRows);
}

std::vector<Column> ClientTables::describe(const std::string& sql, const std::vector<Param>& params) {
    return memory_->describe(sql, params);
}

const std::string& ClientTables::array(const oraclesql::BoundArray& a) {
    // Newlines part the table, key and column; a whole-table read has an empty key, so it cannot
    // be mistaken for one key's list.
    const std::string list = a.table + '\n' + (a.key ? std::to_string(*a.key) : std::string()) + '\n';
    if (auto it = arrays_.find(list + a.column); it != arrays_.end()) return it->second;
    const Table* t = find(a.table);
    if (!t) throw DbError("ORA-00942: table or view does not exist (" + oracleName(a.table) + ")", 942);
    // Every column of one list from one read: their arrays keep one row order.
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < t->columns.size(); ++i) sql += (i ? ", " : "") + t->columns[i].first;
    sql += " FROM " + t->def.name;
    if (a.key) sql += " WHERE " + t->def.keyColumn + " = " + std::to_string(*a.key);
    const StatementResult rows = memory_->execute(sql, {}, true);
    for (std::size_t i = 0; i < t->columns.size(); ++i) {
        std::vector<std::optional<std::string>> values;
        values.reserve(rows.rows.size());
        for (const auto& row : rows.rows) {
            Param p;
            p.setValue(row[i]);
            values.push_back(paramText(p));
        }
        arrays_[list + t->columns[i].first] = arrayLiteral(values);
    }
    auto it = arrays_.find(list + a.column);
    // The read above stored each column the table has, so a miss here means the name is not one of
    // them.
    if (it == arrays_.end())
        throw DbError("ORA-00904: invalid identifier (" + oracleName(a.table) + "." + upperAscii(a.column) + ")", 904);
    return it->second;
}

// Values are quoted even when numeric, so commas and braces stay data and the text NULL differs
// from a bare NULL. The values a"b and nullopt give {"a\"b",NULL}; no values give {}.
std::string arrayLiteral(const std::vector<std::optional<std::string>>& values) {
    std::string out = "{";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        if (!values[i]) {
            out += "NULL";
            continue;
        }
        out += '"';
        for (char c : *values[i]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + '}';
}

}  // namespace r20::db::server
