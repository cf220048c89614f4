// The report's data for spreadsheets, read from the run that prints it.
#include "platform/banded/Regional.h"
#include "platform/banded/Text.h"
#include "reports/U_RRastreabilidadeSinteseDesossaV6.h"
#include "platform/db/Errors.h"

#include <QCheckBox>

namespace r20::reports {
namespace {

sheets::Cell celula(const db::Variant& v, const sheets::Column& coluna) {
    if (v.isNull()) return std::monostate{};
    switch (coluna.kind) {
    case sheets::CellKind::Number: return v.toDouble();
    case sheets::CellKind::Date: {
        const db::CivilTime t = v.toDateTime().civil();
        return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second, t.millisecond));
    }
    case sheets::CellKind::Text: break;
    }
    // As the report prints a field without a display format.
    return banded::displayText(v, {}, QLocale(), banded::shortDateFormat());
}

// A row of cells from the named fields of a dataset's row; a name of "" takes `primeira`.
std::vector<sheets::Cell> linha(const db::Dataset& d, std::size_t row, const std::vector<int>& colunas,
                                const sheets::Table& t, const db::Variant& primeira) {
    std::vector<sheets::Cell> out;
    out.reserve(colunas.size());
    for (std::size_t i = 0; i < colunas.size(); ++i) {
        const db::Variant& v = colunas[i] < 0 ? primeira : d.at(row, static_cast<std::size_t>(colunas[i]));
        out.push_back(celula(v, t.columns[i]));
    }
    return out;
}

std::vector<int> indices(const db::Dataset& d, std::initializer_list<const char*> nomes) {
    std::vector<int> out;
    for (const char* n : nomes) {
        const int i = *n ? d.fieldIndex(n) : -1;
        if (*n && i < 0) throw db::DbError(std::string("Campo não encontrado: ") + n);
        out.push_back(i);
    }
    return out;
}

}  // namespace

DadosPlanilha TF_RRastreabilidadeSinteseDesossaV6::dadosPlanilha() {
    const bool agrupadas = AgruparHabilitacao() != 0;
    DadosPlanilha dados{tabelaProducao(), tabelaEntradas(agrupadas), {}};
    dados.info.title = ppRelatorio_->documentTitle;
    dados.info.author = ppRelatorio_->documentAuthor;
    dados.info.created = QDateTime::currentDateTime();

    const db::Dataset& rel = Q_Relatorio;
    const std::vector<int> producao =
        indices(rel, {"OP", "DATA_PRODUCAO", "HABILITACAO", "DESTINO", "CODIGO_PRODUTO", "DESCRICAO_PRODUTO",
                      "CONSERVACAO", "CODIGO_RASTREABILIDADE", "VOLUME", "QUANTIDADE", "PESO"});
    dados.producao.rows.reserve(rel.rowCount());
    for (std::size_t r = 0; r < rel.rowCount(); ++r)
        dados.producao.rows.push_back(linha(rel, r, producao, dados.producao, {}));

    // The sub-report the report shows, run where its group header runs it: at
    // the first row of every order, with that row's order and production date.
    // Queries of their own, so that a preview still laying out keeps its rows.
    const int colOp = rel.fieldIndex("OP"), colData = rel.fieldIndex("DATA_PRODUCAO");
    db::Connection* conexao = Q_Relatorio.connection();
    db::Query entradas(conexao, (agrupadas ? Q_RelEntrTotalPorHabilit : Q_RelEntradas).sql());
    std::vector<std::pair<db::Variant, db::Variant>> ordens;
    for (std::size_t r = 0; r < rel.rowCount(); ++r) {
        const db::Variant& op = rel.at(r, static_cast<std::size_t>(colOp));
        if (ordens.empty() || !(op == ordens.back().first))
            ordens.emplace_back(op, rel.at(r, static_cast<std::size_t>(colData)));
    }
    // Where the driver computes runs together, they are asked for together.
    if (conexao && conexao->inSnapshot() && conexao->prefersBatches()) {
        constexpr std::size_t kLote = 2048;
        for (std::size_t i = 0; i < ordens.size(); i += kLote) {
            std::vector<std::vector<db::Param>> runs;
            for (std::size_t j = i; j < std::min(ordens.size(), i + kLote); ++j) {
                bindEntradas(entradas, ordens[j].first, ordens[j].second);
                runs.push_back(entradas.params());
            }
            conexao->prefetch(entradas.sql(), runs);
        }
    }
    for (const auto& [op, dataProducao] : ordens) {
        entradas.close();
        bindEntradas(entradas, op, dataProducao);
        entradas.open();
        const std::vector<int> campos =
            agrupadas ? indices(entradas, {"", "DESCRICAO", "RASTREABILIDADE", "HABILITACAO", "DATA_ABATE",
                                           "DATA_PRODUCAO", "TOTAL", "PESO", "SIF"})
                      : indices(entradas, {"", "DESCRICAO", "RASTREABILIDADE", "CERTIFICADO_SANITARIO", "DATA_ABATE",
                                           "DATA_PRODUCAO", "TOTAL", "PESO", "SIF"});
        for (std::size_t r = 0; r < entradas.rowCount(); ++r)
            dados.entradas.rows.push_back(linha(entradas, r, campos, dados.entradas, op));
    }
    return dados;
}

void TF_RRastreabilidadeSinteseDesossaV6::gerarPlanilha(const QString& arquivo, FormatoSaida formato) {
    // Files that may not be written are refused before the run.
    SaidaPlanilha saida(arquivo, formato);
    ConfereProduto();
    std::optional<db::Snapshot> instantaneo;
    if (db::Connection* c = Q_Relatorio.connection()) instantaneo.emplace(c);
    preparaDados();
    saida.grava(dadosPlanilha());
}

QStringList TF_RRastreabilidadeSinteseDesossaV6::exportaPlanilha(const QString& arquivo, const QString& formato) {
    const FormatoSaida peloNome = formatoSaida(arquivo);
    SaidaPlanilha saida(arquivo, peloNome != FormatoSaida::Pdf ? peloNome : formatoSaida(arquivo, formato));
    // Within the preview's run: its key lists, its rows, its snapshot.
    saida.grava(dadosPlanilha());
    return saida.arquivos();
}

}  // namespace r20::reports
