// Which inline views a run may compute once and read from a session table: those
// whose rows depend on no parameter and no clock, and that SQLite computes whole
// anyway (a view it merges into the query reaches its tables by their indexes).
// The statement reading the tables gives the rows the inline form gives.
#include "OraTestDb.h"

namespace r20::oraclesql::test {
namespace {

TEST(CachedViews, OnlyViewsOfNoParameterAndNoClockThatAreComputedWhole) {
    const struct {
        const char* what;
        const char* sql;
        std::size_t cached;
    } cases[] = {
        {"DISTINCT", "SELECT V.X FROM (SELECT DISTINCT ID_FAMILIA X FROM KORVA_PCP.GRUPO) V", 1},
        {"GROUP BY, joined with (+) to a table",
         "SELECT G.ID_GRUPO, V.N FROM KORVA_PCP.GRUPO G, (SELECT ID_FAMILIA, COUNT(*) N FROM KORVA_PCP.GRUPO "
         "GROUP BY ID_FAMILIA) V WHERE V.ID_FAMILIA(+) = G.ID_FAMILIA",
         1},
        {"aggregate without GROUP BY", "SELECT V.N FROM (SELECT COUNT(*) N FROM KORVA_PCP.GRUPO) V", 1},
        {"UNION",
         "SELECT V.X FROM (SELECT ID_GRUPO X FROM KORVA_PCP.GRUPO UNION SELECT ID_FAMILIA FROM KORVA_PCP.FAMILIA) V",
         1},
        {"the same view twice",
         "SELECT A.X FROM (SELECT DISTINCT ID_FAMILIA X FROM KORVA_PCP.GRUPO) A, "
         "(SELECT DISTINCT ID_FAMILIA X FROM KORVA_PCP.GRUPO) B WHERE A.X = B.X",
         1},
        {"inside an EXISTS",
         "SELECT 1 FROM DUAL WHERE EXISTS (SELECT 1 FROM (SELECT DISTINCT ID_FAMILIA X FROM "
         "KORVA_PCP.GRUPO) V WHERE V.X = 1)",
         1},
        {"a view inside another: the inner one first",
         "SELECT W.N FROM (SELECT COUNT(*) N FROM (SELECT DISTINCT ID_FAMILIA X FROM KORVA_PCP.GRUPO) V) W", 2},
        {"a parameter inside",
         "SELECT V.X FROM (SELECT DISTINCT ID_FAMILIA X FROM KORVA_PCP.GRUPO WHERE ID_GRUPO > :P) V", 0},
        {"the clock inside", "SELECT V.X FROM (SELECT DISTINCT ID_FAMILIA X, SYSDATE D FROM KORVA_PCP.GRUPO) V", 0},
        {"merged into the query", "SELECT V.X FROM (SELECT ID_FAMILIA X FROM KORVA_PCP.GRUPO) V", 0},
        {"no view", "SELECT ID_GRUPO FROM KORVA_PCP.GRUPO", 0},
    };
    OraDb db;
    db.exec(
        "CREATE TABLE korva_pcp__grupo (id_grupo NUMBER(6) PRIMARY KEY, id_familia NUMBER(6));"
        "CREATE TABLE korva_pcp__familia (id_familia NUMBER(6) PRIMARY KEY);"
        "INSERT INTO korva_pcp__grupo VALUES (1, 1), (2, 1), (3, 2), (4, NULL);"
        "INSERT INTO korva_pcp__familia VALUES (1), (2), (5)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Translation t = db.translate(c.sql);
        ASSERT_EQ(t.cachedViews.size(), c.cached);
        if (!c.cached) {
            EXPECT_TRUE(t.sqlWithCachedViews.empty());
            continue;
        }
        for (const auto& v : t.cachedViews)
            db.exec("DROP TABLE IF EXISTS temp." + v.table + "; CREATE TEMP TABLE " + v.table + " AS " + v.sql);
        Params p{{"P", 0LL}};
        EXPECT_EQ(db.run(t.sqlWithCachedViews, p), db.run(t.sql, p));
        EXPECT_EQ(t.sqlWithCachedViews.find("SELECT DISTINCT"), std::string::npos) << t.sqlWithCachedViews;
    }
    // The server's planner computes views as it sees fit: no table there.
    EXPECT_TRUE(oraclesql::translate(cases[0].sql, db.catalog(), Dialect::PostgreSQL).cachedViews.empty());
}

}  // namespace
}  // namespace r20::oraclesql::test
