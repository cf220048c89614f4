/*
 * Small database routines that share the session's single connection. Each call fetches that
 * connection through connection(), runs its own short-lived query and returns plain values, so
 * nothing is cached between calls. Errors reach the caller as exceptions, except in
 * LogotipoEmpresa, which turns them into an empty result.
 */
#include "session/SharedRoutines.h"

#include "session/GlobalLibrary.h"

#include <stdexcept>

namespace r20::session {
namespace {

db::Connection* connection() {
    TGlobal_Library* g = Global_Library();
    // Without an instance the caller gets a database error with code 3114, so one DbError handler
    // covers this case too.
    if (!g) throw db::DbError("ORA-03114: not connected to ORACLE", 3114);
    return &g->DBXConnection;
}

}  // namespace

std::optional<QImage> LogotipoEmpresa() {
    try {
        db::Query q(connection(),
                    "SELECT LOGOTIPO FROM KORVA_FIS.EMPRESA\n"
                    " WHERE CODIGO_EMPRESA = KORVA.PKG_KORVA.GET_EMPRESA");
        q.open();
        // No company row, a null logo and bytes that do not decode as BMP all give the same empty
        // result.
        if (q.isEmpty() || q.field("LOGOTIPO").isNull()) return std::nullopt;
        const std::string bytes = q.field("LOGOTIPO").toString();
        QImage image;
        if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "BMP"))
            return std::nullopt;
        return image;
    } catch (...) {
        return std::nullopt;  // the logo is decoration: no failure reaches the report
    }
}

std::optional<std::string> BuscaCampo(const std::string& tabela, const std::string& campo,
                                      const std::string& campoChave, const std::string& condicaoExtra,
                                      const db::Variant& valorChave) {
    std::string sql = "SELECT " + campo + " FROM " + tabela + " WHERE " + campoChave + " = :1";
    // The parentheses keep an OR inside the extra condition from bypassing the key test: "A = 1 OR
    // B = 2" still applies only to rows with the given key.
    if (!condicaoExtra.empty()) sql += "\nAND (" + condicaoExtra + ")";
    db::Query q(connection(), sql);
    q.param("1").setValue(valorChave);
    q.open();
    // An empty result means no row matched. When several match, only the first one fetched is
    // used.
    if (q.isEmpty()) return std::nullopt;
    return q.value(0).toString();
}

std::int32_t EmpresaCorrente() {
    db::Query q(connection(), "select KORVA.PKG_KORVA.Get_Empresa EMPRESA from dual");
    q.open();
    return q.field("EMPRESA").toInt32();
}

db::DateTime DataHoraServidor() {
    // Takes the time from the database server, so clients with differing clocks get a common
    // reference.
    db::Query q(connection(), "SELECT SYSDATE \"Data\" FROM DUAL");
    q.open();
    const db::DateTime result = q.field("Data").toDateTime();
    q.close();
    return result;
}

// Removes every row stored under the key. InsereClausulaIn only adds, so a key being reused must
// be cleared here first or the old values stay in its list.
void LimpaClausulaIn(std::int32_t chave) {
    db::Query q(connection(), "DELETE KORVA.CLAUSULA_IN WHERE CHAVE = :Chave");
    q.param("Chave").setAsInteger(chave);
    q.execSQL();
}

void InsereClausulaIn(std::int32_t chave, const db::Variant& valor) {
    // The variant's type picks the column that receives the value. A type not listed throws before
    // any statement is created, so nothing is written.
    const char* column = nullptr;
    switch (valor.type()) {
    case db::VarType::Int16:
    case db::VarType::Int32:
    case db::VarType::Single:
    case db::VarType::Double:
    case db::VarType::Currency:
    case db::VarType::UInt8: column = "NUMERO ) "; break;
    case db::VarType::DateTime: column = "DATA )"; break;
    case db::VarType::AnsiString:
    case db::VarType::UnicodeString: column = "CARACTER ) "; break;
    default: throw std::invalid_argument("Tipo de dado inválido!");
    }
    // One row per call: key 5 with the Int32 value 7 stores CHAVE 5 and NUMERO 7. The column name
    // comes from the fixed texts above, while key and value are bound.
    db::Query q(connection(),
                std::string("INSERT INTO KORVA.CLAUSULA_IN ( CHAVE , \n") + column + "\nVALUES ( :CHAVE , :DADOS )");
    q.param("CHAVE").setAsInteger(chave);
    q.param("DADOS").setValue(valor);
    q.execSQL();
}

}  // namespace r20::session
