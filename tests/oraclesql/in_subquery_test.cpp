// "x IN (SELECT c ...)" as a condition of a WHERE is sent as a correlated
// EXISTS so that SQLite probes the subquery's indexes; the rows must be the
// ones Oracle gives for IN, NULLs and duplicates included. Expected rows are
// worked out by hand from Oracle's rules, not taken from the translator.
#include "OraTestDb.h"

namespace r20::oraclesql::test {
namespace {

class InSubquery : public ::testing::Test {
protected:
    OraDb db;
    void SetUp() override {
        // k and c hold a NULL each; c = 10 twice.
        db.exec(R"(
            CREATE TABLE t__a (id NUMBER(5) PRIMARY KEY, k NUMBER(5));
            CREATE TABLE t__b (id NUMBER(5) PRIMARY KEY, c NUMBER(5), grp VARCHAR2(5));
            INSERT INTO t__a VALUES (1, 10), (2, 20), (3, NULL), (4, 30);
            INSERT INTO t__b VALUES (1, 10, 'x'), (2, 10, 'y'), (3, NULL, 'x'), (4, 20, NULL);
        )");
    }
    std::vector<std::string> ids(const std::string& sql) {
        std::vector<std::string> r;
        for (const Row& row : db.query(sql)) r.push_back(row.at(0));
        return r;
    }
};

using Ids = std::vector<std::string>;

TEST_F(InSubquery, ConjunctOfWhereKeepsInsRowsWithNullsDuplicatesAndEmptyLists) {
    struct Case {
        const char* where;
        Ids expected;
        bool exists;  // sent as EXISTS
    } cases[] = {
        // a NULL k matches nothing; k = 10 meets two rows of b and still gives one row
        {"a.k in (select b.c from t.b b)", {"1", "2"}, true},
        {"a.k in (select b.c from t.b b group by b.c)", {"1", "2"}, true},
        {"a.k in (select distinct b.c from t.b b) and a.id > 1", {"2"}, true},
        {"a.k in (select b.c from t.b b group by b.c, b.grp)", {"1", "2"}, true},
        {"a.k in (select b.c from t.b b where 1 = 2)", {}, true},
        {"a.k in (select b.c from t.b b where b.c is null)", {}, true},
        {"(a.k) in (select b.c + 0 from t.b b where b.grp = 'x')", {"1"}, true},
        // correlated with the outer row
        {"a.k in (select b.c from t.b b where b.id <> a.id)", {"1", "2"}, true},
        // the selected column comes from an outer-joined table: padded rows hold NULL and match nothing
        {"a.k in (select o.c from t.a i, t.b o where i.k = o.c(+))", {"1", "2"}, true},
        // NOT IN: one NULL in the list makes it never TRUE; a NULL k is never TRUE either
        {"a.k not in (select b.c from t.b b)", {}, false},
        {"a.k not in (select b.c from t.b b where b.c is not null)", {"4"}, false},
        // under OR or NOT the IN keeps its three-valued result
        {"(a.k in (select b.c from t.b b) or a.id = 4)", {"1", "2", "4"}, false},
        {"not (a.k in (select b.c from t.b b where b.c is not null))", {"4"}, false},
        // an aggregate makes one row of the whole table: no rewriting
        {"a.k in (select max(b.c) from t.b b)", {"2"}, false},
        {"a.k in (select b.c from t.b b group by b.c having count(1) > 1)", {"1"}, false},
    };
    for (const Case& c : cases) {
        const std::string sql = std::string("select a.id from t.a a where ") + c.where + " order by a.id";
        EXPECT_EQ(ids(sql), c.expected) << c.where;
        EXPECT_EQ(db.translate(sql).sql.find("EXISTS (SELECT 1") != std::string::npos, c.exists) << c.where;
    }
}

TEST_F(InSubquery, SubqueryAliasesNeverHideTheOuterNamesMovedIntoIt) {
    // The compared value is written inside the subquery: its aliases, and the
    // name of a table without alias, must not catch the outer query's.
    EXPECT_EQ(ids("select a.id from t.a a, t.b b where b.id = a.id and b.c in (select b.c from t.b b where b.grp = 'y')"
                  " order by a.id"),
              (Ids{"1", "2"}));
    EXPECT_EQ(ids("select id from t.b where c in (select c from t.b where grp = 'y') order by id"), (Ids{"1", "2"}));
    EXPECT_EQ(ids("select id from t.b where c in (select c from t.b where grp = 'x' and c in "
                  "(select k from t.a where id = 1)) order by id"),
              (Ids{"1", "2"}));
}

}  // namespace
}  // namespace r20::oraclesql::test
