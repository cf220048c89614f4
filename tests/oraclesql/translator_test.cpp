// The translator's own contract: names, blocks, SET ROLE, refusals, the cache.
#include "OraTestDb.h"

namespace r20::oraclesql::test {
namespace {

// Each dot becomes two underscores, letters go to lower case and double quotes are dropped, so
// "KORVA".Pkg_Korva.Get_Empresa and its unquoted spelling share one name. Underscores already
// inside a part stay as they are, and a name with no dot, such as dual, only has its case folded.
TEST(FoldName, SchemaPackageAndRoutine) {
    EXPECT_EQ(foldName("KORVA_PCP.TABELA_PCP"), "korva_pcp__tabela_pcp");
    EXPECT_EQ(foldName("KORVA.CLAUSULA_IN"), "korva__clausula_in");
    EXPECT_EQ(foldName("KORVA_PCP.PKG_PARAMETROS.FORMATA_COD_RASTREABILIDADE"),
              "korva_pcp__pkg_parametros__formata_cod_rastreabilidade");
    EXPECT_EQ(foldName("\"KORVA\".Pkg_Korva.Get_Empresa"), "korva__pkg_korva__get_empresa");
    EXPECT_EQ(foldName("dual"), "dual");
}

// GoogleTest builds a new fixture object for each test, so schema changes and rows made through db
// in one test do not reach the next.
class Translator : public ::testing::Test {
protected:
    OraDb db;
    // The tables are created under folded names, which is how KORVA.PKG and s.t find them. Both
    // have id and nome on purpose: the ambiguity and cache tests need a column that two tables
    // share.
    void SetUp() override {
        db.exec(R"(CREATE TABLE korva__pkg (id NUMBER, nome VARCHAR2(10));
                   CREATE TABLE s__t (id NUMBER, nome VARCHAR2(10));)");
    }
    std::string sql(const std::string& oracle) { return db.translate(oracle).sql; }
};

// The calls of a block become the columns of one SELECT, in the order written, and a call without
// arguments gains empty parentheses.
TEST_F(Translator, PlsqlBlocksBecomeFunctionCalls) {
    EXPECT_EQ(sql("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:empresa); END;"),
              "SELECT korva__pkg_korva__set_empresa(:empresa)");
    EXPECT_EQ(sql("BEGIN KORVA.SET_NLS_PARAMETERS; END;"), "SELECT korva__set_nls_parameters()");
    // The null statement adds no column, and the closing slash of a script is accepted, so only
    // a.b and a.c are left.
    EXPECT_EQ(sql("begin\n  null;\n  a.b(1, 'x'); a.c;\nend;\n/"), "SELECT a__b(1, 'x'), a__c()");
    EXPECT_EQ(db.translate("BEGIN KORVA.SET_NLS_PARAMETERS; END;").kind, Translation::Kind::Call);
    // A block returns no described columns, even though it is printed as a SELECT.
    EXPECT_TRUE(db.translate("BEGIN KORVA.SET_NLS_PARAMETERS; END;").columns.empty());
}

// A three-part name can be schema.package.function or schema.table.column. KORVA.PKG_KORVA is no
// table here, so the name becomes a call; korva.pkg is one, so its third part is read as a column.
TEST_F(Translator, ThreePartNamesAreFunctionsUnlessTheCatalogHasTheTable) {
    EXPECT_EQ(sql("select KORVA.PKG_KORVA.Get_Empresa EMPRESA from dual"),
              "SELECT korva__pkg_korva__get_empresa() AS EMPRESA");
    EXPECT_EQ(sql("select korva.pkg.id from korva.pkg"), "SELECT korva__pkg.id AS ID FROM korva__pkg");
    // The short qualifier pkg and the full korva.pkg must resolve to the same table and print
    // alike.
    EXPECT_EQ(sql("select pkg.nome, korva.pkg.id from korva.pkg where pkg.id = 1"),
              "SELECT korva__pkg.nome AS NOME, korva__pkg.id AS ID FROM korva__pkg WHERE (korva__pkg.id = 1)");
}

TEST_F(Translator, SetRoleQuotesThePasswordAndNeverShowsItInErrors) {
    // An unquoted password runs on through quote characters: Ab'c"9 is taken whole, and its single
    // quote is doubled to stay inside the SQL literal.
    Translation t = db.translate("SET ROLE KORVA_USER IDENTIFIED BY Ab'c\"9");
    EXPECT_EQ(t.sql, "SELECT sys__set_role('KORVA_USER', 'Ab''c\"9')");
    EXPECT_EQ(t.kind, Translation::Kind::SetRole);
    EXPECT_EQ(sql("set role korva_user identified by \"Se nha\";"), "SELECT sys__set_role('KORVA_USER', 'Se nha')");
    // Without IDENTIFIED BY the second argument is NULL, not an empty text.
    EXPECT_EQ(sql("SET ROLE KORVA_USER"), "SELECT sys__set_role('KORVA_USER', NULL)");
    // Three broken forms: a word after the password, a missing BY and a quote left open. Each
    // stops the parser at a different point near the password, where an error that quoted the
    // source text would reveal it.
    for (const char* bad : {"SET ROLE KORVA_USER IDENTIFIED BY S3CR3T extra", "SET ROLE KORVA_USER IDENTIFIED S3CR3T",
                            "SET ROLE KORVA_USER IDENTIFIED BY \"S3CR3T"}) {
        std::string m = db.refusal(bad);
        // This check has to come with the next one: an empty message would also lack the password
        // and pass unnoticed.
        EXPECT_NE(m, "") << bad;
        EXPECT_EQ(m.find("S3CR3T"), std::string::npos) << m;
    }
}

TEST_F(Translator, DeleteWithoutFromAndDmlWithAliases) {
    // A parameter against a number column is read as a number (a text bound there too).
    EXPECT_EQ(sql("DELETE KORVA.PKG WHERE ID = :Id"),
              "DELETE FROM korva__pkg WHERE korva__pkg.id = ora_to_number(:Id)");
    // The alias x is replaced by the table's own name, since the printed DELETE carries no alias.
    EXPECT_EQ(sql("delete from s.t x where x.nome = 'a'"), "DELETE FROM s__t WHERE s__t.nome = 'a'");
    db.query("insert into s.t values (1, 'a')");
    // The right-hand side and the WHERE read the old row: (1, 'a') matches x.id = 1 and becomes
    // (2, 'ab').
    db.query("update s.t x set x.nome = x.nome || 'b', id = :v where x.id = 1", P({{"v", 2LL}}));
    EXPECT_EQ(db.run("SELECT id, nome FROM s__t"), (std::vector<Row>{{"2", "ab"}}));
    // The SELECT reads the table being filled, yet must see only the row there before: (2, 'ab')
    // adds (12, 'AB') and nothing more.
    db.query("insert into s.t (id, nome) select id + 10, upper(nome) from s.t");
    EXPECT_EQ(db.run("SELECT id, nome FROM s__t ORDER BY id"), (std::vector<Row>{{"2", "ab"}, {"12", "AB"}}));
}

// Each case pairs a statement with a fragment its message must contain, so the wording around it
// may change. For an unknown column the fragment is its own name, nada; ambígua comes from a bare
// id that both s.t and t2 offer.
TEST_F(Translator, ConstructsItCannotCarryOverAreRefusedByName) {
    struct Case {
        const char* sql;
        const char* names;
    } cases[] = {
        {"select id from s.t connect by prior id = id", "CONNECT BY"},
        {"select rownum from s.t", "ROWNUM"},
        {"select id from s.t where rownum <= 1", "ROWNUM"},
        {"select row_number() over (order by id) from s.t", "OVER"},
        {"with x as (select 1 from dual) select * from x", "WITH"},
        {"select id from s.t for update", "FOR UPDATE"},
        {"select soundex(nome) from s.t", "soundex"},
        {"select x.nextval from dual", "sequência"},
        {"select cast(id as timestamp) from s.t", "CAST para TIMESTAMP"},
        {"select cast(id as varchar2(10 char)) from s.t", "CAST para VARCHAR2"},
        {"select id from s.t where id > any (select 1 from dual)", "ANY"},
        {"declare x number; begin null; end;", "DECLARE"},
        {"begin x := 1; end;", "atribuição"},
        {"select nada from s.t", "nada"},
        {"select t.id from s.t, s.t t2 where id = 1", "ambígua"},
        {"merge into s.t using dual on (1 = 1)", "comando"},
        {"select 'sem fim from dual", "aspas"},
        {"select id from s.t t order by", "expressão"},
        {"select 1 from dual union select 2 from dual order by nada", "ORDER BY"},
    };
    for (const Case& c : cases) {
        std::string m = db.refusal(c.sql);
        EXPECT_NE(m.find(c.names), std::string::npos) << c.sql << " -> " << m;
    }
}

TEST_F(Translator, UnknownTablesStillTranslateAndFailInTheDatabase) {
    std::string s = sql("select x.a, x.b from korva.nao_existe x where x.a = :p");
    // With no columns known for the table, x.a is printed unchecked and :p gets no conversion,
    // unlike the parameter compared with a known number column in the DELETE test.
    EXPECT_EQ(s, "SELECT x.a AS A, x.b AS B FROM korva__nao_existe x WHERE (x.a = :p)");
    EXPECT_NE(db.error("select x.a from korva.nao_existe x").find("no such table: korva__nao_existe"),
              std::string::npos);
}

// The order of steps matters: the same text is refused first, then must translate once the schema
// allows it, so neither a refusal nor an older translation may outlive a schema change.
TEST_F(Translator, CachedTranslationFollowsSchemaChanges) {
    const std::string text = "select nome from s.t, korva.pkg p where p.id = 1";
    EXPECT_NE(db.refusal(text), "");  // both tables have nome
    // After the rename only s__t still has nome, so the bare column is no longer ambiguous.
    db.exec("ALTER TABLE korva__pkg RENAME COLUMN nome TO apelido");
    EXPECT_EQ(sql(text), "SELECT s__t.nome AS NOME FROM s__t, korva__pkg p WHERE (p.id = 1)");
    EXPECT_EQ(sql(text), sql(text));
    db.exec("CREATE TEMP TABLE s__novo (id NUMBER)");  // a temp table created later is seen
    EXPECT_EQ(sql("select id from s.novo"), "SELECT s__novo.id AS ID FROM s__novo");
    // Emptying the cache must not change the result, only make the next call work it out again.
    clearTranslationCache();
    EXPECT_EQ(sql("select id from s.novo"), "SELECT s__novo.id AS ID FROM s__novo");
}

// A catalog written by hand, as the database module may give one.
class FixedCatalog : public Catalog {
public:
    // Tables are asked for by folded name, so k.a arrives as k__a.
    bool hasTable(const std::string& t) const override { return t == "k__a" || t == "k__b"; }
    // The order given here is the order in which select * lists the columns. An unknown table has
    // an empty list.
    std::vector<std::string> columns(const std::string& t) const override {
        if (t == "k__a") return {"id", "quando"};
        if (t == "k__b") return {"id", "aid"};
        return {};
    }
    // The table is ignored: quando is a date wherever it appears, and any other name counts as a
    // number.
    ColumnHint columnType(const std::string&, const std::string& c) const override {
        return c == "quando" ? ColumnHint::Date : ColumnHint::Number;
    }
};

TEST(TranslatorCatalog, AnyCatalogServesAndEachIsCachedApart) {
    FixedCatalog a, b;
    // The (+) on b.aid makes k.b the optional side, so that condition moves into the ON of a LEFT
    // JOIN while the date filter stays in WHERE. The bare quando resolves because only k__a has
    // it, and its date type wraps the text literal in ora_to_date.
    Translation t = translate("select quando, b.id from k.a, k.b b where a.id = b.aid(+) and quando = '01/02/2024'", a);
    EXPECT_EQ(t.sql,
              "SELECT k__a.quando AS QUANDO, b.id AS ID FROM k__a LEFT JOIN k__b b ON (k__a.id = b.aid) "
              "WHERE (k__a.quando = ora_to_date('01/02/2024'))");
    // The types follow the select list: quando, then b.id.
    EXPECT_EQ(t.columns, (std::vector<ColumnHint>{ColumnHint::Date, ColumnHint::Number}));
    EXPECT_EQ(translate("select * from k.b", b).sql, "SELECT k__b.id AS ID, k__b.aid AS AID FROM k__b");
}

}  // namespace
}  // namespace r20::oraclesql::test

namespace r20::oraclesql::test {
namespace {

// GROUP BY keys of a UNION branch go number and date columns first (the UNION
// sorts its rows itself); elsewhere, and under UNION ALL, they stay as written.
TEST_F(Translator, GroupByKeysOfAUnionBranchPutNumbersFirst) {
    // The repeated (1, 'a') gives a group with a count of 2, and the NULL id shares nome 'a' with
    // it, so the final sort has a tie to settle.
    db.exec("INSERT INTO s__t VALUES (2, 'b'), (1, 'a'), (1, 'a'), (2, 'c'), (NULL, 'a')");
    const std::string grouped = "select nome, id, count(*) n from s.t group by nome, id";
    EXPECT_NE(sql(grouped + " union " + grouped).find("GROUP BY s__t.id, s__t.nome UNION"), std::string::npos);
    EXPECT_NE(sql(grouped + " union all " + grouped).find("GROUP BY s__t.nome, s__t.id UNION ALL"), std::string::npos);
    EXPECT_NE(sql(grouped).find("GROUP BY s__t.nome, s__t.id"), std::string::npos);
    // The four groups plus the 'z' row make five. Both 'a' rows tie on the first key, and the
    // second puts 1 ahead of NULL, as Oracle sorts NULL last in ascending order.
    EXPECT_EQ(
        db.query(grouped + " union select 'z', 9, 0 from dual order by 1, 2"),
        (std::vector<Row>{{"a", "1", "2"}, {"a", kNull, "1"}, {"b", "2", "1"}, {"c", "2", "1"}, {"z", "9", "0"}}));
}

}  // namespace
}  // namespace r20::oraclesql::test
