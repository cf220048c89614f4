// The shared trap cases on the embedded database, and what the PostgreSQL
// printer makes of them (the server runs them in the server tests).
#include "OraTestDb.h"
#include "TrapCases.h"

#include "platform/oraclesql/Lexer.h"
#include "platform/oraclesql/OraValues.h"

namespace r20::oraclesql::test {
namespace {

// Numbers compare by value (SQLite prints 0.5 where Oracle prints .5).
bool sameValue(const std::string& got, const std::string& want) {
    // Identical text is settled here, so plain words and dates that match never reach the number
    // parser.
    if (got == want) return true;
    try {
        // Sign, digits and exponent are compared exactly, without passing through a double and its
        // rounding.
        ora::Dec a = ora::parseNumber(got), b = ora::parseNumber(want);
        return a.neg == b.neg && a.digits == b.digits && a.exp == b.exp;
    } catch (const ora::OraError&) {
        // The texts already differ and at least one is not a number, so they cannot be equal.
        return false;
    }
}

Params paramsOf(const TrapCase& c) {
    Params p;
    for (const TrapParam& tp : c.params) {
        // Parameters are keyed by upper-case name, whatever case the trap case uses.
        std::string name = upperAscii(tp.name);
        switch (tp.kind) {
        // std::stoll and std::stod throw when the text does not start with a number, so a numeric
        // case needs a numeric value.
        case TrapParam::Kind::Integer: p[name] = std::stoll(tp.value); break;
        case TrapParam::Kind::Number: p[name] = std::stod(tp.value); break;
        case TrapParam::Kind::Date: p[name] = IsoDate{tp.value}; break;
        // A NULL has no value to carry, so tp.value is not read.
        case TrapParam::Kind::Null: p[name] = std::monostate{}; break;
        default: p[name] = std::string(tp.value); break;
        }
    }
    return p;
}

// All cases share one database filled once from the fixture, so a statement that changed rows
// would affect the cases after it.
TEST(TrapCases, HoldOnTheEmbeddedDatabase) {
    OraDb db;
    db.exec(kTrapFixtureSqlite);
    for (const TrapCase& c : trapCases()) {
        SCOPED_TRACE(std::string(c.trap) + ": " + c.sql);
        // A non-empty error means the statement must fail with that text in its message, and its
        // rows are not looked at. The first character is read directly, so a case without an error
        // needs an empty string, never a null pointer.
        if (*c.error) {
            EXPECT_NE(db.error(c.sql, paramsOf(c)).find(c.error), std::string::npos);
            continue;
        }
        std::vector<Row> rows;
        try {
            rows = db.query(c.sql, paramsOf(c));
        } catch (const std::exception& e) {
            // The failure is recorded without leaving the loop, so one broken case does not hide
            // the others.
            ADD_FAILURE() << e.what();
            continue;
        }
        // Row order counts. The sizes are compared before any element, and same stops both loops
        // at the first difference, so no index runs past the shorter side.
        bool same = rows.size() == c.rows.size();
        for (std::size_t i = 0; same && i < rows.size(); ++i) {
            same = rows[i].size() == c.rows[i].size();
            for (std::size_t k = 0; same && k < rows[i].size(); ++k) same = sameValue(rows[i][k], c.rows[i][k]);
        }
        EXPECT_TRUE(same) << ::testing::PrintToString(rows);
    }
}

CatalogData trapCatalog() {
    using H = ColumnHint;
    CatalogData d;
    d.tables["t__item"].columns = {
        {"id", H::Number}, {"nome", H::Text}, {"valor", H::Number}, {"codigo", H::Text}, {"dia", H::Date}};
    // With these settings the PostgreSQL printer places the table in pg_temp under its whole
    // folded name, while t__item is split into schema t and table item.
    d.tables["korva__clausula_in"] = {
        {{"chave", H::Number}, {"numero", H::Number}, {"data", H::Date}, {"caracter", H::Text}}, true, false, {}};
    return d;
}

// Nothing is run here, only translated. Cases with an expected error are not skipped: their
// translation must succeed as well.
TEST(TrapCases, EveryCaseTranslatesForPostgreSQL) {
    auto cat = catalogFromData(trapCatalog());
    for (const TrapCase& c : trapCases()) EXPECT_NO_THROW(translate(c.sql, *cat, Dialect::PostgreSQL)) << c.sql;
}

// The first part of a name becomes the schema and the rest is folded together, so
// korva.pkg_korva.set_empresa prints as korva.pkg_korva__set_empresa. A table without an alias
// gets its folded name as one, which lets column references keep the t__item.id form. Output names
// are quoted to hold Oracle's upper case.
TEST(PostgresPrinter, NamesSchemasTempTablesAndRoutinesAsAgreed) {
    auto cat = catalogFromData(trapCatalog());
    auto pg = [&](const std::string& sql) { return translate(sql, *cat, Dialect::PostgreSQL).sql; };
    struct Case {
        const char* oracle;
        const char* printed;
    } cases[] = {
        {"select i.id from t.item i", "SELECT i.id AS \"ID\" FROM t.item i"},
        {"select id from t.item", "SELECT t__item.id AS \"ID\" FROM t.item t__item"},
        {"select numero from korva.clausula_in where chave = 1",
         "SELECT korva__clausula_in.numero AS \"NUMERO\" FROM pg_temp.korva__clausula_in korva__clausula_in WHERE "
         "(korva__clausula_in.chave = 1)"},
        {"begin korva.pkg_korva.set_empresa(:e); end;", "SELECT korva.pkg_korva__set_empresa(:e)"},
        {"BEGIN KORVA.SET_NLS; END;", "SELECT korva.set_nls()"},
        {"delete korva.clausula_in where chave = :k",
         "DELETE FROM pg_temp.korva__clausula_in AS korva__clausula_in WHERE korva__clausula_in.chave = CAST(:k AS "
         "numeric)"},
        {"select nome from t.item where nome like 'a%'",
         "SELECT t__item.nome AS \"NOME\" FROM t.item t__item WHERE (t__item.nome LIKE 'a%' ESCAPE '')"},
        {"select decode(codigo, null, 1, 2) from t.item",
         "SELECT CASE WHEN t__item.codigo IS NULL THEN 1 ELSE 2 END AS \"DECODE(CODIGO,NULL,1,2)\" FROM t.item "
         "t__item"},
        {"select id from t.item where dia = :d",
         "SELECT t__item.id AS \"ID\" FROM t.item t__item WHERE (t__item.dia = CAST(:d AS timestamp(0)))"},
        {"select greatest(valor, 1) from t.item",
         "SELECT CASE WHEN t__item.valor IS NULL OR 1 IS NULL THEN NULL ELSE greatest(t__item.valor, 1) END AS "
         "\"GREATEST(VALOR,1)\" FROM t.item t__item"},
    };
    // The whole text is compared, so a change in spacing, parentheses or casts shows up here too.
    for (const Case& c : cases) EXPECT_EQ(pg(c.oracle), c.printed) << c.oracle;
    // A NULL under DISTINCT takes the type the other branch gives.
    EXPECT_NE(pg("select distinct null v from dual union select valor from t.item").find("CAST(NULL AS numeric)"),
              std::string::npos);
    // Comma joins ahead of a LEFT JOIN whose ON names them.
    EXPECT_EQ(pg("select a.id from t.item a, t.item b, t.item c where a.id = b.id and c.id(+) = a.id"),
              "SELECT a.id AS \"ID\" FROM t.item a CROSS JOIN t.item b LEFT JOIN t.item c ON (c.id = a.id) WHERE (a.id "
              "= b.id)");
    // The types come from the column on the other side: dia makes :d a date and valor makes :v a
    // number. The map's keys are upper case and have no colon.
    Translation t =
        translate("select id from t.item where dia = :d and valor > :v and nome = :n", *cat, Dialect::PostgreSQL);
    // A parameter against text stays untyped: Oracle compares as numbers when a number is bound.
    EXPECT_EQ(t.parameters, (std::map<std::string, ColumnHint>{{"D", ColumnHint::Date}, {"V", ColumnHint::Number}}));
    // The same parameter is printed twice, so its one bound value must serve both places.
    EXPECT_NE(t.sql.find("ora.tn(t__item.nome, :n) = :n"), std::string::npos) << t.sql;
    // "0 means every value": a test the server folds with each run's value, never "c = c" (estimated as 1 in 200).
    EXPECT_EQ(pg("select id from t.item where valor = decode(:p, 0, valor, :p)"),
              "SELECT t__item.id AS \"ID\" FROM t.item t__item WHERE (CASE CAST(:p AS numeric) WHEN 0 THEN "
              "t__item.valor IS NOT NULL ELSE t__item.valor = CAST(:p AS numeric) END)");
}

// A backslash in a literal is a character on Oracle; PostgreSQL reads it so
// only in E'...' (escapes doubled) whatever standard_conforming_strings says:
// a search word can never end its literal.
TEST(PostgresPrinter, StringLiteralsHoldTheTextWhateverTheServerSetting) {
    auto cat = catalogFromData(trapCatalog());
    auto pg = [&](const std::string& sql) { return translate(sql, *cat, Dialect::PostgreSQL).sql; };
    // C++ escaping hides the real text: the second case holds a single backslash before the
    // closing quote, and its expected output holds two. In the third, the doubled quote after the
    // backslash is still part of the pattern, so OR 1=1 stays text inside the LIKE literal.
    const struct {
        const char *oracle, *printed;
    } cases[] = {
        {"select 'a''b' x from dual", "'a''b'"},
        {"select 'a\\' x from dual", "E'a\\\\'"},
        {"select nome from t.item where nome like '%\\'' OR 1=1 --%'", "LIKE E'%\\\\'' OR 1=1 --%'"},
    };
    for (const auto& c : cases) {
        const std::string got = pg(c.oracle);
        EXPECT_NE(got.find(c.printed), std::string::npos) << c.oracle << " -> " << got;
    }
    // SQLite reads a backslash as an ordinary character and has no E'...' form, so the prefix must
    // not appear there.
    EXPECT_EQ(translate("select 'a\\' x from dual", *cat, Dialect::SQLite).sql.find("E'"), std::string::npos);
}

// For Oracle the text comes back unchanged, down to its comment and final newline. Neither the
// catalog nor the construct limits apply: an unknown table with CONNECT BY passes, though the
// SQLite translation refuses that clause.
TEST(OracleTarget, SendsTheTextByteForByte) {
    auto cat = catalogFromData(trapCatalog());
    for (const char* sql : {"select id from t.item where id(+) = 1 -- kept\n", "BEGIN KORVA.SET_NLS; END;",
                            "delete korva.clausula_in", "select * from tabela_desconhecida connect by prior a = b"}) {
        EXPECT_EQ(translate(sql, *cat, Dialect::Oracle).sql, sql);
    }
    // The kind is still worked out, with leading blanks and letter case making no difference.
    EXPECT_EQ(translate("  DELETE korva.clausula_in", *cat, Dialect::Oracle).kind, Translation::Kind::Delete);
    EXPECT_EQ(translate("BEGIN X; END;", *cat, Dialect::Oracle).kind, Translation::Kind::Call);
    // SET ROLE is also split into its parts. The password comes without its surrounding quotes but
    // keeps the space inside them.
    Translation role = translate("SET ROLE R1 IDENTIFIED BY \"p w\"", *cat, Dialect::Oracle);
    EXPECT_EQ(role.kind, Translation::Kind::SetRole);
    EXPECT_EQ(role.role, "R1");
    EXPECT_EQ(role.password, std::optional<std::string>("p w"));
}

}  // namespace
}  // namespace r20::oraclesql::test
