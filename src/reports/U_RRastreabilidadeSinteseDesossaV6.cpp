/*
 * Runs the report from its filter form: it checks and captures the filters, reads the data on the
 * run's thread and answers the layout's events while pages are made. The buttons and the batch
 * calls share one path, in which capturaFiltros copies the controls to filtros_ and a ReportRun
 * calls preparaDados. That step fills numbered key lists in the database (1 orders, 2 piece types,
 * 3 destinations, 4 the orders of Q_EntradasSemSaidas) and must do so before the statements that
 * read them are opened. Later, each order's header reopens the two entry queries for the current
 * row of Q_Relatorio. What runs after the capture reads filtros_, not the controls, so the window
 * may change meanwhile.
 */
#include "reports/U_RRastreabilidadeSinteseDesossaV6.h"

#include "platform/banded/Devices.h"
#include "platform/banded/Engine.h"
#include "platform/banded/LayoutFile.h"
#include "platform/banded/OutputFile.h"
#include "forms/ReportRun.h"
#include "forms/U_Preview7.h"
#include "platform/banded/PrintServer.h"
#include "platform/banded/Printing.h"
#include "platform/banded/Regional.h"
#include "platform/widgets/DateEdit.h"
#include "platform/widgets/ElidedLabel.h"
#include "platform/widgets/Messages.h"
#include "platform/widgets/NumEdit.h"
#include "platform/widgets/ToolbarStrip.h"
#include "reports/Captions.h"
#include "reports/Statements.h"
#include "search/C_PesquisaGlobal7Report.h"
#include "session/GlobalLibrary.h"
#include "session/SharedRoutines.h"

#include <QFile>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <optional>
#include <stdexcept>

// The layout lives in a resource of this static library; make sure it is linked in.
static void initLayoutResource() { Q_INIT_RESOURCE(layout); }

namespace r20::reports {
namespace {

const QString kLayout = QStringLiteral(":/r20/reports/layout/RRastreabilidadeSinteseDesossaV6.layout");

// Null when there is no session library; the functions here that call the connection's own methods
// test for that first.
db::Connection* conexao() {
    session::TGlobal_Library* g = session::Global_Library();
    return g ? &g->DBXConnection : nullptr;
}

db::DateTime paraData(const QDate& d) { return db::DateTime::fromQDate(d); }

QDate paraQDate(db::DateTime d) { return d.toQDate(); }

// A memo's lines as the platform splits them.
QStringList linhas(const QString& texto) {
    // Line breaks may be CR LF: "10\r\n20" gives "10" and "20". Empty lines stay in the list, and
    // the callers skip them.
    QStringList out = texto.split(QLatin1Char('\n'));
    for (QString& l : out)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    return out;
}

QLabel* rotulo(QWidget* parent, const QString& texto, int x, int y, int largura = 110) {
    auto* l = new QLabel(texto, parent);
    l->setGeometry(x, y, largura, 21);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// The label's type is a parameter so that txtProduto can be an ElidedLabel while the other labels
// stay plain. The type must have a constructor taking the text and the parent.
template <class Rotulo = QLabel>
Rotulo* rotuloDestaque(QWidget* parent, const QString& objeto, const QString& texto) {
    auto* l = new Rotulo(texto, parent);
    l->setObjectName(objeto);
    l->setFont(widgets::boldFont(l->font()));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 128));  // navy
    l->setPalette(p);
    return l;
}

QToolButton* botaoPesquisa(QWidget* parent, const QString& objeto) {
    auto* b = new QToolButton(parent);
    b->setObjectName(objeto);
    b->setAutoRaise(true);
    // A click must not take the focus from the edit beside the button, whose exit handler checks
    // what was typed.
    b->setFocusPolicy(Qt::NoFocus);
    b->setIcon(parent->style()->standardIcon(QStyle::SP_FileDialogContentsView));
    b->setToolTip(QStringLiteral("Pesquisar (F3)"));
    return b;
}

QCheckBox* caixa(QWidget* parent, const QString& objeto, const QString& texto, bool marcada) {
    auto* c = new QCheckBox(texto, parent);
    c->setObjectName(objeto);
    c->setChecked(marcada);
    return c;
}

// What the windows say when the filters find no production (the page itself stays blank).
QString nenhumaProducao() { return QStringLiteral("Nenhuma produção encontrada com estes filtros."); }

}  // namespace

// Each query takes its connection and its text here, once. They are opened later: Q_LinhaProducao
// by FormShow, the others by the run.
TF_RRastreabilidadeSinteseDesossaV6::TF_RRastreabilidadeSinteseDesossaV6(QWidget* parent)
    : TCF_Print_Form7(parent),
      Q_LinhaProducao(conexao(), statement("Q_LinhaProducao")),
      Q_Relatorio(conexao(), statement("Q_Relatorio")),
      Q_RelEntradas(conexao(), statement("Q_RelEntradas")),
      Q_RelEntrTotalPorHabilit(conexao(), statement("Q_RelEntrTotalPorHabilit")),
      Q_EntradasSemSaidas(conexao(), statement("Q_EntradasSemSaidas")) {
    setObjectName(QStringLiteral("F_RRastreabilidadeSinteseDesossaV6"));
    setWindowTitle(tituloRelatorio());
    setWindowOpacity(1.0);
    setClientSize(507, 364);
    criaControles();

    initLayoutResource();
    ppRelatorio_ = banded::loadLayout(kLayout);
    ppRelatorio_->documentTitle = windowTitle();
    // Pipelines and events are tied to the layout by name, so the strings here must be those the
    // layout file uses. The two entry queries feed one sub-report each, and the order's header
    // shows one of them.
    ppRelatorio_->bindPipeline(QStringLiteral("PipelineRelatorio"), &Q_Relatorio);
    ppRelatorio_->bindPipeline(QStringLiteral("ppBDEPipeline1"), &Q_RelEntradas);
    ppRelatorio_->bindPipeline(QStringLiteral("ppRelEntrTotalPorHabilit"), &Q_RelEntrTotalPorHabilit);
    ppRelatorio_->on(QStringLiteral("ppRelatorioBeforePrint"),
                     [this](banded::Event&) { ppRelatorioBeforePrint(this); });
    ppRelatorio_->on(QStringLiteral("ppGroupHeaderBand3BeforeGenerate"),
                     [this](banded::Event&) { ppGroupHeaderBand3BeforeGenerate(this); });
    ppRelatorio_->on(QStringLiteral("ppDetailBand2BeforePrint"),
                     [this](banded::Event&) { ppDetailBand2BeforePrint(this); });
}

TF_RRastreabilidadeSinteseDesossaV6::~TF_RRastreabilidadeSinteseDesossaV6() = default;

// Places every control by hand in the 507 by 364 client area. Labels start at 10 and are 110 wide,
// so they end at 120, and the inputs begin at x = 128. The exit and key handlers come last because
// they need the controls to exist.
void TF_RRastreabilidadeSinteseDesossaV6::criaControles() {
    QWidget* c = clientArea();
    const int x = 128;

    rotulo(c, QStringLiteral("Linha Produção"), 10, 10);
    dblLinhaProducao = new QComboBox(c);
    dblLinhaProducao->setObjectName(QStringLiteral("dblLinhaProducao"));
    dblLinhaProducao->setGeometry(x, 10, 353, 21);

    auto data = [&](const QString& objeto, int px, int py) {
        auto* d = new widgets::DateEdit(c);
        d->setObjectName(objeto);
        d->setGeometry(px, py, 110, 21);
        return d;
    };
    rotulo(c, QStringLiteral("Data Produção"), 10, 37);
    dtDataInicio = data(QStringLiteral("dtDataInicio"), x, 37);
    dtDataFim = data(QStringLiteral("dtDataFim"), x + 116, 37);
    cbFiltrarDataProducao = caixa(c, QStringLiteral("cbFiltrarDataProducao"), {}, true);
    cbFiltrarDataProducao->setGeometry(x + 232, 37, 20, 21);

    lblDataAbate = rotulo(c, QStringLiteral("Data Abate"), 10, 64);
    lblDataAbate->setObjectName(QStringLiteral("lblDataAbate"));
    dtDataAbateInicio = data(QStringLiteral("dtDataAbateInicio"), x, 64);
    dtDataAbateFim = data(QStringLiteral("dtDataAbateFim"), x + 116, 64);
    cbFiltrarDataAbate = caixa(c, QStringLiteral("cbFiltrarDataAbate"), {}, false);
    cbFiltrarDataAbate->setGeometry(x + 232, 64, 20, 21);

    rotulo(c, QStringLiteral("Tipo Peça"), 10, 91);
    cbTraseiro = caixa(c, QStringLiteral("cbTraseiro"), QStringLiteral("Traseiro"), true);
    cbTraseiro->setGeometry(x, 91, 80, 21);
    cbPontaAgulha = caixa(c, QStringLiteral("cbPontaAgulha"), QStringLiteral("Ponta de Agulha"), true);
    cbPontaAgulha->setGeometry(x + 84, 91, 120, 21);
    cbDianteiro = caixa(c, QStringLiteral("cbDianteiro"), QStringLiteral("Dianteiro"), true);
    cbDianteiro->setGeometry(x + 208, 91, 90, 21);

    auto memo = [&](const QString& objeto, int py) {
        auto* m = new QPlainTextEdit(c);
        m->setObjectName(objeto);
        m->setGeometry(x, py, 81, 55);
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m->setTabChangesFocus(true);
        return m;
    };
    rotulo(c, QStringLiteral("Ordem de Produção"), 10, 118);
    edtOrdemProducao = memo(QStringLiteral("edtOrdemProducao"), 118);
    btnOrdemProducao = botaoPesquisa(c, QStringLiteral("btnOrdemProducao"));
    btnOrdemProducao->setGeometry(x + 84, 118, 23, 22);
    lblOrdemProducao = rotuloDestaque(c, QStringLiteral("lblOrdemProducao"), QStringLiteral("<Todas>"));
    lblOrdemProducao->setGeometry(x + 112, 118, 120, 21);

    lblDestino = rotulo(c, QStringLiteral("Destino"), 10, 178);
    lblDestino->setObjectName(QStringLiteral("lblDestino"));
    edtDestinos = memo(QStringLiteral("edtDestinos"), 178);
    b_pesquisaDestino = botaoPesquisa(c, QStringLiteral("b_pesquisaDestino"));
    b_pesquisaDestino->setGeometry(x + 84, 178, 23, 22);
    lblDestinos = rotuloDestaque(c, QStringLiteral("lblDestinos"), QStringLiteral("<Todos>"));
    lblDestinos->setGeometry(x + 112, 178, 120, 21);

    rotulo(c, QStringLiteral("Produto"), 10, 240);
    edtProduto = new widgets::NumEdit(c);
    edtProduto->setObjectName(QStringLiteral("edtProduto"));
    edtProduto->setGeometry(x, 240, 81, 21);
    btnProduto = botaoPesquisa(c, QStringLiteral("btnProduto"));
    btnProduto->setGeometry(x + 84, 240, 23, 22);
    txtProduto = rotuloDestaque<widgets::ElidedLabel>(c, QStringLiteral("txtProduto"), QStringLiteral("<Todos>"));
    txtProduto->setGeometry(x + 112, 240, 254, 21);

    chkTotalizarPorHabilitacao = caixa(c, QStringLiteral("chkTotalizarPorHabilitacao"),
                                       QStringLiteral("Agrupar Entradas por Tipo Peça e Habilitação"), false);
    chkTotalizarPorHabilitacao->setGeometry(x, 268, 300, 21);
    chkAssinaturas = caixa(c, QStringLiteral("chkAssinaturas"), QStringLiteral("Exibir Assinaturas"), true);
    chkAssinaturas->setGeometry(x, 290, 200, 21);
    ChkOpsSemSaida =
        caixa(c, QStringLiteral("ChkOpsSemSaida"), QStringLiteral("Exibir OPs que não possuem Saídas"), true);
    ChkOpsSemSaida->setGeometry(x, 312, 250, 21);
    // Hidden, but its state still counts: capturaFiltros copies it to opsSemSaida, so while it
    // stays checked the run fills key 4, and abreRelatorio may read the orders in two steps.
    ChkOpsSemSaida->setVisible(false);

    QWidget* ordem[] = {dblLinhaProducao,   dtDataInicio,
                        dtDataFim,          cbFiltrarDataProducao,
                        dtDataAbateInicio,  dtDataAbateFim,
                        cbFiltrarDataAbate, cbTraseiro,
                        cbPontaAgulha,      cbDianteiro,
                        edtOrdemProducao,   edtDestinos,
                        edtProduto,         chkTotalizarPorHabilitacao,
                        chkAssinaturas,     ChkOpsSemSaida};
    // setTabOrder links two widgets at a time, so walking the array makes its order the tab order.
    // A new input has to be put into the array to get its place; the search buttons are left out
    // as they take no focus.
    for (std::size_t i = 1; i < std::size(ordem); ++i) setTabOrder(ordem[i - 1], ordem[i]);

    // Connected after the boxes got their first state, so that state triggers nothing. FormShow
    // calls both handlers itself to bring the date boxes and the flags into line.
    connect(cbFiltrarDataProducao, &QCheckBox::toggled, this, [this] { cbFiltrarDataProducaoClick(); });
    connect(cbFiltrarDataAbate, &QCheckBox::toggled, this, [this] { cbFiltrarDataAbateClick(); });
    // Turns a member function into a click handler that runs inside runUserAction. Several of
    // these functions throw, as ConfereData does for a bad date, and an exception must not travel
    // out of a Qt slot.
    auto acao = [this](void (TF_RRastreabilidadeSinteseDesossaV6::*f)()) {
        return [this, f] { widgets::runUserAction(this, [&] { (this->*f)(); }); };
    };
    connect(btnOrdemProducao, &QToolButton::clicked, this,
            acao(&TF_RRastreabilidadeSinteseDesossaV6::btnOrdemProducaoClick));
    connect(b_pesquisaDestino, &QToolButton::clicked, this,
            acao(&TF_RRastreabilidadeSinteseDesossaV6::b_pesquisaDestinoClick));
    connect(btnProduto, &QToolButton::clicked, this, acao(&TF_RRastreabilidadeSinteseDesossaV6::btnProdutoClick));

    for (widgets::DateEdit* d : {dtDataInicio, dtDataFim, dtDataAbateInicio, dtDataAbateFim})
        setExitHandler(d, [this, d](QObject*) { ConfereData(d); });
    setExitHandler(edtOrdemProducao, [this](QObject*) { edtOrdemProducaoExit(); });
    setExitHandler(edtDestinos, [this](QObject*) { edtDestinosExit(); });
    setExitHandler(edtProduto, [this](QObject*) { edtProdutoExit(); });
    // F3 in an edit clicks the button beside it, so key and mouse take the same path, error
    // handling included. The button is captured by value because the parameter is gone by the time
    // the handler runs.
    auto f3 = [](QToolButton* botao) {
        return [botao](QObject*, int& key, Qt::KeyboardModifiers) {
            if (key == Qt::Key_F3) botao->click();
        };
    };
    setKeyDownHandler(edtOrdemProducao, f3(btnOrdemProducao));
    setKeyDownHandler(edtDestinos, f3(b_pesquisaDestino));
    setKeyDownHandler(edtProduto, f3(btnProduto));
}

// ------------------------------------------------------------------ filters

void TF_RRastreabilidadeSinteseDesossaV6::showEvent(QShowEvent* e) {
    TCF_Print_Form7::showEvent(e);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. They are passed over, as FormShow would put the dates back to their defaults and
    // lose what the user had set.
    if (!e->spontaneous()) widgets::runUserAction(this, [this] { FormShow(); });
}

void TF_RRastreabilidadeSinteseDesossaV6::FormShow() {
    // Closed first so that every showing reads the lines afresh; the combo is emptied for the same
    // reason, or the items would double.
    Q_LinhaProducao.close();
    Q_LinhaProducao.open();
    dblLinhaProducao->clear();
    for (Q_LinhaProducao.first(); !Q_LinhaProducao.eof(); Q_LinhaProducao.next())
        dblLinhaProducao->addItem(QString::fromStdString(Q_LinhaProducao.field("DESCRICAO").toString()),
                                  Q_LinhaProducao.field("ID_LINHA_PRODUCAO").toDouble());
    // Empties the list in the database but not its copy in ordensChave_. The copy is renewed by
    // limpaClausula(1), which every run calls before it adds orders.
    session::LimpaClausulaIn(1);
    // The line with key 0 is the default. If there is none, findData gives -1, the combo shows no
    // line, and linhaProducao() still returns 0.
    dblLinhaProducao->setCurrentIndex(dblLinhaProducao->findData(0.0));

    // Both ranges start as a single day: that of DataHoraServidor for the production, the day
    // before it for the other.
    const QDate hoje = paraQDate(session::DataHoraServidor().dateOnly());
    dtDataInicio->setDate(hoje);
    dtDataFim->setDate(hoje);
    dtDataAbateInicio->setDate(hoje.addDays(-1));
    dtDataAbateFim->setDate(hoje.addDays(-1));

    cbFiltrarDataAbateClick();
    cbFiltrarDataProducaoClick();
}

double TF_RRastreabilidadeSinteseDesossaV6::linhaProducao() const {
    const QVariant v = dblLinhaProducao->currentData();
    return v.isValid() ? v.toDouble() : 0;
}

void TF_RRastreabilidadeSinteseDesossaV6::setLinhaProducao(double id) {
    // An id that is not in the combo throws and leaves the current line as it was, so a batch run
    // stops instead of reporting on another line.
    const int i = dblLinhaProducao->findData(id);
    if (i < 0) throw std::invalid_argument("Linha de produção " + decimalText(id) + " não encontrada.");
    dblLinhaProducao->setCurrentIndex(i);
}

int TF_RRastreabilidadeSinteseDesossaV6::AgruparHabilitacao() const {
    return chkTotalizarPorHabilitacao->isChecked() ? 1 : 0;
}

void TF_RRastreabilidadeSinteseDesossaV6::cbFiltrarDataProducaoClick() {
    HabilitaDataProducao(cbFiltrarDataProducao->isChecked());
}

void TF_RRastreabilidadeSinteseDesossaV6::cbFiltrarDataAbateClick() {
    HabilitaDataAbate(cbFiltrarDataAbate->isChecked());
}

namespace {
// Enables or disables both ends of a range and colours them to match: white, or the palette's
// button colour when off. The colour goes into all three groups, since Qt picks the group by the
// state of the widget and its window, and the box has to look the same in each.
void habilitaFaixa(QWidget* inicio, QWidget* fim, bool habilitar) {
    for (QWidget* w : {inicio, fim}) {
        w->setEnabled(habilitar);
        QPalette p = w->palette();
        const QColor fundo = habilitar ? QColor(Qt::white) : w->palette().color(QPalette::Active, QPalette::Button);
        for (auto grupo : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(grupo, QPalette::Base, fundo);
        w->setPalette(p);
    }
}
}  // namespace

void TF_RRastreabilidadeSinteseDesossaV6::HabilitaDataProducao(bool habilitar) {
    habilitaFaixa(dtDataInicio, dtDataFim, habilitar);
    // Kept as the 0 or 1 that capturaFiltros copies and preparaDados binds to
    // filtrar_data_producao.
    filtrarDataProducao_ = habilitar ? 1 : 0;
}

void TF_RRastreabilidadeSinteseDesossaV6::HabilitaDataAbate(bool habilitar) {
    habilitaFaixa(dtDataAbateInicio, dtDataAbateFim, habilitar);
    filtrarDataAbate_ = habilitar ? 1 : 0;
}

void TF_RRastreabilidadeSinteseDesossaV6::edtOrdemProducaoExit() {
    // A memo holding nothing but blanks and line breaks counts as empty. The label is more than a
    // hint: capturaFiltros takes its text along for the captions of the report.
    lblOrdemProducao->setText(trimBlanks(edtOrdemProducao->toPlainText()).isEmpty() ? QStringLiteral("<Todos>")
                                                                                    : QString());
}

void TF_RRastreabilidadeSinteseDesossaV6::edtDestinosExit() {
    lblDestinos->setText(trimBlanks(edtDestinos->toPlainText()).isEmpty() ? QStringLiteral("<Todos>") : QString());
}

void TF_RRastreabilidadeSinteseDesossaV6::ConfereProduto() {
    // A code of 0 or less stands for all products and asks the database nothing. Any other code
    // must have a description; without one the function throws and txtProduto keeps its old text.
    const double codigo = edtProduto->value();
    if (codigo <= 0) {
        txtProduto->setText(QStringLiteral("<Todos>"));
        return;
    }
    const auto descricao =
        session::BuscaCampo("KORVA_VEN.PRODUTO", "DESCRICAO", "CODIGO_PRODUTO", "", db::Variant::dbl(codigo));
    if (!descricao) throw ProdutoNaoLocalizado();
    txtProduto->setText(QString::fromStdString(*descricao));
}

void TF_RRastreabilidadeSinteseDesossaV6::edtProdutoExit() {
    try {
        ConfereProduto();
    } catch (const ProdutoNaoLocalizado& e) {
        // The user is told here, and SilentAbort then stops the action under way. executaLote
        // calls ConfereProduto directly instead, so a batch run shows no message box and its
        // caller gets the original exception.
        widgets::showError(this, QString::fromUtf8(e.what()));
        throw widgets::SilentAbort();
    }
}

QString TF_RRastreabilidadeSinteseDesossaV6::nomeData(const widgets::DateEdit* d) const {
    if (d == dtDataInicio) return QStringLiteral("\"Data Produção\" (inicial)");
    if (d == dtDataFim) return QStringLiteral("\"Data Produção\" (final)");
    if (d == dtDataAbateInicio) return QStringLiteral("\"Data Abate\" (inicial)");
    return QStringLiteral("\"Data Abate\" (final)");
}

void TF_RRastreabilidadeSinteseDesossaV6::ConfereData(widgets::DateEdit* d) {
    if (d->hasValidDate()) return;
    const QString mensagem = d->isEmpty()
                                 ? QStringLiteral("ATENÇÃO! Informe a data em %1 (%2).").arg(nomeData(d), d->pattern())
                                 : QStringLiteral("ATENÇÃO! Data inválida em %1: %2. Informe uma data existente (%3).")
                                       .arg(nomeData(d), d->displayText(), d->pattern());
    // Focus goes back only to a box that can take it; one that is hidden or switched off is
    // skipped. The exception follows in either case, so the caller never goes on with a bad date.
    if (d->isEnabled() && d->isVisible()) d->setFocus(Qt::OtherFocusReason);
    throw DataInvalida(mensagem.toStdString());
}

void TF_RRastreabilidadeSinteseDesossaV6::ConfereDatas() {
    // Stops at the first bad date. A range that is switched off is checked too, because its dates
    // still travel as parameters.
    for (widgets::DateEdit* d : {dtDataInicio, dtDataFim, dtDataAbateInicio, dtDataAbateFim}) ConfereData(d);
}

// Looks only at the ranges that are switched on, the production first, and returns the first
// warning it finds. An end equal to the start is a good period of one day. It reads the dates
// without checking them, so ConfereDatas has to come before it.
std::optional<QString> TF_RRastreabilidadeSinteseDesossaV6::avisoPeriodoInvertido() const {
    const QString formato = banded::shortDateFormat();
    auto invertido = [&](const char* nome, const widgets::DateEdit* inicio,
                         const widgets::DateEdit* fim) -> std::optional<QString> {
        if (fim->date() >= inicio->date()) return std::nullopt;
        return QStringLiteral(
                   "ATENÇÃO! Em \"%1\" a data final (%2) é anterior à inicial (%3): nenhum lote está "
                   "nesse período e o relatório sairá vazio.")
            .arg(QString::fromUtf8(nome), fim->date().toString(formato), inicio->date().toString(formato));
    };
    if (filtrarDataProducao_ == 1)
        if (auto aviso = invertido("Data Produção", dtDataInicio, dtDataFim)) return aviso;
    if (filtrarDataAbate_ == 1) return invertido("Data Abate", dtDataAbateInicio, dtDataAbateFim);
    return std::nullopt;
}

void TF_RRastreabilidadeSinteseDesossaV6::btnOrdemProducaoClick() {
    // One range serves the search: the production dates when their box is checked, even if the
    // other box is checked too, and the Data Abate dates in every other case, also when neither
    // box is checked.
    const bool producao = cbFiltrarDataProducao->isChecked();
    // The search reads these dates as text: an empty or impossible one is no period.
    ConfereData(producao ? dtDataInicio : dtDataAbateInicio);
    ConfereData(producao ? dtDataFim : dtDataAbateFim);
    // The orders already in the memo are put into key 1 before the search opens.
    InsereOrdemProducao();
    edtOrdemProducao->setFocus();
    // In the session's date format, whatever separator the boxes show.
    const QString inicio = (producao ? dtDataInicio : dtDataAbateInicio)->date().toString(QStringLiteral("dd/MM/yyyy"));
    const QString fim = (producao ? dtDataFim : dtDataAbateFim)->date().toString(QStringLiteral("dd/MM/yyyy"));
    search::TF_PesquisaGlobal7Report* dialogo = search::F_PesquisaGlobal7Report();
    dialogo->parametrosPesquisa.Sql =
        QString::fromStdString(opSearchSql(inicio.toStdString(), fim.toStdString(), linhaProducao()));
    dialogo->parametrosPesquisa.utilizaMultiplasSelecao = true;
    const std::optional<QStringList> ops = dialogo->Open();
    // No value means the dialog was left without a choice; the memo then stays as it was.
    if (!ops) return;
    // The choice is added below what the memo already holds. Key 1 is not touched here, as the run
    // fills it again from the memo.
    for (const QString& op : *ops) edtOrdemProducao->appendPlainText(op);
    edtOrdemProducao->setFocus();
    edtOrdemProducaoExit();
}

void TF_RRastreabilidadeSinteseDesossaV6::b_pesquisaDestinoClick() {
    search::TF_PesquisaGlobal7Report* dialogo = search::F_PesquisaGlobal7Report();
    dialogo->parametrosPesquisa.Sql = QString::fromStdString(statement("pesquisa_destino"));
    dialogo->parametrosPesquisa.utilizaMultiplasSelecao = true;
    const std::optional<QStringList> destinos = dialogo->Open();
    if (!destinos) return;
    for (const QString& d : *destinos) {
        edtDestinos->appendPlainText(d);
        // The destination goes into key 3 at once as well. A run does not rely on this:
        // InsereDestinos empties the key and fills it from the memo.
        insereClausula(3, db::Variant::unicodeString(d.toStdString()));
    }
    edtDestinos->setFocus();
    edtDestinosExit();
}

void TF_RRastreabilidadeSinteseDesossaV6::btnProdutoClick() {
    edtProduto->setFocus();
    search::TF_PesquisaGlobal7Report* dialogo = search::F_PesquisaGlobal7Report();
    dialogo->parametrosPesquisa.Sql = QString::fromStdString(statement("pesquisa_produto"));
    const std::optional<QStringList> produto = dialogo->Open();
    if (!produto) return;
    // value(0) gives an empty string for an empty list, where an index would read past its end.
    const QString primeiro = produto->value(0);
    edtProduto->setValue(db::Variant::unicodeString(primeiro.toStdString()).toDouble());
    edtProdutoExit();
}

// ------------------------------------------------------------------ run

void TF_RRastreabilidadeSinteseDesossaV6::limpaClausula(std::int32_t chave) {
    session::LimpaClausulaIn(chave);
    // ordensChave_ copies keys 1 and 4 into its slots 0 and 1, so that abreRelatorio can sort and
    // split the orders without reading them back. The orders of a run must therefore go through
    // limpaClausula and insereClausula; keys 2 and 3 have no copy, and for them a direct session
    // call does the same.
    if (chave == 1 || chave == 4) ordensChave_[chave == 1 ? 0 : 1].clear();
}

void TF_RRastreabilidadeSinteseDesossaV6::insereClausula(std::int32_t chave, const db::Variant& valor) {
    session::InsereClausulaIn(chave, valor);
    // Typed orders arrive as int32 and those of the queries as double. Stored as double they
    // compare equal, so an order found under both keys is counted once in abreRelatorio.
    if (chave == 1 || chave == 4) ordensChave_[chave == 1 ? 0 : 1].push_back(valor.toDouble());
}

void TF_RRastreabilidadeSinteseDesossaV6::InsereOrdemProducao() { insereOrdens(edtOrdemProducao->toPlainText()); }

void TF_RRastreabilidadeSinteseDesossaV6::insereOrdens(const QString& memo) {
    // Emptied before the test for a blank memo, so that a blank one leaves no orders of an earlier
    // run behind.
    limpaClausula(1);
    if (trimBlanks(memo).isEmpty()) return;
    for (const QString& linha : linhas(memo)) {
        const QString op = trimBlanks(linha);
        if (op.isEmpty()) continue;
        // Each line becomes a number: " 120 " is inserted as 120. A line typed twice is inserted
        // twice; abreRelatorio drops the double from its own list.
        insereClausula(1, db::Variant::int32(db::Variant::unicodeString(op.toStdString()).toInt32()));
    }
}

void TF_RRastreabilidadeSinteseDesossaV6::InsereOrdemProducaoPeriodo() {
    // Works only when no order was typed, so preparaDados must have set the flag before. The flag
    // then turns to 1 because key 1 now holds the orders of the period, or stays empty if the
    // period has none.
    if (filtrarOrdemProducao_ != 0) return;
    filtrarOrdemProducao_ = 1;
    const Filtros& f = filtros_;
    // The same two flags shape the statement and decide which parameters are bound below; the two
    // places must agree.
    db::Query q(conexao(), periodOrdersSql(f.linha, f.caixaDataProducao, f.caixaDataAbate));
    if (f.caixaDataProducao) {
        q.param("data_producao_inicial").setAsDate(f.dataInicio);
        q.param("data_producao_final").setAsDate(f.dataFim);
    }
    if (f.caixaDataAbate) {
        q.param("data_abate_inicial").setAsDate(f.dataAbateInicio);
        q.param("data_abate_final").setAsDate(f.dataAbateFim);
    }
    q.open();
    limpaClausula(1);
    for (q.first(); !q.eof(); q.next()) insereClausula(1, db::Variant::dbl(q.field("id_tabela_pcp").toDouble()));
}

void TF_RRastreabilidadeSinteseDesossaV6::InsereDestinos() {
    session::LimpaClausulaIn(3);
    // The flag becomes 1 with the first destination inserted. With a blank memo it stays 0, and
    // that is what the statements get as their destination switch.
    filtrarDestino_ = 0;
    for (const QString& linha : linhas(filtros_.destinos)) {
        if (trimBlanks(linha).isEmpty()) continue;
        // The line goes in as it stands; trimBlanks serves only the test for a blank one.
        insereClausula(3, db::Variant::unicodeString(linha.toStdString()));
        filtrarDestino_ = 1;
    }
}

void TF_RRastreabilidadeSinteseDesossaV6::InsereTipoPeca() {
    session::LimpaClausulaIn(2);
    filtrarTipoPeca_ = 0;
    // The position gives the number of the type: 1 traseiro, 2 ponta de agulha, 3 dianteiro. With
    // the first and the last checked, key 2 holds 1 and 3. With none checked it stays empty and
    // the flag stays 0.
    const bool tipos[] = {filtros_.traseiro, filtros_.pontaAgulha, filtros_.dianteiro};
    for (std::uint8_t t = 1; t <= 3; ++t)
        if (tipos[t - 1]) {
            insereClausula(2, db::Variant::uint8(t));
            filtrarTipoPeca_ = 1;
        }
}

void TF_RRastreabilidadeSinteseDesossaV6::InsereOpsSemSaida() {
    const Filtros& f = filtros_;
    // Has to run before abreRelatorio, which counts these orders among those it splits. The query
    // is closed first so that it opens again with the parameters of this run.
    Q_EntradasSemSaidas.close();
    Q_EntradasSemSaidas.param("ID_LINHA_PRODUCAO").setAsFloat(f.linha);
    Q_EntradasSemSaidas.param("FILTRAR_DATA_ABATE").setAsInteger(f.filtrarDataAbate);
    Q_EntradasSemSaidas.param("DATA_ABATE_INICIAL").setAsDate(f.dataAbateInicio);
    Q_EntradasSemSaidas.param("DATA_ABATE_FINAL").setAsDate(f.dataAbateFim);
    Q_EntradasSemSaidas.param("CODIGO_PRODUTO").setAsFloat(f.produto);
    Q_EntradasSemSaidas.param("DATA_INICIAL").setAsDate(f.dataInicio);
    Q_EntradasSemSaidas.param("DATA_FINAL").setAsDate(f.dataFim);
    Q_EntradasSemSaidas.open();
    limpaClausula(4);
    for (Q_EntradasSemSaidas.first(); !Q_EntradasSemSaidas.eof(); Q_EntradasSemSaidas.next())
        insereClausula(4, db::Variant::dbl(Q_EntradasSemSaidas.field("OP").toDouble()));
}

void TF_RRastreabilidadeSinteseDesossaV6::bindEntradas(db::Query& q) {
    // Past the last row (no rows at all) these read as 0 and the zero date.
    bindEntradas(q, Q_Relatorio.field("OP"), Q_Relatorio.field("DATA_PRODUCAO"));
}

void TF_RRastreabilidadeSinteseDesossaV6::bindEntradas(db::Query& q, const db::Variant& op,
                                                       const db::Variant& dataProducao) {
    // Both entry statements take the same parameters, so this one function binds the queries the
    // report opens and the copies preveEntradas uses. They must stay alike: a run fetched ahead
    // with other values would not be the one asked for later.
    const Filtros& f = filtros_;
    q.param("ID_LINHA_PRODUCAO").setAsFloat(f.linha);
    q.param("AGRUPAR_HABILITACAO").setAsFloat(f.agrupar ? 1 : 0);
    q.param("FILTRAR_DATA_ABATE").setAsInteger(f.filtrarDataAbate);
    q.param("DATA_ABATE_INICIAL").setAsDate(f.dataAbateInicio);
    q.param("DATA_ABATE_FINAL").setAsDate(f.dataAbateFim);
    q.param("FILTRAR_DESTINO").setAsInteger(filtrarDestino_);
    q.param("ID_TABELA_PCP").setAsFloat(op.toDouble());
    q.param("DATA_PRODUCAO").setAsDate(dataProducao.toDateTime());
    q.param("CODIGO_PRODUTO").setAsFloat(f.produto);
}

// Where the driver prefers it (a server that plans every run of the entry
// statements anew, readers of the embedded file that run them in parallel), the
// OPs still to come are asked for at once, in batches that grow as the report
// goes (the first page is not kept waiting for the last OP).
void TF_RRastreabilidadeSinteseDesossaV6::preveEntradas() {
    db::Connection* c = conexao();
    const std::size_t at = Q_Relatorio.recNo();
    // Rows before entradasPrevistasAte_ were already covered by a batch, so most headers return
    // here. A new batch starts when the report reaches the first row that is not.
    if (!c || !c->inSnapshot() || !c->prefersBatches() || Q_Relatorio.eof() || at < entradasPrevistasAte_) return;
    const int colOp = Q_Relatorio.fieldIndex("OP"), colData = Q_Relatorio.fieldIndex("DATA_PRODUCAO");
    if (colOp < 0 || colData < 0) return;
    // Each statement's runs bound as its own open binds them.
    db::Query entradas(c, Q_RelEntradas.sql()), totais(c, Q_RelEntrTotalPorHabilit.sql());
    // One set of parameters per row for each statement, in the order of the rows. Several rows of
    // one order give several sets, as their production dates may differ.
    std::vector<std::vector<db::Param>> runsEntradas, runsTotais;
    std::size_t row = at, ops = 0;
    double ultima = 0;
    for (; row < Q_Relatorio.rowCount(); ++row) {
        const db::Variant& op = Q_Relatorio.at(row, static_cast<std::size_t>(colOp));
        // The rows come ordered by OP, so a change of value marks a new order. The test for an
        // empty list makes the first row count as one even if its OP equals the starting 0.
        if (runsEntradas.empty() || op.toDouble() != ultima) {
            // Breaks at the first row of the order that is one too many, so an order is never cut:
            // with a batch of 8, the ninth order ends the loop and begins the next batch.
            if (++ops > proximoLoteEntradas_) break;
            ultima = op.toDouble();
        }
        const db::Variant& data = Q_Relatorio.at(row, static_cast<std::size_t>(colData));
        bindEntradas(entradas, op, data);
        runsEntradas.push_back(entradas.params());
        bindEntradas(totais, op, data);
        runsTotais.push_back(totais.params());
    }
    // row is now the first one not covered, or the row count if the rows ran out.
    entradasPrevistasAte_ = row;
    // Sessions that share the snapshot each pay a batch's fixed part (the
    // receptions view, the workers' start): fewer, larger batches there.
    proximoLoteEntradas_ = std::min<std::size_t>(proximoLoteEntradas_ * (c->partSessions() > 1 ? 16 : 4), 2048);
    // A batch the driver refuses goes one run at a time, as before.
    c->prefetch(entradas.sql(), runsEntradas);
    c->prefetch(totais.sql(), runsTotais);
}

void TF_RRastreabilidadeSinteseDesossaV6::abreEntradas() {
    // The fetch ahead comes first, so that the two opens below can profit from it. Both queries
    // are opened for the current order whatever the grouping; ppGroupHeaderBand3BeforeGenerate
    // decides which one is shown.
    preveEntradas();
    Q_RelEntradas.close();
    bindEntradas(Q_RelEntradas);
    Q_RelEntradas.open();
    Q_RelEntrTotalPorHabilit.close();
    bindEntradas(Q_RelEntrTotalPorHabilit);
    Q_RelEntrTotalPorHabilit.open();
}

// On the run's thread: the filters captured at the click, never the controls.
void TF_RRastreabilidadeSinteseDesossaV6::preparaDados() {
    const Filtros& f = filtros_;
    const QString ordens = trimBlanks(f.ordensProducao);
    // A memo that holds just "0" counts as no order typed, like a blank one. The else branch
    // leaves the flag at 0, which lets InsereOrdemProducaoPeriodo look up the orders of the
    // period.
    if (!ordens.isEmpty() && ordens != QStringLiteral("0")) {
        insereOrdens(f.ordensProducao);
        filtrarOrdemProducao_ = 1;
    } else {
        limpaClausula(1);
        filtrarOrdemProducao_ = 0;
    }

    {
        db::Query emissao(conexao(), statement("emissao"));
        emissao.param("CODIGO_EMPRESA").setAsFloat(session::EmpresaCorrente());
        emissao.open();
        const db::Variant& v = emissao.field("DATA_EMISSAO_RELATORIO");
        // Only the value 1 puts the issue date on the page; null and any other value leave it off.
        ImprimiDataEmissao_ = !v.isNull() && v.toDouble() == 1;
    }

    // These calls fill the key lists that the main statement reads and set the flags bound further
    // down, so they stay above both the binding and abreRelatorio. The period lookup needs the
    // flag set at the top of this function.
    InsereOrdemProducaoPeriodo();
    InsereDestinos();
    InsereTipoPeca();
    if (f.opsSemSaida) InsereOpsSemSaida();

    Q_Relatorio.close();
    Q_Relatorio.param("DATA_INICIAL").setAsDate(f.dataInicio);
    Q_Relatorio.param("DATA_FINAL").setAsDate(f.dataFim);
    Q_Relatorio.param("ID_LINHA_PRODUCAO").setAsFloat(f.linha);
    Q_Relatorio.param("filtrar_data_producao").setAsInteger(f.filtrarDataProducao);
    Q_Relatorio.param("data_abate_inicial").setAsDate(f.dataAbateInicio);
    Q_Relatorio.param("data_abate_final").setAsDate(f.dataAbateFim);
    Q_Relatorio.param("filtrar_tipo_peca").setAsInteger(filtrarTipoPeca_);
    Q_Relatorio.param("filtrar_destino").setAsInteger(filtrarDestino_);
    Q_Relatorio.param("filtrar_data_abate").setAsInteger(f.filtrarDataAbate);
    Q_Relatorio.param("CODIGO_PRODUTO").setAsFloat(f.produto);
    abreRelatorio();

    // Reset before abreEntradas, which starts the first batch. A mark left by an earlier run, say
    // 500, would make preveEntradas skip the first 500 rows of this one.
    entradasPrevistasAte_ = 0;
    // The batches grow from here: 8, 32, 128, 512, 2048 orders, or 8, 128, 2048 when several
    // sessions share the snapshot. 2048 is the ceiling.
    proximoLoteEntradas_ = 8;
    // Entries gathered for an earlier export must not mix with those of this run.
    entradasColetadas_.clear();
    abreEntradas();
    // Who the files written from this run name as their author: the user the footer prints, who is the
    // database user also when the first orders read have no rows (or nothing is found at all).
    db::Variant usuario = Q_Relatorio.rowCount() > 0 ? Q_Relatorio.field("NOME_USUARIO") : db::Variant();
    if (usuario.isNull()) {
        db::Query q(conexao(), "SELECT USER NOME_USUARIO FROM DUAL");
        q.open();
        usuario = q.field("NOME_USUARIO");
    }
    ppRelatorio_->documentAuthor = QString::fromStdString(usuario.toString());
}

Filtros TF_RRastreabilidadeSinteseDesossaV6::capturaFiltros() const {
    Filtros f;
    f.linha = linhaProducao();
    f.linhaProducao = dblLinhaProducao->currentText();
    // Each range is captured twice: as the number bound to the main statement, and below as the
    // box's own state, which shapes the statement for the orders of the period. The click handlers
    // keep the two alike.
    f.filtrarDataProducao = filtrarDataProducao_;
    f.filtrarDataAbate = filtrarDataAbate_;
    f.caixaDataProducao = cbFiltrarDataProducao->isChecked();
    f.caixaDataAbate = cbFiltrarDataAbate->isChecked();
    // Every date is bound, also those of a range switched off.
    f.dataInicio = paraData(dtDataInicio->date());
    f.dataFim = paraData(dtDataFim->date());
    f.dataAbateInicio = paraData(dtDataAbateInicio->date());
    f.dataAbateFim = paraData(dtDataAbateFim->date());
    f.ordensProducao = edtOrdemProducao->toPlainText();
    f.lblOrdemProducao = lblOrdemProducao->text();
    f.destinos = edtDestinos->toPlainText();
    f.lblDestinos = lblDestinos->text();
    f.traseiro = cbTraseiro->isChecked();
    f.pontaAgulha = cbPontaAgulha->isChecked();
    f.dianteiro = cbDianteiro->isChecked();
    f.produto = edtProduto->value();
    f.produtoTexto = edtProduto->text();
    f.txtProduto = txtProduto->text();
    f.agrupar = chkTotalizarPorHabilitacao->isChecked();
    f.assinaturas = chkAssinaturas->isChecked();
    f.opsSemSaida = ChkOpsSemSaida->isChecked();
    return f;
}

namespace {

// Q_Relatorio for the first orders only, the rest after: its rows come ordered
// by OP first and each row belongs to one OP (grouped by it; the union's two
// parts take the OPs of key 1 not in key 4, and those of key 4), so the rows of
// the OPs up to a limit, then those of the OPs after it, are its rows in its
// order. The OPs beyond the limit wait under keys of their own meanwhile.
constexpr int kChaveEspera = 1000;  // key 1 waits under 1001, key 4 under 1004

// Keys 1 and 4 to their waiting keys (or back) where the condition holds.
void moveChaves(db::Connection* c, const char* condicao, bool devolve,
                std::initializer_list<std::pair<const char*, double>> valores = {}) {
    for (int chave : {1, 4}) {
        // devolve swaps the direction: key 4 goes to 1004, or 1004 back to 4. The condition is
        // added to the WHERE as text, so each parameter it names must be given in valores.
        const int de = devolve ? kChaveEspera + chave : chave, para = devolve ? chave : kChaveEspera + chave;
        db::Query q(c, std::string("UPDATE KORVA.CLAUSULA_IN SET CHAVE = :para WHERE CHAVE = :de") + condicao);
        q.param("para").setAsInteger(para);
        q.param("de").setAsInteger(de);
        for (const auto& [nome, valor] : valores) q.param(nome).setAsFloat(valor);
        q.execSQL();
    }
}

// The rows of Q_Relatorio for the OPs after `limite`, in OP ranges read at
// once where sessions share the run's snapshot (each range its own keys 1 and
// 4 while it is bound), else in one statement; the key lists as they were.
std::vector<std::vector<db::Variant>> linhasApos(db::Connection* c, db::Query& relatorio,
                                                 const std::vector<double>& ordens, double limite) {
    // ordens must be sorted and free of doubles, as abreRelatorio makes it. The search lands on
    // the first order above limite; resto counts the orders from there to the end.
    const auto primeira = std::upper_bound(ordens.begin(), ordens.end(), limite);
    const std::size_t resto = static_cast<std::size_t>(ordens.end() - primeira);
    // Never more parts than orders, so no part has an empty range.
    const std::size_t partes = std::min(c->partSessions(), resto);
    std::optional<db::StatementResult> lidas;
    if (partes > 1) {
        auto ate = [&](std::size_t j) {
            // The last order of part j. With 10 orders left and 3 parts, the indexes are 2, 5 and
            // 9, which gives parts of 3, 3 and 4 orders; the last part always ends at the last
            // order.
            return *(primeira + static_cast<std::ptrdiff_t>((j + 1) * resto / partes - 1));
        };
        // All orders wait first, and each part then brings back its own range alone, lower end
        // excluded and upper end included, so that no order is read by two parts. Part 0 finds the
        // lists already cleared by this call; the later ones first send the range before them back
        // to waiting.
        moveChaves(c, "", false);
        lidas = c->executeParts(relatorio.sql(), relatorio.params(), partes, [&](std::size_t j) {
            if (j > 0) moveChaves(c, "", false);
            moveChaves(c, " AND NUMERO > :de_op AND NUMERO <= :ate_op", true,
                       {{"de_op", j == 0 ? limite : ate(j - 1)}, {"ate_op", ate(j)}});
        });
        // Brings back what still waits, so the lists are whole again for the entry statements.
        moveChaves(c, "", true);
    }
    // Without a result from the parts, the single statement below reads the same rows.
    if (lidas) return std::move(lidas->rows);
    // A query of its own, because the rows already in relatorio are still in use by the report. It
    // takes over the text and the parameters, so both readings answer to the same filters.
    db::Query q(c, relatorio.sql());
    q.params() = relatorio.params();
    // The mirror of the first reading: here the orders up to limite wait, and the statement sees
    // only those after it.
    moveChaves(c, " AND NUMERO <= :limite", false, {{"limite", limite}});
    q.open();
    moveChaves(c, "", true);
    std::vector<std::vector<db::Variant>> linhas;
    for (std::size_t r = 0; r < q.rowCount(); ++r) {
        std::vector<db::Variant> linha;
        for (std::size_t k = 0; k < q.columns().size(); ++k) linha.push_back(q.at(r, k));
        linhas.push_back(std::move(linha));
    }
    return linhas;
}

}  // namespace

// The first page does not wait for the rows of the last OP: the first orders
// are read at once, the rest when the report reaches them (the entries of the
// first orders read the whole key lists, put back in between).
void TF_RRastreabilidadeSinteseDesossaV6::abreRelatorio() {
    // One sorted list of the orders under both keys, without doubles: 5 and 9 under key 1 with 9
    // and 12 under key 4 give 5, 9, 12.
    std::vector<double> ordens = ordensChave_[0];
    ordens.insert(ordens.end(), ordensChave_[1].begin(), ordensChave_[1].end());
    std::sort(ordens.begin(), ordens.end());
    ordens.erase(std::unique(ordens.begin(), ordens.end()), ordens.end());
    db::Connection* c = conexao();
    // One plain open is enough without a connection, with opsSemSaida off, with the split switched
    // off by a 0, or when there are no more orders than the first step would read.
    if (!c || !filtros_.opsSemSaida || primeirasOrdens == 0 || ordens.size() <= primeirasOrdens) {
        Q_Relatorio.open();
        return;
    }
    // The last order of the first step. With 5, 9, 12 and primeirasOrdens at 2, limite is 9: 5 and
    // 9 are read now, and 12 waits.
    const double limite = ordens[primeirasOrdens - 1];
    // Nothing left waiting by a run that stopped half-way.
    for (int chave : {1, 4}) session::LimpaClausulaIn(kChaveEspera + chave);
    moveChaves(c, " AND NUMERO > :limite", false, {{"limite", limite}});
    Q_Relatorio.open();
    // Put back straight after the open, before any entry statement runs.
    moveChaves(c, "", true);
    // The function runs later, when the pending rows are asked for, so it holds its own copies of
    // ordens and limite. The form and the connection are only pointed to and must still be there
    // at that time.
    Q_Relatorio.setPendingRows([this, c, ordens, limite](db::Dataset& relatorio) {
        relatorio.append(linhasApos(c, Q_Relatorio, ordens, limite));
    });
}

void TF_RRastreabilidadeSinteseDesossaV6::B_VisualizaClick(QObject* sender) {
    TCF_Print_Form7::B_VisualizaClick(sender);
    // Checked before the capture, so a bad date stops the click before a run is created.
    ConfereDatas();
    // A period the wrong way round runs as asked, but the user hears why the report is empty.
    if (const auto aviso = avisoPeriodoInvertido()) widgets::showInformation(this, *aviso);
    filtros_ = capturaFiltros();
    // A preview may export what it shows.
    coletaPlanilha_ = sender != B_Imprime;
    // The data are read on the run's thread while this window answers.
    const auto run = std::make_unique<forms::ReportRun>(conexao(), *ppRelatorio_, [this] { preparaDados(); });
    // The run's thread reads filtros_ and coletaPlanilha_, so both are set before this call and
    // stay unchanged until the run has ended.
    run->start();
    if (!aguardaDados(*run)) return;  // cancelled
    if (sender == B_Imprime) imprimeRelatorio(*run);
    else visualizaRelatorio(*run);
}

// Printing takes the same way as the preview; the sender, passed on unchanged, tells them apart
// once the data are there.
void TF_RRastreabilidadeSinteseDesossaV6::B_ImprimeClick(QObject* sender) { B_VisualizaClick(sender); }

void TF_RRastreabilidadeSinteseDesossaV6::gerarPdf(const QString& arquivo, banded::PdfKind tipo) {
    banded::refuseOutputTarget(arquivo, banded::FileKind::Pdf);  // before the run, not after it
    // Whole or not at all: a failed or killed run never leaves a half report
    // where a scheduler expects a whole one, nor a file of its own behind.
    executaLote(false, [&arquivo, tipo](banded::Generation& geracao) { banded::exportPdf(geracao, arquivo, tipo); });
}

void TF_RRastreabilidadeSinteseDesossaV6::executaLote(bool planilha, forms::ReportRun::Output saida) {
    // No control is left here, so the product is checked as leaving its edit would.
    ConfereProduto();
    // Throws like the product check above it, so a batch with a bad date ends before a run is
    // created.
    ConfereDatas();
    filtros_ = capturaFiltros();
    coletaPlanilha_ = planilha;
    // The same run as the window's, waited for.
    const auto run = std::make_unique<forms::ReportRun>(conexao(), *ppRelatorio_, [this] { preparaDados(); });
    run->start();
    // An error on the run's thread is kept there until rethrowError raises it here, where the
    // caller can catch it.
    if (run->waitForData() != forms::ReportRun::State::Prepared) run->rethrowError();
    // The output may be empty, as gerarPlanilha passes it. Laying out the pages is then the aim in
    // itself, since it fires the header events that gather the entries.
    run->generate(std::move(saida));
    if (run->waitForEnd() != forms::ReportRun::State::Done) {
        // With an error on record this throws it. Otherwise the run was cancelled, and the next
        // line reports that.
        run->rethrowError();
        throw banded::ReportError("Relatório cancelado.");
    }
}

void TF_RRastreabilidadeSinteseDesossaV6::imprimeLote(const QString& fila, int copias) {
    banded::PrintServerJob::Settings job;
    job.queue = fila.isEmpty() ? banded::defaultPrintQueue() : fila;
    banded::checkPrintQueue(job.queue);  // before the run, not after it
    job.user = banded::printUser();
    job.copies = copias;
    // job is captured by reference; it outlives its use because executaLote returns only after the
    // run has ended.
    executaLote(false, [&job](banded::Generation& geracao) { banded::printToQueue(geracao, job); });
}

std::optional<banded::PrintTarget> TF_RRastreabilidadeSinteseDesossaV6::escolheDestino() {
    return banded::askPrintTarget(this, ppRelatorio_->page.documentName);
}

// The print dialog first; then the report is laid out and printed as one job
// that the user can cancel, with nothing printed or written if he does.
void TF_RRastreabilidadeSinteseDesossaV6::imprimeRelatorio(forms::ReportRun& run) {
    std::optional<banded::PrintTarget> destino = escolheDestino();
    if (!destino) return;
    // The run's thread lays the pages out; the job waits for them and prints.
    run.generate();
    // The job asks for pages through the function it is given, while the run's thread is still
    // making them. The run is held by reference and must outlive the job.
    banded::PrintJob job(
        *destino, run.document(), [&run] { return run.waitForPages(10); }, this);
    job.sliceMs = fatiaImpressaoMs;
    // The page stays the blank one it always was; the user hears why before it prints.
    job.onNoRows = [this] { widgets::showInformation(this, nenhumaProducao()); };
    ultimaImpressao_ = job.run();
    // Printed (a page range may leave pages still to lay out), cancelled or failed: nothing more is needed.
    run.cancel();
    // The wait lets the run's thread finish before its state is read and before the caller
    // destroys the run.
    run.waitForEnd();
    if (run.state() == forms::ReportRun::State::Failed) run.rethrowError();
    // A message about a saved file makes sense only when the job printed in full and its target
    // was a file; paper output gets none.
    if (ultimaImpressao_ == banded::PrintJob::Outcome::Printed && !destino->file().isEmpty())
        widgets::showInformation(this, destino->savedMessage());
}

void TF_RRastreabilidadeSinteseDesossaV6::visualizaRelatorio(forms::ReportRun& run) {
    forms::TCF_Preview7 CF_Preview7(nullptr);
    CF_Preview7.setNoRowsMessage(nenhumaProducao());
    // The exporter holds the run by reference. That holds because the preview is local to this
    // function and its caller keeps the run until it returns. The rows it exports come from the
    // run on display, not from a new one.
    CF_Preview7.setSheetExporter([this, &run](const QString& arquivo, const QString& formato) {
        return exportaPlanilha(run, arquivo, formato);
    });
    CF_Preview7.Execute(run);
}

// ------------------------------------------------------------------ print time

void TF_RRastreabilidadeSinteseDesossaV6::ppRelatorioBeforePrint(QObject*) {
    banded::Report& r = *ppRelatorio_;
    banded::Element& logo = r.element(QStringLiteral("ppImage1"));
    if (logo.visible && !logoTentado_) {
        // Set before the attempt, so the picture is asked for once per form: a failed read is not
        // repeated by later runs, and a good one stays in the layout.
        logoTentado_ = true;
        try {
            const std::optional<QImage> imagem = session::LogotipoEmpresa();
            logo.setPicture(imagem ? *imagem : QImage());
        } catch (...) {
            // Decoration only: the report prints without it.
        }
    }

    const bool assinaturas = filtros_.assinaturas;
    // Written in both directions each time, because the same layout object serves every run of
    // this form: a run without signatures must not hide them in the next one.
    for (const char* nome : {"ppLineAssinatura1", "ppLineAssinatura2", "ppLabelAssinatura1", "ppLabelAssinatura2"})
        r.element(QString::fromLatin1(nome)).visible = assinaturas;
    r.element(QStringLiteral("ppLabelEmissao")).visible = ImprimiDataEmissao_;
    r.element(QStringLiteral("ppSystemVariableEmissao")).visible = ImprimiDataEmissao_;

    // Built from the captured filters, so the captions describe the data that were read even if
    // the controls have changed since.
    const Captions c = buildCaptions(filtros_);
    r.element(QStringLiteral("ppLabel20")).setCaption(c.linha);
    r.element(QStringLiteral("ppLabel24")).setCaption(c.datas);
    r.element(QStringLiteral("ppLabel16")).setCaption(c.ordens);
    r.element(QStringLiteral("pplbldestino")).setCaption(c.destinos);
    r.element(QStringLiteral("pplblTipoPeca")).setCaption(c.tipoPeca);
    r.element(QStringLiteral("ppLblProduto")).setCaption(c.produto);
}

void TF_RRastreabilidadeSinteseDesossaV6::ppGroupHeaderBand3BeforeGenerate(QObject*) {
    // Must come first: coletaEntradas copies the rows of the query that this call opens for the
    // order.
    abreEntradas();
    if (coletaPlanilha_) coletaEntradas();
    const bool agrupar = filtros_.agrupar;
    // The two sub-reports are alternatives: the itemised entries, or the totals when grouping is
    // on. Both lines are needed, as an earlier run may have left the other one visible.
    ppRelatorio_->element(QStringLiteral("ppSubReport1")).visible = !agrupar;
    ppRelatorio_->element(QStringLiteral("ppSubRptRelEntrTotalPorHabilit")).visible = agrupar;
}

void TF_RRastreabilidadeSinteseDesossaV6::ppDetailBand2BeforePrint(QObject*) {
    const QString descricao = QString::fromStdString(Q_RelEntradas.field("DESCRICAO").toString());
    // Long descriptions get a smaller letter: 10 characters still print in size 8, and 11 or more
    // in size 6.
    ppRelatorio_->element(QStringLiteral("ppDBMemoDescricaoMP")).setFontSize(descricao.size() < 11 ? 8 : 6);
}

}  // namespace r20::reports
