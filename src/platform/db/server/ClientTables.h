#pragma once
// Tables a server session keeps on the client instead of the server (the key
// lists): their writes run against an in-memory table of the session, and the
// server's statements that read them get their rows as bound arrays. The
// report then writes nothing on the server and can run on a read-only standby;
// the lists stay private to the session as a temporary table would keep them.
#include "platform/db/Connection.h"
#include "platform/oraclesql/Translator.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace r20::db::server {

struct ClientTable {
    std::string name;       // as the statements name it: SCHEMA.OBJECT
    std::string keyColumn;  // whose whole number picks one list out of the table; may be empty
};

// What a deployment keeps on the client: the tables, and the SQLite text that
// creates them (as the embedded database declares them, triggers included).
struct ClientTablesDefinition {
    std::string schemaSql;
    std::vector<ClientTable> tables;
};

class ClientTables {
public:
    explicit ClientTables(const ClientTablesDefinition& definition);
    ~ClientTables();

    // The tables and their columns, for the translator's catalog (they win
    // over a server table of the same name).
    void addTo(oraclesql::CatalogData& catalog) const;
    bool owns(const std::string& folded) const;

    // Whether the statement writes one of these tables (then it runs here);
    // a write that also reads a server table cannot run on either side and is
    // refused by name.
    bool writes(const oraclesql::Translation& tr) const;
    StatementResult execute(const std::string& sql, const std::vector<Param>& params, bool wantRows);
    std::vector<Column> describe(const std::string& sql, const std::vector<Param>& params);

    // The array literal of one column of a table (or of one key's list) as it holds now.
    const std::string& array(const oraclesql::BoundArray& a);

private:
    struct Table {
        ClientTable def;
        std::string folded;
        std::vector<std::pair<std::string, oraclesql::ColumnHint>> columns;
    };
    const Table* find(const std::string& folded) const;

    std::unique_ptr<DriverSession> memory_;
    std::vector<Table> tables_;
    std::map<std::string, std::string> arrays_;  // table, key, column -> literal, until the next write
};

// The array literal PostgreSQL reads for these values (nullopt is NULL).
std::string arrayLiteral(const std::vector<std::optional<std::string>>& values);

}  // namespace r20::db::server
