// Oracle's meaning of values on the embedded database: NULL and '', ||, numbers,
// dates, text, sorting. Expected values are Oracle's documented results.
#include "OraTestDb.h"

#include <algorithm>
#include <set>

namespace r20::oraclesql::test {
namespace {

// Row 3 is the mostly NULL row and also holds a time of day, which tells a whole-day comparison
// from an exact one. Rows 1 and 4 spell one accented word in different case. The index on dia is
// there for the query plan test.
class Semantics : public ::testing::Test {
protected:
    OraDb db;
    void SetUp() override {
        db.exec(R"(
            CREATE TABLE t__item (id NUMBER PRIMARY KEY, nome VARCHAR2(20), valor NUMBER, qtd NUMBER, codigo VARCHAR2(10), dia DATE);
            CREATE INDEX ix_item_dia ON t__item (dia);
            CREATE INDEX ix_item_codigo ON t__item (codigo);
            INSERT INTO t__item VALUES
              (1, 'Ação',  2.675, 7,    '5',  '2024-03-01 00:00:00'),
              (2, 'abc',   0.5,   2,    '12', '2024-03-31 00:00:00'),
              (3, NULL,    NULL,  0,    NULL, '2024-03-31 14:00:00'),
              (4, 'AÇÃO',  -2.5,  NULL, '7',  '2024-04-01 00:00:00');
        )");
    }
    std::string v(const std::string& sql, const Params& p = {}) { return db.scalar(sql, p); }
};

TEST_F(Semantics, EmptyTextIsNull) {
    // A comparison with '' is a comparison with NULL and is never true, so even row 3, whose nome
    // is NULL, is not found.
    EXPECT_EQ(db.query("select id from t.item where nome = ''").size(), 0u);
    EXPECT_EQ(v("select nvl('', 'x') from dual"), "x");
    EXPECT_EQ(v("select decode(null, null, 1, 2) from dual"), "1");
    // DECODE, unlike =, treats two NULLs as equal. Row 3 has a NULL codigo, which therefore
    // matches the '' branch.
    EXPECT_EQ(v("select decode(i.codigo, '', 'sem', 'com ' || i.codigo) from t.item i where id = 3"), "sem");
    EXPECT_EQ(v("select '' tipo from dual"), kNull);
    // Every insert path stores NULL for '': literals and bound parameters alike.
    db.query("insert into t.item (id, nome) values (10, '')");
    db.query("insert into t.item (id, nome) values (11, :nome)", P({{"nome", std::string()}}));
    db.query("update t.item set codigo = :c where id = 10", P({{"c", std::string()}}));
    // The stored values are read with run, on the physical table name and without translation, so
    // a rewriting of '' in the query cannot hide an empty string that was really stored.
    EXPECT_EQ(db.run("SELECT count(*) FROM t__item WHERE nome IS NULL AND id IN (10, 11)")[0][0], "2");
    EXPECT_EQ(db.run("SELECT count(*) FROM t__item WHERE codigo IS NULL AND id = 10")[0][0], "1");
    // Rows 3, 10 and 11 must fall into one group. An empty string stored in any of them would
    // count as a second distinct value.
    EXPECT_EQ(db.query("select distinct nome from t.item where id in (3, 10, 11)").size(), 1u);
}

TEST_F(Semantics, DecodeTakesTheTypeOfItsFirstResult) {
    // The product filter: a number bound for a text column still finds '5', and 0 means all.
    const std::string sql = "select id from t.item where codigo = decode(:p, 0, codigo, :p) order by id";
    // The first result, codigo, is text, so the number 5.0 has to become '5' and not '5.0' to
    // match row 1.
    EXPECT_EQ(db.query(sql, P({{"p", 5.0}})), (std::vector<Row>{{"1"}}));
    // Each codigo is compared with itself, so "all" leaves out row 3, whose codigo is NULL.
    EXPECT_EQ(db.query(sql, P({{"p", 0.0}})), (std::vector<Row>{{"1"}, {"2"}, {"4"}}));
    EXPECT_EQ(v("select decode(2, 1, 'um', 2, 3) from dual"), "3");
    EXPECT_EQ(v("select decode('x', 'y', 1, 0) from dual"), "0");
}

// In Oracle || ranks with + and -, read left to right, and below * and /. So 5 - 2 || 'kg' is 3
// followed by 'kg'. SQLite binds || tighter than any arithmetic operator and would join '2kg'
// first, so the grouping has to be kept explicitly.
TEST_F(Semantics, ConcatenationTreatsNullAsEmptyAndPrintsNumbersAsOracle) {
    struct Case {
        const char* expr;
        const char* out;
    } cases[] = {
        {"'a' || null", "a"},     {"null || null", "<null>"}, {"0.5 || ''", ".5"},
        {"1.0 || ''", "1"},       {"-0.25 || 'x'", "-.25x"},  {"10 / 4 || ''", "2.5"},
        {"5 - 2 || 'kg'", "3kg"}, {"'n' || 2 * 3", "n6"},     {"concat('a', null)", "a"},
    };
    for (const Case& c : cases) EXPECT_EQ(v(std::string("select ") + c.expr + " from dual"), c.out) << c.expr;
    // A double holding a whole number prints without a decimal part, as the literal 1.0 does.
    EXPECT_EQ(v("select :x || '' from dual", P({{"x", 1.0}})), "1");
    EXPECT_EQ(v("select nome || '-' || valor from t.item where id = 2"), "abc-.5");
    // A DATE in || is written with the session's date format.
    EXPECT_EQ(v("select 'em ' || dia from t.item where id = 1"), "em 01/03/2024");
}

TEST_F(Semantics, NumbersDivideExactlyAndFailAsOracleDoes) {
    // SQLite divides two integers to an integer and would give 3 here.
    EXPECT_EQ(v("select 7/2 from dual"), "3.5");
    EXPECT_EQ(v("select 6/3 from dual"), "2");
    // MOD by zero returns the first argument instead of failing. In the next case the remainder
    // takes the sign of the dividend, so -11 gives -3 and not 1.
    EXPECT_EQ(v("select mod(5, 0) from dual"), "5");
    EXPECT_EQ(v("select mod(-11, 4) from dual"), "-3");
    EXPECT_EQ(v("select to_number(' 12 ') + 1 from dual"), "13");
    // The nearest double to 2.675 lies slightly below it, so rounding the binary value would give
    // 2.67. The rounding has to work on the decimal digits.
    EXPECT_EQ(v("select round(valor, 2) from t.item where id = 1"), "2.68");
    // Halves round away from zero, so -2.5 becomes -3.
    EXPECT_EQ(v("select round(valor) from t.item where id = 4"), "-3");
    EXPECT_EQ(v("select trunc(valor, 1) from t.item where id = 1"), "2.6");
    EXPECT_NE(db.error("select 1/0 from dual").find("ORA-01476"), std::string::npos);
    EXPECT_NE(db.error("select id / qtd from t.item where id = 3").find("ORA-01476"), std::string::npos);
    EXPECT_EQ(v("select valor / qtd from t.item where id = 3"), kNull);  // NULL wins over the zero
    EXPECT_NE(db.error("select to_number('12a') from dual").find("ORA-01722"), std::string::npos);
    EXPECT_NE(db.error("select id from t.item where valor > 'abc'").find("ORA-01722"), std::string::npos);
}

TEST_F(Semantics, AveragePerPieceAsTheReportPrintsIt) {
    // ROUND runs before the format, and the format has room for two integer digits. So 99.999
    // becomes 100 and overflows to hashes just as 123.4 does. There are six hashes: five for the
    // format and one for the sign. They contain no point, so REPLACE leaves them alone.
    const std::string expr = "replace(to_char(round(:m, 2), 'fm90.90'), '.', ',')";
    struct Case {
        double m;
        const char* out;
    } cases[] = {{25.3456, "25,35"}, {0, "0,00"},       {2.675, "2,68"},
                 {9.5, "9,50"},      {123.4, "######"}, {99.999, "######"}};
    for (const Case& c : cases) EXPECT_EQ(v("select " + expr + " from dual", P({{"m", c.m}})), c.out) << c.m;
}

TEST_F(Semantics, TextLiteralsAgainstDatesUseTheSessionDateFormat) {
    const std::string sql = "select id from t.item where dia between '01/03/2024' and '31/03/2024' order by id";
    // 31/03 14:00 is after 31/03 00:00: outside, as in Oracle.
    EXPECT_EQ(db.query(sql), (std::vector<Row>{{"1"}, {"2"}}));
    // A date text without a time means midnight, so row 2 matches and row 3, at 14:00 on the same
    // day, does not.
    EXPECT_EQ(db.query("select id from t.item where dia = '31/03/2024'"), (std::vector<Row>{{"2"}}));
    EXPECT_EQ(db.query("select id from t.item where '01/04/2024' <= dia"), (std::vector<Row>{{"4"}}));
    // From here the same session reads date texts in another format. The month is now expected as
    // a name, which is why '01/03/2024' below fails on its month.
    db.ctx.dateFormat = "DD-MON-RR";
    EXPECT_EQ(db.query("select id from t.item where dia = '01-MAR-24'"), (std::vector<Row>{{"1"}}));
    EXPECT_NE(db.error("select id from t.item where dia = '01/03/2024'").find("ORA-01843"), std::string::npos);
}

// SQLite can search this index only if dia stands bare in the comparison. The conversion therefore
// has to fall on the literals; wrapping the column would return the same rows by reading the whole
// table.
TEST_F(Semantics, DateLiteralComparisonStillUsesTheIndex) {
    Translation t = db.translate("select id from t.item where dia between '01/03/2024' and '31/03/2024'");
    auto plan = db.run("EXPLAIN QUERY PLAN " + t.sql);
    ASSERT_FALSE(plan.empty());
    // The last column of a plan row is the description, which names the index when one is used.
    EXPECT_NE(plan[0].back().find("ix_item_dia"), std::string::npos) << plan[0].back();
    // A parameter against a column of its own type keeps the index (against text it
    // cannot: a number bound there compares as a number, row by row, as in Oracle).
    t = db.translate("select id from t.item where dia = :d");
    plan = db.run("EXPLAIN QUERY PLAN " + t.sql);
    EXPECT_NE(plan[0].back().find("ix_item_dia"), std::string::npos) << t.sql << " / " << plan[0].back();
}

TEST_F(Semantics, TruncOfDatesAndOfNumbers) {
    EXPECT_EQ(v("select trunc(dia) from t.item where id = 3"), "2024-03-31 00:00:00");
    EXPECT_EQ(v("select trunc(dia, 'MM') from t.item where id = 3"), "2024-03-01 00:00:00");
    EXPECT_EQ(v("select trunc(12.7) from dual"), "12");
    // TRUNC cuts towards zero, so -12.7 gives -12, where FLOOR would give -13.
    EXPECT_EQ(v("select trunc(-12.7) from dual"), "-12");
    // Through a parameter only the value tells: a date bound as ISO text stays a date.
    EXPECT_EQ(v("select trunc(:d) from dual", P({{"d", std::string("2024-05-06 07:08:09")}})), "2024-05-06 00:00:00");
    EXPECT_EQ(v("select trunc(:d) from dual", P({{"d", 5.5}})), "5");
    EXPECT_EQ(v("select dia + 1 from t.item where id = 3"), "2024-04-01 14:00:00");
    // Half a day before midnight of 1 March 2024 is noon on 29 February, so the arithmetic also
    // has to handle the leap day.
    EXPECT_EQ(v("select dia - 0.5 from t.item where id = 1"), "2024-02-29 12:00:00");
    // The difference of two dates is a number of days: 14 hours / 24 = 0.5833. It is returned as a
    // number and not joined to text, so it keeps the leading zero that || would drop.
    EXPECT_EQ(v("select a.dia - b.dia from t.item a, t.item b where a.id = 3 and b.id = 2"), "0.583333333333333");
    EXPECT_EQ(v("select to_char(dia, 'DD/MM/YYYY HH24:MI') from t.item where id = 3"), "31/03/2024 14:00");
    EXPECT_EQ(v("select to_date('05/06/2024', 'DD/MM/YYYY') from dual"), "2024-06-05 00:00:00");
}

TEST_F(Semantics, SysdateIsOneServerValuePerStatement) {
    // The fake advances the server clock by an hour on every call: SYSDATE must not move
    // within the statement, and the next statement sees the new clock.
    sqlite3_create_function(
        db.db(), "t__bump", 1, SQLITE_UTF8, &db.ctx,
        [](sqlite3_context* c, int, sqlite3_value**) {
            // The function receives the session context as its user data and moves the clock while
            // the rows are still being read. A SYSDATE evaluated again for each row would differ
            // by an hour from one row to the next.
            static_cast<SessionContext*>(sqlite3_user_data(c))->clockOffsetSeconds += 3600;
            sqlite3_result_int(c, 0);
        },
        nullptr, nullptr);
    // 400 days is longer than any year, so the year of SYSDATE is later than the local one
    // whatever day the test runs.
    db.ctx.clockOffsetSeconds = 400 * 86400.0;
    auto rows = db.query("select sysdate, t.bump(id) from t.item");
    ASSERT_EQ(rows.size(), 4u);
    for (const Row& r : rows) EXPECT_EQ(r[0], rows[0][0]);
    std::string later = v("select sysdate from dual");
    // The dates are texts in year-to-second order, so comparing them as strings compares them in
    // time. The four calls above moved the clock by four hours.
    EXPECT_GT(later, rows[0][0]);
    // a year and a month ahead of the local clock
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm_year counts from 1900, hence the addition.
    EXPECT_GT(std::stoi(later.substr(0, 4)), tm.tm_year + 1900);
    EXPECT_EQ(db.translate("SELECT SYSDATE \"Data\" FROM DUAL").columns, std::vector<ColumnHint>{ColumnHint::Date});
}

TEST_F(Semantics, UserIsTheSessionUserUnlessAColumnIsNamedSo) {
    EXPECT_EQ(v("select user from dual"), "KORVA");
    // With a column of this name in scope, the bare word must mean the column, with or without an
    // alias before it, and not the session user.
    db.exec("CREATE TABLE t__log (user VARCHAR2(20)); INSERT INTO t__log VALUES ('OUTRO')");
    EXPECT_EQ(v("select user from t.log"), "OUTRO");
    EXPECT_EQ(v("select l.user from t.log l"), "OUTRO");
}

TEST_F(Semantics, LikeIsCaseSensitiveAndUpperLowerChangeAccents) {
    // SQLite's own LIKE ignores the case of ASCII letters, so 'A%' would also find 'abc'. Rows 1
    // and 4 both begin with a capital A.
    EXPECT_EQ(db.query("select id from t.item where nome like 'A%' order by id"), (std::vector<Row>{{"1"}, {"4"}}));
    EXPECT_EQ(db.query("select id from t.item where nome like 'a%'"), (std::vector<Row>{{"2"}}));
    EXPECT_EQ(v("select upper(nome) from t.item where id = 1"), "AÇÃO");
    EXPECT_EQ(v("select lower(nome) from t.item where id = 4"), "ação");
    // Search word upper-cased only a..z, as the search dialog does: it misses 'AÇÃO'.
    EXPECT_EQ(db.query("select id from t.item where upper(nome) like '%AçãO%'").size(), 0u);
    EXPECT_EQ(db.query("select id from t.item where upper(nome) like '%AÇÃO%' order by id"),
              (std::vector<Row>{{"1"}, {"4"}}));
    // A number searched as text is written as Oracle writes it.
    EXPECT_EQ(db.query("select id from t.item where valor like '.5'"), (std::vector<Row>{{"2"}}));
}

TEST_F(Semantics, AggregatesDistinctUnionAndGroupingOnExpressions) {
    // COUNT(nome) skips the NULL of row 3 and gives 3. Upper-cased, 'Ação' and 'AÇÃO' become one
    // value, which leaves 2 distinct names.
    EXPECT_EQ(db.query("select sum(1), count(1), count(nome), count(distinct upper(nome)) from t.item"),
              (std::vector<Row>{{"4", "4", "3", "2"}}));
    EXPECT_EQ(db.query("select 1 from dual union select 1 from dual").size(), 1u);
    EXPECT_EQ(db.query("select 1 from dual union all select 1 from dual").size(), 2u);
    EXPECT_EQ(
        db.query("select nvl(upper(nome), '-') g, count(1) from t.item group by nvl(upper(nome), '-') order by 1"),
        (std::vector<Row>{{"-", "1"}, {"ABC", "1"}, {"AÇÃO", "2"}}));
    // MINUS compares sets: the four equal rows on the left collapse into one, and the single row
    // on the right removes it.
    EXPECT_EQ(db.query("select 1 from t.item minus select 1 from dual").size(), 0u);
}

// In 'CORPORATE FLOOR' the text OR starts at 2, 5 and 14. Searching forward from 3, the second
// match is 14; a start of -3 means the third character from the end and a backward search, which
// meets 5 and then 2. Results that come out empty, such as replace('a', 'a'), are NULL. The space
// before 1,234.50 is the place kept for the sign.
TEST_F(Semantics, FunctionsGiveOraclesDocumentedResults) {
    struct Case {
        const char* expr;
        const char* out;
    } cases[] = {
        {"substr('ABCDEFG', 3, 4)", "CDEF"},
        {"substr('ABCDEFG', -5, 4)", "CDEF"},
        {"substr('ação', 2, 2)", "çã"},
        {"substr('abc', 5)", "<null>"},
        {"instr('CORPORATE FLOOR', 'OR', 3, 2)", "14"},
        {"instr('CORPORATE FLOOR', 'OR', -3, 2)", "2"},
        {"instr('abc', 'z')", "0"},
        {"length('ação')", "4"},
        {"length('')", "<null>"},
        {"replace('JACK and JUE', 'J', 'BL')", "BLACK and BLUE"},
        {"replace('abc', 'b')", "ac"},
        {"replace('a', 'a')", "<null>"},
        {"trim('  x  ')", "x"},
        {"ltrim('xxabc', 'x')", "abc"},
        {"rtrim('abcxx', 'x')", "abc"},
        {"lpad('Page 1', 15, '*.')", "*.*.*.*.*Page 1"},
        {"rpad('ab', 5, 'x')", "abxxx"},
        {"lpad('abc', 2)", "ab"},
        {"initcap('the soap')", "The Soap"},
        {"nvl2(null, 1, 2)", "2"},
        {"coalesce(null, null, 3)", "3"},
        {"nullif(1, 1)", "<null>"},
        {"greatest(1, 3, 2)", "3"},
        {"least('b', 'a')", "a"},
        {"greatest(1, null)", "<null>"},
        {"ceil(1.2)", "2"},
        {"floor(-1.2)", "-2"},
        {"sign(-5)", "-1"},
        {"power(2, 10)", "1024"},
        {"abs(-3)", "3"},
        {"case 2 when 1 then 'a' when 2 then 'b' end", "b"},
        {"case when 1 = 2 then 'a' else 'c' end", "c"},
        {"(select max(qtd) from t.item)", "7"},
        {"to_char(0.5)", ".5"},
        {"to_char(1234.5, '9G999D99')", " 1,234.50"},
        {"to_number('1,234.5', '9G999D9')", "1234.5"},
        {"add_months(to_date('31/01/2024', 'DD/MM/YYYY'), 1)", "2024-02-29 00:00:00"},
        {"last_day(to_date('10/02/2023', 'DD/MM/YYYY'))", "2023-02-28 00:00:00"},
        {"to_char(date '2024-03-05', 'DD/MM/YYYY')", "05/03/2024"},
    };
    for (const Case& c : cases) EXPECT_EQ(v(std::string("select ") + c.expr + " from dual"), c.out) << c.expr;
}

TEST_F(Semantics, AnsiJoinsPassThrough) {
    // Only row 2 has a qtd that is also an id. The values 7 and 0 match no row and the NULL of row
    // 4 matches nothing, so those three are padded.
    EXPECT_EQ(db.query("select a.id, b.id from t.item a left join t.item b on b.id = a.qtd order by a.id"),
              (std::vector<Row>{{"1", kNull}, {"2", "2"}, {"3", kNull}, {"4", kNull}}));
    EXPECT_EQ(
        db.query("select count(1) from t.item a inner join t.item b on a.id = b.id cross join t.item c where c.id = 1"),
        (std::vector<Row>{{"4"}}));
}

// SQLite's default is the opposite, NULL counting as the smallest value, so both directions need
// the placement written out. An explicit NULLS LAST in the statement still wins over Oracle's
// default.
TEST_F(Semantics, NullsSortLastGoingUpAndFirstGoingDown) {
    EXPECT_EQ(db.query("select qtd from t.item order by qtd"), (std::vector<Row>{{"0"}, {"2"}, {"7"}, {kNull}}));
    EXPECT_EQ(db.query("select qtd from t.item order by qtd desc"), (std::vector<Row>{{kNull}, {"7"}, {"2"}, {"0"}}));
    EXPECT_EQ(db.query("select qtd from t.item order by qtd desc nulls last"),
              (std::vector<Row>{{"7"}, {"2"}, {"0"}, {kNull}}));
    // The sort key here is an alias of the first branch of the union, and the NULL comes from the
    // second; the placement has to hold for the combined rows too.
    EXPECT_EQ(db.query("select qtd q from t.item union all select null from dual order by q desc").front(), Row{kNull});
}

TEST_F(Semantics, ParametersKeepTheirNamesAndOneNameIsOneParameter) {
    Translation t = db.translate("select id from t.item where id = :Id or qtd = :Id or valor = :1");
    EXPECT_NE(t.sql.find(":Id"), std::string::npos);
    EXPECT_NE(t.sql.find(":1"), std::string::npos);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.db(), t.sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    // Three markers but two parameters: :Id is written twice and must be bound once, with its
    // capital letter kept.
    EXPECT_EQ(sqlite3_bind_parameter_count(st), 2);
    sqlite3_finalize(st);
    EXPECT_EQ(db.query("select id from t.item where id = :1", P({{"1", 2LL}})), (std::vector<Row>{{"2"}}));
}

TEST_F(Semantics, ResultNamesAndTypeHintsAsOracleGivesThem) {
    Translation t = db.translate(
        "select i.id, i.nome Nome, i.dia \"Dia\", trunc(i.dia), sysdate - 1, count(1) "
        "from t.item i group by i.id, i.nome, i.dia");
    // The hints follow the expression and not only the column: TRUNC of a date and a date minus a
    // number are still dates, while COUNT is a number.
    EXPECT_EQ(t.columns, (std::vector<ColumnHint>{ColumnHint::Number, ColumnHint::Text, ColumnHint::Date,
                                                  ColumnHint::Date, ColumnHint::Date, ColumnHint::Number}));
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.db(), t.sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    std::vector<std::string> names;
    for (int i = 0; i < sqlite3_column_count(st); ++i) names.push_back(sqlite3_column_name(st, i));
    sqlite3_finalize(st);
    // Unquoted names and aliases are upper-cased and a quoted alias keeps its case. An expression
    // without an alias is named by its own text, upper-cased and with the spaces removed, so
    // "sysdate - 1" becomes SYSDATE-1.
    EXPECT_EQ(names, (std::vector<std::string>{"ID", "NOME", "Dia", "TRUNC(I.DIA)", "SYSDATE-1", "COUNT(1)"}));
}

}  // namespace
}  // namespace r20::oraclesql::test
