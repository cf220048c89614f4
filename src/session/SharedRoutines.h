#pragma once
// Small database routines shared by the forms; each runs its own temporary
// statement on Global_Library()->DBXConnection and releases it on every path.
#include "platform/db/Variant.h"

#include <QImage>
#include <cstdint>
#include <optional>
#include <string>

namespace r20::session {

std::optional<QImage> LogotipoEmpresa();  // never throws
std::optional<std::string> BuscaCampo(const std::string& tabela, const std::string& campo,
                                      const std::string& campoChave, const std::string& condicaoExtra,
                                      const db::Variant& valorChave);
std::int32_t EmpresaCorrente();
db::DateTime DataHoraServidor();
void LimpaClausulaIn(std::int32_t chave);
void InsereClausulaIn(std::int32_t chave, const db::Variant& valor);  // "Tipo de dado inválido!"

}  // namespace r20::session
