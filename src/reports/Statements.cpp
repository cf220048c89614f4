#include "reports/Statements.h"

#include <cmath>
#include <cstdio>

namespace r20::reports {

std::string quoted(const std::string& text) {
    std::string r = "'";
    for (char c : text) {
        r += c;
        if (c == '\'') r += '\'';
    }
    return r + "'";
}

std::string decimalText(double value) {
    char buf[64];
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", value);
    else
        std::snprintf(buf, sizeof buf, "%.15g", value);
    return buf;
}

std::string opSearchSql(const std::string& dataInicio, const std::string& dataFim, double linha) {
    std::string sql =
        "select /*PRG #7867*/ 0 SEL, t.Id_Tabela_Pcp \"Ordem de Produção\", t.descricao \"Descrição\" "
        "FROM korva_pcp.tabela_pcp t   WHERE t.origem = 'P' ";
    sql += "   and t.Data_Programacao between " + quoted(dataInicio) + " and " + quoted(dataFim);
    if (linha != 0) sql += "   and t.id_linha_producao = " + quoted(decimalText(linha)) + " ";
    sql += "   and t.Id_Tabela_Pcp not in (select numero from korva.clausula_in where chave = 1)";
    return sql;
}

std::string periodOrdersSql(double linha, bool filtrarProducao, bool filtrarAbate) {
    std::string sql = " select distinct l.id_tabela_pcp  \n"
                      "   from korva_pcp.lote_entrada l  \n"
                      " where 1 =1 \n";
    if (linha != 0) sql += "  and l.id_linha_producao = " + quoted(decimalText(linha)) + "\n";
    if (filtrarProducao)
        sql += "    and l.data_producao between :data_producao_inicial and :data_producao_final \n";
    if (filtrarAbate) sql += "    and l.data_abate between :data_abate_inicial and :data_abate_final  \n";
    sql += "    and l.id_tabela_pcp is not null  ";
    return sql;
}

}  // namespace r20::reports
