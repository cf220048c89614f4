#pragma once
// R20 - Rastreabilidade - Sintese de Produção (Desossa): the filter window,
// the run that turns its filters into key lists and parameters, and the
// print-time handlers of the report.
//
// Batch use (no window shown, no dialog):
//   TF_RRastreabilidadeSinteseDesossaV6 f;
//   f.FormShow();                  // line list, key 1 cleared, server dates
//   f.setLinhaProducao(10);        // then any filter control
//   f.edtOrdemProducao->setPlainText("5001");
//   f.edtProduto->setValue(1001);  // checked by gerarPdf
//   f.gerarPdf("/tmp/r20.pdf");    // errors are thrown, with their message
#include "forms/C_Print_Form7.h"
#include "platform/banded/Devices.h"
#include "platform/banded/Model.h"
#include "reports/Captions.h"
#include "platform/banded/Printing.h"
#include "forms/ReportRun.h"
#include "platform/db/Connection.h"
#include "reports/Planilha.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace r20::banded {
class Document;
}
namespace r20::forms {
class ReportRun;
}
namespace r20::widgets {
class DateEdit;
class ElidedLabel;
class NumEdit;
}  // namespace r20::widgets

namespace r20::reports {

// The report's title: the window's caption and that of the module's messages.
inline QString tituloRelatorio() { return QStringLiteral("R20 - Rastreabilidade - Sintese de Produção (Desossa)"); }

// The filters as they stood at the click: what a run reads on its own thread
// (its steps and the report's band events never read the controls).
struct Filtros : CaptionInputs {
    double linha = 0;  // the line's key; 0 = all
    bool caixaDataProducao = false, caixaDataAbate = false;
    bool agrupar = false, assinaturas = false, opsSemSaida = false;
};

class TF_RRastreabilidadeSinteseDesossaV6 : public forms::TCF_Print_Form7 {
    Q_OBJECT
public:
    explicit TF_RRastreabilidadeSinteseDesossaV6(QWidget* parent = nullptr);
    ~TF_RRastreabilidadeSinteseDesossaV6() override;

    // Filter controls, in tab order.
    QComboBox* dblLinhaProducao;  // rows of Q_LinhaProducao; item data = ID_LINHA_PRODUCAO
    widgets::DateEdit* dtDataInicio;
    widgets::DateEdit* dtDataFim;
    QCheckBox* cbFiltrarDataProducao;
    widgets::DateEdit* dtDataAbateInicio;
    widgets::DateEdit* dtDataAbateFim;
    QCheckBox* cbFiltrarDataAbate;
    QCheckBox* cbTraseiro;
    QCheckBox* cbPontaAgulha;
    QCheckBox* cbDianteiro;
    QPlainTextEdit* edtOrdemProducao;
    QToolButton* btnOrdemProducao;
    QLabel* lblOrdemProducao;
    QPlainTextEdit* edtDestinos;
    QToolButton* b_pesquisaDestino;
    QLabel* lblDestinos;
    widgets::NumEdit* edtProduto;
    QToolButton* btnProduto;
    widgets::ElidedLabel* txtProduto;  // a long description is cut with "…", whole in the tooltip
    QCheckBox* chkTotalizarPorHabilitacao;
    QCheckBox* chkAssinaturas;
    QCheckBox* ChkOpsSemSaida;  // hidden, checked
    QLabel* lblDataAbate;
    QLabel* lblDestino;

    // The report's statements; their SQL is fixed, only parameters change.
    db::Query Q_LinhaProducao;
    db::Query Q_Relatorio;
    db::Query Q_RelEntradas;
    db::Query Q_RelEntrTotalPorHabilit;
    db::Query Q_EntradasSemSaidas;

    banded::Report& ppRelatorio() { return *ppRelatorio_; }

    // Defaults of a new window; runs when the window is shown, or by a batch caller.
    void FormShow();

    // The line chosen in the combo (0 = all lines); selecting an id not in the list throws.
    double linhaProducao() const;
    void setLinhaProducao(double id);

    // Key 1 from the OP memo: every non-blank line as an integer.
    void InsereOrdemProducao();

    // The filters as the controls hold them now.
    Filtros capturaFiltros() const;

    // Run and print-time handlers.
    void B_VisualizaClick(QObject* sender) override;
    void B_ImprimeClick(QObject* sender) override;
    void ppRelatorioBeforePrint(QObject* sender);
    void ppGroupHeaderBand3BeforeGenerate(QObject* sender);
    void ppDetailBand2BeforePrint(QObject* sender);

    // The same run, written as PDF to a file: no dialog, no window. The product
    // code is checked first (ProdutoNaoLocalizado); every error is thrown.
    void gerarPdf(const QString& arquivo, banded::PdfKind tipo = banded::PdfKind::Standard);
    // The same run printed on a print server's queue (empty: the server's
    // default), without a dialog or a window; returns once the server has
    // accepted the whole job. The queue is checked before the run.
    void imprimeLote(const QString& fila, int copias);
    // The same run's data written as a spreadsheet (XLSX, or two CSV files), in the same way.
    void gerarPlanilha(const QString& arquivo, FormatoSaida formato);
    // What the preview's "Exportar para planilha…" runs: the data of the run
    // it shows (waited for while its pages are still being laid out) to the
    // file the user chose, in the format of its extension (.xlsx, .csv) or
    // else the one chosen. Answers the files written (none: the user gave up waiting).
    QStringList exportaPlanilha(forms::ReportRun& run, const QString& arquivo, const QString& formato);

    // Puts the description of the product code in txtProduto ("<Todos>" for 0 or less).
    class ProdutoNaoLocalizado : public std::runtime_error {
    public:
        ProdutoNaoLocalizado() : std::runtime_error("ATENÇÃO! Produto não localizado. Por favor verifique.") {}
    };
    void ConfereProduto();

    // A date box that holds no complete, existing date: the message names the
    // field, the focus goes back to it (when it can take it) and nothing runs.
    class DataInvalida : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    void ConfereData(widgets::DateEdit* data);
    void ConfereDatas();  // all four
    // The message for an active period whose end comes before its start (the report then comes out empty).
    std::optional<QString> avisoPeriodoInvertido() const;

    // How many OPs the first part of the main rows takes (the first page waits only for those).
    std::size_t primeirasOrdens = 8;
    // How long a print job lays out and prints between two turns of the event loop.
    int fatiaImpressaoMs = 40;
    // How the last print from Imprime ended.
    std::optional<banded::PrintJob::Outcome> ultimaImpressao() const { return ultimaImpressao_; }

    // Filter handlers.
    void cbFiltrarDataProducaoClick();
    void cbFiltrarDataAbateClick();
    void edtOrdemProducaoExit();
    void edtDestinosExit();
    void edtProdutoExit();
    void btnOrdemProducaoClick();
    void b_pesquisaDestinoClick();
    void btnProdutoClick();

    // State the run and the handlers share; the run's thread writes some of
    // these: read them when no run is under way.
    std::int16_t filtrarDataProducao() const { return filtrarDataProducao_; }
    std::int16_t filtrarDataAbate() const { return filtrarDataAbate_; }
    std::int16_t filtrarOrdemProducao() const { return filtrarOrdemProducao_; }
    std::int16_t filtrarDestino() const { return filtrarDestino_; }
    std::int16_t filtrarTipoPeca() const { return filtrarTipoPeca_; }
    bool imprimiDataEmissao() const { return ImprimiDataEmissao_; }
    int AgruparHabilitacao() const;

protected:
    void showEvent(QShowEvent* e) override;

    // Every key-list write of the form goes through here.
    virtual void insereClausula(std::int32_t chave, const db::Variant& valor);
    void limpaClausula(std::int32_t chave);
    // Output devices: the printer (after the print dialog) and the preview
    // window; the run has its data and lays the pages out on its thread.
    virtual std::optional<banded::PrintTarget> escolheDestino();  // the print dialog
    virtual void imprimeRelatorio(forms::ReportRun& run);
    virtual void visualizaRelatorio(forms::ReportRun& run);

private:
    void criaControles();
    QString nomeData(const widgets::DateEdit* data) const;
    void HabilitaDataProducao(bool habilitar);
    void HabilitaDataAbate(bool habilitar);
    void insereOrdens(const QString& memo);
    void InsereOrdemProducaoPeriodo();
    void InsereDestinos();
    void InsereTipoPeca();
    void InsereOpsSemSaida();
    void preparaDados();  // the run up to the output
    // The headless run, waited for: its pages to `saida`, or laid out in memory
    // (a spreadsheet's run) when empty. Errors are thrown.
    void executaLote(bool planilha, forms::ReportRun::Output saida);
    // The data of a run that has ended whole, as the report printed it: the
    // production rows and, per order, the entries block the run printed.
    // Reads no database (the run's thread is gone).
    DadosPlanilha dadosPlanilha() const;
    // At the header of each order, on the run's thread: the rows of the entries block it prints.
    void coletaEntradas();
    void abreRelatorio();
    void bindEntradas(db::Query& q);
    void bindEntradas(db::Query& q, const db::Variant& op, const db::Variant& dataProducao);
    void abreEntradas();
    void preveEntradas();

    Filtros filtros_;  // of the run under way (or the last one)
    // The run gathers, for a spreadsheet, the entries it prints (its thread
    // writes them; read once it has ended).
    bool coletaPlanilha_ = false;
    std::vector<std::vector<sheets::Cell>> entradasColetadas_;
    std::size_t inicioOpColetada_ = 0;
    db::Variant opColetada_;
    std::int16_t filtrarDataProducao_ = 0;
    std::int16_t filtrarDataAbate_ = 0;
    std::int16_t filtrarOrdemProducao_ = 0;
    std::int16_t filtrarDestino_ = 0;
    std::int16_t filtrarTipoPeca_ = 0;
    bool ImprimiDataEmissao_ = false;
    bool logoTentado_ = false;
    std::vector<double>
        ordensChave_[2];  // what the run wrote under keys 1 and 4  // the logo is asked for once per window
    // Entries computed ahead, where the server pays for that: up to this row of
    // Q_Relatorio, and how many OPs the next batch takes.
    std::size_t entradasPrevistasAte_ = 0;
    std::size_t proximoLoteEntradas_ = 0;
    std::optional<banded::PrintJob::Outcome> ultimaImpressao_;

    std::unique_ptr<banded::Report> ppRelatorio_;
};

}  // namespace r20::reports
