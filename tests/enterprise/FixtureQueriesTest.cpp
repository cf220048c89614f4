// The report's statements, exactly as the module sends them, on the fixture.
// Every expected row below is worked out by hand from the statements' rules
// and the rows of database/fixture.sql (the comments name the rows used).
#include "support/EnterpriseTestSupport.h"

#include "platform/db/Connection.h"
#ifdef R20_SERVER_FIXTURE
#include "database/server/ServerDatabase.h"
#include "support/PgTestServer.h"
#endif

#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

using namespace r20::db;
using namespace r20::enterprise;
using namespace r20::enterprise::testing;

namespace {

using Rows = std::vector<std::vector<std::string>>;
// Stands for a database null in expected and actual rows, so a null never compares equal to an
// empty string or to a zero. kFigado, for example, has N as its reference because its family has
// no piece type.
const std::string N = "<null>";

// Reads the statement from the source tree at run time, through a path fixed at compile time. The
// file is opened without text mode, so the bytes reach the query as they are on disk. A missing
// file throws and fails the test that asked for it, instead of sending an empty statement.
std::string statement(const std::string& name) {
    QFile f(QStringLiteral(R20_SOURCE_DIR "/src/reports/sql/") + QString::fromStdString(name));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("missing " + name);
    return f.readAll().toStdString();
}

// Turns a value into the text that the expected rows are written in. Null is tested first because
// the later branches convert the value. A number loses its trailing zeros, so 33.30 gives "33.3"
// and 15.00 gives "15". MEDIA_PECAS keeps its decimal comma ("3,33"), which can only come from the
// text branch at the end.
std::string cell(const Variant& v) {
    if (v.isNull()) return N;
    if (v.type() == VarType::DateTime) return v.toDateTime().toIso();
    if (v.isNumeric()) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.10g", v.toDouble());
        return buf;
    }
    return v.toString();
}

DateTime day(int y, int m, int d) { return DateTime::fromParts(y, m, d); }

class FixtureQueries : public ::testing::Test {
protected:
    // GoogleTest calls this once for each suite, before its first SetUp. MainRows and Entries
    // inherit it, so a full run of the program calls the installers once per suite, and they must
    // bear being repeated. They have to come before conn.open(), which needs the drivers.
    static void SetUpTestSuite() {
        installEmbeddedServer();
#ifdef R20_SERVER_FIXTURE
        installServerDrivers();
#endif
    }

    // The same fixture on the embedded database, or (R20_FIXTURE_DRIVER) on the
    // tests' PostgreSQL server natively or through ODBC, translated for it. The
    // server's program has no embedded default: run whole it still tests the server.
    EnterpriseSettings openFixture() {
        // The variable is read again for each test, since SetUp calls this each time.
        const char* driver = std::getenv("R20_FIXTURE_DRIVER");
#ifdef R20_SERVER_FIXTURE
        // In the server's program an unset or empty variable means PostgreSQL, so the embedded
        // database has to be asked for by name with "sqlite".
        if (!driver || !*driver) driver = "postgresql";
#endif
        // The null test must stay on the left: building a std::string from a null pointer is
        // undefined behaviour.
        if (!driver || std::string(driver) == "sqlite") {
            conn.database = fixtureDatabase();
            return fixtureSettings();
        }
#ifdef R20_SERVER_FIXTURE
        const PgFixture& f = pgFixture();
        conn.driverName = driver;
        // ODBC takes its own form of connection string, while the native driver takes the server's
        // conninfo. The dialect is set for both, because the name "odbc" does not tell which
        // server is behind it.
        conn.database = conn.driverName == "odbc" ? odbcConnectionString("r20_fixture") : f.conninfo;
        conn.setParam("DIALECT", "postgresql");
        return f.settings;
#else
        // Asking for a server driver in a program built without one fails the test here. Falling
        // back to the embedded database would report a pass for a server that was never reached.
        throw std::runtime_error(std::string("driver sem servidor neste teste: ") + driver);
#endif
    }

    // Prepares a new session for each test, and the order matters: openFixture() picks the
    // database and returns the credentials, the connection opens, the role is taken, and only then
    // do the KORVA package calls run. GoogleTest builds a new fixture object per test, so none of
    // this session state carries over from the connection of an earlier test.
    void SetUp() override {
        const EnterpriseSettings s = openFixture();
        conn.userName = s.user.toStdString();
        conn.password = s.password.toStdString();
        conn.open();
        Query(&conn, "SET ROLE KORVA_USER IDENTIFIED BY " + s.rolePassword.toStdString()).execSQL();
        Query(&conn, "BEGIN KORVA.SET_NLS_PARAMETERS; END;").execSQL();
        Query q(&conn, "BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:empresa); END;");
        // Company 1 is the session's company in all the tests. It does not limit the rows to that
        // company: OP 5003, whose code starts with 002, still shows in the main rows and in the
        // entries.
        q.param("empresa").setAsFloat(1);
        q.execSQL();
#ifdef R20_SERVER_FIXTURE
        R20_EXPECT_POSTGRES(conn);
#endif
    }

    // Rebuilds keys 1 to 4 as the run does (numbers as floats, codes as text).
    void keys(std::set<double> k1, std::set<double> k2, std::set<std::string> k3, std::set<double> k4) {
        // All four keys are emptied first, so a call replaces what an earlier call in the same
        // test wrote. A key passed as an empty set ends with no rows, which the statements treat
        // as "nothing matches" wherever they consult that key.
        for (int k = 1; k <= 4; ++k) {
            Query del(&conn, "DELETE KORVA.CLAUSULA_IN WHERE CHAVE = :Chave");
            del.param("Chave").setAsInteger(k);
            del.execSQL();
        }
        // The type of the value picks the column: text goes to CARACTER and anything else to
        // NUMERO. Only one of the two is named in the insert. Key 3 must therefore be passed as a
        // string variant, or its codes would land in the numeric column.
        auto put = [&](int k, const Variant& v) {
            Query ins(&conn, std::string("INSERT INTO KORVA.CLAUSULA_IN ( CHAVE , \n") +
                                 (v.isString() ? "CARACTER ) " : "NUMERO ) ") + "\nVALUES ( :CHAVE , :DADOS )");
            ins.param("CHAVE").setAsInteger(k);
            ins.param("DADOS").setValue(v);
            ins.execSQL();
        };
        for (double v : k1) put(1, Variant::dbl(v));
        for (double v : k2) put(2, Variant::dbl(v));
        for (const auto& v : k3) put(3, Variant::unicodeString(v));
        for (double v : k4) put(4, Variant::dbl(v));
    }

    // Opens the query and returns its rows as text, in the order the database gave them. The
    // callers compare whole vectors, so a changed sort order fails a test just as a changed value
    // does. Parameters have to be bound before the call, because it opens the query.
    Rows rows(Query& q) {
        q.open();
        Rows out;
        for (q.first(); !q.eof(); q.next()) {
            std::vector<std::string> r;
            for (std::size_t c = 0; c < q.columns().size(); ++c) r.push_back(cell(q.value(c)));
            out.push_back(r);
        }
        return out;
    }

    // Queries keep a pointer to this connection. The tests declare their queries as locals, so
    // these are destroyed before the fixture and its connection.
    Connection conn;
};

// Prints one row per line with a bar after each cell, for the failure messages of EXPECT_ROWS.
std::string show(const Rows& rows) {
    std::ostringstream o;
    for (const auto& r : rows) {
        for (const auto& c : r) o << c << " | ";
        o << "\n";
    }
    return o.str();
}

// Copies both arguments first, so a call that runs a query is evaluated once although its rows are
// used twice. The preprocessor splits on commas inside braces, so a literal such as Rows{{"0",
// "<Todas>"}} needs parentheses around it. The check does not stop the test, and later comparisons
// still run.
#define EXPECT_ROWS(actual, expected)                                       \
    do {                                                                    \
        const Rows a_ = (actual), e_ = (expected);                          \
        EXPECT_EQ(a_, e_) << "got:\n" << show(a_) << "want:\n" << show(e_); \
    } while (0)

// ------------------------------------------------------------------ lines
TEST_F(FixtureQueries, LineListShowsActiveLinesOfPermittedCompanies) {
    // The first row is the choice for all lines. Its 0 is the same value that RelParams and
    // EntParams use for "no line filter".
    Query q(&conn, statement("Q_LinhaProducao.sql"));
    // 14 is inactive, 15 belongs to company 3 (not granted).
    EXPECT_ROWS(rows(q), (Rows{{"0", "<Todas>"},
                               {"10", "10 - Desossa 1"},
                               {"11", "11 - Desossa 2"},
                               {"12", "12 - Desossa GO"},
                               {"13", "13 - Abate"}}));
}

// ------------------------------------------------------------------ main rows
const std::string kSif10 = "Serviço de Inspeção Federal - SIF 3030 - Unidade Desossa";    // line SIF and place
const std::string kSif11 = "Serviço de Inspeção Federal - SIF 2979 - Unidade Anexo";      // company SIF, line place
const std::string kSif12 = "Serviço de Inspeção Federal - SIF 4321 - Mozarlândia-GO";     // company SIF, city-UF
const std::string kSifEmp1 = "Serviço de Inspeção Federal - SIF 2979 - Campo Grande-MS";  // key-4 branch
const std::string kDesossa = "Rastreabilidade - Síntese de Produção (Desossa)";

// One expected row of the main report. The fields are positional strings in column order, so two
// swapped neighbours still compile and only show as a mismatch. row() puts the process name and
// the user "FIXTURE", equal in all rows, between tipo and quantidade, which turns 16 fields into
// the 18 columns checked in MainRows::run.
struct Rel {
    std::string sif, codigo, ref, volume, peso, mediaVolume, mediaPecas, data, produto, descricao, conservacao,
        habilitacao, tipo, quantidade, op, destino;
    std::vector<std::string> row() const {
        return {sif,       codigo,      ref,         volume, peso,     mediaVolume, mediaPecas, data, produto,
                descricao, conservacao, habilitacao, tipo,   kDesossa, "FIXTURE",   quantidade, op,   destino};
    }
};

// Production days in the form cell() gives a date at midnight. Constants at this level are
// initialized from top to bottom, so these, N and the SIF texts must stay above the rows that copy
// them.
const std::string d11 = "2024-03-11 00:00:00", d12 = "2024-03-12 00:00:00";

// OP 5001 on 11/03, in report order (priority, qualification, destination, product).
const Rel kHil = {
    kSif10,      "001.03030.100324", "3", "1",  "33.3", "33.3", "3,33", d11, "3001", "ACEM BOVINO CONGELADO",
    "CONGELADO", "Cota Hilton",      "D", "10", "5001", "CHILE"};  // lot 12; HIL has no priority: 0
// The averages come from the row's own totals: 45.9 over 1 volume is 45.9, and 45.9 over 30 pieces
// is 1,53.
const Rel kMi = {kSif10,      "001.03030.080324",
                 "2",         "1",
                 "45.9",      "45.9",
                 "1,53",      d11,
                 "2001",      "COSTELA PONTA DE AGULHA CONGELADA",
                 "CONGELADO", "MI",
                 "D",         "30",
                 "5001",      "MERCADO INTERNO"};  // lot 7
// 7.3 over 6 pieces is 1.2166..., shown as 1,22. This row is expected only when the piece type
// filter is off, because with no type it can match nothing in key 2.
const Rel kFigado = {kSif10,      "001.03030.090324",
                     N,           "1",
                     "7.3",       "7.3",
                     "1,22",      d11,
                     "4001",      "FIGADO BOVINO RESFRIADO",
                     "RESFRIADO", "MI",
                     "D",         "6",
                     "5001",      "MERCADO INTERNO"};  // lot 8, family without piece type
// Two lots added into one row: 55.75 over 2 volumes is 27.875, and 55.75 over 22 pieces is 2.534,
// shown as 2,53. The volume average keeps its decimals while the piece average is rounded to two.
const Rel kUeAlemanha = {
    kSif10,      "001.03030.090324", "1", "2",  "55.75", "27.875",  "2,53", d11, "1001", "PICANHA BOVINA RESFRIADA",
    "RESFRIADO", "União Européia",   "D", "22", "5001",  "ALEMANHA"};  // lots 1, 2
// Same product, day, OP and qualification as kUeAlemanha. The different code and destination keep
// it a row of its own. 12.35 over 5 pieces is 2,47.
const Rel kUeHolanda = {
    kSif10,      "001.03030.080324", "1", "1", "12.35", "12.35",  "2,47", d11, "1001", "PICANHA BOVINA RESFRIADA",
    "RESFRIADO", "União Européia",   "D", "5", "5001",  "HOLANDA"};  // lot 4, stored code
// 100.4 over 20 pieces is 5,02. The code ends in 110324, the production day, although the lot was
// slaughtered on 10/03, so the code does not tell which slaughter filter the row passes.
const Rel kChina = {kSif10,      "001.03030.110324",
                    "1",         "1",
                    "100.4",     "100.4",
                    "5,02",      d11,
                    "1002",      "ALCATRA BOVINA CONGELADA",
                    "CONGELADO", "China",
                    "D",         "20",
                    "5001",      "CHINA"};  // lot 5, code from the lot's production date
// Zero pieces give a null average here, while the rows of an OP without production show "0,00".
// The product is the same as in kChina, so a filter on 1002 returns both rows.
const Rel kLista = {kSif10,      "001.03030.090324",
                    "1",         "1",
                    "15",        "15",
                    N,           d11,
                    "1002",      "ALCATRA BOVINA CONGELADA",
                    "CONGELADO", "Lista Geral",
                    "D",         "0",
                    "5001",      "MERCADO INTERNO"};  // lot 13: no pieces, no average
// Differs from kUeAlemanha in its production day, which is enough to keep the two apart.
const Rel kUe12 = {
    kSif10,      "001.03030.090324", "1", "1", "21.08", "21.08",   "2,64", d12, "1001", "PICANHA BOVINA RESFRIADA",
    "RESFRIADO", "União Européia",   "D", "8", "5001",  "ALEMANHA"};  // lot 3; 21.08/8 = 2.635 -> 2,64
const Rel k5002 = {
    kSif11, "001.02979.100324",      "3",         "1",  "50.12", "50.12", "3,58", d12,
    "3001", "ACEM BOVINO CONGELADO", "CONGELADO", "MI", "D",     "14",    "5002", "MERCADO INTERNO"};  // lot 21
// 21.33 over 9 pieces is 2,37. The code starts with 002 where the rows of the other OPs start with
// 001.
const Rel k5003 = {kSif12,      "002.04400.100324",
                   "2",         "1",
                   "21.33",     "21.33",
                   "2,37",      d12,
                   "2001",      "COSTELA PONTA DE AGULHA CONGELADA",
                   "CONGELADO", "China",
                   "D",         "9",
                   "5003",      "CHINA"};  // lot 31, stored code
// OP 5004 (key 4): items 541 and 543 are one row; 542 has no slaughter date, so no code.
const Rel k5004a = {kSifEmp1, "001.02979.090324",         "1", "0",  "0", "0", "0,00", d12,
                    "1001",   "PICANHA BOVINA RESFRIADA", "-", "MI", N,   "0", "5004", "MERCADO INTERNO"};
// Rows of the key 4 branch have zero totals, "-" for the conservation and a null process type.
// Without a code the reference is null too.
const Rel k5004b = {
    kSifEmp1,         N, N, "0", "0", "0", "0,00", d12, "4001", "FIGADO BOVINO RESFRIADO", "-", "MI", N, "0", "5004",
    "MERCADO INTERNO"};

// Parameters of one run of the main report, with the default run as initial values, so a test sets
// only what it changes. A 0 in produto or linha means no filter. The int members are switches:
// filtrarTipo makes key 2 count and filtrarDestino key 3. The slaughter dates are bound even while
// their switch is off.
struct RelParams {
    double produto = 0, linha = 0;
    int filtrarProducao = 1, filtrarAbate = 0, filtrarTipo = 1, filtrarDestino = 0;
    DateTime ini = day(2024, 3, 11), fim = day(2024, 3, 12), abateIni = day(2024, 3, 10), abateFim = day(2024, 3, 10);
};

// The order of the list is part of the expectation, since rows() keeps the order of the result.
Rows expected(std::initializer_list<Rel> rels) {
    Rows r;
    for (const auto& x : rels) r.push_back(x.row());
    return r;
}

// Runs the main report statement with a RelParams and checks the shape of its result on each run.
class MainRows : public FixtureQueries {
protected:
    Rows run(const RelParams& p) {
        Query q(&conn, statement("Q_Relatorio.sql"));
        // The range ends at midnight of the last day. With an end of 12/03, a lot produced on
        // 12/03 at 00:00 is in and one at 14:30 is out.
        q.param("DATA_INICIAL").setAsDate(p.ini);
        q.param("DATA_FINAL").setAsDate(p.fim);
        q.param("ID_LINHA_PRODUCAO").setAsFloat(p.linha);
        q.param("filtrar_data_producao").setAsInteger(p.filtrarProducao);
        q.param("data_abate_inicial").setAsDate(p.abateIni);
        q.param("data_abate_final").setAsDate(p.abateFim);
        q.param("filtrar_tipo_peca").setAsInteger(p.filtrarTipo);
        q.param("filtrar_destino").setAsInteger(p.filtrarDestino);
        q.param("filtrar_data_abate").setAsInteger(p.filtrarAbate);
        q.param("CODIGO_PRODUTO").setAsFloat(p.produto);
        Rows r = rows(q);
        // The names in the order of Rel::row(). The expected rows are matched by position alone,
        // so this check ties each position to its column name and tells a moved column from a
        // wrong value.
        const char* names[] = {"SIF",
                               "CODIGO_RASTREABILIDADE",
                               "REFERENCIA_RASTREABILIDADE",
                               "VOLUME",
                               "PESO",
                               "MEDIA_VOLUME",
                               "MEDIA_PECAS",
                               "DATA_PRODUCAO",
                               "CODIGO_PRODUTO",
                               "DESCRICAO_PRODUTO",
                               "CONSERVACAO",
                               "HABILITACAO",
                               "TIPO_PROCESSO",
                               "PROCESSO",
                               "NOME_USUARIO",
                               "QUANTIDADE",
                               "OP",
                               "DESTINO"};
        EXPECT_EQ(q.columns().size(), 18u);
        // The second bound keeps the loop within the result if it has fewer columns; the count
        // above has already reported that.
        for (std::size_t i = 0; i < 18 && i < q.columns().size(); ++i)
            EXPECT_EQ(q.fieldIndex(names[i]), int(i)) << names[i];
        return r;
    }
};

TEST_F(MainRows, DefaultRunOfThePeriod) {
    // Keys as the run writes them for 11..12/03 on every line: key 1 from the
    // lots of the period, key 2 all piece types, key 4 the OP without production.
    keys({5001, 5002, 5003}, {1, 2, 3}, {}, {5004});
    // Left out: lot 6 (12/03 14:30, after the range), lot 8 (no piece type),
    // lot 9 (no conservation), lots 10 and 11 (return, reception), lot 14 (13/03).
    EXPECT_ROWS(run({}),
                expected({kHil, kMi, kUeAlemanha, kUeHolanda, kChina, kLista, kUe12, k5002, k5003, k5004a, k5004b}));
}

TEST_F(MainRows, FiltersRestrictOnlyTheProductionBranch) {
    // 5004 comes from key 4, and its two rows close each expectation below whatever the filters
    // are. Each filter starts from a new RelParams, so no two of them are on together.
    keys({5001, 5002, 5003}, {1, 2, 3}, {}, {5004});
    RelParams produto;
    produto.produto = 1002;
    EXPECT_ROWS(run(produto), expected({kChina, kLista, k5004a, k5004b}));
    RelParams linha;
    linha.linha = 11;
    EXPECT_ROWS(run(linha), expected({k5002, k5004a, k5004b}));
    RelParams abate;  // lots slaughtered on 10/03 only
    abate.filtrarAbate = 1;
    EXPECT_ROWS(run(abate), expected({kHil, kChina, k5002, k5003, k5004a, k5004b}));

    // Replaces all the keys, this time with a code in key 3. The runs above did not need one, as
    // filtrarDestino was 0. kFigado is MI as well but stays out, because the piece type filter is
    // still on.
    keys({5001, 5002, 5003}, {1, 2, 3}, {"MI"}, {5004});  // "MI": rows without a qualification
    RelParams destino;
    destino.filtrarDestino = 1;
    EXPECT_ROWS(run(destino), expected({kMi, k5002, k5004a, k5004b}));
}

TEST_F(MainRows, PieceTypeFilter) {
    // Key 2 is empty on purpose: with the filter off it must not be consulted, or no production
    // row would come back.
    keys({5001, 5002, 5003}, {}, {}, {5004});
    RelParams off;
    off.filtrarTipo = 0;  // families without a piece type come back
    EXPECT_ROWS(run(off), expected({kHil, kMi, kFigado, kUeAlemanha, kUeHolanda, kChina, kLista, kUe12, k5002, k5003,
                                    k5004a, k5004b}));
    // With only type 1 allowed, the rows left are those whose reference is "1". The empty key 4
    // removes the two rows of 5004.
    keys({5001, 5002, 5003}, {1}, {}, {});
    EXPECT_ROWS(run({}), expected({kUeAlemanha, kUeHolanda, kChina, kLista, kUe12}));
}

TEST_F(MainRows, WithoutProductionDateFilterEveryLotCounts) {
    // Key 4 is empty, so the result is purely the production of 5001. The period dates are still
    // bound but no longer restrict anything.
    keys({5001}, {1, 2, 3}, {}, {});
    RelParams p;
    p.filtrarProducao = 0;
    // Lot 6 at 12/03 14:30 is a day of its own; lot 14 (13/03, a return movement) counts here.
    const Rel china1430 = {
        kSif10, "001.03030.120324",         "1",         "1",     "9.8", "9.8", "2,45", "2024-03-12 14:30:00",
        "1002", "ALCATRA BOVINA CONGELADA", "CONGELADO", "China", "D",   "4",   "5001", "CHINA"};
    // Equal to kUeAlemanha in product, code, qualification and destination, and separate from it
    // only through the production day.
    const Rel dev = {kSif10,      "001.03030.090324",
                     "1",         "1",
                     "10.1",      "10.1",
                     "2,53",      "2024-03-13 00:00:00",
                     "1001",      "PICANHA BOVINA RESFRIADA",
                     "RESFRIADO", "União Européia",
                     "D",         "4",
                     "5001",      "ALEMANHA"};  // 2.525 -> 2,53
    // The 14:30 row comes after kUe12, at 00:00 of the same day, and before the row of 13/03: the
    // time of day counts in the order as well as in the grouping.
    EXPECT_ROWS(run(p), expected({kHil, kMi, kUeAlemanha, kUeHolanda, kChina, kLista, kUe12, china1430, dev}));
}

TEST_F(MainRows, OpInKeysOneAndFourOnlyGetsZeroRows) {
    // The same OP in both keys must not be counted twice. Key 4 wins: k5002 with its 50.12
    // disappears, and one zero row takes its place, with the SIF text of the key 4 branch instead
    // of kSif11.
    keys({5002}, {1, 2, 3}, {}, {5002});
    const Rel zero = {kSifEmp1, "001.02979.100324",      "3", "0",  "0", "0", "0,00", d12,
                      "3001",   "ACEM BOVINO CONGELADO", "-", "MI", N,   "0", "5002", "MERCADO INTERNO"};
    EXPECT_ROWS(run({}), expected({zero}));
    // Key 2 alone selects nothing. Empty keys 1 and 4 mean no OP at all, not every OP.
    keys({}, {1, 2, 3}, {}, {});
    EXPECT_ROWS(run({}), Rows{});
}

// ------------------------------------------------------------------ entries
struct EntParams {
    // Parameters of one run of an entries statement, which covers a single OP on a single day,
    // unlike the period of RelParams. For a producing OP, agrupar decides which statement answers:
    // 0 gives rows in Q_RelEntradas and 1 in Q_RelEntrTotalPorHabilit, and the other one returns
    // none.
    double op = 5001, produto = 0, linha = 0, agrupar = 0;
    DateTime data = day(2024, 3, 11);
    int filtrarAbate = 0, filtrarDestino = 0;
    DateTime abateIni = day(2024, 3, 10), abateFim = day(2024, 3, 10);
};

// Both entries statements take the same nine parameters, so one run() and one bind() serve them
// and the file name is the only difference.
class Entries : public FixtureQueries {
protected:
    Rows run(const std::string& file, const EntParams& p) {
        Query q(&conn, statement(file));
        bind(q, p);
        return rows(q);
    }
    // Kept apart from run() so that a test can collect the parameters of a query without opening
    // it, as the prefetch test does.
    static void bind(Query& q, const EntParams& p) {
        q.param("ID_LINHA_PRODUCAO").setAsFloat(p.linha);
        q.param("AGRUPAR_HABILITACAO").setAsFloat(p.agrupar);
        q.param("FILTRAR_DATA_ABATE").setAsInteger(p.filtrarAbate);
        q.param("DATA_ABATE_INICIAL").setAsDate(p.abateIni);
        q.param("DATA_ABATE_FINAL").setAsDate(p.abateFim);
        q.param("FILTRAR_DESTINO").setAsInteger(p.filtrarDestino);
        q.param("ID_TABELA_PCP").setAsFloat(p.op);
        q.param("DATA_PRODUCAO").setAsDate(p.data);
        q.param("CODIGO_PRODUTO").setAsFloat(p.produto);
    }
};

// Q_RelEntradas: DESCRICAO, OP, RASTREABILIDADE, DATA_ABATE, DATA_PRODUCAO, CERTIFICADO_SANITARIO, TOTAL, PESO, SIF
const std::string a07 = "2024-03-07 00:00:00", a08 = "2024-03-08 00:00:00", a09 = "2024-03-09 00:00:00",
                  a10 = "2024-03-10 00:00:00";
// Expected entries of 5001 on 11/03, sorted by description. Weighings that agree in all the
// descriptive columns are added up. In the row of six, weighing 4 counts in the total but adds no
// weight: 110.5 + 108 + 99.9 + 100.1 is 418.5, and weighing 16 brings the remaining 90 to make
// 508.5.
const Rows kEntradas5001 = {
    // weighing 3: entry lot 902 is not quartered; SIF of the lot
    {"9002 - DIANTEIRO BOVINO", "5001", "001.03030.080324", a08, d11, "CSN-0001", "1", "95.25", "1234"},
    // weighing 6: production order 602 has SIF 5050 of its own
    {"9003 - PONTA DE AGULHA", "5001", "001.05050.080324", a08, d11, "CSN-0002", "1", "60.4", "1234"},
    // weighing 9: no slaughter record, date of the entry lot
    {"9004 - CARNE INDUSTRIAL", "5001", "001.03030.080324", a08, d11, "CSN-0001", "1", "30", "1234"},
    // weighings 1, 2, 4 (no record, no weight), 13, 14, 16: quartered lots, the OP's family
    {"TRASEIRO", "5001", "001.03030.090324", a09, d11, "CSN-0001", "6", "508.5", "2979"},
    // weighing 5: received quarters, the reception's SIF
    {"TRASEIRO", "5001", "001.05050.070324", a07, d11, "CSN-0002", "1", "101.1", "3456"},
};
// Weighings 7 (order without origin) and 8 (product without material) never show.

TEST_F(Entries, EntriesOfAProducingOp) {
    // 5001 is in key 1, so its entries follow the filters, and each block below changes one of
    // them.
    keys({5001, 5002, 5003}, {1, 2, 3}, {}, {5004});
    EXPECT_ROWS(run("Q_RelEntradas.sql", {}), kEntradas5001);

    EntParams grouped;
    grouped.agrupar = 1;
    EXPECT_ROWS(run("Q_RelEntradas.sql", grouped), Rows{});
    EntParams dev;  // 13/03 has only a return lot
    dev.data = day(2024, 3, 13);
    EXPECT_ROWS(run("Q_RelEntradas.sql", dev), Rows{});
    EntParams produto;
    produto.produto = 9002;
    EXPECT_ROWS(run("Q_RelEntradas.sql", produto), Rows{kEntradas5001[0]});
    produto.produto = 1001;  // a finished product: no entries
    EXPECT_ROWS(run("Q_RelEntradas.sql", produto), Rows{});
    // The slaughter filter looks at the OP's production lots and not at the weighings. The entries
    // carry dates from 07/03 to 09/03, yet a filter on 10/03 keeps all of them, and one on 01/03,
    // which no lot matches, removes all.
    EntParams abate;  // lots 5 and 12 were slaughtered on 10/03: all the weighings count
    abate.filtrarAbate = 1;
    EXPECT_ROWS(run("Q_RelEntradas.sql", abate), kEntradas5001);
    abate.abateIni = abate.abateFim = day(2024, 3, 1);
    EXPECT_ROWS(run("Q_RelEntradas.sql", abate), Rows{});

    EntParams destino;
    destino.filtrarDestino = 1;
    // The destination filter works on the OP as a whole too: no lot matches RUS, so nothing is
    // left, while CHI below needs just one matching lot to bring back every row.
    keys({5001, 5002, 5003}, {1, 2, 3}, {"RUS"}, {5004});
    EXPECT_ROWS(run("Q_RelEntradas.sql", destino), Rows{});
    keys({5001, 5002, 5003}, {1, 2, 3}, {"CHI"}, {5004});  // lot 5's order is for China
    EXPECT_ROWS(run("Q_RelEntradas.sql", destino), kEntradas5001);

    keys({5002, 5003}, {1, 2, 3}, {}, {5004});  // not in key 1
    EXPECT_ROWS(run("Q_RelEntradas.sql", {}), Rows{});
}

// The runs of a report, asked for at once inside its snapshot, give each run
// exactly the rows and the order its own run gives.
TEST_F(Entries, RunsComputedAtOnceGiveEachRunItsOwnRows) {
    keys({5001, 5002, 5003}, {1, 2, 3}, {}, {5004});
    for (const char* file : {"Q_RelEntradas.sql", "Q_RelEntrTotalPorHabilit.sql"})
        for (double agrupar : {0.0, 1.0}) {
            SCOPED_TRACE(std::string(file) + (agrupar ? " agrupado" : ""));
            std::vector<EntParams> runs;
            // Four OPs on two days give eight runs: two OPs from key 1, one from key 4, and 9999,
            // which is in no key. Runs that return nothing are included on purpose, since they too
            // must keep their own empty result.
            for (double op : {5001.0, 5002.0, 5004.0, 9999.0})
                for (int dia : {11, 12}) {
                    EntParams p;
                    p.op = op;
                    p.data = day(2024, 3, dia);
                    p.agrupar = agrupar;
                    runs.push_back(p);
                }
            // The reference results are taken one by one before the snapshot and the prefetch
            // exist, so they cannot come from prefetched rows.
            std::vector<Rows> single;
            bool any = false;
            for (const EntParams& p : runs) {
                single.push_back(run(file, p));
                any = any || !single.back().empty();
            }
            // Guards the comparison below: if all eight runs were empty, it would pass without
            // showing anything.
            EXPECT_TRUE(any);

            // Lives until the end of this pass of the loop, so it covers the prefetch and the
            // repeated runs, and the next file or grouping starts with a new one.
            Snapshot snapshot(&conn);
            std::vector<std::vector<Param>> params;
            for (const EntParams& p : runs) {
                // This query is never opened. It is only there to have bind() fill its parameters,
                // which makes them the same as those that run() sends.
                Query q(&conn, statement(file));
                bind(q, p);
                params.push_back(q.params());
            }
            const std::size_t ahead = conn.prefetch(statement(file), params);
            // All eight runs must be taken ahead, including the empty ones.
            EXPECT_EQ(ahead, runs.size());
            for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_ROWS(run(file, runs[i]), single[i]);
        }
}

TEST_F(Entries, EntriesOfAnOpWithoutProduction) {
    keys({5001}, {1, 2, 3}, {}, {5004});
    // 5004 is in key 4. Product 1001 removes all the entries of 5001 in the test above, but here
    // both rows still come.
    EntParams p;
    p.op = 5004;
    p.data = day(2024, 3, 12);
    p.produto = 1001;  // no filter applies to this branch
    p.linha = 11;
    EXPECT_ROWS(run("Q_RelEntradas.sql", p),
                (Rows{{"9001 - TRASEIRO BOVINO", "5004", "001.03030.090324", a09, d12, "CSN-0004", "1", "105", "2979"},
                      {"9002 - DIANTEIRO BOVINO", "5004", N, N, d12, "CSN-0004", "2", "162.5", "2979"}}));
    // The same three weighings in the other statement: totals, weights and codes agree with the
    // list above. The product names give way to a family, and the qualification is null.
    p.agrupar = 1;
    EXPECT_ROWS(run("Q_RelEntrTotalPorHabilit.sql", p),
                (Rows{{"TRASEIRO", "001.03030.090324", a09, d12, "CSN-0004", N, "1", "105", "2979"},
                      {"TRASEIRO", N, N, d12, "CSN-0004", N, "2", "162.5", "2979"}}));
}

// Q_RelEntrTotalPorHabilit: DESCRICAO, RASTREABILIDADE, DATA_ABATE, DATA_PRODUCAO, CERTIFICADO_SANITARIO,
// HABILITACAO, TOTAL, PESO, SIF
TEST_F(Entries, TotalsByPieceTypeAndQualification) {
    // Splits the entries of kEntradas5001 by qualification. The row of six becomes weighings 13,
    // 14, 2 and 1 here, while 4 and 16 drop out. The code can differ between the statements:
    // weighing 6 has 001.05050.080324 in the list and 001.03030.080324 here.
    keys({5001, 5002, 5003}, {1, 2, 3}, {}, {5004});
    EntParams p;
    p.agrupar = 1;
    EXPECT_ROWS(run("Q_RelEntrTotalPorHabilit.sql", p),
                (Rows{
                    // weighing 3: not quartered, company 1 uses side B: PROCEDENCIA_FINAL_B of record 3
                    {"DIANTEIRO", "001.03030.080324", a08, d11, "CSN-0001", "LST", "1", "95.25", "1234"},
                    // weighing 6: side B of record 5 empty -> the slaughter lot's qualification
                    {"PONTA DE AGULHA", "001.03030.080324", a08, d11, "CSN-0002", "CHI", "1", "60.4", "1234"},
                    // weighing 13: quartered side 1 -> PROCEDENCIA_FINAL of record 6
                    {"TRASEIRO", "001.03030.090324", a09, d11, "CSN-0001", "CHI", "1", "99.9", "2979"},
                    // weighing 14: the entry lot's own qualification
                    {"TRASEIRO", "001.03030.090324", a09, d11, "CSN-0001", "HIL", "1", "100.1", "2979"},
                    // weighing 2: record without final qualification -> slaughter lot's (UE)
                    {"TRASEIRO", "001.03030.090324", a09, d11, "CSN-0001", "UE", "1", "108", "2979"},
                    // weighing 5: matured reception, the reception's qualification and SIF
                    {"TRASEIRO MATURADO", "001.03030.070324", a07, d11, "CSN-0002", "HIL", "1", "101.1", "3456"},
                    // weighing 1: record 1's side 1 went through a maturing chamber (side 2's is ignored)
                    {"TRASEIRO MATURADO", "001.03030.090324", a09, d11, "CSN-0001", "UE", "1", "110.5", "2979"},
                }));
    // Left out: weighing 4 (no record: no qualification), 9 (no raw-material family),
    // 16 (no raw-material group, so no family), 7 and 8.
    p.agrupar = 0;
    // The counterpart of the grouped run of Q_RelEntradas: without grouping, this statement leaves
    // a producing OP to the other one.
    EXPECT_ROWS(run("Q_RelEntrTotalPorHabilit.sql", p), Rows{});
}

TEST_F(Entries, TotalsOfACompanyThatKeepsSideA) {
    // 5003 is the OP of company 2, whose rule for the sides differs from that of company 1 in the
    // test above.
    keys({5003}, {1, 2, 3}, {}, {});
    EntParams p;
    p.op = 5003;
    p.data = day(2024, 3, 12);
    p.agrupar = 1;
    // Weighing 15: side 2, but company 2 does not use side B: PROCEDENCIA_FINAL (UE).
    EXPECT_ROWS(run("Q_RelEntrTotalPorHabilit.sql", p),
                (Rows{{"TRASEIRO", "002.04400.100324", a10, d12, "CSN-0005", "UE", "1", "98.7", "4321"}}));
    // The weighing is the same in both statements, with equal code, certificate and weight. Only
    // its description changes, from TRASEIRO to PONTA DE AGULHA.
    p.agrupar = 0;  // the entries list describes it by the OP's family
    EXPECT_ROWS(run("Q_RelEntradas.sql", p),
                (Rows{{"PONTA DE AGULHA", "5003", "002.04400.100324", a10, d12, "CSN-0005", "1", "98.7", "4321"}}));
}

// ------------------------------------------------------------------ OPs without production
TEST_F(FixtureQueries, OpsWithEntriesButNoProduction) {
    // Selects the OPs that belong in key 4. The product, line and slaughter filters do apply here,
    // though the main report no longer applies them to those OPs. Slaughter dates are given in
    // each case because they are always bound, even with the switch at 0.
    struct Case {
        double produto, linha;
        int filtrarAbate;
        DateTime abateIni, abateFim, ini, fim;
        std::vector<std::string> ops;
    } cases[] = {
        // 5006's production order is dated 12/03 07:30: after the range
        {0, 0, 0, day(2024, 3, 1), day(2024, 3, 1), day(2024, 3, 11), day(2024, 3, 12), {"5004"}},
        {0, 0, 0, day(2024, 3, 1), day(2024, 3, 1), day(2024, 3, 11), day(2024, 3, 13), {"5004", "5006"}},
        {0, 0, 1, day(2024, 3, 9), day(2024, 3, 9), day(2024, 3, 11), day(2024, 3, 12), {"5004"}},
        // weighings without slaughter record fall out with the slaughter filter on
        {0, 0, 1, day(2024, 3, 1), day(2024, 3, 2), day(2024, 3, 11), day(2024, 3, 13), {}},
        {9002, 0, 0, day(2024, 3, 1), day(2024, 3, 1), day(2024, 3, 11), day(2024, 3, 12), {"5004"}},
        {1001, 0, 0, day(2024, 3, 1), day(2024, 3, 1), day(2024, 3, 11), day(2024, 3, 12), {}},
        {0, 11, 0, day(2024, 3, 1), day(2024, 3, 1), day(2024, 3, 11), day(2024, 3, 12), {}},
        {0, 10, 0, day(2024, 3, 1), day(2024, 3, 1), day(2024, 3, 11), day(2024, 3, 12), {"5004"}},
    };
    for (const auto& c : cases) {
        Query q(&conn, statement("Q_EntradasSemSaidas.sql"));
        q.param("ID_LINHA_PRODUCAO").setAsFloat(c.linha);
        q.param("FILTRAR_DATA_ABATE").setAsInteger(c.filtrarAbate);
        q.param("DATA_ABATE_INICIAL").setAsDate(c.abateIni);
        q.param("DATA_ABATE_FINAL").setAsDate(c.abateFim);
        q.param("CODIGO_PRODUTO").setAsFloat(c.produto);
        q.param("DATA_INICIAL").setAsDate(c.ini);
        q.param("DATA_FINAL").setAsDate(c.fim);
        // Collected into a set, so repeated OPs and their order do not matter.
        std::set<std::string> got;
        for (const auto& r : rows(q)) got.insert(r.at(0));
        EXPECT_EQ(got, std::set<std::string>(c.ops.begin(), c.ops.end())) << c.produto << " " << c.linha;
    }
}

// ------------------------------------------------------------------ run-time statements
TEST_F(FixtureQueries, IssueDateSwitchByCompany) {
    // Three outcomes are kept apart: a row with 1, a row with 0, and no row at all for company 3.
    // The last must not be read as 0.
    struct Case {
        double empresa;
        Rows want;
    } cases[] = {{1, {{"1"}}}, {2, {{"0"}}}, {3, {}}};
    for (const auto& c : cases) {
        Query q(&conn, statement("emissao.sql"));
        q.param("codigo_empresa").setAsFloat(c.empresa);
        EXPECT_ROWS(rows(q), c.want);
    }
}

TEST_F(FixtureQueries, OrdersOfThePeriodFromTheirLines) {
    // This file is a set of seven pieces, one per line, and not a statement to be sent whole. The
    // test joins them as needed, so their order and number are part of the contract.
    std::vector<std::string> lines;
    {
        std::istringstream in(statement("ordens_periodo.sql"));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    ASSERT_EQ(lines.size(), 7u);
    struct Case {
        // The empty dates in the cases are never bound: they belong to cases without the slaughter
        // condition.
        const char* linha;  // nullptr: all lines
        bool producao, abate;
        DateTime abateIni, abateFim;
        std::set<std::string> ops;
    } cases[] = {
        {nullptr, true, false, {}, {}, {"5001", "5002", "5003"}},
        {"10", true, false, {}, {}, {"5001"}},
        {nullptr, false, false, {}, {}, {"5001", "5002", "5003", "5005"}},  // the slaughter OP's quarters too
        {nullptr, false, true, day(2024, 3, 8), day(2024, 3, 8), {"5001", "5005"}},
    };
    for (const auto& c : cases) {
        std::string sql = lines[0] + "\n" + lines[1] + "\n" + lines[2];
        // The line number is written into the text as a quoted literal, so "10" ends the condition
        // with '10'. The two date conditions use parameters instead.
        if (c.linha) sql += "\n" + lines[3] + "'" + c.linha + "'";
        if (c.producao) sql += "\n" + lines[4];
        if (c.abate) sql += "\n" + lines[5];
        sql += "\n" + lines[6];
        Query q(&conn, sql);
        // Parameters are bound only when the line that names them was added. The fixed statements
        // differ: they always bind everything and switch filters with a flag.
        if (c.producao) {
            q.param("data_producao_inicial").setAsDate(day(2024, 3, 11));
            q.param("data_producao_final").setAsDate(day(2024, 3, 12));
        }
        if (c.abate) {
            q.param("data_abate_inicial").setAsDate(c.abateIni);
            q.param("data_abate_final").setAsDate(c.abateFim);
        }
        std::set<std::string> got;
        for (const auto& r : rows(q)) got.insert(r.at(0));
        // The assembled text is the failure message, as it shows which optional lines the failing
        // case used.
        EXPECT_EQ(got, c.ops) << sql;
    }
}

}  // namespace
