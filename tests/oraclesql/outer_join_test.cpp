// (+) outer joins keep Oracle's meaning: expected rows are those Oracle returns.
#include "OraTestDb.h"

namespace r20::oraclesql::test {
namespace {

// The links break at different depths: row 1 of a reaches b 10 and c 100, row 2 reaches b 20,
// whose cid is NULL, and row 3 has no bid at all. A query that loses padded rows therefore returns
// fewer ids than expected. The k columns give a second path from a to c, matching on 7 only.
class OuterJoin : public ::testing::Test {
protected:
    OraDb db;
    void SetUp() override {
        db.exec(R"(
            CREATE TABLE s__a (id NUMBER PRIMARY KEY, bid NUMBER, k NUMBER, nome VARCHAR2(10));
            CREATE TABLE s__b (id NUMBER PRIMARY KEY, aid NUMBER, cid NUMBER, c VARCHAR2(10), x NUMBER, k NUMBER);
            CREATE TABLE s__c (id NUMBER PRIMARY KEY, x NUMBER, k NUMBER);
            CREATE TABLE s__d (id NUMBER PRIMARY KEY, x NUMBER);
            INSERT INTO s__a VALUES (1, 10, 7, 'um'), (2, 20, 8, 'dois'), (3, NULL, 9, 'tres');
            INSERT INTO s__b VALUES (10, 1, 100, 'x', 1, 7), (20, 2, NULL, 'y', 2, 8);
            INSERT INTO s__c VALUES (100, 5, 7);
            INSERT INTO s__d VALUES (1, 1), (5, 5);
        )");
    }
    std::vector<Row> q(const std::string& sql) { return db.query(sql); }
};

TEST_F(OuterJoin, MarkOnEitherSideKeepsEveryRowOfTheOtherTable) {
    // One list serves both spellings, since the marked column decides which table is optional,
    // whatever side of the = it is on. Row 3 has a NULL bid and still appears, padded.
    const std::vector<Row> expected = {{"1", "10"}, {"2", "20"}, {"3", kNull}};
    EXPECT_EQ(q("select a.id, b.id from s.a a, s.b b where a.bid = b.id(+) order by a.id"), expected);
    EXPECT_EQ(q("select a.id, b.id from s.a a, s.b b where b.id (+) = a.bid order by a.id"), expected);
}

// Row 2 of a meets b 20, whose c is 'y'. With the mark the pair fails to join and row 2 comes back
// padded; without it the row is joined first and then filtered out, as is row 3 with its NULL.
TEST_F(OuterJoin, ConstantOnOptionalTableWithMarkJoinsWithoutMarkFilters) {
    // b.c(+) = 'x' belongs to the join: a's rows stay; b.c = 'x' removes the padded rows.
    EXPECT_EQ(q("select a.id, b.c from s.a a, s.b b where a.bid = b.id(+) and b.c(+) = 'x' order by a.id"),
              (std::vector<Row>{{"1", "x"}, {"2", kNull}, {"3", kNull}}));
    EXPECT_EQ(q("select a.id, b.c from s.a a, s.b b where a.bid = b.id(+) and b.c = 'x' order by a.id"),
              (std::vector<Row>{{"1", "x"}}));
}

// The condition for c is written first, yet it reads b.cid, so b has to be joined before c. The
// padding carries on down the chain: row 3 has no b and therefore no c either.
TEST_F(OuterJoin, ChainAToBToC) {
    EXPECT_EQ(q("select a.id, b.id, c.id from s.a a, s.b b, s.c c "
                "where b.cid = c.id(+) and a.bid = b.id(+) order by a.id"),
              (std::vector<Row>{{"1", "10", "100"}, {"2", "20", kNull}, {"3", kNull, kNull}}));
}

TEST_F(OuterJoin, SeveralOptionalTablesAndOneJoinedToTwoRequired) {
    EXPECT_EQ(q("select a.id, b.id, c.id from s.a a, s.b b, s.c c "
                "where a.bid = b.id(+) and a.k = c.k(+) order by a.id"),
              (std::vector<Row>{{"1", "10", "100"}, {"2", "20", kNull}, {"3", kNull, kNull}}));
    // b joined to a and to d (both required): both conditions go to b's ON.
    EXPECT_EQ(q("select a.id, d.id, b.id from s.a a, s.d d, s.b b "
                "where b.aid(+) = a.id and b.x(+) = d.x order by a.id, d.id"),
              (std::vector<Row>{{"1", "1", "10"},
                                {"1", "5", kNull},
                                {"2", "1", kNull},
                                {"2", "5", kNull},
                                {"3", "1", kNull},
                                {"3", "5", kNull}}));
}

TEST_F(OuterJoin, PredicateOnOptionalTableWithoutMarkFiltersAfterTheJoin) {
    // NVL(b.x, 1) = 1 keeps the padded row (x null) and b.x = 1; drops b.x = 2.
    EXPECT_EQ(q("select a.id from s.a a, s.b b where a.bid = b.id(+) and nvl(b.x, 1) = 1 order by a.id"),
              (std::vector<Row>{{"1"}, {"3"}}));
}

// Row 1 takes c.x = 5 and meets d 5. Row 2 has no c, falls back to b.x = 2 and finds no d with
// that value.
TEST_F(OuterJoin, InnerPredicateNamingTwoOptionalTablesIsAFilterAfterTheJoins) {
    // d is required; it meets a only through b and c, both optional.
    auto rows =
        q("select a.id, d.id from s.a a, s.b b, s.c c, s.d d "
          "where a.bid = b.id(+) and a.k = c.k(+) and nvl(c.x, b.x) = d.x order by a.id");
    EXPECT_EQ(rows, (std::vector<Row>{{"1", "5"}}));
    // a row without b and c has nvl(...) null and matches no d: dropped, as in Oracle.
    Translation t = db.translate(
        "select a.id from s.a a, s.b b, s.c c, s.d d "
        "where a.bid = b.id(+) and a.k = c.k(+) and nvl(c.x, b.x) = d.x");
    // The condition on d reads b.x, so d can be joined only after b although it is a required
    // table. The rows alone would not show where the join was placed, so the generated text is
    // checked.
    EXPECT_LT(t.sql.find("LEFT JOIN s__b"), t.sql.find("JOIN s__d")) << t.sql;
}

// The FROM list is deliberately out of order: c depends on b, and b on a. The required tables a
// and d must both stand before the first LEFT JOIN, and b before c, because an ON condition can
// name only tables already joined.
TEST_F(OuterJoin, InnerTablesComeFirstThenJoinsInDependencyOrder) {
    Translation t = db.translate(
        "select a.id from s.c c, s.b b, s.a a, s.d d "
        "where b.cid = c.id(+) and a.bid = b.id(+) and a.k = d.x");
    const std::string& s = t.sql;
    EXPECT_LT(s.find("s__a a"), s.find("LEFT JOIN s__b")) << s;
    EXPECT_LT(s.find("s__d d"), s.find("LEFT JOIN s__b")) << s;
    EXPECT_LT(s.find("LEFT JOIN s__b"), s.find("LEFT JOIN s__c")) << s;
}

TEST_F(OuterJoin, InsideInlineViewsAndInSubqueries) {
    // The view must keep row 3 padded, since the outer filter looks for exactly that NULL. An
    // inner join inside the view would leave nothing to find.
    EXPECT_EQ(q("select v.id, v.bid from (select a.id, b.id bid from s.a a, s.b b where a.bid = b.id(+)) v "
                "where v.bid is null"),
              (std::vector<Row>{{"3", kNull}}));
    // For a.id = 3 the subquery has one padded row, and NVL turns its NULL into 1, which matches d
    // 1. If the padded row were lost, the list would be empty and no d would be returned.
    EXPECT_EQ(q("select d.id from s.d d where d.x in (select nvl(b.x, 1) from s.a a, s.b b "
                "where a.bid = b.id(+) and a.id = 3)"),
              (std::vector<Row>{{"1"}}));
}

// In turn: a mark under OR, a mark with an IN list, marks on both sides of one comparison, two
// tables each optional to the other, a mark in the select list, a mark on a column of the
// enclosing query, and a mark mixed with an ANSI join.
TEST_F(OuterJoin, UnsupportedShapesAreRefusedNotTurnedIntoInnerJoins) {
    struct Case {
        const char* sql;
        const char* mentions;
    } cases[] = {
        {"select a.id from s.a a, s.b b where a.bid = b.id(+) or a.id = 1", "ORA-01719"},
        {"select a.id from s.a a, s.b b where b.x(+) in (1, 2) and a.bid = b.id(+)", "ORA-01719"},
        {"select a.id from s.a a, s.b b where a.bid(+) = b.id(+)", "ORA-01468"},
        {"select a.id from s.a a, s.b b where a.bid(+) = b.id and b.aid(+) = a.id", "ORA-01416"},
        {"select b.id(+) from s.a a, s.b b", "(+)"},
        {"select a.id from s.a a where exists (select 1 from s.b b where b.aid = a.id(+))", "(+)"},
        {"select a.id from s.a a join s.b b on a.bid = b.id where b.c(+) = 'x'", "JOIN"},
    };
    for (const Case& c : cases) {
        // The text is searched for a fragment: an ORA- code in some cases, otherwise just the
        // construct that was refused.
        std::string m = db.refusal(c.sql);
        EXPECT_NE(m.find(c.mentions), std::string::npos) << c.sql << " -> " << m;
    }
}

TEST_F(OuterJoin, DuplicateAliasesAreRoutedByTheColumnsOwner) {
    db.exec(R"(
        CREATE TABLE s__origem (id_origem NUMBER, descricao VARCHAR2(20));
        CREATE TABLE s__param (codigo NUMBER, usa_banda NUMBER);
        CREATE TABLE s__ordem (id NUMBER, id_origem NUMBER, codigo NUMBER);
        INSERT INTO s__origem VALUES (1, 'Origem 1');
        INSERT INTO s__param VALUES (7, 1);
        INSERT INTO s__ordem VALUES (100, 1, 7), (200, 1, 8);
    )");
    EXPECT_EQ(q("select o.id, pr.descricao, pr.usa_banda from s.ordem o, s.origem pr, s.param pr "
                "where o.id_origem = pr.id_origem and o.codigo = pr.codigo(+) order by o.id"),
              (std::vector<Row>{{"100", "Origem 1", "1"}, {"200", "Origem 1", kNull}}));
    // Once both tables have a descricao, the owner can no longer be worked out and the same
    // reference must be refused as ambiguous. The refusal depends on the column just added being
    // known to the translation.
    db.exec("ALTER TABLE s__param ADD COLUMN descricao VARCHAR2(20)");
    EXPECT_NE(db.refusal("select pr.descricao from s.origem pr, s.param pr").find("ORA-00918"), std::string::npos);
}

}  // namespace
}  // namespace r20::oraclesql::test
