#pragma once
// Stored code of the enterprise database, as SQLite functions of each session.
// Oracle names are folded: KORVA.PKG_KORVA.SET_EMPRESA -> korva__pkg_korva__set_empresa.
#include "platform/oraclesql/Translator.h"

#include <optional>
#include <string>

struct sqlite3;

namespace r20::enterprise {

// Package variable that holds the session's company.
inline constexpr const char* kEmpresaVar = "KORVA.PKG_KORVA.EMPRESA";
inline constexpr const char* kRoleKorvaUser = "KORVA_USER";

// Traceability code printed on labels and reports: "EEE.SSSSS.DDMMAA"
//   EEE    company code, 3 digits (more when the code needs them)
//   SSSSS  inspection (SIF) number, zero-padded to 5 digits; a SIF that is not
//          all digits is kept as written, in capitals
//   DDMMAA slaughter date (day, month, two-digit year)
// e.g. company 1, SIF 2979, 09/03/2024 -> "001.02979.090324".
// Any argument missing gives no code. dateIso is 'YYYY-MM-DD[ HH:MM:SS]';
// a date that cannot be read throws std::invalid_argument.
std::optional<std::string> formataCodRastreabilidade(std::optional<long long> empresa, std::optional<std::string> sif,
                                                     std::optional<std::string> dateIso);

// Codes stored on OP items may be in the compact forms that older label
// printers wrote: 14 digits (company, SIF, date) or 11 digits (SIF, date, the
// company then comes from the argument). Those are rewritten in the form
// above; anything else is returned as stored (trimmed).
std::optional<std::string> reformataCodRastreabilidade(std::optional<long long> empresa,
                                                       std::optional<std::string> codigo);

// Installs the stored code on a session; ctx must outlive the connection.
//   korva__usuario_sessao()                     session user (for KORVA.EMPRESAS_PERMITIDAS)
//   korva__set_nls_parameters()                 date format DD/MM/YYYY
//   korva__pkg_korva__set_empresa(n), korva__pkg_korva__get_empresa()
//   korva_pcp__pkg_parametros__formata_cod_rastreabilidade(empresa, sif, data)
//   korva_pcp__pkg_parametros__reformata_cod_rastreabilidade(empresa, codigo)
//   sys__set_role(role, password)               SET ROLE ... IDENTIFIED BY ...
// Failures are reported as 'ORA-nnnnn: ...' errors of the statement.
void registerStoredCode(sqlite3* db, oraclesql::SessionContext* ctx);

}  // namespace r20::enterprise
