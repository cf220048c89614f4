// A table the session keeps on the client (the key lists on PostgreSQL): read
// from bound arrays, one list apart where the query fixes its key, and the
// statements that write it told apart from those that read the server.
#include "platform/oraclesql/Translator.h"

#include <gtest/gtest.h>

using namespace r20::oraclesql;

namespace {

std::unique_ptr<Catalog> clientCatalog() {
    using H = ColumnHint;
    CatalogData d;
    d.tables["korva_pcp__tabela_pcp"].columns = {{"id_tabela_pcp", H::Number}, {"descricao", H::Text}};
    CatalogData::Table& keys = d.tables["korva__clausula_in"];
    keys.columns = {{"chave", H::Number}, {"numero", H::Number}, {"data", H::Date}, {"caracter", H::Text}};
    keys.client = true;
    keys.keyColumn = "chave";
    return catalogFromData(std::move(d));
}

std::string arraysOf(const Translation& t) {
    std::string out;
    for (const BoundArray& a : t.arrays)
        out += a.table + "." + a.column + (a.key ? "@" + std::to_string(*a.key) : std::string()) + " ";
    return out;
}

}  // namespace

TEST(ClientTables, ReadsTheListItsKeyNamesOrTheWholeTable) {
    const auto cat = clientCatalog();
    const struct {
        const char* sql;
        const char* arrays;  // what the driver binds
    } cases[] = {
        // The key fixed by the query's own WHERE: that list's arrays alone.
        {"SELECT T.DESCRICAO FROM KORVA_PCP.TABELA_PCP T WHERE T.ID_TABELA_PCP IN "
         "(SELECT NUMERO FROM KORVA.CLAUSULA_IN WHERE CHAVE = 1)",
         "korva__clausula_in.numero@1 korva__clausula_in.data@1 korva__clausula_in.caracter@1 "},
        {"SELECT 1 FROM KORVA_PCP.TABELA_PCP TP WHERE NOT EXISTS "
         "(SELECT 1 FROM KORVA.CLAUSULA_IN C WHERE C.CHAVE = 4 AND C.NUMERO = TP.ID_TABELA_PCP)",
         "korva__clausula_in.numero@4 korva__clausula_in.data@4 korva__clausula_in.caracter@4 "},
        // A key from a parameter, or none: every row, the key column too.
        {"SELECT COUNT(*) FROM KORVA.CLAUSULA_IN WHERE CHAVE = :C",
         "korva__clausula_in.chave korva__clausula_in.numero korva__clausula_in.data korva__clausula_in.caracter "},
        {"SELECT NUMERO FROM KORVA.CLAUSULA_IN WHERE CHAVE = 1 OR CHAVE = 2",
         "korva__clausula_in.chave korva__clausula_in.numero korva__clausula_in.data korva__clausula_in.caracter "},
        // Bare CHAVE beside another table could be that table's: no key is assumed.
        {"SELECT 1 FROM KORVA.CLAUSULA_IN, KORVA_PCP.TABELA_PCP WHERE NUMERO = ID_TABELA_PCP AND CHAVE = 1",
         "korva__clausula_in.chave korva__clausula_in.numero korva__clausula_in.data korva__clausula_in.caracter "},
    };
    for (const auto& c : cases) {
        const Translation t = translate(c.sql, *cat, Dialect::PostgreSQL);
        EXPECT_EQ(arraysOf(t), c.arrays) << c.sql;
        EXPECT_EQ(t.sql.find("korva.clausula_in"), std::string::npos) << "no server table is named: " << t.sql;
        EXPECT_EQ(t.sql.find("pg_temp"), std::string::npos) << t.sql;
        for (const BoundArray& a : t.arrays) EXPECT_NE(t.sql.find(":" + a.param + " AS "), std::string::npos) << t.sql;
    }
    // The key test of the query stays, and is true for every row of its list.
    const Translation one =
        translate("SELECT NUMERO FROM KORVA.CLAUSULA_IN WHERE CHAVE = 3", *cat, Dialect::PostgreSQL);
    EXPECT_NE(one.sql.find("CAST(3 AS numeric) AS chave"), std::string::npos) << one.sql;
}

TEST(ClientTables, WritesNameTheirTargetAndEveryTableTheyRead) {
    const auto cat = clientCatalog();
    const struct {
        const char* sql;
        const char* target;
        std::vector<std::string> tables;
    } cases[] = {
        {"DELETE KORVA.CLAUSULA_IN WHERE CHAVE = :Chave", "korva__clausula_in", {"korva__clausula_in"}},
        {"INSERT INTO KORVA.CLAUSULA_IN (CHAVE, NUMERO) VALUES (:C, :N)", "korva__clausula_in", {"korva__clausula_in"}},
        {"UPDATE KORVA.CLAUSULA_IN SET CHAVE = :para WHERE CHAVE = :de AND NUMERO > :limite",
         "korva__clausula_in",
         {"korva__clausula_in"}},
        {"INSERT INTO KORVA.CLAUSULA_IN (CHAVE, NUMERO) SELECT 5, ID_TABELA_PCP FROM KORVA_PCP.TABELA_PCP",
         "korva__clausula_in",
         {"korva__clausula_in", "korva_pcp__tabela_pcp"}},
        {"SELECT NUMERO FROM KORVA.CLAUSULA_IN", "", {"korva__clausula_in"}},
    };
    for (const auto& c : cases) {
        const Translation t = translate(c.sql, *cat, Dialect::PostgreSQL);
        EXPECT_EQ(t.target, c.target) << c.sql;
        EXPECT_EQ(t.tables, c.tables) << c.sql;
    }
}
