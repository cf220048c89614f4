// A batched statement split back into its runs gives each run exactly the rows,
// in the order, that the run gives alone.
#include "OraTestDb.h"
#include "TrapCases.h"

namespace r20::oraclesql::test {
namespace {

// varying names the parameters whose values go into the key table; anything else in runs counts as
// fixed.
struct BatchCase {
    const char* what;
    const char* sql;
    std::vector<std::string> varying;
    std::vector<Params> runs;  // fixed parameters repeated in every run
};

// Stores one key row per run, executes the batched statement once and deals its rows out by the
// run number in their last column.
std::vector<std::vector<Row>> byRuns(OraDb& db, const BatchCase& c) {
    // Keys left from the previous case would add runs that this one doesn't have.
    db.exec("DELETE FROM r20__lote_chaves");
    for (std::size_t k = 0; k < c.runs.size(); ++k) {
        std::string cols = "r20_ordem", vals = ":r20_ordem";
        Params p{{"R20_ORDEM", static_cast<long long>(k)}};
        for (std::size_t i = 0; i < c.varying.size(); ++i) {
            // Numbered from 1 in the order of varying: with {"minimo", "ate"}, r20_v1 holds minimo
            // and r20_v2 holds ate.
            const std::string v = "r20_v" + std::to_string(i + 1);
            cols += ", " + v;
            vals += ", :" + v;
            const auto it = c.runs[k].find(upperAscii(c.varying[i]));
            // A parameter that the run leaves out is stored as NULL, matching what query does with
            // it when the run goes alone.
            p[upperAscii(v)] = it == c.runs[k].end() ? Value{} : it->second;
        }
        db.run("INSERT INTO r20__lote_chaves (" + cols + ") VALUES (" + vals + ")", p);
    }
    const Translation t = translateBatch(c.sql, db.catalog(), Dialect::SQLite, c.varying);
    // Sized up front, so a run without rows, such as n = 0, still has its empty list to compare.
    std::vector<std::vector<Row>> out(c.runs.size());
    // Fixed parameters such as :txt are equal in all runs, so the first run can supply them.
    for (Row& r : db.run(t.sql, c.runs.front())) {
        const auto k = static_cast<std::size_t>(std::stoul(r.back()));
        // The run number is not part of the statement's own columns and would make the row one
        // value too wide.
        r.pop_back();
        out.at(k).push_back(std::move(r));
    }
    return out;
}

// The first case gives n = 3 twice, so runs with equal values must each get their full rows and
// not be merged.
TEST(BatchedRuns, GiveEachRunItsOwnRowsInItsOwnOrder) {
    const std::vector<BatchCase> cases = {
        {"filter and order",
         "select id, nome from t.item where id <= :n order by nome desc",
         {"n"},
         {P({{"n", 0LL}}), P({{"n", 3LL}}), P({{"n", 5LL}}), P({{"n", 3LL}})}},
        {"NULL value, text value",
         "select id from t.item where nome = :nome or :nome is null order by id",
         {"nome"},
         {P({{"nome", std::string("abc")}}), P({}), P({{"nome", std::string("b")}})}},
        {"DISTINCT, and a UNION ALL branch without the parameter",
         "select distinct valor from t.item where id >= :n union all select 99 from dual order by 1",
         {"n"},
         {P({{"n", 1LL}}), P({{"n", 4LL}}), P({{"n", 9LL}})}},
        {"GROUP BY over a view that reads the parameter",
         "select g, count(*) n, sum(valor) s from (select case when id < :n then 0 else 1 end g, valor "
         "from t.item) v group by g order by g desc",
         {"n"},
         {P({{"n", 1LL}}), P({{"n", 3LL}}), P({{"n", 6LL}})}},
        {"correlated subquery and an outer join",
         "select a.id, b.id from t.item a, t.item b where b.id(+) = a.id + :d "
         "and exists (select 1 from t.item x where x.id = a.id and x.id <> :d) order by a.id",
         {"d"},
         {P({{"d", 1LL}}), P({{"d", 2LL}})}},
        {"two parameters varying, one fixed, and ties",
         "select nvl(codigo, :txt) c, id from t.item where valor >= :minimo and id < :ate order by c",
         {"minimo", "ate"},
         {P({{"minimo", 0.5}, {"ate", 5LL}, {"txt", std::string("-")}}),
          P({{"minimo", -10.0}, {"ate", 9LL}, {"txt", std::string("-")}}),
          P({{"minimo", 0.5}, {"ate", 2LL}, {"txt", std::string("-")}})}},
    };
    OraDb db;
    db.exec(kTrapFixtureSqlite);
    // byRuns empties this table before each case, so it has to exist by then.
    db.exec(batchKeyTableSql());
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<Row>> single;
        // The reference result: each run translated and executed alone on the same data.
        for (const Params& p : c.runs) single.push_back(db.query(c.sql, p));
        std::vector<std::vector<Row>> batched;
        // A throw ends the whole test here, while a mismatch below still lets the next cases run.
        ASSERT_NO_THROW(batched = byRuns(db, c));
        EXPECT_EQ(batched, single);
    }
}

// The refusal has to come from translation itself; no statement is executed. n is the varying
// parameter throughout, which is why :outro counts as having none.
TEST(BatchedRuns, RefuseShapesThatCannotBeSplit) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"select count(*) from t.item where id < :n", "agregação sem GROUP BY"},
        {"select * from t.item where id = :n", "*"},
        {"select id from t.item where id = :n and rownum = 1", "ROWNUM"},
        {"select id from t.item where id in (select id from (select id from t.item where id = :n) v)",
         "visão de subconsulta"},
        {"select id from t.item where id = :outro", "nenhum parâmetro variável"},
        {"update t.item set nome = 'x' where id = :n", "só consultas"},
    };
    OraDb db;
    db.exec(kTrapFixtureSqlite);
    db.exec(batchKeyTableSql());
    for (const auto& [sql, why] : cases) {
        SCOPED_TRACE(sql);
        try {
            translateBatch(sql, db.catalog(), Dialect::SQLite, {"n"});
            // Reached only when translateBatch returns without throwing.
            ADD_FAILURE() << "translated";
        } catch (const TranslationError& e) {
            // why is a fragment, so the rest of the message may change freely.
            EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace r20::oraclesql::test
