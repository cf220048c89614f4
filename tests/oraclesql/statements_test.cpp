// The module's own statements, exactly as it sends them: every one translates
// and prepares on a database with the tables they name; the small ones run.
#include "OraTestDb.h"
#include "platform/SqlText.h"

namespace r20::oraclesql::test {
namespace {

// Splits at each '\n' and keeps empty pieces, so "a\n" gives {"a", ""} and an empty text gives one
// empty string. Callers pick pieces by position, so dropping an empty line would shift every index
// after it. A '\r' stays at the end of its piece.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> r;
    std::size_t b = 0;
    for (;;) {
        std::size_t e = text.find('\n', b);
        r.push_back(text.substr(b, e == std::string::npos ? std::string::npos : e - b));
        if (e == std::string::npos) return r;
        b = e + 1;
    }
}

// Registers a C callback as an SQL scalar function under the folded name that translated
// statements call, such as korva__set_nls_parameters. A captureless lambda holds no state, so
// whatever a callback must change travels in data and comes back through sqlite3_user_data; it has
// to outlive the connection's use of the function. SQLite matches calls on args too, so a call
// with another number of arguments does not find the function.
void fake(sqlite3* db, const char* name, int args, void (*f)(sqlite3_context*, int, sqlite3_value**),
          void* data = nullptr) {
    sqlite3_create_function(db, name, args, SQLITE_UTF8, data, f, nullptr, nullptr);
}

// sqlite3_value_text returns a null pointer for SQL NULL, and building a std::string from that is
// undefined, so NULL becomes the word "null". Numbers arrive in SQLite's own text form: a double
// 12 reads "12.0".
std::string arg(sqlite3_value* v) {
    const unsigned char* p = sqlite3_value_text(v);
    return p ? reinterpret_cast<const char*>(p) : "null";
}

// Googletest builds a new fixture for each test, so the database, the session context and the
// captured role start fresh and the tests can run in any order.
class Statements : public ::testing::Test {
protected:
    OraDb db;
    // Written by the sys__set_role callback, which is how a test sees what a SET ROLE statement
    // passed to the database.
    std::string role, rolePassword;

    void SetUp() override {
        db.exec(dataFile("schema.sql"));
        db.ctx.dateFormat = "DD-MON-RR";  // until the session's NLS procedure runs
        // Small stand-ins for the database's stored code.
        fake(db.db(), "korva_pcp__pkg_parametros__formata_cod_rastreabilidade", 3,
             [](sqlite3_context* c, int, sqlite3_value** a) {
                 // The result spells out its arguments, so a report row shows what the statement
                 // passed: 1, 123 and a date give "F:1|123|2024-03-01 00:00:00".
                 std::string s = "F:" + arg(a[0]) + "|" + arg(a[1]) + "|" + arg(a[2]);
                 // SQLITE_TRANSIENT makes SQLite copy the text at once; s is destroyed when the
                 // callback returns.
                 sqlite3_result_text(c, s.c_str(), -1, SQLITE_TRANSIENT);
             });
        fake(db.db(), "korva_pcp__pkg_parametros__reformata_cod_rastreabilidade", 2,
             [](sqlite3_context* c, int, sqlite3_value** a) {
                 // The "R:" prefix tells this function's results from the "F:" ones, so a test can
                 // see which of the two the report chose for a row. Only the second argument is
                 // shown.
                 std::string s = "R:" + arg(a[1]);
                 sqlite3_result_text(c, s.c_str(), -1, SQLITE_TRANSIENT);
             });
        // The callback gets the address of the context that db works with, so running the
        // statement changes the session's date format just as a test would by setting
        // db.ctx.dateFormat.
        fake(
            db.db(), "korva__set_nls_parameters", 0,
            [](sqlite3_context* c, int, sqlite3_value**) {
                static_cast<SessionContext*>(sqlite3_user_data(c))->dateFormat = "DD/MM/YYYY";
                sqlite3_result_null(c);
            },
            &db.ctx);
        fake(
            db.db(), "korva__pkg_korva__set_empresa", 1,
            [](sqlite3_context* c, int, sqlite3_value** a) {
                // The value is kept as text under this exact key, which the get_empresa callback
                // below reads back. Both must use the same spelling.
                static_cast<SessionContext*>(sqlite3_user_data(c))->vars["KORVA.PKG_KORVA.EMPRESA"] = arg(a[0]);
                sqlite3_result_null(c);
            },
            &db.ctx);
        fake(
            db.db(), "korva__pkg_korva__get_empresa", 0,
            [](sqlite3_context* c, int, sqlite3_value**) {
                auto& vars = static_cast<SessionContext*>(sqlite3_user_data(c))->vars;
                // Before any set_empresa call the key is absent and the result is 0. A stored
                // "12.0" comes back as the double 12.
                sqlite3_result_double(
                    c, std::stod(vars.count("KORVA.PKG_KORVA.EMPRESA") ? vars["KORVA.PKG_KORVA.EMPRESA"] : "0"));
            },
            &db.ctx);
        // This callback gets the fixture itself rather than the context, because role and
        // rolePassword are members of the fixture. A role set without a password arrives as SQL
        // NULL and is recorded as "null".
        fake(
            db.db(), "sys__set_role", 2,
            [](sqlite3_context* c, int, sqlite3_value** a) {
                auto* self = static_cast<Statements*>(sqlite3_user_data(c));
                self->role = arg(a[0]);
                self->rolePassword = arg(a[1]);
                sqlite3_result_null(c);
            },
            this);
    }

    // Translates and compiles a statement without running it, so parameters need no values and the
    // tables need no rows. Failures are non-fatal: a test that loops over many statements goes on
    // and reports each one that fails.
    void expectPrepares(const std::string& oracle) {
        // Adds the Oracle text to every failure below; the loops call this helper from one line,
        // so the line number alone would not tell which statement broke.
        SCOPED_TRACE(oracle);
        Translation t;
        try {
            t = db.translate(oracle);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            return;
        }
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db.db(), t.sql.c_str(), -1, &st, nullptr);
        EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(db.db()) << "\n" << t.sql;
        // A failed prepare leaves st null, hence the first test. The count is compared for queries
        // alone, since a PL/SQL call translates to a SELECT that returns a column while its
        // translation lists none.
        if (st && t.kind == Translation::Kind::Query) {
            EXPECT_EQ(static_cast<int>(t.columns.size()), sqlite3_column_count(st)) << t.sql;
        }
        sqlite3_finalize(st);
    }

    // The OP search of the filter form: pieces joined without separator.
    std::string opSearch(const std::string& from, const std::string& to, int line) {
        auto p = lines(dataFile("op_search_pieces.txt"));
        std::string s = p[0] + p[1] + r20::quotedSql(from) + p[2] + r20::quotedSql(to);
        if (line != 0) s += p[3] + r20::quotedSql(std::to_string(line)) + " ";
        return s + p[4];
    }

    // Production orders of the period: lines 1-3, optional 4 to 6, line 7.
    std::string ordersOfPeriod(int line, bool production, bool slaughter) {
        auto l = lines(dataFile("orders_of_period_lines.txt"));
        std::vector<std::string> use = {l[0], l[1], l[2]};
        if (line != 0) use.push_back(l[3] + r20::quotedSql(std::to_string(line)));
        if (production) use.push_back(l[4]);
        if (slaughter) use.push_back(l[5]);
        use.push_back(l[6]);
        std::string s;
        // The break goes before each line except the first, so the statement ends without one.
        for (std::size_t i = 0; i < use.size(); ++i) s += (i ? "\n" : "") + use[i];
        return s;
    }

    // The search dialog's statement: the caller's text wrapped, a condition, the active-flag line.
    static std::string searchWrap(const std::string& sql, const std::string& condition = "",
                                  const char* active = nullptr) {
        // The caller's text stands on lines of its own, so a trailing "--" comment in it could not
        // swallow the closing parenthesis. The active-flag line follows the ORDER BY remark but
        // begins with AND, so it continues the WHERE clause and needs a condition before it. A
        // null active adds nothing, while "" still adds an empty line.
        std::string s = "SELECT T.*  FROM (\n" + sql + "\n) T \n/* Clausula WHERE */\n";
        if (!condition.empty()) s += condition + "\n";
        s += "/* Clausula ORDER BY */\n";
        if (active) s += std::string(active) + "\n";
        return s;
    }

    // Builds the dialog's WHERE line. The column name is put in double quotes because names such
    // as "Ordem de Produção" hold spaces and accents.
    static std::string condition(const std::string& column, const std::string& op, const std::string& word,
                                 char caseMode) {
        std::string col = "\"" + column + "\"";
        // Only the column is folded; the word stays as typed. With 'U' a lower-case word therefore
        // fails to match unless the caller has raised it first. A mode other than 'U' or 'L', such
        // as 'I', compares the column as it is.
        if (caseMode == 'U') col = "UPPER(" + col + ")";
        if (caseMode == 'L') col = "LOWER(" + col + ")";
        std::string cmp;
        // For the word "12", Contendo gives LIKE '%12%', Iniciado '12%' and Finalizado '%12'. An
        // empty word gives '%%', which matches every value except NULL. Any other op is taken as a
        // comparison operator and written as it stands.
        if (op == "Contendo") cmp = "LIKE " + r20::quotedSql("%" + word + "%");
        else if (op == "Iniciado") cmp = "LIKE " + r20::quotedSql(word + "%");
        else if (op == "Finalizado") cmp = "LIKE " + r20::quotedSql("%" + word);
        else cmp = op + " " + r20::quotedSql(word);
        return "WHERE " + col + " " + cmp + " ";
    }

    // The rows the lookup and report tests count on. OP 100 has two lots that add up to 22.5
    // pieces and 250.25 in weight; OP 200 has an item but no lot; OP 300 has neither. In the key
    // list, key 1 holds OPs 100 and 200, key 2 the values 1 to 3, and key 4 OP 200. The text goes
    // straight to SQLite, so it uses folded table names and dates in stored form.
    void fillReport() {
        db.exec(R"(
            INSERT INTO korva_fis__empresa VALUES (1, NULL, 123, 'Xaxim', 'SC');
            INSERT INTO korva_pcp__linha_producao VALUES (5, 'Desossa', 1, 1, NULL, NULL, 'D'), (6, 'Velha', 0, 1, 9, 'Galpão', 'D');
            INSERT INTO korva_pcp__tabela_pcp VALUES (100, 'OP 100', 'P', '2024-03-01 00:00:00', 5, 1),
                                                     (200, 'OP 200', 'P', '2024-03-31 14:00:00', 5, 1),
                                                     (300, 'OP 300', 'P', '2024-03-31 00:00:00', 5, 1);
            INSERT INTO korva_ven__tipo_conservacao VALUES (1, 'Resfriado');
            INSERT INTO korva_pcp__familia VALUES (1, 1);
            INSERT INTO korva_pcp__grupo VALUES (1, 1);
            INSERT INTO korva_ven__produto VALUES (1, '5', 'Picanha', 1, 1, 1);
            INSERT INTO korva_pcp__item_tabela_pcp VALUES (1000, 100, NULL, 1, NULL, 1, NULL, '2024-03-01 00:00:00'),
                                                          (2000, 200, NULL, 1, NULL, 1, '2024-02-28 00:00:00', '2024-03-02 00:00:00');
            INSERT INTO korva_pcp__lote_entrada (id_lote_entrada, id_tabela_pcp, id_linha_producao, data_producao, data_abate,
                id_item_tabela_pcp, quantidade, peso, sequencial_produto, especie_movimento)
              VALUES (1, 100, 5, '2024-03-01 00:00:00', '2024-02-27 00:00:00', 1000, 10, 100, 1, 'PRO'),
                     (2, 100, 5, '2024-03-01 00:00:00', '2024-02-27 00:00:00', 1000, 12.5, 150.25, 1, 'PRO');
            INSERT INTO korva__clausula_in (chave, numero) VALUES (1, 100), (1, 200), (2, 1), (2, 2), (2, 3), (4, 200);
        )");
    }
};

// Nothing is executed here: a statement passes when it translates and SQLite accepts the result
// against the schema. Results are checked in the later tests.
TEST_F(Statements, EveryStatementTranslatesAndPrepares) {
    for (const char* f : {"set_nls_parameters.sql", "set_empresa.sql", "logotipo_empresa.sql", "empresa_corrente.sql",
                          "data_hora_servidor.sql", "limpa_clausula_in.sql", "destination_search.sql",
                          "product_search.sql", "issue_date_switch.sql", "q_linha_producao.sql", "q_relatorio.sql",
                          "q_rel_entradas.sql", "q_rel_entr_total_por_habilit.sql", "q_entradas_sem_saidas.sql"})
        expectPrepares(dataFile(f));
    // The three forms differ in the column that receives :DADOS. The break inside the column list
    // and the uneven space before the parenthesis are part of the text under test.
    for (const char* second : {"NUMERO ) ", "DATA )", "CARACTER ) "})
        expectPrepares(std::string("INSERT INTO KORVA.CLAUSULA_IN ( CHAVE , \n") + second +
                       "\nVALUES ( :CHAVE , :DADOS )");
    expectPrepares("SELECT DESCRICAO FROM KORVA_VEN.PRODUTO WHERE CODIGO_PRODUTO = :1");
    expectPrepares("SELECT DESCRICAO FROM KORVA_VEN.PRODUTO WHERE CODIGO_PRODUTO = :1\nAND (ID_GRUPO > 0)");
    expectPrepares(opSearch("01/03/2024", "31/03/2024", 0));
    expectPrepares(opSearch("01/03/2024", "31/03/2024", 5));
    // Two line choices, with and without each of the two flags, give eight statements, so each
    // optional line is tried both alone and next to the others.
    for (int line : {0, 5})
        for (bool production : {false, true})
            for (bool slaughter : {false, true}) expectPrepares(ordersOfPeriod(line, production, slaughter));
    expectPrepares("SET ROLE KORVA_USER IDENTIFIED BY ABC123XYZ456DEF789GHI012JKL34");
}

// The hints come from translation alone; no query runs. Whole vectors are compared, so a column
// added, removed or moved in either file fails here as well as one with another type.
TEST_F(Statements, ResultTypesOfTheEntryQueries) {
    using H = ColumnHint;
    // DATA_PRODUCAO is a bare parameter: it takes the type of the DATE column it is compared with.
    EXPECT_EQ(
        db.translate(dataFile("q_rel_entradas.sql")).columns,
        (std::vector<H>{H::Text, H::Number, H::None, H::Date, H::Date, H::Text, H::Number, H::Number, H::Number}));
    EXPECT_EQ(db.translate(dataFile("q_rel_entr_total_por_habilit.sql")).columns,
              (std::vector<H>{H::Text, H::None, H::Date, H::Date, H::Text, H::Text, H::Number, H::Number, H::Number}));
}

TEST_F(Statements, EntryQueriesProbeTheirOpsProductionOfTheDay) {
    // The check that the OP produced on the date reaches SQLite as a probe of
    // that OP's lots, not as the list of every OP of the report built per run.
    for (const char* f : {"q_rel_entradas.sql", "q_rel_entr_total_por_habilit.sql"}) {
        const std::string sql = db.translate(dataFile(f)).sql;
        // Both checks are needed: the absence of the IN list alone would also hold if the
        // condition had been lost, and the second check shows that it is there, tied to the outer
        // row's OP.
        EXPECT_EQ(sql.find("IN (SELECT l.id_tabela_pcp"), std::string::npos) << f;
        EXPECT_NE(sql.find("AND (op.id_tabela_pcp = l.id_tabela_pcp)"), std::string::npos) << f;
    }
}

// Each search is tried bare and then with nine operators in three case modes, which makes 28
// statements per search. The operators come from the dialog and the columns from each statement,
// so every pair has to translate.
TEST_F(Statements, SearchDialogWrappingAndConditionsTranslate) {
    struct Search {
        std::string sql, column;
    } searches[] = {{opSearch("01/03/2024", "31/03/2024", 5), "Ordem de Produção"},
                    {opSearch("01/03/2024", "31/03/2024", 0), "Descrição"},
                    {dataFile("destination_search.sql"), "Destino"},
                    {dataFile("destination_search.sql"), "Descrição"},
                    {dataFile("product_search.sql"), "Código"},
                    {dataFile("product_search.sql"), "Descrição"}};
    for (const Search& s : searches) {
        expectPrepares(searchWrap(s.sql));
        for (const char* op : {"Iniciado", "Finalizado", "Contendo", "=", "<", "<=", ">", ">=", "<>"})
            for (char mode : {'U', 'L', 'I'}) expectPrepares(searchWrap(s.sql, condition(s.column, op, "12", mode)));
    }
    const std::string dest = dataFile("destination_search.sql");
    // The word holds an apostrophe, so an unescaped literal would end early and break the
    // statement. The three active lines are on, off and empty.
    for (const char* active : {" AND ATIVO = 1 ", " AND ATIVO = 0 ", ""})
        expectPrepares(searchWrap(dest, condition("Destino", "Contendo", "d'agua", 'U'), active));
    // The dialog's text as Windows sends it, with CR LF line ends.
    std::string crlf;
    // Puts a '\r' before each '\n' of the finished statement, so the wrapped text, the condition
    // and the remarks all carry Windows line ends. The empty word also sends the '%%' pattern
    // through translation.
    for (char c : searchWrap(dest, condition("Destino", "Contendo", "", 'U'), " AND ATIVO = 1 ")) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    expectPrepares(crlf);
}

// The steps follow on from each other: the company set by set_empresa.sql is what the two last
// statements read, so moving them ahead of it would change their results.
TEST_F(Statements, SessionSetUpRunsTheDatabasesStoredCode) {
    const std::string password = "SENHA'29\"X";  // quotes must not break out of the literal
    db.query("SET ROLE KORVA_USER IDENTIFIED BY " + password);
    EXPECT_EQ(role, "KORVA_USER");
    EXPECT_EQ(rolePassword, password);
    db.query(dataFile("set_nls_parameters.sql"));
    EXPECT_EQ(db.ctx.dateFormat, "DD/MM/YYYY");
    // The number is bound as a double, kept by the callback as "12.0" and turned back into a
    // double, which is why the next line expects "12.0" and not "12".
    db.query(dataFile("set_empresa.sql"), P({{"empresa", 12.0}}));
    EXPECT_EQ(db.scalar(dataFile("empresa_corrente.sql")), "12.0");
    // Two companies with different logos: the query gets no parameter, so returning the one row
    // "BM" shows that it picked company 12 from the session.
    db.exec("INSERT INTO korva_fis__empresa VALUES (12, x'424d', 1, 'A', 'B'), (13, x'0000', 1, 'A', 'B')");
    EXPECT_EQ(db.query(dataFile("logotipo_empresa.sql")), (std::vector<Row>{{"BM"}}));
}

// All inserts use key 3 and differ in the column that takes the value: a number, a date as text,
// or characters.
TEST_F(Statements, KeyListWritesAndDeletesByKey) {
    auto insert = [&](const char* second, Value v) {
        db.query(std::string("INSERT INTO KORVA.CLAUSULA_IN ( CHAVE , \n") + second + "\nVALUES ( :CHAVE , :DADOS )",
                 P({{"CHAVE", 3LL}, {"DADOS", v}}));
    };
    insert("NUMERO ) ", 7.0);
    insert("DATA )", std::string("2024-03-01 00:00:00"));
    insert("CARACTER ) ", std::string("UE"));
    // The same value again: a key's list may hold duplicates, so the count below is 4 and not 3.
    insert("CARACTER ) ", std::string("UE"));
    // Neighbouring keys on both sides of 3; they must survive the delete, which shows that it goes
    // by the key and does not empty the table.
    db.exec("INSERT INTO korva__clausula_in (chave, numero) VALUES (1, 5), (4, 6)");
    EXPECT_EQ(db.run("SELECT count(*) FROM korva__clausula_in WHERE chave = 3")[0][0], "4");
    db.query(dataFile("limpa_clausula_in.sql"), P({{"Chave", 3LL}}));
    EXPECT_EQ(db.run("SELECT chave FROM korva__clausula_in ORDER BY chave"), (std::vector<Row>{{"1"}, {"4"}}));
}

TEST_F(Statements, LookupsOfTheFilterForm) {
    fillReport();
    // The search passes its dates as text such as '01/03/2024', which is read with the session
    // format, so this has to be set before the search runs.
    db.ctx.dateFormat = "DD/MM/YYYY";
    EXPECT_EQ(db.query(dataFile("q_linha_producao.sql")), (std::vector<Row>{{"0", "<Todas>"}, {"5", "5 - Desossa"}}));
    // OP search: text dates read with the session format; 31/03 14:00 is past the range; key 1 is left out.
    db.exec("DELETE FROM korva__clausula_in; INSERT INTO korva__clausula_in (chave, numero) VALUES (1, 300)");
    EXPECT_EQ(db.query(opSearch("01/03/2024", "31/03/2024", 5)), (std::vector<Row>{{"0", "100", "OP 100"}}));
    EXPECT_EQ(db.query(opSearch("01/03/2024", "31/03/2024", 6)).size(), 0u);
    // Product lookup by a number bound for a text code.
    EXPECT_EQ(db.scalar("SELECT DESCRICAO FROM KORVA_VEN.PRODUTO WHERE CODIGO_PRODUTO = :1", P({{"1", 5.0}})),
              "Picanha");
    // Destination search with its active-flag filter.
    db.exec(R"(INSERT INTO korva_pec__destino_abate (id_destino_abate, sigla, descricao, tipo_destino, ativo) VALUES
               (1, 'UE', 'União Europeia', 'D', 1), (2, 'CH', 'China', 'D', 0), (3, 'RU', 'Rússia', 'D', 1), (4, 'XX', 'Outro', 'M', 1);
               INSERT INTO korva__clausula_in (chave, caracter) VALUES (3, 'RU'))");
    const std::string dest = dataFile("destination_search.sql");
    // RU is left out because key 3 lists it, and XX has another tipo_destino than the rest.
    // Without a condition the inactive CH is still shown, ahead of UE in order.
    EXPECT_EQ(db.query(searchWrap(dest)),
              (std::vector<Row>{{"0", "CH", "China", "0"}, {"0", "UE", "União Europeia", "1"}}));
    // The '%%' pattern lets both rows through, so the active flag alone removes CH.
    EXPECT_EQ(db.query(searchWrap(dest, condition("Descrição", "Contendo", "", 'U'), " AND ATIVO = 1 ")),
              (std::vector<Row>{{"0", "UE", "União Europeia", "1"}}));
    // The column's UPPER has to raise accented letters too: "União Europeia" must become "UNIÃO
    // EUROPEIA" to match. The next line keeps a lower-case "ã" in the word, which is not folded,
    // and so finds nothing.
    EXPECT_EQ(db.query(searchWrap(dest, condition("Descrição", "Iniciado", "UNIÃO", 'U'), "")).size(), 1u);
    EXPECT_EQ(db.query(searchWrap(dest, condition("Descrição", "Iniciado", "UNIãO", 'U'), "")).size(), 0u);
    EXPECT_EQ(db.query(searchWrap(dest, condition("Destino", ">=", "UE", 'I'), "")).size(), 1u);
    // The grid shows the statement's column names.
    Translation t = db.translate(searchWrap(dest));
    sqlite3_stmt* st = nullptr;
    // Fatal on failure, since the loop below would otherwise read columns from a null statement.
    ASSERT_EQ(sqlite3_prepare_v2(db.db(), t.sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    std::vector<std::string> names;
    // Each name is copied into a std::string before the finalize, because SQLite's pointers are
    // valid only while the statement lives.
    for (int i = 0; i < sqlite3_column_count(st); ++i) names.push_back(sqlite3_column_name(st, i));
    sqlite3_finalize(st);
    EXPECT_EQ(names, (std::vector<std::string>{"SEL", "Destino", "Descrição", "ATIVO"}));
}

// Runs the report three times on growing data: plain lots, then an item with a sales order, then
// the destination filter.
TEST_F(Statements, MainReportRowsWithOptionalSalesOrderAndTheBranchOfOrdersWithoutProduction) {
    fillReport();
    db.query(dataFile("set_nls_parameters.sql"));
    Params p = P({{"CODIGO_PRODUTO", 0.0},
                  {"ID_LINHA_PRODUCAO", 0.0},
                  {"filtrar_data_producao", 1LL},
                  {"data_inicial", std::string("2024-03-01 00:00:00")},
                  {"data_final", std::string("2024-03-01 00:00:00")},
                  {"filtrar_data_abate", 0LL},
                  {"data_abate_inicial", std::string("2024-02-01 00:00:00")},
                  {"data_abate_final", std::string("2024-02-01 00:00:00")},
                  {"filtrar_tipo_peca", 1LL},
                  {"filtrar_destino", 0LL}});
    Translation t = db.translate(dataFile("q_relatorio.sql"));
    EXPECT_EQ(t.columns[7], ColumnHint::Date);  // DATA_PRODUCAO
    auto rows = db.query(dataFile("q_relatorio.sql"), p);
    const std::string sif = "Serviço de Inspeção Federal - SIF ";
    const std::string title = "Rastreabilidade - Síntese de Produção (Desossa)";
    // Fatal on failure, because the checks below index both rows.
    ASSERT_EQ(rows.size(), 2u);
    // The two lots fold into one row: 2 lots, weight 100 + 150.25 = 250.25, average per lot
    // 125.125, and 250.25 / 22.5 pieces = "11,12" with a decimal comma.
    EXPECT_EQ(rows[0], (Row{sif + "123 - Xaxim-SC", "F:1|123|2024-03-01 00:00:00", "1", "2", "250.25", "125.125",
                            "11,12", "2024-03-01 00:00:00", "5", "Picanha", "Resfriado", "MI", "D", title, "KORVA",
                            "22.5", "100", "MERCADO INTERNO"}));
    // OP 200 is in keys 1 and 4: only the zero row of its item.
    EXPECT_EQ(rows[1], (Row{sif + "123 - Xaxim-SC", "F:1|123|2024-02-28 00:00:00", "1", "0", "0", "0", "0,00",
                            "2024-03-02 00:00:00", "5", "Picanha", "-", "MI", kNull, title, "KORVA", "0", "200",
                            "MERCADO INTERNO"}));
    // A sales order with a destination country and a qualification, and the qualification filter.
    db.exec(R"(INSERT INTO korva_fis__pais VALUES (55, 'CHINA');
               INSERT INTO korva_pec__destino_abate (id_destino_abate, sigla, descricao, prioridade) VALUES (9, 'CH', 'Habilitação China', 3);
               INSERT INTO korva_ven__ordem_venda VALUES (77, 9, 55);
               UPDATE korva_pcp__item_tabela_pcp SET id_ordem_venda = 77, rastreabilidade = 'ABC' WHERE id_item_tabela_pcp = 1000;
               INSERT INTO korva__clausula_in (chave, caracter) VALUES (3, 'CH'))");
    rows = db.query(dataFile("q_relatorio.sql"), p);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], "R:ABC");
    EXPECT_EQ(rows[0][11], "Habilitação China");
    EXPECT_EQ(rows[0][17], "CHINA");
    p["FILTRAR_DESTINO"] = 1LL;
    // With the filter on and key 3 listing just 'MI', the row for OP 100, now bound for CH, drops
    // out. OP 200 has no sales order and counts as MI, so it is the one left.
    db.exec(
        "DELETE FROM korva__clausula_in WHERE chave = 3; INSERT INTO korva__clausula_in (chave, caracter) VALUES (3, "
        "'MI')");
    rows = db.query(dataFile("q_relatorio.sql"), p);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][16], "200");
}

}  // namespace
}  // namespace r20::oraclesql::test
