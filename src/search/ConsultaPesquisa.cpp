/*
 * Builds the search statement as a list of text lines. consultaBase wraps the caller's SELECT as a
 * derived table followed by two marker comments, linhaCondicao turns the typed word into a WHERE
 * line, insereCondicao puts that line between the markers, and juntaLinhas makes the final text.
 * No state is kept here; the caller owns the list and passes it in again for each search.
 */
#include "search/ConsultaPesquisa.h"
#include "platform/SqlText.h"

#include <stdexcept>

namespace r20::search {
namespace {

// Blanks and control characters at both ends.
std::string_view apara(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    // The unsigned casts keep bytes from 0x80 up, such as those of UTF-8 accents, from comparing
    // as negative and being trimmed.
    return s;
}

// Scans from the end because the caller's own SQL, at index 1, may contain the marker text too.
int ultimaLinhaCom(const std::vector<std::string>& linhas, std::string_view marca) {
    for (int i = static_cast<int>(linhas.size()) - 1; i >= 0; --i)
        if (linhas[i].find(marca) != std::string::npos) return i;
    return -1;
}

}  // namespace

std::vector<std::string> consultaBase(const std::string& sql) {
    return {"SELECT T.*  FROM (", sql, ") T ", kMarcaWhere, kMarcaOrderBy};
}

std::string juntaLinhas(const std::vector<std::string>& linhas) {
    std::string out;
    for (const auto& l : linhas) {
        out += l;
        // The newline also ends a trailing "--" comment in the caller's SQL, which would otherwise
        // swallow the closing parenthesis.
        out += '\n';
    }
    return out;
}

std::string literalTexto(std::string_view valor) { return quotedSql(valor); }
std::string identificador(std::string_view nome) { return quotedSql(nome, '"'); }

std::string converteLetras(std::string_view texto, ModoLetra modo) {
    if (modo == ModoLetra::Maiusculas) return upperAscii(texto);
    if (modo == ModoLetra::Minusculas) return lowerAscii(texto);
    return std::string(texto);
}

std::string predicado(std::string_view operador, std::string_view valor) {
    const std::string v(apara(valor));
    if (operador == "Contendo") return "LIKE " + literalTexto("%" + v + "%") + " ";
    if (operador == "Iniciado") return "LIKE " + literalTexto(v + "%") + " ";
    if (operador == "Finalizado") return "LIKE " + literalTexto("%" + v) + " ";
    return std::string(operador) + " " + literalTexto(v) + " ";
}

std::string linhaCondicao(std::string_view coluna, std::string_view operador, std::string_view palavra,
                          ModoLetra modo) {
    // No database text holds it: said here, before any engine says it its own way.
    if (palavra.find('\0') != std::string_view::npos)
        throw std::invalid_argument(
            "A palavra pesquisada contém um caractere nulo, que nenhum texto do banco de dados contém. Apague-o e "
            "pesquise de novo.");
    // Word and column get the same case conversion. Column Destino, "Contendo", " sp " and
    // Maiusculas give WHERE UPPER("Destino") LIKE '%SP%'.
    std::string expressao = identificador(coluna);
    if (modo == ModoLetra::Maiusculas) expressao = "UPPER(" + expressao + ")";
    if (modo == ModoLetra::Minusculas) expressao = "LOWER(" + expressao + ")";
    return "WHERE " + expressao + " " + predicado(operador, converteLetras(palavra, modo));
}

void insereCondicao(std::vector<std::string>& linhas, const std::string& condicao) {
    const int where = ultimaLinhaCom(linhas, kMarcaWhere);
    const int orderBy = ultimaLinhaCom(linhas, kMarcaOrderBy);
    if (where < 0 || orderBy < where) return;  // not a statement of ours
    // On a fresh statement the markers are at 3 and 4, so the condition lands at 4 and ORDER BY
    // moves to 5. The next search erases 3 and 4, so conditions never pile up.
    linhas.erase(linhas.begin() + where, linhas.begin() + orderBy);
    linhas.insert(linhas.begin() + where, {kMarcaWhere, condicao});
}

std::string linhaFiltroAtivo(std::string_view nomeCampoAtivo, bool ativos, bool inativos) {
    // Starts with AND, so it is valid only after a WHERE condition. Both flags set, or neither,
    // filter nothing.
    if (ativos && !inativos) return " AND " + std::string(nomeCampoAtivo) + " = 1 ";
    if (inativos && !ativos) return " AND " + std::string(nomeCampoAtivo) + " = 0 ";
    return {};
}

}  // namespace r20::search
