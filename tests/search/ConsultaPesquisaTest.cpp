/*
 * Checks the pieces of text from which a search statement is built, without a database.
 * consultaBase wraps the caller's statement as a subquery followed by two marker lines, and
 * insereCondicao puts the line made by linhaCondicao between those markers. linhaFiltroAtivo gives
 * a further line to append at the end, and juntaLinhas joins them all, ending each with a line
 * break.
 */
#include "search/ConsultaPesquisa.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace r20::search;

namespace {

struct CondicaoCase {
    const char* coluna;
    const char* operador;
    const char* palavra;
    ModoLetra modo;
    const char* linha;
};

TEST(ConsultaPesquisa, ConditionLineForEachOperatorAndLetterCase) {
    // Contendo puts % on both sides of the word, Iniciado after it and Finalizado before it; the
    // other operators compare directly. The letter case has to reach both sides of the comparison:
    // UPPER or LOWER wraps the column in SQL, while the word is converted before it is quoted. The
    // "=" case with " ue " also shows outer blanks being dropped.
    const CondicaoCase cases[] = {
        {"Descrição", "Contendo", "boi", ModoLetra::Maiusculas, "WHERE UPPER(\"Descrição\") LIKE '%BOI%' "},
        {"Descrição", "Iniciado", "Boi", ModoLetra::Minusculas, "WHERE LOWER(\"Descrição\") LIKE 'boi%' "},
        {"Descrição", "Finalizado", "Boi", ModoLetra::Identico, "WHERE \"Descrição\" LIKE '%Boi' "},
        {"Destino", "=", " ue ", ModoLetra::Maiusculas, "WHERE UPPER(\"Destino\") = 'UE' "},
        {"Destino", "<", "b", ModoLetra::Identico, "WHERE \"Destino\" < 'b' "},
        {"Destino", "<=", "b", ModoLetra::Identico, "WHERE \"Destino\" <= 'b' "},
        {"Destino", ">", "b", ModoLetra::Identico, "WHERE \"Destino\" > 'b' "},
        {"Destino", ">=", "b", ModoLetra::Identico, "WHERE \"Destino\" >= 'b' "},
        {"Destino", "<>", "b", ModoLetra::Identico, "WHERE \"Destino\" <> 'b' "},
        // Only a to z change case; accented letters stay as typed.
        {"Descrição", "Contendo", "ação é Ótima", ModoLetra::Maiusculas,
         "WHERE UPPER(\"Descrição\") LIKE '%AçãO é ÓTIMA%' "},
        {"Descrição", "Contendo", "AÇÃO É ótima", ModoLetra::Minusculas,
         "WHERE LOWER(\"Descrição\") LIKE '%aÇÃo É ótima%' "},
        {"Descrição", "Contendo", "", ModoLetra::Maiusculas, "WHERE UPPER(\"Descrição\") LIKE '%%' "},
        // What is typed stays inside the literal; a name stays inside its quotes.
        {"Descrição", "Contendo", "Sant'Ana", ModoLetra::Identico, "WHERE \"Descrição\" LIKE '%Sant''Ana%' "},
        {"Descrição", "=", "x' OR '1'='1", ModoLetra::Identico, "WHERE \"Descrição\" = 'x'' OR ''1''=''1' "},
        {"Descrição", "=", "'); DROP TABLE t; --", ModoLetra::Identico,
         "WHERE \"Descrição\" = '''); DROP TABLE t; --' "},
        {"a\") OR 1=1 --", "=", "1", ModoLetra::Maiusculas, "WHERE UPPER(\"a\"\") OR 1=1 --\") = '1' "},
        {"Aspas \"duplas\"", "Contendo", "\"", ModoLetra::Identico, "WHERE \"Aspas \"\"duplas\"\"\" LIKE '%\"%' "},
    };
    for (const auto& c : cases) EXPECT_EQ(linhaCondicao(c.coluna, c.operador, c.palavra, c.modo), c.linha) << c.palavra;
    // A NUL is said in Portuguese, before any engine says it its own way.
    try {
        // The length is given because a std::string made from the bare literal would end at the
        // NUL and hold just "bo", which is a valid word.
        linhaCondicao("Descrição", "Contendo", std::string("bo\0i", 4), ModoLetra::Identico);
        ADD_FAILURE() << "a NUL went into the statement";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("caractere nulo"), std::string::npos) << e.what();
    }
}

TEST(ConsultaPesquisa, ConditionGoesBetweenTheMarkersAndReplacesThePreviousOne) {
    auto linhas = consultaBase("select 1 from dual");
    EXPECT_EQ(juntaLinhas(linhas),
              "SELECT T.*  FROM (\nselect 1 from dual\n) T \n/* Clausula WHERE */\n/* Clausula ORDER BY */\n");
    insereCondicao(linhas, "WHERE A");
    insereCondicao(linhas, "WHERE B");
    // The filter is appended after the ORDER BY marker. The marker is a comment to the database,
    // so " AND ATIVO = 1 " still continues the WHERE line above it.
    linhas.push_back(linhaFiltroAtivo("ATIVO", true, false));
    EXPECT_EQ(juntaLinhas(linhas),
              "SELECT T.*  FROM (\nselect 1 from dual\n) T \n/* Clausula WHERE */\nWHERE B\n"
              "/* Clausula ORDER BY */\n AND ATIVO = 1 \n");

    // The caller's statement may itself hold a marker: the last one of each counts.
    auto outra = consultaBase("select 1 /* Clausula WHERE */ from dual");
    insereCondicao(outra, "WHERE C");
    EXPECT_EQ(outra[1], "select 1 /* Clausula WHERE */ from dual");
    EXPECT_EQ(outra[4], "WHERE C");
}

TEST(ConsultaPesquisa, ActiveFilterLine) {
    struct Case {
        bool ativos, inativos;
        const char* linha;
    };
    // Asking for both states needs no restriction, so the line is empty.
    const Case cases[] = {{true, false, " AND ATIVO = 1 "}, {false, true, " AND ATIVO = 0 "}, {true, true, ""}};
    for (const auto& c : cases) EXPECT_EQ(linhaFiltroAtivo("ATIVO", c.ativos, c.inativos), c.linha);
}

}  // namespace
