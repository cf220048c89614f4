/*
 * Runs a caller's SELECT in a modal dialog, lets the user narrow it by field, operator and text,
 * and hands back one field of the chosen row or rows as text. The caller fills parametrosPesquisa
 * and calls Open, which runs the base query to learn its columns, binds them to the grid and
 * blocks in exec until OK or Cancela. Each search rebuilds linhas_ from the base SQL, adds its
 * conditions, reopens query_ and copies the rows into the ResultadoPesquisa model that the grid
 * paints from. The parameters are cleared after acceptance, cancelling or failure, so they must be
 * filled again before the next Open.
 */
#include "search/C_PesquisaGlobal7Report.h"

#include "platform/widgets/KeyPreview.h"
#include "platform/widgets/Messages.h"
#include "platform/widgets/ToolbarStrip.h"
#include "session/GlobalLibrary.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace r20::search {

namespace {

// Fixed number of grid columns, whatever the query returns: unused ones are hidden, and fields
// beyond them are loaded but have no column.
constexpr int kColunasGrade = 11;
const QColor kFundoSelecionado(10, 36, 106);

// Reads a tick or flag however the driver typed it: the number 1 and the text "1" count as ticked,
// while null, 0, 2 or "S" do not.
bool marcado(const db::Variant& v) {
    if (v.isNull()) return false;
    if (v.isNumeric()) return v.toDouble() == 1;
    return v.toString() == "1";
}

// A picture for the tick buttons: check boxes drawn by the style.
QIcon iconeMarcas(QWidget* w, bool primeiro, bool segundo) {
    // Two 14-pixel boxes at x = 0 and x = 16 leave a 2-pixel gap and fill the 30-pixel width; the
    // buttons use the same 30 by 16 icon size, so nothing is scaled.
    QPixmap pm(30, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QStyleOptionButton o;
    o.initFrom(w);
    // Replaces the state initFrom took from the widget, so the picture looks enabled whatever
    // state the button is in while it is being built.
    o.state = QStyle::State_Enabled;
    o.rect = QRect(0, 1, 14, 14);
    o.state |= primeiro ? QStyle::State_On : QStyle::State_Off;
    w->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &o, &p, w);
    o.rect = QRect(16, 1, 14, 14);
    o.state = QStyle::State_Enabled | (segundo ? QStyle::State_On : QStyle::State_Off);
    w->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &o, &p, w);
    return QIcon(pm);
}

// Restores the cursor however the search ends.
struct CursorEspera {
    // Qt stacks override cursors, so each one set needs exactly one restore; tying the pair to a
    // scope keeps that true when a query throws.
    CursorEspera() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CursorEspera() { QApplication::restoreOverrideCursor(); }
};

// Borrowed pointer: it is stored and returned here but not deleted, and it is null until the
// setter has been called.
TF_PesquisaGlobal7Report* g_instancia = nullptr;

}  // namespace

TF_PesquisaGlobal7Report* F_PesquisaGlobal7Report() { return g_instancia; }
void setF_PesquisaGlobal7Report(TF_PesquisaGlobal7Report* instance) { g_instancia = instance; }

// The in-memory copy of the result the grid shows; only SEL changes, and only here.
class ResultadoPesquisa : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Field descriptions of the last result loaded; they outlive fecha, so the headings stay while
    // the rows are gone.
    std::vector<db::Column> colunas;
    std::vector<std::vector<db::Variant>> linhas;
    // Starts as all zeros, which would show field 0 in every column, so vincula has to run before
    // the grid is shown; Open does this ahead of exec.
    std::array<int, kColunasGrade> vinculo{};  // field shown by each grid column, -1 none
    // Position of the SEL field within a row, or -1 when the query has none or the dialog picks a
    // single row; ticking then does nothing.
    int campoSel = -1;
    bool checkSemTitulo = false;

    // Copies every row out of the dataset, so the grid no longer depends on the query's cursor.
    // The bindings are kept, which works because searches add conditions to the same base SELECT
    // and so keep its columns. The model reset drops the view's current index, hence the call to
    // primeiraLinha after a search.
    void carrega(const db::Dataset& ds) {
        beginResetModel();
        colunas = ds.columns();
        linhas.assign(ds.rowCount(), {});
        for (std::size_t r = 0; r < ds.rowCount(); ++r)
            for (std::size_t c = 0; c < colunas.size(); ++c) linhas[r].push_back(ds.at(r, c));
        endResetModel();
    }
    void fecha() {
        beginResetModel();
        linhas.clear();
        endResetModel();
    }
    // Replaces the column bindings in one model reset, so the view does not see new bindings next
    // to an old SEL position.
    void vincula(const std::array<int, kColunasGrade>& v, int sel, bool multipla) {
        beginResetModel();
        vinculo = v;
        campoSel = sel;
        checkSemTitulo = multipla;
        endResetModel();
    }
    // Translates a grid column to a field of the row. Answers nullptr for a row or column out of
    // range and for an unbound column, so callers must test it. The pointer leads into linhas and
    // dies at the next carrega or fecha.
    const db::Variant* valor(int row, int colunaGrade) const {
        if (row < 0 || row >= static_cast<int>(linhas.size()) || colunaGrade < 0 || colunaGrade >= kColunasGrade)
            return nullptr;
        const int f = vinculo[colunaGrade];
        if (f < 0 || f >= static_cast<int>(linhas[row].size())) return nullptr;
        return &linhas[row][f];
    }
    // False when there is no SEL field or the row is past the end; a negative row is not tested,
    // so callers must pass 0 or more.
    bool selMarcado(int row) const {
        return campoSel >= 0 && row < static_cast<int>(linhas.size()) && marcado(linhas[row][campoSel]);
    }
    // The row must exist, as it is not tested here. The change lives in this copy and is not
    // written to the database, so the next search loads the ticks afresh from the query.
    void defineSel(int row, bool v) {
        if (campoSel < 0) return;
        linhas[row][campoSel] = db::Variant::int32(v ? 1 : 0);
        emit dataChanged(index(row, 0), index(row, kColunasGrade - 1));
    }

    int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : static_cast<int>(linhas.size()); }
    int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : kColunasGrade; }

    QVariant data(const QModelIndex& i, int role) const override {
        const db::Variant* v = valor(i.row(), i.column());
        // The tick column answers with a check state and no text, otherwise the raw 0 or 1 would
        // be painted beside the box.
        if (i.column() == TF_PesquisaGlobal7Report::kColunaSel) {
            if (role == Qt::CheckStateRole && v) return marcado(*v) ? Qt::Checked : Qt::Unchecked;
            return {};
        }
        if (!v) return {};
        if (role == Qt::DisplayRole) return QString::fromStdString(v->toString());
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignVCenter | (v->isNumeric() ? Qt::AlignRight : Qt::AlignLeft));
        return {};
    }

    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal) return {};
        if (role == Qt::TextAlignmentRole) return Qt::AlignCenter;
        if (role != Qt::DisplayRole) return {};
        if (section == TF_PesquisaGlobal7Report::kColunaSel && checkSemTitulo) return QString();
        const int f = vinculo[section];
        return f >= 0 && f < static_cast<int>(colunas.size()) ? QString::fromStdString(colunas[f].name) : QString();
    }

    // The items are not user-checkable, so the delegate does not flip a tick by itself; the
    // dialog's click and Space handlers do it through defineSel.
    Qt::ItemFlags flags(const QModelIndex&) const override { return Qt::ItemIsEnabled | Qt::ItemIsSelectable; }
};

namespace {

// Every cell in the row colours of the dialog.
class DelegateCores : public QStyledItemDelegate {
public:
    // The dialog is borrowed and asked for colours at each paint; the delegate belongs to the
    // grid, which is itself a child of that dialog.
    DelegateCores(const TF_PesquisaGlobal7Report* d, QObject* parent) : QStyledItemDelegate(parent), dlg_(d) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const auto cores = dlg_->coresCelula(index.row());
        // Without the selected and focus states the style does not paint its own highlight over
        // the colours chosen by coresCelula.
        opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        opt.backgroundBrush = cores.fundo;
        opt.palette.setColor(QPalette::Text, cores.texto);
        // The style draws the tick in the text colour: on the highlighted row it
        // would come out white on white, as if disabled.
        if (index.column() == TF_PesquisaGlobal7Report::kColunaSel) {
            opt.palette.setColor(QPalette::Text, Qt::black);
            opt.palette.setColor(QPalette::Base, Qt::white);
            opt.palette.setColor(QPalette::Window, Qt::white);
        }
        painter->fillRect(opt.rect, cores.fundo);
        const QWidget* w = opt.widget;
        (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    }

private:
    const TF_PesquisaGlobal7Report* dlg_;
};

}  // namespace

TF_PesquisaGlobal7Report::TF_PesquisaGlobal7Report(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("F_PesquisaGlobal7Report"));
    setWindowTitle(QStringLiteral("Pesquisa "));
    setFont(widgets::formFont());
    resize(526, 380);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    auto* strip = new widgets::ToolbarStrip(this);
    strip->toolBar()->setObjectName(QStringLiteral("ToolBar2"));
    lay->addWidget(strip);
    QToolBar* bar = strip->toolBar();
    B_OK = widgets::makeSpeedButton(bar, QStringLiteral("B_OK"), QStringLiteral("&OK"));
    B_Cancela = widgets::makeSpeedButton(bar, QStringLiteral("B_Cancela"), QStringLiteral("&Cancela"));
    B_Localiza = widgets::makeSpeedButton(bar, QStringLiteral("B_Localiza"), QStringLiteral("&Localizar"),
                                          QStringLiteral("Localiza um registro"));
    B_Tabela = widgets::makeSpeedButton(bar, QStringLiteral("B_Tabela"), QStringLiteral("&Tabela"));
    auto* margem = new QWidget(bar);
    margem->setFixedWidth(4);
    bar->addWidget(margem);
    bar->addWidget(B_OK);
    bar->addWidget(B_Cancela);
    bar->addWidget(B_Localiza);
    // A widget in a toolbar is shown or hidden through the action that addWidget returns; hiding
    // the button itself would not hold.
    bar->addWidget(B_Tabela)->setVisible(false);
    B_Localiza->setEnabled(false);

    // The search panel.
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(57);
    auto* p1 = new QVBoxLayout(Panel1);
    p1->setContentsMargins(6, 4, 6, 2);
    p1->setSpacing(2);
    auto* linha1 = new QHBoxLayout;
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setMinimumWidth(130);
    ComboBox2 = new QComboBox(Panel1);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    // The order matters: DefaultOperator is a 1-based position in this list, so 3 selects
    // "Contendo". The texts matter too, since pesquisa passes the chosen one on to linhaCondicao.
    ComboBox2->addItems({QStringLiteral("Iniciado"), QStringLiteral("Finalizado"), QStringLiteral("Contendo"),
                         QStringLiteral("="), QStringLiteral("<"), QStringLiteral("<="), QStringLiteral(">"),
                         QStringLiteral(">="), QStringLiteral("<>")});
    Word_Search = new QLineEdit(Panel1);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    linha1->addWidget(ComboBox1);
    linha1->addWidget(ComboBox2);
    linha1->addWidget(Word_Search, 1);
    p1->addLayout(linha1);
    auto* linha2 = new QHBoxLayout;
    RadioMaiuscula = new QRadioButton(QStringLiteral("&Maiúsculas"), Panel1);
    RadioMaiuscula->setObjectName(QStringLiteral("RadioMaiuscula"));
    RadioMinuscula = new QRadioButton(QStringLiteral("Mi&núsculas"), Panel1);
    RadioMinuscula->setObjectName(QStringLiteral("RadioMinuscula"));
    RadioIdentico = new QRadioButton(QStringLiteral("&Idêntico"), Panel1);
    RadioIdentico->setObjectName(QStringLiteral("RadioIdentico"));
    RadioMaiuscula->setChecked(true);
    linha2->addWidget(RadioMaiuscula);
    linha2->addWidget(RadioMinuscula);
    linha2->addWidget(RadioIdentico);
    linha2->addStretch(1);
    pnlAtivo = new QWidget(Panel1);
    pnlAtivo->setObjectName(QStringLiteral("pnlAtivo"));
    auto* pa = new QHBoxLayout(pnlAtivo);
    pa->setContentsMargins(0, 0, 0, 0);
    chkAtivos = new QCheckBox(QStringLiteral("Ativos"), pnlAtivo);
    chkAtivos->setObjectName(QStringLiteral("chkAtivos"));
    chkAtivos->setChecked(true);
    chkInativos = new QCheckBox(QStringLiteral("Inativos"), pnlAtivo);
    chkInativos->setObjectName(QStringLiteral("chkInativos"));
    pa->addWidget(chkAtivos);
    pa->addWidget(chkInativos);
    linha2->addWidget(pnlAtivo);
    p1->addLayout(linha2);
    lay->addWidget(Panel1);

    // The grid.
    cdsMain = new ResultadoPesquisa(this);
    cdsMain->setObjectName(QStringLiteral("cdsMain"));
    cxGrid1DBTableView1 = new QTableView(this);
    cxGrid1DBTableView1->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    cxGrid1DBTableView1->setModel(cdsMain);
    cxGrid1DBTableView1->setItemDelegate(new DelegateCores(this, cxGrid1DBTableView1));
    cxGrid1DBTableView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1DBTableView1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid1DBTableView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1DBTableView1->verticalHeader()->setVisible(false);
    cxGrid1DBTableView1->verticalHeader()->setDefaultSectionSize(cxGrid1DBTableView1->fontMetrics().height() + 6);
    cxGrid1DBTableView1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Headings in bold whatever the grid holds (not only while a row is selected).
    cxGrid1DBTableView1->horizontalHeader()->setHighlightSections(false);
    cxGrid1DBTableView1->horizontalHeader()->setFont(
        widgets::boldFont(cxGrid1DBTableView1->horizontalHeader()->font()));
    cxGrid1DBTableView1->horizontalHeader()->setMinimumSectionSize(20);
    cxGrid1DBTableView1->setColumnHidden(kColunaAtivo, true);
    lay->addWidget(cxGrid1DBTableView1, 1);
    // Connected after setModel, because that call gives the view a new selection model. The row
    // colours follow the current row, so the whole viewport is repainted to clear the old
    // highlight as well as draw the new one.
    connect(cxGrid1DBTableView1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { cxGrid1DBTableView1->viewport()->update(); });
    // A click in the tick column flips that row, in multiple selection alone; clicks elsewhere
    // just move the current row.
    connect(cxGrid1DBTableView1, &QTableView::clicked, this, [this](const QModelIndex& i) {
        if (i.column() == kColunaSel && parametrosPesquisa.utilizaMultiplasSelecao)
            cdsMain->defineSel(i.row(), !cdsMain->selMarcado(i.row()));
    });
    connect(cxGrid1DBTableView1, &QTableView::doubleClicked, this, [this] { cxGrid1DBTableView1DblClick(); });

    pnlMultiplasSelecao = new QWidget(this);
    pnlMultiplasSelecao->setObjectName(QStringLiteral("pnlMultiplasSelecao"));
    pnlMultiplasSelecao->setFixedHeight(25);
    auto* pm = new QHBoxLayout(pnlMultiplasSelecao);
    pm->setContentsMargins(4, 0, 4, 0);
    pm->setSpacing(2);
    // Builds one tick button: a and b are the two boxes in its picture, and modo goes to
    // marcaTodos, where 1 ticks all rows, 0 unticks them and -1 inverts each.
    auto botaoMarcas = [&](const char* nome, const QString& dica, bool a, bool b, int modo) {
        auto* bt = new QToolButton(pnlMultiplasSelecao);
        bt->setObjectName(QString::fromLatin1(nome));
        bt->setToolTip(dica);
        bt->setIcon(iconeMarcas(bt, a, b));
        bt->setIconSize(QSize(30, 16));
        bt->setAutoRaise(true);
        // The buttons take no focus, so after a click the grid keeps it and Space still ticks the
        // current row.
        bt->setFocusPolicy(Qt::NoFocus);
        connect(bt, &QToolButton::clicked, this,
                [this, modo] { widgets::runUserAction(this, [&] { marcaTodos(modo); }); });
        pm->addWidget(bt);
        return bt;
    };
    b_SelecionarTodos = botaoMarcas("b_SelecionarTodos", QStringLiteral("Selecionar Todos"), true, true, 1);
    b_DesmarcarTodos = botaoMarcas("b_DesmarcarTodos", QStringLiteral("Desmarcar Todos"), false, false, 0);
    b_InverterSelecao = botaoMarcas("b_InverterSelecao", QStringLiteral("Inverter Seleção"), true, false, -1);
    pm->addStretch(1);
    lay->addWidget(pnlMultiplasSelecao);

    // Menus: their keys act through previewKey; the menus show them.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Pesquisar1 = PopupMenu1->addAction(QStringLiteral("&Localizar"));
    Pesquisar1->setObjectName(QStringLiteral("Pesquisar1"));
    Pesquisar1->setShortcut(Qt::Key_F3);
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N1"));
    OK1 = PopupMenu1->addAction(QStringLiteral("OK"));
    OK1->setObjectName(QStringLiteral("OK1"));
    OK1->setShortcut(Qt::Key_Enter);  // the menu reads "Enter"; previewKey takes both keys
    Cancela1 = PopupMenu1->addAction(QStringLiteral("Cancela"));
    Cancela1->setObjectName(QStringLiteral("Cancela1"));
    Cancela1->setShortcut(Qt::Key_Escape);
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    Localizar1 = PopupMenu2->addAction(QStringLiteral("Localizar"));
    Localizar1->setObjectName(QStringLiteral("Localizar1"));
    Localizar1->setShortcut(Qt::Key_Enter);
    // Keeps these keys local to the menus: Enter belongs to both OK1 and Localizar1, and
    // previewKey decides between them by where the focus is.
    for (QAction* a : {Pesquisar1, OK1, Cancela1, Localizar1}) a->setShortcutContext(Qt::WidgetShortcut);
    Word_Search->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Word_Search, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu2->exec(Word_Search->mapToGlobal(p)); });

    // Turns a member function into a slot that runs inside runUserAction, so the connections below
    // share one way of handling a failed search.
    auto acao = [this](auto fn) { return [this, fn] { widgets::runUserAction(this, [&] { (this->*fn)(); }); }; };
    connect(Pesquisar1, &QAction::triggered, this, acao(&TF_PesquisaGlobal7Report::B_LocalizaClick));
    connect(OK1, &QAction::triggered, this, [this] { B_OK->click(); });
    connect(Cancela1, &QAction::triggered, this, [this] { B_Cancela->click(); });
    connect(Localizar1, &QAction::triggered, this, [this] {
        // A search that finds a single row clicks OK and closes the dialog, so the focus moves to
        // the grid only while the dialog is still visible.
        if (widgets::runUserAction(this, [&] { B_LocalizaClick(); }) && isVisible()) cxGrid1DBTableView1->setFocus();
    });
    connect(B_OK, &QToolButton::clicked, this, [this] { B_OKClick(); });
    connect(B_Cancela, &QToolButton::clicked, this, [this] { B_CancelaClick(); });
    connect(B_Localiza, &QToolButton::clicked, this, acao(&TF_PesquisaGlobal7Report::B_LocalizaClick));
    connect(Word_Search, &QLineEdit::textChanged, this, [this] { Word_SearchChange(); });
    connect(chkAtivos, &QCheckBox::toggled, this, acao(&TF_PesquisaGlobal7Report::chkAtivosClick));
    connect(chkInativos, &QCheckBox::toggled, this, acao(&TF_PesquisaGlobal7Report::chkInativosClick));

    preview_ = new widgets::KeyPreview(this, [this](QWidget*, QKeyEvent* e) { return previewKey(e); });

    // FormCreate
    LimpaParametros();
}

// The key preview calls back into previewKey, so it is removed first, before the base class starts
// destroying the widgets that method uses.
TF_PesquisaGlobal7Report::~TF_PesquisaGlobal7Report() { delete preview_; }

void TF_PesquisaGlobal7Report::LimpaParametros() { parametrosPesquisa = TParametrosPesquisa{}; }

QString TF_PesquisaGlobal7Report::Predicado(const QString& operador, const QString& valor) const {
    return QString::fromStdString(predicado(operador.toStdString(), valor.toStdString()));
}

// Runs linhas_ as it stands, on connection_ when one is set and otherwise on the session's
// connection; with neither, it throws. The grid is emptied before the query opens, so a failing
// statement does not leave the previous rows on screen as if they were its result. The query stays
// open, since Open reads its columns next.
void TF_PesquisaGlobal7Report::abreConsulta() {
    db::Connection* c = connection_;
    if (!c) {
        session::TGlobal_Library* g = session::Global_Library();
        if (!g) throw db::DbError("Sessão com o banco de dados não iniciada.");
        c = &g->DBXConnection;
    }
    cdsMain->fecha();
    query_.setConnection(c);
    query_.setSQL(juntaLinhas(linhas_));
    query_.open();
    cdsMain->carrega(query_);
}

// Goes back to the base SQL, dropping the conditions of the previous search so that they do not
// pile up, and opens it at once.
void TF_PesquisaGlobal7Report::MontaConsulta() {
    linhas_ = consultaBase(parametrosPesquisa.Sql.toStdString());
    abreConsulta();
}

ModoLetra TF_PesquisaGlobal7Report::modoLetra() const {
    if (RadioMaiuscula->isChecked()) return ModoLetra::Maiusculas;
    if (RadioMinuscula->isChecked()) return ModoLetra::Minusculas;
    return ModoLetra::Identico;
}

// Answers nullopt when the user cancels or the setup fails. After OK it holds one value per chosen
// row: in single selection exactly one, an empty string if the grid has no rows, and in multiple
// selection possibly none.
std::optional<QStringList> TF_PesquisaGlobal7Report::Open() {
    std::optional<QStringList> lista;
    try {
        auto& p = parametrosPesquisa;
        const bool multipla = p.utilizaMultiplasSelecao;
        pnlMultiplasSelecao->setVisible(multipla);
        cxGrid1DBTableView1->setColumnHidden(kColunaSel, !multipla);
        // With no field name given, the letters ATIVO anywhere in the SQL turn the status filter
        // on, even inside a longer word such as INATIVO.
        if (p.nomeCampoAtivo.isEmpty() && p.Sql.toUpper().contains(QStringLiteral("ATIVO")))
            p.nomeCampoAtivo = QStringLiteral("ATIVO");
        pnlAtivo->setVisible(!p.nomeCampoAtivo.isEmpty());

        MontaConsulta();

        B_Localiza->setVisible(true);
        Panel1->setVisible(true);
        Pesquisar1->setEnabled(true);

        std::array<int, kColunasGrade> vinculo;
        // Columns that get no field stay at -1, which valor and headerData treat as blank.
        vinculo.fill(-1);
        int posAtivo = -1, posSel = -1;
        QStringList nomes;
        const auto& colunas = query_.columns();
        for (int i = 0; i < static_cast<int>(colunas.size()); ++i) {
            const QString nome = QString::fromStdString(colunas[i].name);
            nomes << nome;
            const QString maiusculo = nome.toUpper();
            // The column name is upper-cased but the configured name is not, so a caller that sets
            // nomeCampoAtivo must give it in capitals for the two to match.
            if (!p.nomeCampoAtivo.isEmpty() && maiusculo == p.nomeCampoAtivo) {
                posAtivo = i;
                vinculo[kColunaAtivo] = i;
            }
            if (multipla && maiusculo == QStringLiteral("SEL")) posSel = i;
            // In multiple selection the query's first field, meant to be SEL, goes in column 0. In
            // single selection everything shifts one to the right past the hidden tick column:
            // CODIGO, NOME become columns 1 and 2.
            const int coluna = multipla ? i : i + 1;
            if (coluna < kColunaAtivo) vinculo[coluna] = i;
        }
        cdsMain->vincula(vinculo, posSel, multipla);

        // Positions in nomes still match the query's fields at this point, so the status field has
        // to go before SEL is removed further down.
        if (posAtivo >= 0) nomes.removeAt(posAtivo);
        const int n = static_cast<int>(nomes.size());
        // Hides the columns past the fields left. CODIGO, NOME, ATIVO gives n = 2, so columns 1
        // and 2 show and 3 onwards hide. With SEL in front and multiple selection, n = 3 and the
        // limit n - 1 = 2 shows the same two. This counts on the status field being the last one.
        for (int c = 1; c < kColunaAtivo; ++c) cxGrid1DBTableView1->setColumnHidden(c, multipla ? c > n - 1 : c > n);

        QHeaderView* h = cxGrid1DBTableView1->horizontalHeader();
        if (n > 3) {
            h->setSectionResizeMode(QHeaderView::Interactive);
            h->setStretchLastSection(false);
            cxGrid1DBTableView1->resizeColumnsToContents();
        } else {
            h->setSectionResizeMode(QHeaderView::Stretch);
        }
        // Comes after the calls above because they set the mode of all columns at once and would
        // undo the fixed width of the tick column.
        h->setSectionResizeMode(kColunaSel, QHeaderView::Fixed);
        cxGrid1DBTableView1->setColumnWidth(kColunaSel, 41);
        // Column 1 gets a minimum of 50 pixels when sized to its contents: a column of short codes
        // 30 wide becomes 50, while one of 80 is left alone.
        if (n > 3 && cxGrid1DBTableView1->columnWidth(1) < 50) cxGrid1DBTableView1->setColumnWidth(1, 50);

        if (posSel >= 0) nomes.removeAll(QStringLiteral("SEL"));
        ComboBox1->clear();
        ComboBox1->addItems(nomes);
        // Both defaults are 1-based: DefaultField 1 selects the first name in the box, counted
        // without the status field and SEL. A value of 0 gives index -1, which leaves the box with
        // nothing chosen.
        ComboBox1->setCurrentIndex(p.DefaultField - 1);
        ComboBox2->setCurrentIndex(p.DefaultOperator - 1);

        // Showing the dialog runs FormShow and its first search before the user can act;
        // afterwards the model holds the rows of the last search made.
        if (exec() == QDialog::Accepted) {
            lista.emplace();
            // ResultField counts from 1 over the fields other than SEL. In multiple selection SEL
            // sits at 0, so 1 is already the right position; in single selection 1 becomes field
            // 0.
            const int campo = multipla ? p.ResultField : p.ResultField - 1;
            auto valor = [&](int row) -> QString {
                if (campo < 0 || campo >= static_cast<int>(cdsMain->colunas.size()))
                    throw db::DbError("Campo de resultado inexistente.");
                return QString::fromStdString(cdsMain->linhas[row][campo].toString());
            };
            const int linhas = cdsMain->rowCount();
            if (!multipla) {
                const int atual = currentRow();
                lista->append(linhas > 0 && atual >= 0 ? valor(atual) : QString());
            } else if (linhas == 1) {
                // A lone row is the answer even when it is not ticked; with several rows, the
                // ticked ones are returned in grid order.
                lista->append(valor(0));
            } else {
                for (int r = 0; r < linhas; ++r)
                    if (cdsMain->selMarcado(r)) lista->append(valor(r));
            }
            LimpaParametros();
        }
        cdsMain->fecha();
        query_.close();
        return lista;
    } catch (...) {
        // The caller sees nothing of it; the dialog is ready for the next use.
        LimpaParametros();
        cdsMain->fecha();
        return lista;
    }
}

void TF_PesquisaGlobal7Report::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window, and must not reset the filters or search again.
    if (e->spontaneous()) return;
    // Makes B_OKClick ignore the click that pesquisa issues for a single hit, so a table with one
    // row still opens and waits for the user.
    emAbertura_ = true;
    FormShow();
    emAbertura_ = false;
}

void TF_PesquisaGlobal7Report::FormShow() {
    vAtualizandoCheck = false;
    // Ativos is ticked before Inativos is cleared so that the two are not both off in between. If
    // only Inativos was ticked, the reverse order would make pesquisa ask for a status.
    chkAtivos->setChecked(true);  // a change runs its click handler, with a search
    chkInativos->setChecked(false);
    Word_Search->setFocus();
    // The text of the previous use is kept and takes part in the search below; selecting it lets
    // the user type over it.
    Word_Search->selectAll();
    widgets::runUserAction(this, [&] { pesquisa(); });
}

// Cancela, Escape and the window's close button all end here through reject. On acceptance the
// parameters are left alone, because Open still needs ResultField to read the answer and clears
// them itself.
void TF_PesquisaGlobal7Report::done(int result) {
    // FormCloseQuery
    if (result != QDialog::Accepted) LimpaParametros();
    QDialog::done(result);
}

void TF_PesquisaGlobal7Report::B_OKClick() {
    // While the dialog opens it is not yet waiting for an answer.
    if (emAbertura_) return;
    accept();
}

void TF_PesquisaGlobal7Report::B_CancelaClick() { reject(); }

void TF_PesquisaGlobal7Report::B_LocalizaClick() { pesquisa(); }

// Governs the button alone: F3, and Enter in the search box, go through the menu actions and also
// search with an empty text.
void TF_PesquisaGlobal7Report::Word_SearchChange() { B_Localiza->setEnabled(!Word_Search->text().isEmpty()); }

// The flag keeps pesquisa from accepting the dialog when the new status leaves a single row, so
// the user can change the check boxes without the window closing.
void TF_PesquisaGlobal7Report::chkAtivosClick() {
    vAtualizandoCheck = true;
    pesquisa();
    vAtualizandoCheck = false;
}

void TF_PesquisaGlobal7Report::chkInativosClick() { chkAtivosClick(); }

void TF_PesquisaGlobal7Report::pesquisa() {
    // isHidden tells whether the panel itself was hidden by Open, while isVisible would also
    // depend on the dialog being on screen.
    const bool filtroAtivo = !pnlAtivo->isHidden();
    if (filtroAtivo && !chkAtivos->isChecked() && !chkInativos->isChecked()) {
        widgets::showInformation(this, QStringLiteral("Informe uma das situações, \"Ativo\" ou \"Inativo\" !"));
        return;
    }
    // Restores the base statement in linhas_, so the condition inserted below is the only search
    // condition in it; the base query is therefore run before the filtered one.
    MontaConsulta();
    CursorEspera cursor;
    insereCondicao(linhas_,
                   linhaCondicao(ComboBox1->currentText().toStdString(), ComboBox2->currentText().toStdString(),
                                 Word_Search->text().toStdString(), modoLetra()));
    if (filtroAtivo)
        linhas_.push_back(linhaFiltroAtivo(parametrosPesquisa.nomeCampoAtivo.toStdString(), chkAtivos->isChecked(),
                                           chkInativos->isChecked()));
    abreConsulta();
    primeiraLinha();
    // A single hit counts as the choice and goes through the OK button, except during a status
    // change or while the dialog is opening.
    if (cdsMain->rowCount() == 1 && !vAtualizandoCheck) B_OK->click();
}

void TF_PesquisaGlobal7Report::primeiraLinha() {
    if (cdsMain->rowCount() == 0) return;
    // Column 0 is hidden in single selection, so the current cell goes to the first visible
    // column; the search stops at the last column if all are hidden.
    int coluna = 0;
    while (coluna < kColunasGrade - 1 && cxGrid1DBTableView1->isColumnHidden(coluna)) ++coluna;
    cxGrid1DBTableView1->setCurrentIndex(cdsMain->index(0, coluna));
}

void TF_PesquisaGlobal7Report::cxGrid1DBTableView1DblClick() {
    if (cdsMain->rowCount() == 0) return;
    // Sets the tick instead of flipping it, so the double-clicked row is part of the answer even
    // if it was already ticked.
    if (parametrosPesquisa.utilizaMultiplasSelecao && currentRow() >= 0) cdsMain->defineSel(currentRow(), true);
    B_OK->click();
}

void TF_PesquisaGlobal7Report::marcaTodos(int modo) {
    if (cdsMain->rowCount() == 0) return;
    // The remembered index stays valid through the loop because defineSel changes data without
    // resetting the model.
    const QModelIndex lembrada = cxGrid1DBTableView1->currentIndex();
    for (int r = 0; r < cdsMain->rowCount(); ++r) cdsMain->defineSel(r, modo < 0 ? !cdsMain->selMarcado(r) : modo == 1);
    cxGrid1DBTableView1->setCurrentIndex(lembrada);
}

bool TF_PesquisaGlobal7Report::previewKey(QKeyEvent* e) {
    // Combinations with Shift, Ctrl or Alt are left to the focused control. The keypad flag is let
    // through because the numeric keypad's Enter carries it.
    if (e->modifiers() & ~(Qt::KeypadModifier)) return false;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The search box's own menu is asked first.
        (QApplication::focusWidget() == Word_Search ? Localizar1 : OK1)->trigger();
        return true;
    case Qt::Key_F3:
        // F3 is reported as handled even while the action is disabled, so it does not reach the
        // focused control.
        if (Pesquisar1->isEnabled()) Pesquisar1->trigger();
        return true;
    case Qt::Key_Escape: Cancela1->trigger(); return true;
    case Qt::Key_Space:
        // The keyboard's way to pick several rows: Space ticks or unticks the current one.
        if (QApplication::focusWidget() != cxGrid1DBTableView1 || !parametrosPesquisa.utilizaMultiplasSelecao ||
            currentRow() < 0)
            return false;
        cdsMain->defineSel(currentRow(), !cdsMain->selMarcado(currentRow()));
        return true;
    default: return false;
    }
}

void TF_PesquisaGlobal7Report::contextMenuEvent(QContextMenuEvent* e) { PopupMenu1->exec(e->globalPos()); }

int TF_PesquisaGlobal7Report::rowCount() const { return cdsMain->rowCount(); }

// With no current cell it falls back to row 0, so OK on a filled grid has a row to return; -1
// means the grid is empty.
int TF_PesquisaGlobal7Report::currentRow() const {
    const QModelIndex i = cxGrid1DBTableView1->currentIndex();
    return i.isValid() ? i.row() : (cdsMain->rowCount() > 0 ? 0 : -1);
}

QString TF_PesquisaGlobal7Report::cellText(int row, int gridColumn) const {
    const db::Variant* v = cdsMain->valor(row, gridColumn);
    return v ? QString::fromStdString(v->toString()) : QString();
}

bool TF_PesquisaGlobal7Report::rowTicked(int row) const { return cdsMain->selMarcado(row); }

TF_PesquisaGlobal7Report::CoresCelula TF_PesquisaGlobal7Report::coresCelula(int row) const {
    // Compares with the view's real current index, not with currentRow, whose fallback would
    // highlight row 0 when nothing is current; an invalid index has row -1 and matches no row.
    if (row == cxGrid1DBTableView1->currentIndex().row()) return {Qt::white, kFundoSelecionado};
    QColor fundo = cxGrid1DBTableView1->palette().color(QPalette::Base);
    const db::Variant* ativo = cdsMain->valor(row, kColunaAtivo);
    // While the status filter is in use, a row is red unless its status reads "1"; a status of "0"
    // and a status column without a field both give red.
    if (!pnlAtivo->isHidden() && (!ativo || ativo->toString() != "1")) return {Qt::red, fundo};
    return {Qt::black, fundo};
}

}  // namespace r20::search
