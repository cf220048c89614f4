/*
 * Checks the application session on the embedded fixture database: what connecting sets up, how it
 * fails, and what the shared routines then read and write. The fixture makes a new library object
 * for a test, registers it as the global one and sets the deployment; the test then calls connect.
 * Routines such as InsereClausulaIn and BuscaCampo take no connection, so they depend on that
 * registration. Results are read back with direct queries on the same connection, because the key
 * lists are private to it. Locale, clock offset and global pointer belong to the process and are
 * put back after a test.
 */
#include "session/GlobalLibrary.h"
#include "session/Settings.h"
#include "session/SharedRoutines.h"
#include "support/EnterpriseTestSupport.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace r20;
using namespace r20::session;
using r20::db::DateTime;
using r20::db::Variant;
namespace et = r20::enterprise::testing;

namespace {

// The module's session on the fixture database, as DBSyncXE leaves it.
class Session : public ::testing::Test {
protected:
    // The deployment must hold the right role password before connect opens the session; a test
    // that wants another one replaces it before connecting.
    void SetUp() override {
        et::fixtureDatabase();
        enterprise::installEmbeddedServer();
        setDeployment(deploymentWithRolePassword(et::fixtureSettings().rolePassword.toStdString()));
        lib = std::make_unique<TGlobal_Library>();
        setGlobalLibrary(lib.get());
    }
    void TearDown() override {
        // The library outlives TearDown and dies with the fixture object, so the global pointer is
        // cleared while its target still exists.
        setGlobalLibrary(nullptr);
        // The variable and the default locale would otherwise leak into later tests of this
        // process, even when the test that set them failed halfway.
        qunsetenv("R20_SERVER_CLOCK_OFFSET");
        QLocale::setDefault(QLocale::c());
    }
    // No value removes the parameter, while an empty string sets it to empty; the company test
    // needs both cases. Called without an argument it asks for company 1.
    void connect(const std::optional<std::string>& company = "1") {
        const auto s = et::fixtureSettings();
        db::Connection& c = lib->DBXConnection;
        c.database = et::fixtureDatabase();
        c.userName = s.user.toStdString();
        c.password = s.password.toStdString();
        if (company) c.setParam("DEFAULT COMPANY", *company);
        else c.removeParam("DEFAULT COMPANY");
        c.open();
    }
    // Asks the server's package for the company, so it shows what reached the session and not what
    // the client was told to send.
    double sessionCompany() {
        db::Query q(&lib->DBXConnection, "select KORVA.PKG_KORVA.Get_Empresa EMPRESA from dual");
        q.open();
        return q.field("EMPRESA").toDouble();
    }
    // Returns the values stored under one key as text, taking the number first, then the text,
    // then the date. The query gives no order; the one test expecting two rows stores the same
    // value twice.
    std::vector<std::string> keyRows(int chave) {
        db::Query q(&lib->DBXConnection,
                    "select nvl(to_char(numero), nvl(caracter, to_char(data, 'dd/mm/yyyy hh24:mi:ss'))) V "
                    "from korva.clausula_in where chave = :c");
        q.param("c").setAsInteger(chave);
        q.open();
        std::vector<std::string> out;
        for (q.first(); !q.eof(); q.next()) out.push_back(q.field("V").toString());
        return out;
    }
    std::unique_ptr<TGlobal_Library> lib;
};

}  // namespace

// Text that isn't a number in the current locale counts as 0, the same as an absent or empty one.
// "12,5" gives 12.5 with the Brazilian comma but 0 in the C locale.
TEST_F(Session, DefaultCompanyIsReadAsANumberOrZero) {
    struct Case {
        std::optional<std::string> text;
        QLocale locale;
        double want;
    };
    const Case cases[] = {
        {"12", QLocale::c(), 12},
        {std::nullopt, QLocale::c(), 0},
        {"", QLocale::c(), 0},
        {"doze", QLocale::c(), 0},
        {"12,5", QLocale(QLocale::Portuguese, QLocale::Brazil), 12.5},
        {"12,5", QLocale::c(), 0},
    };
    for (const Case& c : cases) {
        // The locale and the parameter must be in place before the open, so the previous case's
        // connection is closed first.
        QLocale::setDefault(c.locale);
        lib->DBXConnection.close();
        connect(c.text);
        EXPECT_DOUBLE_EQ(sessionCompany(), c.want) << c.text.value_or("<absent>");
    }
}

// The comparison makes the server convert the text to a date, which depends on the session's date
// format. The company of 1 comes from the default of connect.
TEST_F(Session, SetUpEnablesTheRoleAndTheSessionDateFormat) {
    connect();
    // A date text in the module's short format is read by the session's format.
    db::Query q(&lib->DBXConnection, "select count(1) N from dual where sysdate > '01/01/2000'");
    q.open();
    EXPECT_EQ(q.field("N").toInt64(), 1);
    EXPECT_EQ(EmpresaCorrente(), 1);
}

// The server's refusal must reach the caller with its ORA code, yet without the password that was
// tried, since such messages may be displayed or logged.
TEST_F(Session, AWrongRolePasswordFailsTheConnectWithoutShowingIt) {
    setDeployment(deploymentWithRolePassword("SENHAERRADA123"));
    try {
        connect();
        FAIL() << "connected with a wrong role password";
    } catch (const db::DbError& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find("ORA-01979"), std::string::npos) << msg;
        EXPECT_EQ(msg.find("SENHAERRADA123"), std::string::npos) << msg;
    }
    // A role failure comes after the logon data was accepted, so the connection must be closed
    // again and not left half set up.
    EXPECT_FALSE(lib->DBXConnection.connected());
    setDeployment(deploymentWithRolePassword("x' ; drop table y"));  // never written into the statement
    EXPECT_THROW(connect(), db::DbError);
}

// The user is right and only the password is wrong; the whole message is compared, not just its
// code.
TEST_F(Session, WrongCredentialsAreRefusedByTheServer) {
    db::Connection& c = lib->DBXConnection;
    c.database = et::fixtureDatabase();
    c.userName = et::fixtureSettings().user.toStdString();
    c.password = "errada";
    try {
        c.open();
        FAIL();
    } catch (const db::DbError& e) {
        EXPECT_STREQ(e.what(), "ORA-01017: invalid username/password; logon denied");
    }
}

// The variant's type decides, not its value: int32 1001 is stored, while int64 1 is refused
// although it would fit. Accepted values go to key 1 and refused ones to key 2, so the two groups
// can't mix.
TEST_F(Session, InsereClausulaInTakesExactlyTheAcceptedTypes) {
    connect();
    struct Case {
        const char* name;
        Variant value;
        const char* stored;
    };
    const Case accepted[] = {
        {"int16", Variant::int16(-3), "-3"},
        {"int32", Variant::int32(1001), "1001"},
        {"single", Variant::single(2.5f), "2.5"},
        {"double", Variant::dbl(1002), "1002"},
        {"currency", Variant::currency(1.2345), "1.2345"},
        {"uint8", Variant::uint8(3), "3"},
        {"date", Variant::dateTime(DateTime::fromParts(2024, 3, 1, 14, 30)), "01/03/2024 14:30:00"},
        {"ansi", Variant::ansiString("MI"), "MI"},
        {"unicode", Variant::unicodeString("Exportação"), "Exportação"},
    };
    LimpaClausulaIn(2);
    for (const Case& c : accepted) {
        // Clearing before the insert leaves one row per round, so the comparison also shows that a
        // single row was written.
        LimpaClausulaIn(1);
        EXPECT_NO_THROW(InsereClausulaIn(1, c.value)) << c.name;
        EXPECT_EQ(keyRows(1), std::vector<std::string>{c.stored}) << c.name;
    }
    const Case rejected[] = {
        {"empty", Variant(), ""},
        {"null", Variant::null(), ""},
        {"boolean", Variant::boolean(true), ""},
        {"int8", Variant::int8(1), ""},
        {"uint16", Variant::uint16(1), ""},
        {"uint32", Variant::uint32(1), ""},
        {"int64", Variant::int64(1), ""},
        {"uint64", Variant::uint64(1), ""},
        {"olestr", Variant::oleStr("MI"), ""},
        {"byref", Variant::tagged(db::VarType::ByRef), ""},
        {"array", Variant::tagged(db::VarType::Array), ""},
    };
    for (const Case& c : rejected) {
        try {
            InsereClausulaIn(2, c.value);
            ADD_FAILURE() << c.name << " accepted";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Tipo de dado inválido!") << c.name;
        }
    }
    // Key 2 was emptied before the loops, so a row here would mean that a refused value was stored
    // before the error.
    EXPECT_TRUE(keyRows(2).empty());
}

// Keys 1 and 4 hold rows while key 3 is cleared, which shows that clearing touches one key. The
// same text inserted twice stays as two rows.
TEST_F(Session, KeysAreClearedOneAtATimeAndDuplicatesStay) {
    connect();
    for (int k = 1; k <= 4; ++k) LimpaClausulaIn(k);
    InsereClausulaIn(1, Variant::int32(10));
    InsereClausulaIn(3, Variant::unicodeString("MI"));
    InsereClausulaIn(3, Variant::unicodeString("MI"));
    InsereClausulaIn(4, Variant::dbl(20));
    EXPECT_EQ(keyRows(3), (std::vector<std::string>{"MI", "MI"}));
    LimpaClausulaIn(3);
    LimpaClausulaIn(3);  // an empty key is no error
    EXPECT_TRUE(keyRows(3).empty());
    EXPECT_EQ(keyRows(1), std::vector<std::string>{"10"});
    EXPECT_EQ(keyRows(4), std::vector<std::string>{"20"});
}

TEST_F(Session, KeyListsArePrivateToEachConnection) {
    connect();
    LimpaClausulaIn(1);
    InsereClausulaIn(1, Variant::int32(77));
    // This second library isn't registered as the global one, so the shared routines and keyRows
    // stay on the first connection. Both use the same database file, yet the second counts 0 rows
    // for key 1.
    TGlobal_Library other;
    const auto s = et::fixtureSettings();
    other.DBXConnection.database = et::fixtureDatabase();
    other.DBXConnection.userName = s.user.toStdString();
    other.DBXConnection.password = s.password.toStdString();
    other.DBXConnection.open();
    db::Query q(&other.DBXConnection, "select count(1) N from korva.clausula_in where chave = 1");
    q.open();
    EXPECT_EQ(q.field("N").toInt64(), 0);
    EXPECT_EQ(keyRows(1), std::vector<std::string>{"77"});
}

// Three results are told apart: no row gives nullopt, a row whose field is empty gives "", and
// otherwise the value comes as text, as in "2" for a number. The fourth argument adds a condition:
// ATIVO = 0 turns product 1001 from found into nullopt. An unknown table throws.
TEST_F(Session, BuscaCampoReturnsTextNullOrEmpty) {
    connect();
    EXPECT_EQ(BuscaCampo("KORVA_VEN.PRODUTO", "DESCRICAO", "CODIGO_PRODUTO", "", Variant::dbl(1001)),
              "PICANHA BOVINA RESFRIADA");
    EXPECT_EQ(BuscaCampo("KORVA_VEN.PRODUTO", "DESCRICAO", "CODIGO_PRODUTO", "", Variant::dbl(999999)), std::nullopt);
    EXPECT_EQ(BuscaCampo("KORVA_VEN.PRODUTO", "ID_TIPO_CONSERVACAO", "CODIGO_PRODUTO", "", Variant::dbl(1003)), "");
    EXPECT_EQ(BuscaCampo("KORVA_VEN.PRODUTO", "SEQUENCIAL_PRODUTO", "CODIGO_PRODUTO", "", Variant::dbl(1002)), "2");
    EXPECT_EQ(BuscaCampo("KORVA_VEN.PRODUTO", "DESCRICAO", "CODIGO_PRODUTO", "ATIVO = 0", Variant::dbl(1001)),
              std::nullopt);
    EXPECT_THROW(BuscaCampo("KORVA_VEN.SEM_TABELA", "DESCRICAO", "CODIGO_PRODUTO", "", Variant::dbl(1)), db::DbError);
}

TEST_F(Session, LogoIsABitmapOrNothingAndNeverAnError) {
    EXPECT_EQ(LogotipoEmpresa(), std::nullopt);  // not connected: absorbed
    connect("1");
    const auto logo = LogotipoEmpresa();
    ASSERT_TRUE(logo.has_value());
    EXPECT_FALSE(logo->isNull());
    // The company is switched inside the open session, without a new connect, so the logo must
    // follow the server's current company; 999 gives none.
    connect();
    db::Query(&lib->DBXConnection, "BEGIN KORVA.PKG_KORVA.SET_EMPRESA(999); END;").execSQL();
    EXPECT_EQ(LogotipoEmpresa(), std::nullopt);
}

TEST_F(Session, ServerClockIsTheServersNotTheLocalOne) {
    // The offset is in seconds and is set before connecting: 86400 is one day, or 1.0 in the day
    // count compared below. The tolerance of two seconds covers the time between the two readings
    // and the server's whole seconds.
    qputenv("R20_SERVER_CLOCK_OFFSET", "86400");
    connect();
    const double diff = DataHoraServidor().days - DateTime::now().days;
    EXPECT_NEAR(diff, 1.0, 2.0 / 86400);
    int y, m, d, hh, mi, ss, ms;
    DataHoraServidor().parts(y, m, d, hh, mi, ss, ms);
    EXPECT_EQ(ms, 0);  // the server answers in whole seconds
}
