// The report's data for spreadsheets, as the run that prints it reads it.
#include "platform/banded/Regional.h"
#include "platform/banded/Text.h"
#include "platform/db/Errors.h"
#include "platform/widgets/Messages.h"
#include "reports/U_RRastreabilidadeSinteseDesossaV6.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include <cmath>

namespace r20::reports {
namespace {

sheets::Cell celula(const db::Variant& v, const sheets::Column& coluna) {
    if (v.isNull()) return std::monostate{};
    switch (coluna.kind) {
    case sheets::CellKind::Number: {
        // The decimals the page prints, not the noise of a sum of weighings (3901.732000000003).
        const double n = v.toDouble();
        return std::isfinite(n) ? QString::number(n, 'f', coluna.decimals).toDouble() : n;
    }
    case sheets::CellKind::Date: {
        const db::CivilTime t = v.toDateTime().civil();
        return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second, t.millisecond));
    }
    case sheets::CellKind::Text: break;
    }
    // As the report prints a field without a display format.
    return banded::displayText(v, {}, QLocale(), banded::shortDateFormat());
}

// The named fields of every row as the table's cells; a name of "" takes `primeira`.
void acrescenta(const db::Dataset& d, std::initializer_list<const char*> nomes, sheets::Table& t,
                std::vector<std::vector<sheets::Cell>>& linhas, const db::Variant& primeira = {}) {
    std::vector<int> colunas;
    for (const char* n : nomes) {
        const int i = *n ? d.fieldIndex(n) : -1;
        if (*n && i < 0) throw db::DbError(std::string("Campo não encontrado: ") + n);
        colunas.push_back(i);
    }
    for (std::size_t r = 0; r < d.rowCount(); ++r) {
        std::vector<sheets::Cell> linha;
        linha.reserve(colunas.size());
        for (std::size_t i = 0; i < colunas.size(); ++i)
            linha.push_back(
                celula(colunas[i] < 0 ? primeira : d.at(r, static_cast<std::size_t>(colunas[i])), t.columns[i]));
        linhas.push_back(std::move(linha));
    }
}

}  // namespace

// The block the order's header prints, as the header has just opened it.
void TF_RRastreabilidadeSinteseDesossaV6::coletaEntradas() {
    const db::Variant& op = Q_Relatorio.field("OP");
    // A header laid out again for the same order replaces what it gathered.
    if (!entradasColetadas_.empty() && opColetada_ == op) entradasColetadas_.resize(inicioOpColetada_);
    inicioOpColetada_ = entradasColetadas_.size();
    opColetada_ = op;
    sheets::Table t = tabelaEntradas(filtros_.agrupar);
    if (filtros_.agrupar)
        acrescenta(
            Q_RelEntrTotalPorHabilit,
            {"", "DESCRICAO", "RASTREABILIDADE", "HABILITACAO", "DATA_ABATE", "DATA_PRODUCAO", "TOTAL", "PESO", "SIF"},
            t, entradasColetadas_, op);
    else
        acrescenta(Q_RelEntradas,
                   {"", "DESCRICAO", "RASTREABILIDADE", "CERTIFICADO_SANITARIO", "DATA_ABATE", "DATA_PRODUCAO", "TOTAL",
                    "PESO", "SIF"},
                   t, entradasColetadas_, op);
}

DadosPlanilha TF_RRastreabilidadeSinteseDesossaV6::dadosPlanilha() const {
    // The generation read the main rows to their end; what it left pending was never printed.
    if (Q_Relatorio.hasPendingRows()) throw banded::ReportError("O relatório não foi gerado por inteiro.");
    DadosPlanilha dados{tabelaProducao(), tabelaEntradas(filtros_.agrupar), {}};
    dados.info.title = ppRelatorio_->documentTitle;
    dados.info.author = ppRelatorio_->documentAuthor;
    dados.info.created = QDateTime::currentDateTime();
    dados.producao.rows.reserve(Q_Relatorio.rowCount());
    acrescenta(Q_Relatorio,
               {"OP", "DATA_PRODUCAO", "HABILITACAO", "DESTINO", "CODIGO_PRODUTO", "DESCRICAO_PRODUTO", "CONSERVACAO",
                "CODIGO_RASTREABILIDADE", "QUANTIDADE", "VOLUME", "PESO"},
               dados.producao, dados.producao.rows);
    dados.entradas.rows = entradasColetadas_;
    return dados;
}

void TF_RRastreabilidadeSinteseDesossaV6::gerarPlanilha(const QString& arquivo, FormatoSaida formato) {
    // Files that may not be written are refused before the run.
    SaidaPlanilha saida(arquivo, formato);
    // The report is laid out as it prints (its pages stay in memory): the
    // entries are those its headers print.
    executaLote(true, {});
    saida.grava(dadosPlanilha());
}

QStringList TF_RRastreabilidadeSinteseDesossaV6::exportaPlanilha(forms::ReportRun& run, const QString& arquivo,
                                                                 const QString& formato) {
    const FormatoSaida peloNome = formatoSaida(arquivo);
    SaidaPlanilha saida(arquivo, peloNome != FormatoSaida::Pdf ? peloNome : formatoSaida(arquivo, formato));
    if (!run.ended()) {
        // The rest of the pages first: the data are the ones they print.
        QProgressDialog espera(QStringLiteral("Aguardando o fim do relatório para exportar…"),
                               QStringLiteral("Cancelar"), 0, 0, QApplication::activeWindow());
        espera.setObjectName(QStringLiteral("esperaPlanilha"));
        espera.setWindowTitle(QStringLiteral("Exportar para planilha"));
        espera.setWindowModality(Qt::WindowModal);
        espera.setMinimumDuration(0);
        QEventLoop laco;
        connect(&run, &forms::ReportRun::finished, &laco, &QEventLoop::quit);
        connect(&espera, &QProgressDialog::canceled, &laco, &QEventLoop::quit);
        // The main rows laid out of those read, once all are read: the bar shows the fraction.
        QTimer andamento;
        connect(&andamento, &QTimer::timeout, &espera, [&] {
            const auto [feitas, total] = run.document()->progress();
            if (total <= 0) return;
            espera.setMaximum(total);
            espera.setValue(std::min(feitas, total - 1));
        });
        andamento.start(100);
        espera.show();
        if (!run.ended()) laco.exec();
        if (!run.ended()) return {};  // the user gave up waiting; the report goes on
    }
    if (run.state() != forms::ReportRun::State::Done)
        throw banded::ReportError("O relatório não foi gerado por inteiro; a planilha não foi gravada.");
    saida.grava(dadosPlanilha());
    return saida.arquivos();
}

}  // namespace r20::reports
