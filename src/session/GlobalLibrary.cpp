/*
 * Builds the database connection that the process shares and prepares each session opened on it.
 * The constructor copies deployment settings into connection parameters without connecting. Once a
 * connect succeeds, the hook enables the role, sets the language parameters and then the company;
 * an exception in one step skips those after it.
 */
#include "session/GlobalLibrary.h"

#include "session/Settings.h"

#include <QLocale>
#include <cctype>
#include <cstdlib>

namespace r20::session {
namespace {

TGlobal_Library* g_instance = nullptr;

// Company code read as a decimal number in the regional format in effect; 0 when it is none.
double companyFromText(const std::optional<std::string>& text) {
    if (!text || text->empty()) return 0;
    bool ok = false;
    // Depends on the default QLocale: under Brazilian settings "10,5" gives 10.5.
    const double v = QLocale().toDouble(QString::fromStdString(*text), &ok);
    return ok ? v : 0;
}

// Refusing an empty word also matters to the masking loop in DBXConnectionAfterConnect, where an
// empty search text would match forever.
bool plainPassword(const std::string& p) {
    if (p.empty()) return false;
    for (unsigned char c : p)
        if (!std::isalnum(c) && c != '_' && c != '$' && c != '#') return false;
    return true;
}

}  // namespace

TGlobal_Library* Global_Library() { return g_instance; }
// Stores the pointer only: the previous instance is not deleted, so ownership stays with the
// caller.
void setGlobalLibrary(TGlobal_Library* instance) { g_instance = instance; }

void applyServerTuning(db::Connection& c, const Deployment::ServerTuning& tuning) {
    // An empty value is skipped, which leaves the driver's default in force.
    for (const auto& [name, value] : {std::pair{"SESSOES PARALELAS", tuning.sessions},
                                      {"TRABALHADORES PARALELOS", tuning.workers},
                                      {"WORK MEM MB", tuning.workMemMb},
                                      {"ESPERA RESPOSTA S", tuning.answerTimeoutS}})
        if (!value.empty()) c.setParam(name, value);
}

TGlobal_Library::TGlobal_Library() {
    DBXConnection.connectionName = "OracleConnection";
    DBXConnection.driverName = driverName();
    if (const std::string d = dialectName(); !d.empty()) DBXConnection.setParam("DIALECT", d);
    if (const std::string wait = lockTimeoutMs(); !wait.empty()) DBXConnection.setParam("LOCK TIMEOUT", wait);
    if (const std::string mb = mmapMb(); !mb.empty()) DBXConnection.setParam("MMAP MB", mb);
    applyServerTuning(DBXConnection, serverTuning());
    using db::DataType;
    // Whole numbers go to the smallest type that holds their digits: 2 digits (99) fit a signed
    // byte, 4 (9999) an Int16, 8 (99999999) an Int32.
    DBXConnection.mapRules = {
        {DataType::FmtBCD, 0, 38, 1, 38, DataType::Double},
        {DataType::BCD, 0, 2, 0, 0, DataType::SByte},
        {DataType::BCD, 3, 4, 0, 0, DataType::Int16},
        {DataType::BCD, 5, 8, 0, 0, DataType::Int32},
        {DataType::DateTime, -1, -1, -1, -1, DataType::DateTimeStamp},
    };
    // The lambda keeps this object's address, so the object must stay in place while its
    // connection can open.
    DBXConnection.afterConnect = [this](db::Connection& c) { DBXConnectionAfterConnect(c); };
}

TGlobal_Library::~TGlobal_Library() { DBXConnection.close(); }

void TGlobal_Library::DBXConnectionAfterConnect(db::Connection& connection) {
    db::Query q(&connection);  // one temporary statement, released on every path

    const std::string role = rolePassword();
    // The password is written into the statement, so only a plain word may go there;
    // and no error may carry it.
    if (!plainPassword(role)) throw db::DbError("ORA-01979: missing or invalid password for role 'KORVA_USER'", 1979);
    q.setSQL("SET ROLE KORVA_USER IDENTIFIED BY " + role);
    try {
        q.execSQL();
    } catch (const db::DbError& e) {
        std::string msg = e.what();
        // Ends because the mask has only asterisks, which plainPassword refuses, so no replacement
        // can form the password again.
        for (std::size_t p; (p = msg.find(role)) != std::string::npos;) msg.replace(p, role.size(), "***");
        throw db::DbError(msg, e.code());
    }

    q.setSQL("BEGIN KORVA.SET_NLS_PARAMETERS; END;");
    q.execSQL();

    q.setSQL("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:empresa); END;");
    // A missing or unreadable company is sent as 0, not treated as an error.
    q.param("empresa").setAsFloat(companyFromText(connection.param("DEFAULT COMPANY")));
    q.execSQL();
}

}  // namespace r20::session
