/*
 * Compares the SQL text that opSearchSql and periodOrdersSql build, blanks and line breaks
 * included, so even a change of spacing fails here.
 */
#include "reports/Statements.h"

#include <gtest/gtest.h>

using namespace r20::reports;

TEST(Statements, OpSearchIsBuiltFromItsPiecesWithQuotedDates) {
    EXPECT_EQ(opSearchSql("01/03/2024", "31/03/2024", 0),
              "select /*PRG #7867*/ 0 SEL, t.Id_Tabela_Pcp \"Ordem de Produção\", t.descricao \"Descrição\" FROM "
              "korva_pcp.tabela_pcp t   WHERE t.origem = 'P'    and t.Data_Programacao between '01/03/2024' and "
              "'31/03/2024'   and t.Id_Tabela_Pcp not in (select numero from korva.clausula_in where chave = 1)");
    const std::string withLine = opSearchSql("01/03/2024", "31/03/2024", 2);
    EXPECT_NE(withLine.find("'31/03/2024'   and t.id_linha_producao = '2'    and t.Id_Tabela_Pcp not in"),
              std::string::npos);
    // A date text can never close its literal.
    EXPECT_NE(opSearchSql("01/03/2024' or '1'='1", "x", 0).find("'01/03/2024'' or ''1''=''1'"), std::string::npos);
}

TEST(Statements, PeriodOrdersTakeOnlyTheLinesTheirSwitchesAsk) {
    // With no line and both switches off, "1 =1" keeps the WHERE valid and lets the conditions
    // that follow begin with "and". The dates are bind names here, not quoted text as in
    // opSearchSql, so the caller has to supply their values.
    EXPECT_EQ(periodOrdersSql(0, false, false),
              " select distinct l.id_tabela_pcp  \n   from korva_pcp.lote_entrada l  \n where 1 =1 \n"
              "    and l.id_tabela_pcp is not null  ");
    EXPECT_EQ(periodOrdersSql(3, true, true),
              " select distinct l.id_tabela_pcp  \n   from korva_pcp.lote_entrada l  \n where 1 =1 \n"
              "  and l.id_linha_producao = '3'\n"
              "    and l.data_producao between :data_producao_inicial and :data_producao_final \n"
              "    and l.data_abate between :data_abate_inicial and :data_abate_final  \n"
              "    and l.id_tabela_pcp is not null  ");
}
