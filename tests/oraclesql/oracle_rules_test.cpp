// Oracle's implicit conversions and exact NUMBER arithmetic, each rule with the
// result Oracle documents for it.
#include "OraTestDb.h"

#include "platform/oraclesql/FunctionTable.h"
#include "platform/oraclesql/OraValues.h"

namespace r20::oraclesql::test {
namespace {

// The four rows cover the awkward values: a code with a leading zero, codes that read as plain
// numbers, a NULL in each of codigo, valor and dia, and a date with a time of day. A NULL never
// satisfies a comparison, so a row missing from an expected list may be absent for that reason
// alone.
class OracleRules : public ::testing::Test {
protected:
    OraDb db;
    void SetUp() override {
        db.exec(R"(
            CREATE TABLE t__item (id NUMBER PRIMARY KEY, codigo VARCHAR2(10), valor NUMBER, dia DATE);
            INSERT INTO t__item VALUES (1, '01001', 0.5, '2024-03-31 00:00:00'), (2, '950', 951, '2024-03-01 00:00:00'),
                                       (3, '1200', NULL, NULL), (4, NULL, -2, '2024-04-01 10:00:00');
        )");
    }
    // Ids of the rows, or the ORA- code of the error.
    std::string ids(const std::string& where, const Params& p = {}) {
        // Errors are turned into text so that one expected column can hold either matching ids or
        // an error code. An empty result means that no row matched, not that the statement failed.
        try {
            std::string r;
            for (const Row& row : db.query("select id from t.item where " + where + " order by id", p))
                r += (r.empty() ? "" : ",") + row[0];
            return r;
        } catch (const std::exception& e) {
            std::string m = e.what();
            auto at = m.find("ORA-");
            // Nine characters are "ORA-" and its five digits, as in ORA-01722. A message without a
            // code is returned whole, so it shows up in the failed comparison.
            return at == std::string::npos ? m : m.substr(at, 9);
        }
    }
};

// The type of the other operand decides how codigo is compared. Against the number 1001, '01001'
// is read as 1001 and row 1 matches; against the text '1001' the characters differ and nothing
// does. In the BETWEEN case the upper bound is midnight of 01/04/2024, so row 4, at 10:00 that
// day, stays out.
TEST_F(OracleRules, ComparisonsConvertTextToNumberAndTextToDate) {
    struct Case {
        const char* rule;
        std::string where;
        Params params;
        const char* rows;
    } cases[] = {
        // Text against a number: the text becomes a number (column, literal, parameter; both sides).
        {"text column = number literal", "codigo = 1001", {}, "1"},
        {"number literal = text column", "1001 = codigo", {}, "1"},
        {"text column > number literal", "codigo > 950", {}, "1,3"},
        {"text column = number parameter", "codigo = :c", P({{"c", 1001.0}}), "1"},
        {"text column > number parameter", "codigo > :c", P({{"c", 950LL}}), "1,3"},
        {"text column = text parameter", "codigo = :c", P({{"c", std::string("01001")}}), "1"},
        {"text column = text parameter compares text", "codigo = :c", P({{"c", std::string("1001")}}), ""},
        {"number column = text literal", "valor = '0.5'", {}, "1"},
        {"number column = text parameter", "valor = :v", P({{"v", std::string(".5")}}), "1"},
        {"number column = non-numeric text", "valor = 'abc'", {}, "ORA-01722"},
        {"number column = non-numeric parameter", "valor = :v", P({{"v", std::string("abc")}}), "ORA-01722"},
        {"non-numeric text against a number", "'x' > id", {}, "ORA-01722"},
        {"text column IN numbers", "codigo in (1001, 1200)", {}, "1,3"},
        {"number column IN texts", "valor in ('0.5', '-2')", {}, "1,4"},
        // Text against a date: read with the session's format (DD/MM/YYYY here).
        {"date column = text literal", "dia = '31/03/2024'", {}, "1"},
        {"text literal = date column", "'31/03/2024' = dia", {}, "1"},
        {"date column BETWEEN texts", "dia between '01/03/2024' and '01/04/2024'", {}, "1,2"},
        {"date column = impossible day", "dia = '32/03/2024'", {}, "ORA-01847"},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(c.where, c.params), c.rows) << c.rule << ": " << c.where;
}

TEST_F(OracleRules, DecodeResultTakesTheTypeOfItsFirstResult) {
    // First result text: the number 1001 becomes '1001' and no longer matches '01001' (Oracle does the same).
    EXPECT_EQ(ids("codigo = decode(:p, 0, codigo, :p)", P({{"p", 1001.0}})), "");
    // With 0 bound, DECODE returns codigo itself and each row is compared with its own value. Row
    // 4 drops out because its codigo is NULL, and NULL = NULL is not true.
    EXPECT_EQ(ids("codigo = decode(:p, 0, codigo, :p)", P({{"p", 0.0}})), "1,2,3");
    EXPECT_EQ(db.scalar("select decode(1, 1, 2, 'x') + 1 from dual"), "3");  // first result a number
    // Here the default 'x' is the branch chosen, and the numeric first result 2 forces it to
    // become a number. In the line above 'x' is not chosen, so no error arises.
    EXPECT_NE(db.error("select decode(2, 1, 2, 'x') from dual").find("ORA-01722"), std::string::npos);
}

// Binary floating point would fail these cases: 0.1 + 0.2 would give 0.30000000000000004. The two
// 19-digit integers round to the same double, so their difference would come out as 0 instead of
// 1.
TEST_F(OracleRules, ArithmeticOnNumberIsExactDecimal) {
    struct Case {
        const char* expr;
        int row;            // the row of T.ITEM the expression reads
        const char* value;  // Oracle's text of the result
    } cases[] = {
        {"0.1 + 0.2", 1, ".3"},
        {"1.005 * 1000", 1, "1005"},
        {"3 * 0.1", 1, ".3"},
        {"0.3 - 0.1", 1, ".2"},
        {"-0.1 - 0.2", 1, "-.3"},
        {"1234567890.12345 + 0.00001", 1, "1234567890.12346"},
        {"123456789012 * 1000000", 1, "123456789012000000"},
        {"9223372036854775807 - 9223372036854775806", 1, "1"},
        {"-2.5 * -4", 1, "10"},
        {"valor * 3", 1, "1.5"},
        {"valor + 0.1", 4, "-1.9"},
        {"null + 1", 1, "<null>"},
        {"1 - null", 1, "<null>"},
        {"2 * valor", 3, "<null>"},
    };
    // Appending '' makes the statement return the number as Oracle writes it, with no zero before
    // the point, hence ".3". A NULL result stays NULL, because both sides of || are then empty.
    for (const Case& c : cases)
        EXPECT_EQ(db.scalar(std::string("select ") + c.expr + " || '' from t.item where id = " + std::to_string(c.row)),
                  c.value)
            << c.expr;
    // Comparisons of the results are exact too.
    for (const char* cond :
         {"0.1 + 0.2 = 0.3", "3 * 0.1 = 0.3", "0.3 - 0.1 = 0.2", "1.005 * 1000 = 1005", "0.1 * 3 - 0.3 = 0"})
        EXPECT_EQ(db.query(std::string("select 1 from dual where ") + cond).size(), 1u) << cond;
}

TEST(FunctionTable, EverySupportFunctionExistsOnPostgreSQL) {
    const std::string support = postgresSupportSql();
    for (const OraFunction& f : functionTable()) {
        // The first four characters of sqlName are skipped and the rest is looked up in schema
        // ora. The closing "(" stops a name from matching a longer one that begins with it. Only
        // the text of the script is searched; nothing is run on a server.
        const std::string name = std::string("FUNCTION ora.") + (f.sqlName + 4) + "(";
        EXPECT_NE(support.find(name), std::string::npos) << f.sqlName;
    }
}

}  // namespace
}  // namespace r20::oraclesql::test
