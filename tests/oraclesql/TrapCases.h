/*
 * Holds data only: two fixtures that load the same five rows, one for SQLite and one for
 * PostgreSQL, and a list of statements with the outcome each must have. A target loads its fixture
 * once, walks trapCases(), binds each case's parameters by kind and compares either the rows or
 * the error code. The expected values are worked out from those five rows, so a change to one row
 * can alter the result of many cases. Both fixtures take their rows from kTrapRows, which keeps
 * the targets comparable.
 */
#pragma once
// The known traps of Oracle SQL as one table of cases that every target runs:
// the statement as the module would send it, and Oracle's documented result
// (rows of values in Oracle's text form, NULL as "<null>") or the ORA- code of
// its error. A target's test builds the fixture below, sets the session's date
// format to DD/MM/YYYY and the user to KORVA, binds the parameters and compares.
#include <string>
#include <vector>

namespace r20::oraclesql::test {

// One value to bind, written as text beside the kind that says how to bind it. Both matter: codigo
// = :c finds id 2 with Number "1001", because the stored '01001' is converted to a number, and
// also with Text "01001", because the characters are equal. The pointers refer to string literals,
// so nothing here owns or frees memory.
struct TrapParam {
    // Written without the colon and in lower case, like the statements. A target that looks names
    // up in upper case, as OraDb::run does, has to convert it first.
    const char* name;
    // The kind can change the answer for the same characters. "2024-03-31 00:00:00" bound as Date
    // equals the literal '31/03/2024', which is then read in the session's format, and the count
    // is 1; bound as Text it is compared character by character and the count is 0. Null is a kind
    // of its own because DECODE(:x, NULL, ...) and :x IS NULL must work with a parameter that has
    // no type.
    enum class Kind { Integer, Number, Text, Date, Null } kind;
    // A date carries its time even at midnight, since the time takes part in the arithmetic: 2 +
    // :d - 0.5 with 31 March 14:30 adds a day and a half and gives 02/04/2024 02:30.
    const char* value;  // number as text; date as 'YYYY-MM-DD HH:MM:SS'; Null: bound as NULL, its type unset
};

// The cases fill this by position, so the order of the members is part of the table's format: a
// member inserted in the middle would shift the values after it. The last two have defaults, which
// lets a plain case stop after its rows. A case with parameters but no error must still write ""
// in between.
struct TrapCase {
    // A label for messages, not a key, as several cases share one. Even label and statement
    // together can repeat: "DECODE of a NULL parameter" runs the same text with :x NULL, giving
    // nulo, and with :x = 5, giving valor. A useful failure message therefore names the parameters
    // as well.
    const char* trap;
    const char* sql;
    // The outer list holds rows, the inner one the columns of a row. {} means no row at all, as
    // for nome = '', while {{"<null>"}} means one row holding a NULL, as for null || null. Numbers
    // have no zero before the point: 0.5 is expected as ".5" and -0.25 as "-.25".
    std::vector<std::vector<std::string>> rows;  // in order when the statement has ORDER BY
    // Look at this before rows: the cases that expect an error leave rows as {}, which with an
    // empty code means success without rows. Thus 1/0 must end in ORA-01476, while the filter
    // b.codigo = 'zz' must simply find nothing.
    const char* error = "";                      // "ORA-nnnnn" when Oracle raises it
    // One entry serves every use of its name: decode(:p, 0, valor, :p) mentions :p twice and binds
    // it once.
    std::vector<TrapParam> params = {};
};

// Table T.ITEM (schema T): id NUMBER, nome VARCHAR2(20), valor NUMBER, codigo VARCHAR2(10), dia DATE.
inline const char* const kTrapRows = R"(VALUES
  (1, 'Ação', 2.675, '5', '2024-03-01 00:00:00'),
  (2, 'abc', 0.5, '01001', '2024-03-31 00:00:00'),
  (3, NULL, NULL, NULL, '2024-03-31 14:00:00'),
  (4, 'AÇÃO', -2.5, '7', '2024-04-01 00:00:00'),
  (5, 'b', 10, NULL, NULL);
)";
// The table is named t__item because SQLite has no schema T here; the two underscores stand where
// Oracle has the dot. SQLite accepts the Oracle type names and derives an affinity from them:
// VARCHAR2 contains CHAR and is text, so codigo keeps the zero of '01001', and NUMBER is numeric.
// The ISO dates do not look like numbers and stay text. Nothing is dropped first, so this needs a
// database without the table, such as a new in-memory one.
inline const std::string kTrapFixtureSqlite = std::string(
                                                  "CREATE TABLE t__item (id NUMBER PRIMARY KEY, nome VARCHAR2(20), "
                                                  "valor NUMBER, codigo VARCHAR2(10), dia DATE);\n"
                                                  "INSERT INTO t__item ") +
                                              kTrapRows;
// Dropping the table first lets the fixture run again on a server that kept it from an earlier
// run. timestamp(0) keeps the time to the second, as Oracle's DATE does: with a plain date, row 3
// would lose its 14:00 and wrongly fall between '01/03/2024' and '31/03/2024', where only ids 1
// and 2 belong. numeric holds 2.675 exactly. The text has several statements, so it must be sent
// by a call that accepts more than one, not as a prepared statement.
inline const std::string kTrapFixturePostgres = std::string(
                                                    "CREATE SCHEMA IF NOT EXISTS t;\nDROP TABLE IF EXISTS t.item;\n"
                                                    "CREATE TABLE t.item (id numeric PRIMARY KEY, nome varchar(20), "
                                                    "valor numeric, codigo varchar(10), dia timestamp(0));\n"
                                                    "INSERT INTO t.item ") +
                                                kTrapRows;

// The fixture rows are picked to separate right from nearly right. Rounding 2.675 to two places
// must give 2.68, though the nearest binary double lies just below the half and would give 2.67;
// rounding -2.5 must give -3, where half-to-even gives -2. Row 3 has NULL in three columns and a
// time of 14:00, and rows 1 and 4 differ only in the case of their letters.
inline const std::vector<TrapCase>& trapCases() {
    using K = TrapParam::Kind;
    // Built once, on the first call. The DECODE filters show how NULL decides a result: with :p =
    // 0 the test becomes valor = valor, true for ids 1, 2, 4 and 5 but unknown for id 3, whose
    // valor is NULL. Under NOT it is false for the four and still unknown for id 3, so that row
    // appears only through the added "or id = 3".
    static const std::vector<TrapCase> cases = {
        {"'' is NULL", "select id from t.item where nome = ''", {}},
        {"'' is NULL", "select nvl('', 'x') from dual", {{"x"}}},
        {"'' is NULL",
         "select count(*) from (select distinct nome from t.item where id in (3) union select '' from dual)",
         {{"1"}}},
        {"|| ignores NULL", "select 'a' || null || 'b' from dual", {{"ab"}}},
        {"|| ignores NULL", "select null || null from dual", {{"<null>"}}},
        {"|| prints numbers as Oracle", "select 0.5 || '|' || 1.0 || '|' || -0.25 from dual", {{".5|1|-.25"}}},
        {"|| binds looser than -", "select 5 - 2 || 'kg' from dual", {{"3kg"}}},
        {"NULL takes the type of its use", "select x + 1 from (select null x from dual)", {{"<null>"}}},
        {"NULL takes the type of its use", "select nvl(x, 7) from (select null x from dual)", {{"7"}}},
        {"NULL takes the type of its use", "select coalesce(x, y, 7) from (select null x, null y from dual)", {{"7"}}},
        {"NULL takes the type of its use", "select count(*) from (select null x from dual) where x = 1", {{"0"}}},
        {"NULL takes the type of its use", "select case when 1 = 2 then null end + 1 from dual", {{"<null>"}}},
        {"NULL takes the type of its use",
         "select nvl(case when id = 1 then null else null end, 3) * 2 from t.item where id = 1",
         {{"6"}}},
        {"a backslash is a character", "select 'a\\' || 'b''\\' from dual", {{"a\\b'\\"}}},
        {"DECODE matches NULL", "select decode(null, null, 1, 2) from dual", {{"1"}}},
        {"DECODE matches NULL",
         "select id, decode(codigo, null, 'sem', 'com') from t.item where id in (2, 3) order by id",
         {{"2", "com"}, {"3", "sem"}}},
        {"DECODE takes the type of its first result", "select decode(2, 1, 'um', 2, 3) || 'x' from dual", {{"3x"}}},
        {"exact NUMBER arithmetic", "select 1 from dual where 0.1 + 0.2 = 0.3", {{"1"}}},
        {"exact NUMBER arithmetic", "select 7/2 from dual", {{"3.5"}}},
        {"exact NUMBER arithmetic", "select 1/0 from dual", {}, "ORA-01476"},
        {"exact NUMBER arithmetic", "select mod(5, 0) from dual", {{"5"}}},
        {"ROUND half away from zero", "select round(valor, 2) from t.item where id = 1", {{"2.68"}}},
        {"ROUND half away from zero", "select round(valor) from t.item where id = 4", {{"-3"}}},
        {"TO_NUMBER refuses text", "select to_number('12a') from dual", {}, "ORA-01722"},
        {"fm90.90 overflow prints #", "select to_char(123.456, 'fm90.90') from dual", {{"######"}}},
        {"fm90.90", "select to_char(2.635, 'fm90.90') from dual", {{"2.64"}}},
        {"NULLs last going up", "select id from t.item where id in (1, 3, 5) order by valor", {{"1"}, {"5"}, {"3"}}},
        {"NULLs first going down",
         "select id from t.item where id in (1, 3, 5) order by valor desc",
         {{"3"}, {"5"}, {"1"}}},
        // Oracle leaves the order of rows equal in every key open; every target
        // ends the sort on the remaining columns so all of them agree.
        {"ties end on the other columns",
         "select case when id < 4 then 0 else 1 end grupo, -id from t.item order by grupo",
         {{"0", "-3"}, {"0", "-2"}, {"0", "-1"}, {"1", "-5"}, {"1", "-4"}}},
        {"ties end on the other columns",
         "select 1 k, 'b' v from dual union all select 1, 'a' from dual union all select 0, 'c' from dual order by k",
         {{"0", "c"}, {"1", "a"}, {"1", "b"}}},
        {"byte-order text sorting",
         "select nome from t.item where id in (1, 2, 4, 5) order by nome",
         {{"AÇÃO"}, {"Ação"}, {"abc"}, {"b"}}},
        {"case-sensitive LIKE", "select id from t.item where nome like 'A%' order by id", {{"1"}, {"4"}}},
        {"LIKE has no default escape", "select 1 from dual where 'a\\b' like 'a\\b'", {{"1"}}},
        {"date literal in the session's format",
         "select id from t.item where dia between '01/03/2024' and '31/03/2024' order by id",
         {{"1"}, {"2"}}},
        {"date parameter against a DATE column",
         "select id from t.item where dia = :d",
         {{"2"}},
         "",
         {{"d", K::Date, "2024-03-31 00:00:00"}}},
        {"TRUNC by type",
         "select to_char(trunc(dia), 'DD/MM/YYYY HH24:MI') || ' ' || trunc(valor) from t.item where id = 3",
         {{"31/03/2024 00:00 "}}},
        {"TRUNC by type", "select trunc(valor, 1) from t.item where id = 1", {{"2.6"}}},
        {"USER", "select user from dual", {{"KORVA"}}},
        {"SYSDATE one value per statement", "select count(distinct sysdate) from t.item", {{"1"}}},
        {"DUAL", "select * from dual", {{"X"}}},
        {"UPPER changes accents", "select upper(nome) from t.item where id = 1", {{"AÇÃO"}}},
        {"(+) keeps the padded row",
         "select a.id, b.id from t.item a, t.item b where a.id = 5 and b.id(+) = a.id and b.codigo(+) = 'zz'",
         {{"5", "<null>"}}},
        {"(+) predicate without mark filters",
         "select a.id from t.item a, t.item b where a.id = 5 and b.id(+) = a.id and b.codigo = 'zz'",
         {}},
        {"NULL in a UNION branch under DISTINCT",
         "select valor from (select distinct null valor from t.item union all select valor from t.item where id = 2) "
         "order by 1",
         {{".5"}, {"<null>"}}},
        {"text compared with a number converts the text", "select id from t.item where codigo = 1001", {{"2"}}},
        {"number parameter against a text column",
         "select id from t.item where codigo = :c",
         {{"2"}},
         "",
         {{"c", K::Number, "1001"}}},
        {"text parameter against a text column",
         "select id from t.item where codigo = :c",
         {{"2"}},
         "",
         {{"c", K::Text, "01001"}}},
        {"non-numeric text compared with a number", "select 1 from dual where 'x9' > 950", {}, "ORA-01722"},
        // The form's "0 means every value" filters: c = c holds for every c but NULL.
        {"column = DECODE(:p, 0, column, :p)",
         "select id from t.item where valor = decode(:p, 0, valor, :p) and id > 0 order by id",
         {{"1"}, {"2"}, {"4"}, {"5"}},
         "",
         {{"p", K::Number, "0"}}},
        {"column = DECODE(:p, 0, column, :p)",
         "select id from t.item where decode(:p, 0, valor, :p) = valor order by id",
         {{"5"}},
         "",
         {{"p", K::Number, "10"}}},
        // A plant's own statements: a parameter's bound type decides, as on Oracle.
        {"DECODE of a NULL parameter",
         "select decode(:x, null, 'nulo', 'valor') from dual",
         {{"nulo"}},
         "",
         {{"x", K::Null, ""}}},
        {"DECODE of a NULL parameter",
         "select decode(:x, null, 'nulo', 'valor') from dual",
         {{"valor"}},
         "",
         {{"x", K::Number, "5"}}},
        {"DECODE of a NULL parameter",
         "select decode(:x, null, 'nulo', 1, 'um', 'outro') from dual",
         {{"nulo"}},
         "",
         {{"x", K::Null, ""}}},
        {"a NULL parameter IS NULL", "select count(*) from t.item where :x is null", {{"5"}}, "", {{"x", K::Null, ""}}},
        {"a NULL parameter IS NULL",
         "select count(*) from t.item where :x is not null",
         {{"5"}},
         "",
         {{"x", K::Text, "a"}}},
        {"TRUNC of NULL", "select trunc(null) from dual", {{"<null>"}}},
        {"TRUNC of NULL", "select nvl(trunc(null, 1), 4) + round(null) from dual", {{"<null>"}}},
        {"TRUNC of NULL", "select nvl(trunc(null), 4) from dual", {{"4"}}},
        {"TRUNC of NULL", "select trunc(:x) from dual", {{"<null>"}}, "", {{"x", K::Null, ""}}},
        {"TRUNC of a date parameter",
         "select to_char(trunc(:d), 'DD/MM/YYYY HH24:MI') from dual",
         {{"31/03/2024 00:00"}},
         "",
         {{"d", K::Date, "2024-03-31 14:30:00"}}},
        {"date parameter plus days",
         "select to_char(:d + 1, 'DD/MM/YYYY HH24:MI') from dual",
         {{"01/04/2024 14:30"}},
         "",
         {{"d", K::Date, "2024-03-31 14:30:00"}}},
        {"date parameter plus days",
         "select to_char(2 + :d - 0.5, 'DD/MM/YYYY HH24:MI') from dual",
         {{"02/04/2024 02:30"}},
         "",
         {{"d", K::Date, "2024-03-31 14:30:00"}}},
        {"date parameter plus days",
         "select id from t.item where dia = :d + 1 order by id",
         {{"4"}},
         "",
         {{"d", K::Date, "2024-03-31 00:00:00"}}},
        {"date parameter minus a date",
         "select :d - dia from t.item where id = 1",
         {{"30.5"}},
         "",
         {{"d", K::Date, "2024-03-31 12:00:00"}}},
        {"number parameter plus days stays a number",
         "select :n + 1 from dual",
         {{"3.5"}},
         "",
         {{"n", K::Number, "2.5"}}},
        {"text parameter plus a number is a number", "select :t + 1 from dual", {{"6"}}, "", {{"t", K::Text, "5"}}},
        {"text parameter plus a number is a number", "select :t + 1 from dual", {}, "ORA-01722", {{"t", K::Text, "x"}}},
        {"NULL parameter plus a number", "select nvl(:x + 1, 9) from dual", {{"9"}}, "", {{"x", K::Null, ""}}},
        {"date parameter against a date literal",
         "select count(*) from dual where :d < '01/04/2024'",
         {{"1"}},
         "",
         {{"d", K::Date, "2024-03-31 00:00:00"}}},
        {"date parameter against a date literal",
         "select count(*) from dual where :d between '01/03/2024' and '31/03/2024'",
         {{"1"}},
         "",
         {{"d", K::Date, "2024-03-31 00:00:00"}}},
        {"date parameter against a date literal",
         "select count(*) from dual where '31/03/2024' = :d",
         {{"1"}},
         "",
         {{"d", K::Date, "2024-03-31 00:00:00"}}},
        {"text parameter against a text literal",
         "select count(*) from dual where :t = '31/03/2024'",
         {{"0"}},
         "",
         {{"t", K::Text, "2024-03-31 00:00:00"}}},
        {"text parameter against a text literal",
         "select count(*) from dual where :t < '01/04/2024'",
         {{"0"}},
         "",
         {{"t", K::Text, "2024-03-31 00:00:00"}}},
        {"exact NUMBER sums",
         "select sum(v), avg(v), count(*) from (select 0.1 v from t.item union all select 0.1 from t.item)",
         {{"1", ".1", "10"}}},
        {"exact NUMBER sums",
         "select 1 from dual where (select sum(valor) from t.item where id in (2, 4)) = -2",
         {{"1"}}},
        {"exact NUMBER sums",
         "select sum(x) from (select 0.7 x from dual union all select 0.1 from dual union all "
         "select 0.2 from dual) having sum(x) = 1",
         {{"1"}}},
        {"CAST", "select cast('12.50' as number) + 1 from dual", {{"13.5"}}},
        {"CAST", "select cast(valor as number(5, 2)) from t.item where id = 1", {{"2.68"}}},
        {"CAST", "select cast(valor as integer) from t.item where id = 4", {{"-3"}}},
        {"CAST", "select cast(valor as varchar2(10)) || '|' from t.item where id = 2", {{".5|"}}},
        {"CAST", "select to_char(cast('31/03/2024' as date), 'YYYY-MM-DD') from dual", {{"2024-03-31"}}},
        {"CAST",
         "select id from t.item where dia = cast(:d as date)",
         {{"2"}},
         "",
         {{"d", K::Date, "2024-03-31 00:00:00"}}},
        {"CAST", "select nvl(cast(null as number), 0) from dual", {{"0"}}},
        {"CAST", "select cast('12a' as number) from dual", {}, "ORA-01722"},
        {"CAST", "select cast(123.4 as number(3)) from dual", {{"123"}}},
        {"CAST", "select cast(1234 as number(3)) from dual", {}, "ORA-01438"},
        {"ASCII", "select ascii('A'), ascii('abc'), ascii(5), ascii('Ç') from dual", {{"65", "97", "53", "50055"}}},
        {"ASCII", "select ascii(nome) from t.item where id = 3", {{"<null>"}}},
        {"column = DECODE(:p, 0, column, :p) under NOT",
         "select id from t.item where not (valor = decode(:p, 0, valor, :p)) or id = 3 order by id",
         {{"3"}},
         "",
         {{"p", K::Number, "0"}}},
    };
    // The caller gets a reference to the one constant list, which lives until the program ends.
    // Some cases count the whole table: a sixth fixture row would turn the 5 of "a NULL parameter
    // IS NULL" into 6, and the ten values of 0.1 that sum to exactly 1 into twelve.
    return cases;
}

}  // namespace r20::oraclesql::test
