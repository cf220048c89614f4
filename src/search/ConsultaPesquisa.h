#pragma once
// Statement text of the search dialog: the caller's statement wrapped between
// markers, and the search condition put between them. What the user types
// enters only as a string literal, and a column name only as a quoted
// identifier, so neither can change what the statement does.
#include <string>
#include <string_view>
#include <vector>

namespace r20::search {

// Letter-case mode of the search; conversions touch only the letters a to z.
enum class ModoLetra { Maiusculas, Minusculas, Identico };

inline const char* const kMarcaWhere = "/* Clausula WHERE */";
inline const char* const kMarcaOrderBy = "/* Clausula ORDER BY */";

// The five lines of the wrapped statement.
std::vector<std::string> consultaBase(const std::string& sql);
std::string juntaLinhas(const std::vector<std::string>& linhas);

std::string literalTexto(std::string_view valor);  // 'it''s'
std::string identificador(std::string_view nome);  // "a""b"
std::string converteLetras(std::string_view texto, ModoLetra modo);

// "LIKE '%v%' " for "Contendo", "LIKE 'v%' " for "Iniciado", "LIKE '%v' " for
// "Finalizado", otherwise "<operador> 'v' "; the value is trimmed first.
std::string predicado(std::string_view operador, std::string_view valor);

// "WHERE <column expression> <predicate>" for the word as the user typed it;
// std::invalid_argument, in Portuguese, for a word holding a NUL character.
std::string linhaCondicao(std::string_view coluna, std::string_view operador, std::string_view palavra, ModoLetra modo);

// Replaces whatever stands between the last WHERE marker and the last ORDER BY
// marker with the WHERE marker and the condition line.
void insereCondicao(std::vector<std::string>& linhas, const std::string& condicao);

// The line that keeps active rows, inactive rows, or both (an empty line).
std::string linhaFiltroAtivo(std::string_view nomeCampoAtivo, bool ativos, bool inativos);

}  // namespace r20::search
