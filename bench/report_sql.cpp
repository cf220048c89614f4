// The report's SQL on generated plant data (1,000 OPs by default: about a
// million production lots and two million weighings). Prints the time of
// Q_Relatorio with every OP in key 1 and of the two entry statements for one
// OP, each through the session connection (Oracle text, translated and cached
// by the driver) next to the same query written by hand in SQLite's dialect on
// a second connection of this process; then the whole run of one report as the
// report form does it (key lists, OPs without production, main rows, entries
// of every OP). Query plans are printed when a goal is missed.
//
//   bench_report_sql [--orders N] [--seed S] [--regenerate] [--plans] [--sql] [--acesso] [--lote] [--try FILE]
//                    [--mmap MB] [--server [CONNINFO]]
//
// --mmap MB: the session's file read through memory maps (database/mmap_mb).
// --server: then the same statements and run on PostgreSQL, on the same
// generated data (loaded through create-db's COPY path) into a private server
// started for the run, or into the database CONNINFO names, side by side with
// SQLite's figures, and the server's planning and execution time of each.
//
// The generated database is kept in <build>/bench-data/, keyed by seed, orders
// and the contents of the schema, index and generator sources, with its own
// configuration file (R20_CONFIG) so that the user's settings are not touched.
#include "BenchServer.h"
#include "BenchSupport.h"
#include "database/EmbeddedServer.h"
#include "database/EnterpriseDatabase.h"
#include "database/Settings.h"
#include "platform/db/Connection.h"
#include "platform/oraclesql/Translator.h"
#include "reports/Statements.h"
#include "session/GlobalLibrary.h"
#include "session/SharedRoutines.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <sqlite3.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using r20::db::DataType;
using r20::db::DateTime;
using r20::db::Param;
using r20::db::Variant;

namespace {

using namespace r20::bench;

// ---------------------------------------------------------------------------
// Hand-written queries: SQLite's dialect on the embedded schema. Same rows as
// the module's statements (checked in the run); parameters by the same names.

const std::string kHandRelatorio = R"sql(
SELECT v.sif, v.codigo_rastreabilidade, v.referencia_rastreabilidade, v.volume, v.peso, v.media_volume,
       replace(ora_to_char(round(v.media_pecas, 2), 'fm90.90'), '.', ',') AS media_pecas,
       v.data_producao, v.codigo_produto, v.descricao_produto, v.conservacao, v.habilitacao,
       v.tipo_processo, v.processo, v.nome_usuario, v.quantidade, v.op, v.destino
  FROM (
    SELECT 'Serviço de Inspeção Federal - SIF ' ||
             CASE WHEN lp.sif IS NOT NULL AND lp.local_producao IS NOT NULL THEN lp.sif || ' - ' || lp.local_producao
                  ELSE ifnull(emp.sif, '') || ' - ' || coalesce(lp.local_producao, ifnull(emp.cidade, '') || '-' || ifnull(emp.uf, '')) END AS sif,
           CASE WHEN i.rastreabilidade IS NULL
                THEN korva_pcp__pkg_parametros__formata_cod_rastreabilidade(i.codigo_empresa, coalesce(lp.sif, emp.sif), coalesce(i.data_abate, l.data_producao))
                ELSE korva_pcp__pkg_parametros__reformata_cod_rastreabilidade(i.codigo_empresa, i.rastreabilidade) END AS codigo_rastreabilidade,
           round(sum(l.quantidade), 2) AS quantidade,
           count(*) AS volume,
           sum(l.peso) AS peso,
           sum(l.peso) / count(*) AS media_volume,
           sum(l.peso) / nullif(sum(l.quantidade), 0) AS media_pecas,
           f.referencia_rastreabilidade,
           l.data_producao,
           CAST(p.codigo_produto AS INTEGER) AS codigo_produto,
           p.descricao AS descricao_produto,
           t.descricao AS conservacao,
           coalesce(d.descricao, 'MI') AS habilitacao,
           coalesce(d.prioridade, 0) AS prioridade,
           lp.tipo_processo,
           'Rastreabilidade - Síntese de Produção (Desossa)' AS processo,
           :usuario AS nome_usuario,
           tp.id_tabela_pcp AS op,
           coalesce(pa.descricao, 'MERCADO INTERNO') AS destino
      FROM temp.korva__clausula_in k1
      JOIN korva_pcp__tabela_pcp tp ON tp.id_tabela_pcp = k1.numero
      JOIN korva_pcp__linha_producao lp ON lp.id_linha_producao = tp.id_linha_producao
      JOIN korva_fis__empresa emp ON emp.codigo_empresa = lp.codigo_empresa
      JOIN korva_pcp__lote_entrada l ON l.id_tabela_pcp = tp.id_tabela_pcp
      JOIN korva_pcp__item_tabela_pcp i ON i.id_item_tabela_pcp = l.id_item_tabela_pcp AND i.id_tabela_pcp = tp.id_tabela_pcp
      JOIN korva_ven__produto p ON p.sequencial_produto = i.sequencial_produto
      JOIN korva_ven__tipo_conservacao t ON t.id_tipo_conservacao = p.id_tipo_conservacao
      JOIN korva_pcp__grupo g ON g.id_grupo = p.id_grupo
      JOIN korva_pcp__familia f ON f.id_familia = g.id_familia
      LEFT JOIN korva_ven__ordem_venda o ON o.id_ordem_venda = i.id_ordem_venda
      LEFT JOIN korva_pec__destino_abate d ON d.id_destino_abate = o.id_destino_abate
      LEFT JOIN korva_fis__pais pa ON pa.id_pais = o.pais_destino
     WHERE k1.chave = 1
       AND lp.tipo_processo = 'D'
       AND (:codigo_produto = 0 OR p.codigo_produto = :codigo_produto)
       AND (:id_linha_producao = 0 OR lp.id_linha_producao = :id_linha_producao)
       AND (:filtrar_data_producao = 0 OR (:filtrar_data_producao = 1 AND l.data_producao BETWEEN :data_inicial AND :data_final))
       AND (:filtrar_data_abate = 0 OR (:filtrar_data_abate = 1 AND l.data_abate BETWEEN :data_abate_inicial AND :data_abate_final))
       AND (:filtrar_tipo_peca = 0 OR (:filtrar_tipo_peca = 1 AND f.referencia_rastreabilidade IN (SELECT numero FROM temp.korva__clausula_in WHERE chave = 2)))
       AND (:filtrar_destino = 0 OR (:filtrar_destino = 1 AND coalesce(d.sigla, 'MI') IN (SELECT caracter FROM temp.korva__clausula_in WHERE chave = 3)))
       AND l.id_item_lote_devolucao IS NULL
       AND l.id_item_recepcao_produto IS NULL
       AND NOT EXISTS (SELECT 1 FROM temp.korva__clausula_in WHERE chave = 4 AND numero = tp.id_tabela_pcp)
     GROUP BY emp.sif, emp.cidade, emp.uf, lp.sif, lp.local_producao, lp.tipo_processo, l.data_producao, p.codigo_produto,
              p.descricao, t.descricao, d.descricao, d.prioridade, i.data_abate, i.rastreabilidade, tp.id_tabela_pcp,
              f.referencia_rastreabilidade, pa.descricao, i.codigo_empresa
    UNION
    SELECT 'Serviço de Inspeção Federal - SIF ' || ifnull(emp.sif, '') || ' - ' || ifnull(emp.cidade, '') || '-' || ifnull(emp.uf, ''),
           korva_pcp__pkg_parametros__formata_cod_rastreabilidade(i.codigo_empresa, emp.sif, i.data_abate),
           0, 0, 0, 0, 0, f.referencia_rastreabilidade, i.data_producao, CAST(p.codigo_produto AS INTEGER), p.descricao,
           '-', 'MI', 0, NULL,
           CASE lp.tipo_processo WHEN 'M' THEN 'Rastreabilidade - Síntese de Produção (Abate)'
                                 WHEN 'D' THEN 'Rastreabilidade - Síntese de Produção (Desossa)' END,
           :usuario, tp.id_tabela_pcp, 'MERCADO INTERNO'
      FROM temp.korva__clausula_in k4
      JOIN korva_pcp__tabela_pcp tp ON tp.id_tabela_pcp = k4.numero
      JOIN korva_pcp__item_tabela_pcp i ON i.id_tabela_pcp = tp.id_tabela_pcp
      JOIN korva_pcp__linha_producao lp ON lp.id_linha_producao = tp.id_linha_producao
      JOIN korva_fis__empresa emp ON emp.codigo_empresa = lp.codigo_empresa
      JOIN korva_ven__produto p ON p.sequencial_produto = i.sequencial_produto
      JOIN korva_pcp__grupo g ON g.id_grupo = p.id_grupo
      JOIN korva_pcp__familia f ON f.id_familia = g.id_familia
     WHERE k4.chave = 4
  ) v
 ORDER BY v.op, v.data_producao, v.prioridade, v.habilitacao, v.destino, v.codigo_produto
)sql";

// The check that the OP produced on the date (inner statement of both entry
// queries); `agrupar` is the value it requires of AGRUPAR_HABILITACAO.
std::string handProduced(const char* agrupar) {
    // The text is spliced in after "op.id_tabela_pcp IN (" by both entry queries, each with its
    // own literal: "0" for Q_RelEntradas, "1" for the totals. A run that binds AGRUPAR_HABILITACAO
    // = 0 therefore makes this subquery empty in the totals, and only their key 4 branch can still
    // give rows; with 1 it is the other way round. The caller supplies both parentheses.
    return std::string() + R"sql(
         SELECT l.id_tabela_pcp
           FROM temp.korva__clausula_in k1
           JOIN korva_pcp__lote_entrada l ON l.id_tabela_pcp = k1.numero
           JOIN korva_pcp__linha_producao lp ON lp.id_linha_producao = l.id_linha_producao
           JOIN korva_fis__empresa emp ON emp.codigo_empresa = lp.codigo_empresa
           JOIN korva_ven__produto p ON p.sequencial_produto = l.sequencial_produto
           JOIN korva_pcp__item_tabela_pcp i ON i.id_item_tabela_pcp = l.id_item_tabela_pcp
           LEFT JOIN korva_ven__tipo_conservacao t ON t.id_tipo_conservacao = p.id_tipo_conservacao
           LEFT JOIN korva_ven__ordem_venda o ON o.id_ordem_venda = i.id_ordem_venda
           LEFT JOIN korva_pec__destino_abate d ON d.id_destino_abate = o.id_destino_abate
           LEFT JOIN korva_pcp__grupo gr ON gr.id_grupo = p.id_grupo
          WHERE k1.chave = 1
            AND (:id_linha_producao = 0 OR lp.id_linha_producao = :id_linha_producao)
            AND l.data_producao = :data_producao
            AND :agrupar_habilitacao = )sql" +
           agrupar + R"sql(
            AND (:filtrar_data_abate = 0 OR (:filtrar_data_abate = 1 AND l.data_abate BETWEEN :data_abate_inicial AND :data_abate_final))
            AND (:filtrar_destino = 0 OR (:filtrar_destino = 1 AND coalesce(d.sigla, 'MI') IN (SELECT caracter FROM temp.korva__clausula_in WHERE chave = 3)))
            AND l.especie_movimento <> 'DEV'
          GROUP BY l.id_tabela_pcp)sql";
}

// Receptions of quartered lots, the entry queries' inline view.
std::string handReceptions(const char* extra) {
    // `extra` goes into the middle of the select list, so it has to be empty or end in a comma:
    // the entries pass "", the totals "rr.maturacao_sanitaria, da.sigla,". The caller wraps the
    // text in parentheses and names it tr. DISTINCT applies to the extra columns too, so adding
    // one can raise the number of rows joined to a lot.
    return std::string() + R"sql(
        SELECT DISTINCT coalesce(ip.sif, rr.sif) AS sif, le.id_lote_entrada, e.cidade, e.uf, )sql" +
           extra + R"sql(
               da.id_destino_abate, da.descricao, da.classificado_abate, da.classificacao_rastreabilidade, le.data_abate
          FROM korva_pec__destino_abate da
          JOIN korva_ven__recepcao_produto rp ON rp.id_destino_abate = da.id_destino_abate
          JOIN korva_pcp__recepcao_item_rastreado rr ON rr.id_recepcao_produto = rp.id_recepcao_produto
          JOIN korva_ven__item_recepcao_produto ip ON ip.id_recepcao_item_rastreado = rr.id_recepcao_item_rastreado
          JOIN korva_pcp__lote_entrada le ON le.id_item_recepcao_produto = ip.id_item_recepcao_produto
          LEFT JOIN korva_fis__empresa e ON e.sif = rr.sif)sql";
}

// The OP's production orders, weighings and weighed products (every branch).
const std::string kHandWeighings = std::string() + R"sql(
      FROM korva_pcp__tabela_pcp tp
      JOIN korva_pcp__linha_producao lp ON lp.id_linha_producao = tp.id_linha_producao
      JOIN korva_fis__empresa emp ON emp.codigo_empresa = lp.codigo_empresa
      JOIN korva_pcp__ordem_producao op ON op.id_tabela_pcp = tp.id_tabela_pcp
      JOIN korva_pcp__procedencia pr ON pr.id_procedencia = op.id_procedencia
      JOIN korva_pec__pesagem_desossa pd ON pd.id_ordem_producao = op.id_ordem_producao
      JOIN korva_ven__produto p ON p.sequencial_produto = pd.sequencial_produto
      JOIN korva_mat__material m ON m.codigo_material = p.codigo_material)sql";

// Weighings of an OP listed in key 4 (last branch of both entry queries).
const std::string kHandWithoutProduction = std::string() + R"sql(
      LEFT JOIN korva_pec__registro_abate r ON r.id_registro_abate = pd.id_registro_abate
      LEFT JOIN korva_pcp__familia f ON f.id_familia = tp.id_familia
      LEFT JOIN korva_pcp__grupo gr ON gr.id_grupo = p.id_grupo
     WHERE tp.id_tabela_pcp = :id_tabela_pcp
       AND EXISTS (SELECT 1 FROM temp.korva__clausula_in WHERE chave = 4 AND numero = tp.id_tabela_pcp)
  ))sql";

// The pieces are joined while the program's globals are initialised, in the order they are written
// in the source, so each piece must stay above the query that uses it. A raw literal ends at
// )sql", so "FROM ()sql"" adds only the opening parenthesis, and kHandWithoutProduction brings the
// closing one. The inner DISTINCT carries id_pesagem_desossa: two weighings of equal weight stay
// two rows, while one repeated by a join counts once. Key 4 splits the branches, so UNION ALL
// repeats no weighing.
const std::string kHandRelEntradas = std::string() + R"sql(
SELECT descricao, op, rastreabilidade, data_abate, data_producao, certificado_sanitario, count(*) AS total,
       sum(peso) AS peso, sif
  FROM (
    SELECT DISTINCT 1 AS ordem, coalesce(tr.sif, le.codigo_sif, emp.sif) AS sif, f.referencia_rastreabilidade,
           :data_producao AS data_producao,
           CASE WHEN q.id_quarteio IS NULL OR f.referencia_rastreabilidade IS NULL THEN p.codigo_produto || ' - ' || p.descricao
                ELSE CASE f.referencia_rastreabilidade WHEN 1 THEN 'TRASEIRO' WHEN 2 THEN 'PONTA DE AGULHA' WHEN 3 THEN 'DIANTEIRO' END
           END AS descricao,
           r.sequencia_abate, coalesce(r.data_abate, tr.data_abate, le.data_abate) AS data_abate,
           date(pd.data_movimento) AS data_movimento, pr.descricao AS procedencia, ifnull(pd.peso, 0) AS peso,
           pd.id_pesagem_desossa, tp.id_tabela_pcp AS op, op.numero_certificado AS certificado_sanitario,
           korva_pcp__pkg_parametros__formata_cod_rastreabilidade(lp.codigo_empresa, coalesce(op.sif, lp.sif, emp.sif),
               coalesce(r.data_abate, tr.data_abate, le.data_abate)) AS rastreabilidade
     )sql" + kHandWeighings + R"sql(
      JOIN korva_pcp__lote_entrada le ON le.id_lote_entrada = pd.id_lote_entrada
      LEFT JOIN korva_pcp__quarteio q ON q.id_lote_entrada = le.id_lote_entrada
      LEFT JOIN korva_pec__registro_abate r ON r.id_registro_abate = pd.id_registro_abate
      LEFT JOIN korva_pec__lote_abate la ON la.id_lote_abate = r.id_lote_abate
      LEFT JOIN korva_pcp__familia f ON f.id_familia = tp.id_familia
      LEFT JOIN ()sql" + handReceptions("") +
                                     R"sql() tr ON tr.id_lote_entrada = q.id_lote_entrada
     WHERE tp.id_tabela_pcp = :id_tabela_pcp
       AND (:codigo_produto = 0 OR p.codigo_produto = :codigo_produto)
       AND (:id_linha_producao = 0 OR lp.id_linha_producao = :id_linha_producao)
       AND NOT EXISTS (SELECT 1 FROM temp.korva__clausula_in WHERE chave = 4 AND numero = tp.id_tabela_pcp)
       AND op.id_tabela_pcp IN ()sql" +
                                     handProduced("0") + R"sql()
    UNION ALL
    SELECT DISTINCT 1, emp.sif, f.referencia_rastreabilidade, :data_producao, p.codigo_produto || ' - ' || p.descricao,
           r.sequencia_abate, r.data_abate, date(pd.data_movimento), pr.descricao, ifnull(pd.peso, 0),
           pd.id_pesagem_desossa, tp.id_tabela_pcp, op.numero_certificado,
           korva_pcp__pkg_parametros__formata_cod_rastreabilidade(lp.codigo_empresa, coalesce(op.sif, lp.sif, emp.sif), r.data_abate)
     )sql" + kHandWeighings + kHandWithoutProduction +
                                     R"sql(
 GROUP BY descricao, op, rastreabilidade, certificado_sanitario, data_abate, data_producao, sif
 ORDER BY descricao NULLS LAST, op NULLS LAST, rastreabilidade NULLS LAST, certificado_sanitario NULLS LAST,
          data_abate DESC NULLS FIRST, data_producao NULLS LAST, sif NULLS LAST
)sql";

// Columns of the first two branches of the totals by qualification; they
// differ in the traceability code's arguments, the qualification and filters.
const std::string kHandTotalColumns = std::string() + R"sql(
    SELECT DISTINCT 1 AS ordem, coalesce(tr.descricao, da.descricao) AS tipo,
           coalesce(tr.id_destino_abate, da.id_destino_abate) AS id_destino_abate, coalesce(tr.sigla, da.sigla) AS sigla,
           coalesce(tr.sif, le.codigo_sif, emp.sif) AS sif, f.referencia_rastreabilidade, :data_producao AS data_producao,
           nullif(ifnull(CASE f.referencia_rastreabilidade WHEN 1 THEN 'TRASEIRO' WHEN 2 THEN 'PONTA DE AGULHA' WHEN 3 THEN 'DIANTEIRO' END, '') ||
                  CASE WHEN coalesce(tr.maturacao_sanitaria, hc.maturacao) = 1 THEN ' MATURADO' ELSE '' END, '') AS descricao,
           r.sequencia_abate, coalesce(r.data_abate, le.data_abate) AS data_abate, date(pd.data_movimento) AS data_movimento,
           pr.descricao AS procedencia, ifnull(pd.peso, 0) AS peso,
           coalesce(tr.classificado_abate, da.classificado_abate) AS classificado_abate,
           coalesce(tr.classificacao_rastreabilidade, da.classificacao_rastreabilidade) AS classificacao_rastreabilidade,
           pd.id_pesagem_desossa, tp.id_tabela_pcp AS op, op.numero_certificado AS certificado_sanitario,
           korva_pcp__pkg_parametros__formata_cod_rastreabilidade(lp.codigo_empresa, )sql";

// These joins stop before the final join to korva_pec__destino_abate as da, because its ON
// condition differs between the two branches and reads la, tr, q, r, le and par, which must
// already be joined. kHandTotalColumns names da in its select list, so a branch that uses those
// columns has to add that join right after this text.
const std::string kHandTotalJoins = std::string() + R"sql(
      JOIN korva_pcp__familia_materia_prima fmp ON fmp.codigo_material = m.codigo_material
      JOIN korva_pcp__lote_entrada le ON le.id_lote_entrada = pd.id_lote_entrada
      LEFT JOIN korva_pcp__quarteio q ON q.id_lote_entrada = le.id_lote_entrada
      LEFT JOIN korva_pec__registro_abate r ON r.id_registro_abate = pd.id_registro_abate
      LEFT JOIN korva_pec__historico_abertura_camara_item hi ON hi.id_registro_abate = r.id_registro_abate
      LEFT JOIN korva_pec__historico_abertura_camara hc ON hc.id_historico_abertura_camara = hi.id_historico_abertura_camara
      LEFT JOIN korva_pec__lote_abate la ON la.id_lote_abate = r.id_lote_abate
      LEFT JOIN korva_pcp__grupo_materia_prima gm ON gm.sequencial_produto = pd.sequencial_produto
      LEFT JOIN korva_pcp__grupo gr ON gr.id_grupo = gm.id_grupo
      LEFT JOIN korva_pcp__familia f ON f.id_familia = gr.id_familia
      LEFT JOIN ()sql" + handReceptions("rr.maturacao_sanitaria, da.sigla,") +
                                    R"sql() tr ON tr.id_lote_entrada = q.id_lote_entrada
      LEFT JOIN korva_pec__parametros par ON par.codigo_empresa = emp.codigo_empresa)sql";

// It starts with AND, so it can only follow a WHERE that already has a condition. The test on
// f.id_familia drops rows for which the left joins gm, gr and f found nothing. A weighing without
// opening history passes as band 1 through ifnull, and of those with history only band 1 stays, so
// a carcass with two bands is not counted twice.
const std::string kHandTotalWhere = std::string() + R"sql(
       AND f.id_familia = fmp.id_familia
       AND ifnull(hi.banda, 1) = 1
       AND tp.id_tabela_pcp = :id_tabela_pcp
       AND (:codigo_produto = 0 OR p.codigo_produto = :codigo_produto)
       AND (:id_linha_producao = 0 OR lp.id_linha_producao = :id_linha_producao)
       AND NOT EXISTS (SELECT 1 FROM temp.korva__clausula_in WHERE chave = 4 AND numero = tp.id_tabela_pcp)
       AND op.id_tabela_pcp IN ()sql" +
                                    handProduced("1") + ")";

// kHandTotalColumns breaks off inside the call of formata_cod_rastreabilidade; each branch adds
// the remaining arguments and the closing parenthesis. The first two branches share the OPs
// outside key 4 by whether r.procedencia_final is null, and the third takes the OPs in key 4, so
// no weighing enters twice. The third fills the columns by position, with NULL for tipo,
// id_destino_abate and sigla, so its habilitacao comes out null; a column added to one branch has
// to be added to all three.
const std::string kHandRelEntrTotal = std::string() + R"sql(
SELECT descricao, rastreabilidade, data_abate, data_producao, certificado_sanitario, sigla AS habilitacao,
       count(*) AS total, sum(peso) AS peso, sif
  FROM ()sql" + kHandTotalColumns + R"sql(coalesce(op.sif, lp.sif, emp.sif),
               coalesce(r.data_abate, tr.data_abate, le.data_abate)) AS rastreabilidade
     )sql" + kHandWeighings + kHandTotalJoins +
                                      R"sql(
      JOIN korva_pec__destino_abate da ON da.id_destino_abate = coalesce(la.id_destino_abate, tr.id_destino_abate)
     WHERE r.procedencia_final IS NULL)sql" +
                                      kHandTotalWhere + R"sql(
    UNION ALL)sql" + kHandTotalColumns +
                                      R"sql(coalesce(lp.sif, emp.sif), r.data_abate)
     )sql" + kHandWeighings + kHandTotalJoins +
                                      R"sql(
      JOIN korva_pec__destino_abate da ON da.id_destino_abate = coalesce(le.procedencia,
           CASE WHEN ifnull(par.utiliza_desclassificacao_banda, 0) = 1
                THEN CASE q.banda WHEN 1 THEN r.procedencia_final ELSE r.procedencia_final_b END
                ELSE r.procedencia_final END,
           la.id_destino_abate)
     WHERE r.procedencia_final IS NOT NULL
       AND f.referencia_rastreabilidade IS NOT NULL)sql" +
                                      kHandTotalWhere + R"sql(
    UNION ALL
    SELECT DISTINCT 1, NULL, NULL, NULL, emp.sif, f.referencia_rastreabilidade, :data_producao,
           CASE f.referencia_rastreabilidade WHEN 1 THEN 'TRASEIRO' WHEN 2 THEN 'PONTA DE AGULHA' WHEN 3 THEN 'DIANTEIRO' END,
           r.sequencia_abate, r.data_abate, date(pd.data_movimento), pr.descricao, ifnull(pd.peso, 0), 0, NULL,
           pd.id_pesagem_desossa, tp.id_tabela_pcp, op.numero_certificado,
           korva_pcp__pkg_parametros__formata_cod_rastreabilidade(lp.codigo_empresa, coalesce(lp.sif, emp.sif), r.data_abate)
     )sql" + kHandWeighings + kHandWithoutProduction +
                                      R"sql(
 GROUP BY descricao, rastreabilidade, certificado_sanitario, sigla, data_abate, data_producao, sif
 ORDER BY descricao NULLS LAST, rastreabilidade NULLS LAST, certificado_sanitario NULLS LAST, sigla NULLS LAST,
          data_abate DESC NULLS FIRST, data_producao NULLS LAST, sif NULLS LAST
)sql";

// Turns each row into one line of text and sorts the lines, so that two results compare equal
// whatever order they came in. Repeated rows stay repeated: a result with the same row twice
// differs from one that has it once.
std::vector<std::string> canonical(const Rows& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        std::string line;
        for (const Variant& v : row) {
            char buf[64];
            if (v.isNull()) line += "<null>";
            else if (v.type() == r20::db::VarType::DateTime) line += v.toDateTime().toIso();
            else if (v.isNumeric()) {
                // Sums of doubles can differ in their last digits when the rows are added in
                // another order; four decimals hide that. It also makes an integer and a double of
                // the same value equal, since 3 and 3.0 both become "3.0000". Nulls are taken
                // before this test, so a null number reads "<null>" and not "0.0000".
                std::snprintf(buf, sizeof buf, "%.4f", v.toDouble());
                line += buf;
            } else line += v.toString();
            // The separator keeps column limits in the text: "a" and "bc" give "a|bc|", while "ab"
            // and "c" give "ab|c|".
            line += '|';
        }
        out.push_back(std::move(line));
    }
    // Callers depend on the sorted order: onServer hands these lists to std::set_difference, which
    // requires sorted ranges.
    std::sort(out.begin(), out.end());
    return out;
}

// Copies the open result into rows of its own, which stay valid after the query is closed and
// opened again for the next OP. The dataset's order is kept, because the check of batches against
// single queries compares order as well.
Rows rowsOf(const r20::db::Dataset& ds) {
    Rows rows;
    for (std::size_t r = 0; r < ds.rowCount(); ++r) {
        std::vector<Variant> row;
        for (std::size_t c = 0; c < ds.columns().size(); ++c) row.push_back(ds.at(r, c));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// The report run, as the report form does it with "<Todas>" lines, no product,
// no OP typed and no date box checked: every OP with production lots.

struct Filters {
    // Zero in linha and produto means no restriction, since the statements test
    // ":id_linha_producao = 0 OR ...". agrupar is not a restriction of that kind: it decides which
    // of the two entry statements returns the rows of an OP with production.
    double linha = 0, produto = 0, agrupar = 0;
    // filtrarTipoPeca is on, so key 2 has to hold the wanted piece types before Q_Relatorio is
    // opened; with an empty list the IN test would reject every production row. The other three
    // flags are 0, and their ranges or lists are then not consulted.
    int filtrarDataProducao = 0, filtrarDataAbate = 0, filtrarTipoPeca = 1, filtrarDestino = 0;
    // The ranges are bound even when their flags are 0, because the statements name these
    // parameters in any case. semSaidasParams sends inicio and fim without a production date flag
    // beside them, so a change here can reach Q_EntradasSemSaidas although filtrarDataProducao is
    // 0.
    DateTime inicio = DateTime::fromParts(2024, 1, 1), fim = DateTime::fromParts(2024, 12, 31);
    DateTime abateInicio = DateTime::fromParts(2024, 1, 1), abateFim = DateTime::fromParts(2024, 12, 31);
};

// This helper and the next two build parameters that belong to no query yet. bindAll copies them
// into a session query by name, and the second connection takes the same list directly, so both
// sides get the same types and values. Ids such as the OP also travel as floats.
Param floatParam(const char* name, double v) {
    Param p;
    p.name = name;
    p.setAsFloat(v);
    return p;
}
Param intParam(const char* name, int v) {
    Param p;
    p.name = name;
    p.setAsInteger(v);
    return p;
}
Param dateParam(const char* name, DateTime v) {
    Param p;
    p.name = name;
    p.setAsDate(v);
    return p;
}

// One list serves the session's statement and kHandRelatorio, which writes the same names in lower
// case; matching therefore has to ignore case. A parameter added to the report must be added here,
// or neither connection gets a value for it.
std::vector<Param> relatorioParams(const Filters& f) {
    return {dateParam("DATA_INICIAL", f.inicio),
            dateParam("DATA_FINAL", f.fim),
            floatParam("ID_LINHA_PRODUCAO", f.linha),
            intParam("filtrar_data_producao", f.filtrarDataProducao),
            dateParam("data_abate_inicial", f.abateInicio),
            dateParam("data_abate_final", f.abateFim),
            intParam("filtrar_tipo_peca", f.filtrarTipoPeca),
            intParam("filtrar_destino", f.filtrarDestino),
            intParam("filtrar_data_abate", f.filtrarDataAbate),
            floatParam("CODIGO_PRODUTO", f.produto)};
}

// The OP and its production date are the two values that change from one opening to the next; the
// rest comes from the filters and stays fixed during a run. In the hand-written queries the date
// is both a printed column and the condition of handProduced, so a date on which the OP produced
// nothing leaves only the key 4 branch.
std::vector<Param> entradasParams(const Filters& f, double op, DateTime dataProducao) {
    return {floatParam("ID_LINHA_PRODUCAO", f.linha),
            floatParam("AGRUPAR_HABILITACAO", f.agrupar),
            intParam("FILTRAR_DATA_ABATE", f.filtrarDataAbate),
            dateParam("DATA_ABATE_INICIAL", f.abateInicio),
            dateParam("DATA_ABATE_FINAL", f.abateFim),
            intParam("FILTRAR_DESTINO", f.filtrarDestino),
            floatParam("ID_TABELA_PCP", op),
            dateParam("DATA_PRODUCAO", dataProducao),
            floatParam("CODIGO_PRODUTO", f.produto)};
}

// There is a flag for the slaughter dates but none for the production dates: DATA_INICIAL and
// DATA_FINAL go along whatever filtrarDataProducao says.
std::vector<Param> semSaidasParams(const Filters& f) {
    return {floatParam("ID_LINHA_PRODUCAO", f.linha),
            intParam("FILTRAR_DATA_ABATE", f.filtrarDataAbate),
            dateParam("DATA_ABATE_INICIAL", f.abateInicio),
            dateParam("DATA_ABATE_FINAL", f.abateFim),
            floatParam("CODIGO_PRODUTO", f.produto),
            dateParam("DATA_INICIAL", f.inicio),
            dateParam("DATA_FINAL", f.fim)};
}

// Only type and value are copied; the target keeps the name it has in the query. Parameters
// missing from the list keep what an earlier call bound, so a query that is used again must be
// given its full list each time, before it is opened.
void bindAll(r20::db::Query& q, const std::vector<Param>& params) {
    for (const Param& p : params) {
        Param& target = q.param(p.name);
        target.type = p.type;
        target.value = p.value;
    }
}

// Takes the list by value, so the caller's own list stays without the user. Of the hand-written
// queries only the report names :usuario; the entry queries receive it as an extra.
std::vector<Param> withUser(std::vector<Param> params, const std::string& user) {
    Param p;
    p.name = "usuario";
    p.setAsString(user);
    params.push_back(p);
    return params;
}

// What one run measured. Times are in seconds and add up over the run, so keys is the sum of all
// the separate key writes and entradas the sum of all openings, together with the batches asked
// for ahead.
struct RunTimes {
    double keys = 0, emissao = 0, periodo = 0, semSaidas = 0, relatorio = 0, entradas = 0;
    // keyWrites counts every clearing and every insertion. A run clears five times, so with 1,000
    // OPs in the period, the three piece types and 20 OPs without production it reaches 5 + 1000 +
    // 3 + 20 = 1028. entryQueries grows by two per opening, and there is one opening more than
    // ops: 3 OPs give 2 * (1 + 3) = 8.
    int keyWrites = 0, entryQueries = 0, ops = 0;
    std::size_t relatorioRows = 0;
    std::map<int, std::vector<Variant>> keyValues;
    std::vector<Rows> entryRows;  // every opening's rows of both entry statements, in order
    // Only time spent inside `timed` is included. Copying the entry rows for later comparison and
    // stepping through the report's rows are left out, so total() is less than the wall time of
    // run().
    double total() const { return keys + emissao + periodo + semSaidas + relatorio + entradas; }
};

// Runs the report's sequence of statements on one connection, as often as asked. The four
// statements are members, so a second run uses the same query objects as the first. The connection
// is not owned and must outlive this object.
class ReportRun {
public:
    // The queries are built from the argument c, not from connection_: members are initialised in
    // the order of their declaration, and connection_ is declared last, so it has no value yet
    // when the queries are constructed.
    explicit ReportRun(r20::db::Connection* c)
        : relatorio(c, r20::reports::statement("Q_Relatorio")),
          entradas(c, r20::reports::statement("Q_RelEntradas")),
          totalPorHabilit(c, r20::reports::statement("Q_RelEntrTotalPorHabilit")),
          semSaidas(c, r20::reports::statement("Q_EntradasSemSaidas")),
          connection_(c) {}

    r20::db::Query relatorio, entradas, totalPorHabilit, semSaidas;

    // snapshot: the run reads one snapshot from the key lists to the last entry query, as the form does.
    // batched: the entries of the next orders are asked for at once (8, 32, 128... orders).
    RunTimes run(const Filters& f, bool snapshot = true, bool batched = false) {
        using namespace r20::session;
        RunTimes t;
        std::optional<r20::db::Snapshot> instantaneo;
        // The snapshot lives until run() returns, so the key lists, the report and every entry
        // query fall inside it. It is declared before the local query periodo and is therefore
        // released after that query is gone. Without the flag the optional stays empty and each
        // statement reads on its own.
        if (snapshot) instantaneo.emplace(connection_);
        // Adds the duration of fn to the given field. Two calls for the same field must not be
        // nested, or the inner time would count twice; this is why openEntries calls prefetch
        // before its own timed block. If fn throws, nothing is added and the exception goes up to
        // main.
        auto timed = [](double& acc, const std::function<void()>& fn) {
            const auto t0 = Clock::now();
            fn();
            acc += secondsSince(t0);
        };
        // The key functions take no connection: they write to the session that setUpSession or
        // pointSessionAtServer prepared. That must be the session of connection_, or the
        // statements below would not see the lists written here.
        auto clear = [&](int chave) {
            timed(t.keys, [&] { LimpaClausulaIn(chave); });
            ++t.keyWrites;
            t.keyValues[chave].clear();
        };
        auto insert = [&](int chave, const Variant& v) {
            timed(t.keys, [&] { InsereClausulaIn(chave, v); });
            ++t.keyWrites;
            t.keyValues[chave].push_back(v);
        };

        clear(1);  // no OP typed
        // The rows of this query are not used by the run. It is opened because its time belongs to
        // the cost of a report, and it goes away with the lambda.
        timed(t.emissao, [&] {
            r20::db::Query q(connection_, r20::reports::statement("emissao"));
            q.param("CODIGO_EMPRESA").setAsFloat(EmpresaCorrente());
            q.open();
        });
        // The SQL text itself is built from the line and the two date flags, and no parameters are
        // bound here. The query is opened before key 1 is cleared a second time, and its first
        // column then fills that key, one write per OP.
        r20::db::Query periodo(connection_,
                               r20::reports::periodOrdersSql(f.linha, f.filtrarDataProducao, f.filtrarDataAbate));
        timed(t.periodo, [&] { periodo.open(); });
        clear(1);
        for (periodo.first(); !periodo.eof(); periodo.next()) insert(1, periodo.value(0));
        // Key 3, the list of destinations, is emptied and left empty. That is right only while
        // filtrarDestino is 0; with the flag at 1 the IN test on an empty list would match no
        // destination.
        clear(3);
        clear(2);
        // The three values are compared with referencia_rastreabilidade. As filtrarTipoPeca is 1,
        // a production row whose family has another reference, or none, does not appear in the
        // report.
        for (int tipo : {1, 2, 3}) insert(2, Variant::int32(tipo));
        semSaidas.close();
        bindAll(semSaidas, semSaidasParams(f));
        timed(t.semSaidas, [&] { semSaidas.open(); });
        // Key 4 can be filled only once semSaidas is open, as its rows are the list. The list has
        // two effects in the report, as kHandRelatorio shows: its OPs are left out of the
        // production branch and produce the rows of the second branch. In the entry queries it
        // likewise chooses the branch.
        clear(4);
        for (semSaidas.first(); !semSaidas.eof(); semSaidas.next()) insert(4, semSaidas.field("OP"));

        // The report comes after all the key writes, because it reads all four lists. A list
        // changed later would not reach the rows already fetched, but the entry queries read keys
        // 3 and 4 again at every opening. The query may still be open from an earlier run, so it
        // is closed before new values are bound.
        relatorio.close();
        bindAll(relatorio, relatorioParams(f));
        timed(t.relatorio, [&] { relatorio.open(); });
        t.relatorioRows = relatorio.rowCount();

        // The run opens the entries of the first row; the OP group header then
        // opens them again for every OP as the report prints.
        std::size_t aheadUntil = 0, nextBatch = 8;
        // Asks for the entries of the coming OPs in one go when the current row is not covered
        // yet. With 1,000 OPs the batches take 8, 32, 128, 512 and then the remaining 320 OPs, so
        // five calls do the work and the other calls return at the first test.
        auto prefetch = [&] {
            const std::size_t at = relatorio.recNo();
            // Rows before aheadUntil were part of an earlier batch. It starts at 0, so it does not
            // hold back the first call. Without a snapshot nothing is asked for ahead.
            if (!batched || !snapshot || relatorio.eof() || at < aheadUntil) return;
            timed(t.entradas, [&] {
                std::vector<std::vector<Param>> runs;
                double last = 0;
                std::size_t ops = 0;
                for (; !relatorio.eof(); relatorio.next()) {
                    const double op = relatorio.field("OP").toDouble();
                    // The first row always starts an OP, whatever its number, because last has no
                    // meaning until something is in runs. After that a change of number marks the
                    // next OP, which relies on the report being sorted by OP.
                    if (runs.empty() || op != last) {
                        // The batch ends at the first row of the OP that is one too many. With
                        // nextBatch = 8 the loop stops on the first row of the ninth OP, and that
                        // row's position becomes aheadUntil, so the next batch starts exactly
                        // there and no OP is split between two batches.
                        if (++ops > nextBatch) break;
                        last = op;
                    }
                    // One set of values is added for every row, with that row's own date. They are
                    // built by the same function that openEntries uses, so the values asked for
                    // ahead are the very ones bound at the opening.
                    runs.push_back(entradasParams(f, op, relatorio.field("DATA_PRODUCAO").toDateTime()));
                }
                aheadUntil = relatorio.recNo();
                // The search moved the report's own cursor. It has to return to the row it came
                // from, because the loop in run() steps on from there; without this the OPs of the
                // batch would be skipped.
                relatorio.moveTo(at);
                // Growth is fourfold up to a ceiling: 8, 32, 128, 512, 2048 and then 2048 again,
                // which bounds the number of OPs in one batch on large data.
                nextBatch = std::min<std::size_t>(nextBatch * 4, 2048);
                connection_->prefetch(entradas.sql(), runs);
                connection_->prefetch(totalPorHabilit.sql(), runs);
            });
        };
        // Opens both entry statements for one OP and date and keeps their rows. In a batched run
        // the rows may have been asked for already; the opening is the same either way, which lets
        // entryRows of the two kinds of run be compared. The copies are made outside the timed
        // block.
        auto openEntries = [&](const Variant& op, const Variant& data) {
            prefetch();
            const auto params = entradasParams(f, op.toDouble(), data.toDateTime());
            timed(t.entradas, [&] {
                entradas.close();
                bindAll(entradas, params);
                entradas.open();
                totalPorHabilit.close();
                bindAll(totalPorHabilit, params);
                totalPorHabilit.open();
            });
            t.entryQueries += 2;
            t.entryRows.push_back(rowsOf(entradas));
            t.entryRows.push_back(rowsOf(totalPorHabilit));
        };
        // An empty report still opens the entries once, with OP 0 and an empty date, so that no
        // field is read from a result without rows. Such a run ends with ops at 0 and entryQueries
        // at 2.
        relatorio.first();
        openEntries(relatorio.isEmpty() ? Variant::int32(0) : relatorio.field("OP"),
                    relatorio.isEmpty() ? Variant::dateTime(DateTime{}) : relatorio.field("DATA_PRODUCAO"));
        // No OP has the number -1, so the first row always counts as a new OP and its entries are
        // opened a second time. Further rows of the same OP open nothing: the date used is that of
        // the OP's first row. This needs the rows of an OP to be adjacent, or an OP would be
        // opened once per group of rows.
        double lastOp = -1;
        for (relatorio.first(); !relatorio.eof(); relatorio.next()) {
            const double op = relatorio.field("OP").toDouble();
            if (op == lastOp) continue;
            lastOp = op;
            ++t.ops;
            openEntries(relatorio.field("OP"), relatorio.field("DATA_PRODUCAO"));
        }
        return t;
    }

private:
    r20::db::Connection* connection_;
};

// Times of one statement in seconds: driver through the session, translatedRaw for the translated
// text on the second connection, hand for the hand-written query there. driver against
// translatedRaw shows the cost of the access layer, and translatedRaw against hand that of the
// translation.
struct Comparison {
    const char* name;
    double driver, translatedRaw, hand;
    bool sameRows;
    std::size_t rows;
    double ratio() const { return driver / hand; }
};

// Seconds are printed as milliseconds. The goal is at most 1.2 times the hand-written query: 110
// ms against 100 ms gives 1.10 and "ok", 125 ms against 100 ms gives 1.25 and "ACIMA". main tests
// the same limit again to decide which plans to print, so the two must change together.
void printComparison(const Comparison& c) {
    std::printf("  %-44s %7zu %11.2f %11.2f %11.2f %8.2f %6s  %s\n", c.name, c.rows, c.driver * 1e3,
                c.translatedRaw * 1e3, c.hand * 1e3, c.ratio(), c.ratio() <= 1.2 ? "ok" : "ACIMA",
                c.sameRows ? "iguais" : "DIFERENTES");
}

// The same rows on both databases, numbers equal to the last bits of a double:
// the embedded database holds decimals as binary floating point, the server as
// exact decimals (2259.635 / 100 is 22.59635 there, 22.5963499... here).
bool sameWithin(const Rows& a, const Rows& b) {
    // With equal sizes checked here, the loop below can index both sorted lists with one counter.
    if (a.size() != b.size()) return false;
    // This key only lines the rows of the two databases up; the exact comparison follows below.
    // canonical() would be too fine for it: with four decimals 22.59635 may end in 4 on one side
    // and 3 on the other, while with two both become "22.60" and the rows meet.
    auto key = [](const std::vector<Variant>& row) {
        std::string k;
        char buf[64];
        for (const Variant& v : row) {
            if (v.isNumeric() && !v.isNull()) {
                std::snprintf(buf, sizeof buf, "%.2f|", v.toDouble());
                k += buf;
            } else
                k += (v.isNull()                               ? "<null>"
                      : v.type() == r20::db::VarType::DateTime ? v.toDateTime().toIso()
                                                               : v.toString()) +
                     "|";
        }
        return k;
    };
    // Sorts pointers to the rows beside their keys, so the rows are not copied and a and b must
    // stay unchanged meanwhile. The order looks at the key alone; the addresses say nothing about
    // the content and take no part.
    auto sorted = [&](const Rows& rows) {
        std::vector<std::pair<std::string, const std::vector<Variant>*>> out;
        for (const auto& r : rows) out.emplace_back(key(r), &r);
        std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        return out;
    };
    const auto x = sorted(a), y = sorted(b);
    for (std::size_t r = 0; r < x.size(); ++r) {
        const auto &p = *x[r].second, &q = *y[r].second;
        if (p.size() != q.size()) return false;
        for (std::size_t c = 0; c < p.size(); ++c) {
            // Two numbers are compared by value, everything else by its text. A null against a
            // number takes the textual way and differs, as "<null>|" is not "0.00|".
            if (p[c].isNumeric() && q[c].isNumeric() && !p[c].isNull() && !q[c].isNull()) {
                const double u = p[c].toDouble(), v = q[c].toDouble();
                // The tolerance is relative, with a floor of 1 for small values: numbers around
                // 1,000,000 may differ by 0.001, numbers below 1 by 0.000000001. The floor keeps
                // values close to zero from requiring exact equality.
                if (std::fabs(u - v) > 1e-9 * std::max({1.0, std::fabs(u), std::fabs(v)})) return false;
            } else if (key({p[c]}) != key({q[c]})) return false;
        }
    }
    return true;
}

// One statement of the comparison: through the session, its translation on
// the second connection and the hand-written query there.
struct Case {
    // `statement` is the name under which the session's text is looked up, `hand` the query that
    // must return the same rows. `hand` is a reference, so it has to be bound to one of the
    // constants above; a temporary string would be gone before the case runs.
    const char* label;
    const char* statement;
    const std::string& hand;
    std::vector<Param> params;
};

// The same statements and run on PostgreSQL, beside SQLite's figures of this
// run, and where the server spends its time on each.
void onServer(ServerOption& option, r20::session::TGlobal_Library& library, std::uint64_t seed, int orders,
              const std::map<int, std::vector<Variant>>& keys, const Filters& filters, const std::vector<Case>& cases,
              const std::vector<Comparison>& sqlite, const std::vector<Rows>& sqliteRows, ReportRun& report,
              const RunTimes& sqliteRun, const RunTimes& sqliteBatch, bool plans) {
    std::printf("\nPostgreSQL: %s\n",
                option.conninfo.empty() ? "servidor privado (scripts/pg-test-server.sh)" : option.conninfo.c_str());
    const ServerData server = serverData(option, seed, orders);
    // A negative loadSeconds means that nothing was loaded because the data was in the database
    // already.
    if (server.loadSeconds >= 0)
        std::printf("  os mesmos dados gerados, carregados como create-db os carrega (COPY): %.2f s\n",
                    server.loadSeconds);
    else std::printf("  dados já no banco (carregados por uma execução anterior)\n");
    // From here on the session's connection leads to the server. `report` holds a pointer to this
    // same connection object, so its runs below go to PostgreSQL too, and every SQLite figure has
    // to be taken before this call.
    pointSessionAtServer(library, server);
    r20::db::Connection& conn = library.DBXConnection;
    // The key lists were written in the SQLite session, so they have to be written again for the
    // server. The statements timed on their own read them; the full runs further down write their
    // own.
    for (const auto& [chave, values] : keys) {
        r20::session::LimpaClausulaIn(chave);
        for (const Variant& v : values) r20::session::InsereClausulaIn(chave, v);
    }

    std::vector<double> pg;
    std::vector<bool> same;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const bool big = std::strcmp(c.statement, "Q_Relatorio") == 0;
        r20::db::Query q(&conn, r20::reports::statement(c.statement));
        bindAll(q, c.params);
        pg.push_back(bestTime([&] { q.open(); }, 3, big ? 0 : 0.2));
        // Results are matched by position: sqliteRows[i] and sqlite[i] must belong to cases[i],
        // which main ensures by adding one of each per case in the same order.
        same.push_back(sameWithin(rowsOf(q), sqliteRows[i]));
        if (!same.back()) {
            // The listing rounds to four decimals, whereas the verdict uses the much finer
            // tolerance of sameWithin. Values such as 1.00001 and 1.00002 therefore count as
            // different, yet both read "1.0000" here, and the two counts can be 0 for a result
            // marked as different.
            const std::vector<std::string> rows = canonical(rowsOf(q)), mine = canonical(sqliteRows[i]);
            // The first rows only one side has, to see what differs.
            std::vector<std::string> onlySqlite, onlyServer;
            std::set_difference(mine.begin(), mine.end(), rows.begin(), rows.end(), std::back_inserter(onlySqlite));
            std::set_difference(rows.begin(), rows.end(), mine.begin(), mine.end(), std::back_inserter(onlyServer));
            std::printf("  %s: %zu linhas só no SQLite, %zu só no PostgreSQL; as primeiras:\n", c.label,
                        onlySqlite.size(), onlyServer.size());
            for (std::size_t k = 0; k < 3; ++k) {
                if (k < onlySqlite.size()) std::printf("    SQLite:     %s\n", onlySqlite[k].c_str());
                if (k < onlyServer.size()) std::printf("    PostgreSQL: %s\n", onlyServer[k].c_str());
            }
        }
    }
    // The first run on the server is kept apart from the second, so that what only happens once
    // per session does not enter the comparison with SQLite's second run. The third goes without
    // the snapshot, to show what it contributes.
    const RunTimes firstRun = report.run(filters);
    const RunTimes run = report.run(filters);
    const RunTimes bare = report.run(filters, false);
    const RunTimes batch = report.run(filters, true, true);  // the server's driver computes no batch: one by one

    std::printf("\nSQLite e PostgreSQL nos mesmos dados, pela sessão (texto Oracle traduzido), em ms (melhor de 3):\n");
    std::printf("  %-44s %7s %11s %11s %9s  %s\n", "", "linhas", "SQLite", "PostgreSQL", "PG ÷ SQL.", "linhas");
    for (std::size_t i = 0; i < cases.size(); ++i)
        std::printf("  %-44s %7zu %11.2f %11.2f %9.2f  %s\n", cases[i].label, sqlite[i].rows, sqlite[i].driver * 1e3,
                    pg[i] * 1e3, pg[i] / sqlite[i].driver, same[i] ? "iguais" : "DIFERENTES");
    std::printf("\nExecução completa do relatório (%d OPs, %d consultas de entradas), em segundos:\n", run.ops,
                run.entryQueries);
    std::printf("  %-24s %8s %8s %8s %8s %9s %9s %8s %8s\n", "", "chaves", "emissão", "período", "semSaída",
                "Relatório", "entradas", "total", "÷ Relat.");
    // The last column divides the whole run by Q_Relatorio alone: 1.5 s in total with 0.5 s for
    // the report prints 3.00.
    auto line = [](const char* label, const RunTimes& t) {
        std::printf("  %-24s %8.3f %8.3f %8.3f %8.3f %9.3f %9.3f %8.3f %8.2f\n", label, t.keys, t.emissao, t.periodo,
                    t.semSaidas, t.relatorio, t.entradas, t.total(), t.total() / t.relatorio);
    };
    line("SQLite, 2ª", sqliteRun);
    line("SQLite, em lote", sqliteBatch);
    line("PostgreSQL, 1ª", firstRun);
    line("PostgreSQL, 2ª", run);
    line("PostgreSQL, sem instant.", bare);
    line("PostgreSQL, em lote", batch);
    // Seconds divided by the number of entry queries and multiplied by 1,000 give milliseconds per
    // query: 2.002 s over 2,002 queries is 1.00 ms. The lower limit of 1 keeps the divisor from
    // being zero.
    std::printf("  PostgreSQL ÷ SQLite (2ª): %.2f; por consulta de entradas: %.2f ms contra %.2f ms\n",
                run.total() / sqliteRun.total(), run.entradas / std::max(1, run.entryQueries) * 1e3,
                sqliteRun.entradas / std::max(1, sqliteRun.entryQueries) * 1e3);

    // Where the time goes on the server: planning (every run plans anew, the
    // session's plan_cache_mode) against execution, and the rest (rows to the
    // client, the driver) from the figure above.
    ServerExplainer explainer(server.conninfo, keys);
    std::printf(
        "\nNo servidor (EXPLAIN (ANALYZE, TIMING OFF, SUMMARY), valores como literais; cada execução planeja de novo"
        " com os seus valores), em ms:\n");
    std::printf("  %-44s %11s %11s %11s %11s\n", "", "planejam.", "execução", "pela sessão", "resto");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ServerTimes t = explainer.explain(r20::reports::statement(cases[i].statement), cases[i].params);
        // The rest is what the session's time leaves after planning and execution: 5.0 ms with 1.5
        // ms of planning and 2.0 ms of execution leaves 1.5 ms. The figures come from separate
        // executions, so for very short statements the rest can also come out slightly negative.
        std::printf("  %-44s %11.2f %11.2f %11.2f %11.2f\n", cases[i].label, t.planningMs, t.executionMs, pg[i] * 1e3,
                    pg[i] * 1e3 - t.planningMs - t.executionMs);
        if (plans)
            for (const std::string& l : t.plan) std::printf("      %s\n", l.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Line buffering makes each line appear as soon as it is finished, also when the output goes
    // to a pipe or a file. It has to be set before anything is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int orders = 1000;
    std::uint64_t seed = 20240311;
    bool regenerate = false, plans = false, showSql = false, accessOnly = false, batchOnly = false;
    std::string tryFile, mmapMb;
    ServerOption server;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (readServerOption(argc, argv, i, server)) continue;
        // An option that needs a value matches only when another argument follows. "--orders" as
        // the last argument thus falls through to the final else, which prints the usage and ends
        // with 2.
        if (a == "--orders" && i + 1 < argc) orders = std::atoi(argv[++i]);
        else if (a == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--regenerate") regenerate = true;
        else if (a == "--plans") plans = true;
        else if (a == "--sql") showSql = true;
        else if (a == "--acesso") accessOnly = true;
        else if (a == "--lote") batchOnly = true;
        else if (a == "--try" && i + 1 < argc) tryFile = argv[++i];
        else if (a == "--mmap" && i + 1 < argc) mmapMb = argv[++i];
        else if (a == "--smoke") orders = 2;  // the smallest data: does it still run
        else {
            std::fprintf(stderr,
                         "uso: %s [--orders N] [--seed S] [--regenerate] [--plans] [--sql] [--acesso] [--lote] [--try "
                         "ARQUIVO] [--mmap MB] [--server [CONNINFO]] [--smoke]\n",
                         argv[0]);
            return 2;
        }
    }

    try {
        const BenchData data = benchData(seed, orders, regenerate);
        r20::session::TGlobal_Library library;
        // Order matters from here on: the session is set up for the generated file first, then the
        // connection's parameters are changed, and only then is it opened.
        setUpSession(library, data, orders, seed);
        r20::db::Connection& conn = library.DBXConnection;
        // A negative generationSeconds means the database came from the cache; the time printed is
        // then the one recorded when it was generated.
        if (data.generationSeconds >= 0) std::printf("  geração: %.2f s\n", data.generationSeconds);
        else
            std::printf("  geração: em cache (%.2f s quando gerado; --regenerate para medir de novo)\n",
                        data.cachedGenerationSeconds);
        if (!mmapMb.empty()) conn.setParam("MMAP MB", mmapMb);  // as database/mmap_mb does
        conn.open();

        RawSession raw(data.file, {data.file, conn.userName, conn.password, {}});
        // The write-ahead log, under which the run reads one snapshot while other sessions write.
        raw.exec("PRAGMA journal_mode = WAL");
        std::printf("  %lld lotes de produção e entrada, %lld pesagens, %lld OPs de desossa\n",
                    scalar(raw, "SELECT count(*) FROM korva_pcp__lote_entrada"),
                    scalar(raw, "SELECT count(*) FROM korva_pec__pesagem_desossa"),
                    scalar(raw,
                           "SELECT count(*) FROM korva_pcp__tabela_pcp t JOIN korva_pcp__linha_producao l"
                           " ON l.id_linha_producao = t.id_linha_producao WHERE l.tipo_processo = 'D'"));

        // The catalog comes from the second connection's database and is shared by every
        // translation made here. The lambdas hold it by reference, so it must stay alive as long
        // as they are used.
        auto catalog = r20::oraclesql::sqliteCatalog(raw.db());
        auto translate = [&](const std::string& oracle) { return r20::oraclesql::translate(oracle, *catalog).sql; };
        auto translated = [&](const char* name) { return translate(r20::reports::statement(name)); };
        Filters filters;

        // The OPs the run finds for the report (every OP with lots) and the OPs
        // without production, in the keys of both sessions.
        std::map<int, std::vector<Variant>> keys{{1, {}}, {2, {}}, {3, {}}, {4, {}}};
        // The same query that ReportRun uses for the period, here with no line and no date filter
        // as in the default Filters, so key 1 gets the list a full run would build for itself.
        for (const auto& row : raw.query(translate(r20::reports::periodOrdersSql(0, false, false)), {}))
            keys[1].push_back(Variant::dbl(row[0].toDouble()));
        for (int tipo : {1, 2, 3}) keys[2].push_back(Variant::int32(tipo));
        for (const auto& row : raw.query(translated("Q_EntradasSemSaidas"), semSaidasParams(filters)))
            keys[4].push_back(Variant::dbl(row[0].toDouble()));
        // The map has an entry for each of the four keys, also for those that stay empty, so an
        // old list is cleared as well. Both sessions get identical lists; otherwise the row
        // comparison between them would mean nothing.
        for (const auto& [chave, values] : keys) {
            raw.setKey(chave, values);
            r20::session::LimpaClausulaIn(chave);
            for (const Variant& v : values) r20::session::InsereClausulaIn(chave, v);
        }
        // One OP in the middle of the period with production, and one without.
        const Rows middle = raw.query(
            "SELECT l.id_tabela_pcp, l.data_producao FROM korva_pcp__lote_entrada l WHERE l.especie_movimento = 'PRO'"
            " AND l.id_tabela_pcp = (SELECT tp.id_tabela_pcp FROM korva_pcp__tabela_pcp tp WHERE tp.id_familia IS NOT "
            "NULL"
            " ORDER BY tp.id_tabela_pcp LIMIT 1 OFFSET " +
                std::to_string(orders / 2) + ") LIMIT 1",
            {});
        // When every OP has production there is nothing to look up; the result stays empty and the
        // two cases for such an OP are left out further down.
        const Rows withoutProduction =
            keys[4].empty()
                ? Rows{}
                : raw.query(
                      "SELECT id_tabela_pcp, data_producao FROM korva_pcp__item_tabela_pcp WHERE id_tabela_pcp = " +
                          std::to_string(keys[4].front().toInt64()) + " LIMIT 1",
                      {});
        // The OP is the one at position orders / 2 among those with a family: for 1,000 orders 500
        // are skipped and the next one is taken. If it has no lot of type 'PRO' there is nothing
        // to time the entry statements with, and the program ends here.
        if (middle.empty()) throw std::runtime_error("nenhuma OP com produção no banco gerado");
        // The second connection's dates are taken as text here and parsed, whereas rows from the
        // session can be asked for a DateTime directly.
        auto dateOf = [](const Variant& v) {
            DateTime d;
            DateTime::parseIso(v.toString(), d);
            return d;
        };
        const double op = middle[0][0].toDouble();
        const DateTime opDate = dateOf(middle[0][1]);
        std::printf("  chave 1: %zu OPs; chave 4 (sem saída): %zu OPs; OP das entradas: %.0f de %s\n", keys[1].size(),
                    keys[4].size(), op, opDate.format().c_str());

        // Prints translated texts and plans and ends before anything is timed. The key lists are
        // already filled at this point, so the statements can be planned against the same session
        // state as in the measurements.
        if (showSql) {
            for (const char* name :
                 {"Q_Relatorio", "Q_RelEntradas", "Q_RelEntrTotalPorHabilit", "Q_EntradasSemSaidas"}) {
                std::printf("\n-- %s traduzida:\n%s\n", name, translated(name).c_str());
                raw.printPlan(translated(name));
            }
            // The batch text reads its orders from a temporary table, which has to exist before
            // the text can be prepared. The row and the ANALYZE give SQLite statistics on it;
            // without them the printed plan could differ from the one used in a real batch.
            raw.exec(r20::oraclesql::batchKeyTableSql());
            raw.exec("INSERT INTO r20__lote_chaves (r20_ordem) VALUES (0)");  // as the driver does
            raw.exec("ANALYZE temp.r20__lote_chaves");
            for (const char* name : {"Q_RelEntradas", "Q_RelEntrTotalPorHabilit"}) {
                // The two names are the parameters that vary inside a batch, the OP and the date
                // that entradasParams receives; in the batch text they come from the key table,
                // while the others stay bound as usual.
                const std::string batch =
                    r20::oraclesql::translateBatch(r20::reports::statement(name), *catalog,
                                                   r20::oraclesql::Dialect::SQLite, {"ID_TABELA_PCP", "DATA_PRODUCAO"})
                        .sql;
                std::printf("\n-- %s em lote:\n%s\n", name, batch.c_str());
                raw.printPlan(batch);
            }
            return 0;
        }
        if (!tryFile.empty()) {
            // Statements separated by lines "--;", timed and explained with every parameter bound.
            QFile f(QString::fromStdString(tryFile));
            if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("não abriu " + tryFile);
            // A tried statement may use any parameter of the report or of the entries. Both lists
            // are built from the same filters, so the names they share carry the same values.
            std::vector<Param> params = withUser(entradasParams(filters, op, opDate), raw.user());
            for (Param& p : relatorioParams(filters)) params.push_back(p);
            for (const QString& sql : QString::fromUtf8(f.readAll()).split("\n--;\n", Qt::SkipEmptyParts)) {
                const std::string text = sql.toStdString();
                std::size_t rows = 0;
                const double t = bestTime([&] { rows = raw.query(text, params).size(); }, 3, 0.2);
                std::printf("\n%s\n  %.3f ms, %zu linhas\n", text.substr(0, 200).c_str(), t * 1e3, rows);
                raw.printPlan(text);
            }
            return 0;
        }

        if (accessOnly) {
            // Only the access layer: Q_Relatorio through the session against its
            // translated text on the second connection, alternating, best of 5.
            r20::db::Query q(&conn, r20::reports::statement("Q_Relatorio"));
            bindAll(q, relatorioParams(filters));
            const std::string tr = translated("Q_Relatorio");
            // The start value is larger than any measured time, so the first measurement always
            // replaces it.
            double session = 1e30, direct = 1e30;
            // The two sides take turns so that a slow phase of the machine affects both, and the
            // best of five is kept for each. Timing all of one side first could show such a phase
            // as a difference between them.
            for (int i = 0; i < 5; ++i) {
                session = std::min(session, bestTime([&] { q.open(); }, 1, 0));
                direct = std::min(direct, bestTime([&] { raw.query(tr, relatorioParams(filters)); }, 1, 0));
            }
            std::printf("  Q_Relatorio: sessão %.1f ms, traduzida direta %.1f ms, razão %.3f (meta ≤ 1,05)\n",
                        session * 1e3, direct * 1e3, session / direct);
            return 0;
        }

        // conn belongs to the library, which was declared earlier in this block and is destroyed
        // later, so the pointer held by the report stays valid throughout.
        ReportRun report(&conn);
        std::printf(
            "\nExecução completa do relatório para %zu OPs (chaves, emissão, OPs do período, OPs sem saída,\n"
            "Q_Relatorio, as duas consultas de entradas na abertura e em cada OP), em segundos:\n",
            keys[1].size());
        std::printf("  %-24s %8s %8s %8s %8s %9s %9s %8s %8s  %s\n", "", "chaves", "emissão", "período", "semSaída",
                    "Relatório", "entradas", "total", "÷ Relat.", "meta < 2 s");
        // Set by any full run that takes 2 seconds or more and never reset: one slow run is enough
        // to have the plans printed at the end.
        bool runMissed = false;
        // agrupar is put into the shared filters only for the duration of the run and goes back to
        // 0, because the cases and the server's runs use the same object later and expect it
        // ungrouped.
        auto wholeRun = [&](const char* label, double agrupar, bool snapshot = true, bool batched = false) {
            filters.agrupar = agrupar;
            const RunTimes t = report.run(filters, snapshot, batched);
            filters.agrupar = 0;
            runMissed = runMissed || t.total() >= 2.0;
            std::printf("  %-24s %8.3f %8.3f %8.3f %8.3f %9.3f %9.3f %8.3f %8.2f  %s\n", label, t.keys, t.emissao,
                        t.periodo, t.semSaidas, t.relatorio, t.entradas, t.total(), t.total() / t.relatorio,
                        t.total() < 2.0 ? "ok" : "NÃO ATINGIDA");
            return t;
        };
        if (batchOnly) {
            // Only the entries: one query per order against batches, alternating, best of 3 each.
            // Also without the snapshot: every statement then computes its views itself.
            double single = 1e30, batched = 1e30, loose = 1e30;
            bool same = true;
            for (int i = 0; i < 3; ++i) {
                // Declarators in one declaration are initialised from left to right, so the three
                // runs follow one another within each round and share the conditions of the
                // moment.
                const RunTimes a = report.run(filters, true, false), b = report.run(filters, true, true),
                               c = report.run(filters, false, false);
                single = std::min(single, a.entradas);
                batched = std::min(batched, b.entradas);
                loose = std::min(loose, c.entradas);
                // Here the rows of every opening must agree in value and in order, which is
                // stricter than the sorted and rounded comparison used for the hand-written
                // queries.
                same = same && a.entryRows == b.entryRows && a.entryRows == c.entryRows;
            }
            std::printf("  entradas: uma consulta por OP %.3f s, em lote %.3f s, razão %.2f; linhas iguais: %s\n",
                        single, batched, batched / single, same ? "sim" : "NÃO");
            std::printf("  entradas sem instantâneo (visões calculadas em cada consulta): %.3f s, razão %.2f\n", loose,
                        loose / single);
            // In this mode different rows make the exit code 1, so a script can use it as a check
            // and not only as a measurement.
            return same ? 0 : 1;
        }
        // This run has to come before the statements are timed one by one: those leave their
        // translations in the session's cache, and the run would no longer show what a new session
        // costs.
        const RunTimes first = wholeRun("1ª (sessão nova)", 0);
        std::printf(
            "  (%d escritas de chave, %zu linhas do Q_Relatorio, %d OPs no relatório, %d consultas de entradas)\n",
            first.keyWrites, first.relatorioRows, first.ops, first.entryQueries);

        // Each statement through the session (Oracle text, translated once and
        // cached), its translation run directly on the second session, and the
        // hand-written query there too.
        Filters grouping = filters;
        // A copy is changed, so `filters` itself still says 0 for the ungrouped cases and for the
        // runs on the server.
        grouping.agrupar = 1;
        // Each entry statement is timed with both values of agrupar. For an OP with production the
        // check in handProduced then lets its rows through in one case and shuts them out in the
        // other, so both a full and an empty result are measured.
        std::vector<Case> cases = {
            {"Q_Relatorio, chave 1 com todas as OPs", "Q_Relatorio", kHandRelatorio, relatorioParams(filters)},
            {"Q_RelEntradas, uma OP", "Q_RelEntradas", kHandRelEntradas, entradasParams(filters, op, opDate)},
            {"Q_RelEntrTotalPorHabilit, uma OP", "Q_RelEntrTotalPorHabilit", kHandRelEntrTotal,
             entradasParams(filters, op, opDate)},
            {"Q_RelEntradas, uma OP, agrupando", "Q_RelEntradas", kHandRelEntradas,
             entradasParams(grouping, op, opDate)},
            {"Q_RelEntrTotalPorHabilit, idem", "Q_RelEntrTotalPorHabilit", kHandRelEntrTotal,
             entradasParams(grouping, op, opDate)},
        };
        // An OP of key 4 goes through the last branch of the entry queries, which the cases above
        // do not reach. Its date comes from its item row, as it has no lot to take one from.
        if (!withoutProduction.empty()) {
            const auto p = entradasParams(filters, withoutProduction[0][0].toDouble(), dateOf(withoutProduction[0][1]));
            cases.push_back({"Q_RelEntradas, OP sem saída", "Q_RelEntradas", kHandRelEntradas, p});
            cases.push_back(
                {"Q_RelEntrTotalPorHabilit, OP sem saída", "Q_RelEntrTotalPorHabilit", kHandRelEntrTotal, p});
        }
        std::printf(
            "\nCada consulta: pela sessão (tradução em cache) e à mão no dialeto do SQLite, em ms"
            " (melhor de 3):\n");
        std::printf("  %-44s %7s %11s %11s %11s %8s %6s  %s\n", "", "linhas", "sessão", "traduzida*", "à mão", "razão",
                    "≤ 1,2", "linhas");
        std::vector<Comparison> results;
        std::vector<Rows> sqliteRows;
        for (const Case& c : cases) {
            const bool big = std::strcmp(c.statement, "Q_Relatorio") == 0;
            // The statements for one OP ask bestTime for a minimum of 0.2 s, Q_Relatorio for none.
            // The limit is the same for the three ways of running a statement, so that their best
            // times are comparable.
            const double minSeconds = big ? 0 : 0.2;
            r20::db::Query q(&conn, r20::reports::statement(c.statement));
            bindAll(q, c.params);
            // The translation is made before the clock starts, so the second column holds
            // execution only, to be set against a session that finds its translation in the cache.
            const std::string tr = translated(c.statement);
            const auto handParams = withUser(c.params, raw.user());
            Rows handRows, trRows;
            Comparison r{c.label, 0, 0, 0, false, 0};
            r.driver = bestTime([&] { q.open(); }, 3, minSeconds);
            r.translatedRaw = bestTime([&] { trRows = raw.query(tr, c.params); }, 3, minSeconds);
            r.hand = bestTime([&] { handRows = raw.query(c.hand, handParams); }, 3, minSeconds);
            r.rows = q.rowCount();
            const auto expected = canonical(handRows);
            // The hand-written query is the yardstick: both the session's rows and those of the
            // translated text must match it. Comparing only the first two with each other would
            // miss an error of the translation, which they share.
            r.sameRows = canonical(rowsOf(q)) == expected && canonical(trRows) == expected;
            // Added for every case without exception, because onServer finds the rows by the
            // case's position.
            sqliteRows.push_back(rowsOf(q));
            printComparison(r);
            results.push_back(r);
        }
        std::printf(
            "  (* o texto traduzido executado direto na segunda conexão: a diferença para \"sessão\" é a camada"
            " de acesso)\n");

        std::printf("\n");
        // This run, with its session already warm, is the basis for two later comparisons: its
        // entry rows are held against those of the batched run, and its times stand for SQLite
        // beside the server's.
        const RunTimes one = wholeRun("2ª, uma consulta por OP", 0);
        wholeRun("2ª sem instantâneo", 0, false);
        const RunTimes oneGrouped = wholeRun("agrupando entradas", 1);
        const RunTimes batch = wholeRun("em lote", 0, true, true);
        const RunTimes batchGrouped = wholeRun("em lote, agrupando", 1, true, true);
        // Each batched run is compared with the single-query run of the same grouping; rows of a
        // grouped and an ungrouped run differ by design. The comparison is exact and includes the
        // order.
        std::printf("  (em lote: linhas de cada OP iguais, na mesma ordem, às da consulta por OP: %s; agrupando: %s)\n",
                    batch.entryRows == one.entryRows ? "sim" : "NÃO",
                    batchGrouped.entryRows == oneGrouped.entryRows ? "sim" : "NÃO");
        std::printf("  (÷ Relat.: o SQL da execução inteira dividido pelo Q_Relatorio sozinho, na mesma execução)\n");

        std::set<std::string> explained;
        // Several cases share one statement, so the set lets each plan be printed once: a second
        // insert of the same name reports false and the call returns. `hand` is null for
        // Q_EntradasSemSaidas, which has no hand-written counterpart here.
        auto explain = [&](const char* statement, const std::string* hand) {
            if (!explained.insert(statement).second) return;
            std::printf("\nPlano de %s traduzida:\n", statement);
            raw.printPlan(translated(statement));
            if (hand) {
                std::printf("Plano de %s à mão:\n", statement);
                raw.printPlan(*hand);
            }
        };
        for (std::size_t i = 0; i < results.size(); ++i)
            if (plans || results[i].ratio() > 1.2 || !results[i].sameRows) explain(cases[i].statement, &cases[i].hand);
        // A run that missed its goal gives no hint which statement is to blame, so all four plans
        // are shown. Those already printed for a single case are skipped by the set.
        if (plans || runMissed) {
            explain("Q_Relatorio", &kHandRelatorio);
            explain("Q_RelEntradas", &kHandRelEntradas);
            explain("Q_RelEntrTotalPorHabilit", &kHandRelEntrTotal);
            explain("Q_EntradasSemSaidas", nullptr);
        }
        // The server's part stays last because it turns the session's connection towards
        // PostgreSQL; anything meant for SQLite through conn or report has to be done above.
        if (server.wanted)
            onServer(server, library, seed, orders, keys, filters, cases, results, sqliteRows, report, one, batch,
                     plans);
        return 0;
    } catch (const std::exception& e) {
        // A failure in any of the steps above, whether in the data, the session or the server,
        // ends up here with exit code 1; wrong arguments end with 2 before the try block is
        // entered.
        std::fprintf(stderr, "falha: %s\n", e.what());
        return 1;
    }
}
