/*
 * Shows a report's pages in a modal window while they are still being laid out, and lets the
 * reader page, zoom, search, print and export them. The pages come from a generation the window
 * owns, from a ReportRun on its own thread, or from a document read back whole. The Execute calls
 * only note the source and open the dialog; the layout starts when the focus reaches the page box,
 * so that box must be able to take the focus. Page moves meet in goToPage, which shows the page or
 * parks its number in awaited_ until onPagesChanged finds it. The search advances by slices in
 * findScan, and findResolve settles the reader's wish once enough pages have been looked at.
 */
#include "forms/U_Preview7.h"

#include "forms/ReportRun.h"
#include "platform/banded/Engine.h"
#include "platform/banded/Printing.h"
#include "platform/banded/Viewer.h"
#include "platform/db/Variant.h"
#include "platform/widgets/Messages.h"
#include "platform/widgets/NumEdit.h"
#include "platform/widgets/Preferences.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace r20::forms {
namespace {

// The parent owns the button. An empty caption gives a bare icon, as on the navigation and search
// buttons; otherwise the bold text stands under a 24-pixel icon, and an ampersand in it marks the
// Alt key.
QToolButton* speedButton(QWidget* parent, const QString& name, const QString& caption, const QString& hint,
                         const QIcon& icon, QSize size) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolTip(hint);
    b->setIcon(icon);
    b->setFixedSize(size);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);  // the page box keeps the focus
    b->setToolButtonStyle(caption.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
    if (!caption.isEmpty()) {
        b->setIconSize(QSize(24, 24));
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
    }
    return b;
}

// A small printer: paper above a grey body.
QIcon printerIcon() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 3, 14, 12));
    // Painting order makes the picture: the body starts at y 13 and hides the foot of the paper,
    // which ends at 15. The white sheet drawn last runs from 20 to 29, over a body that ends at
    // 24, and so seems to come out of it.
    p.setBrush(QColor(0x80, 0x80, 0x80));
    p.drawRoundedRect(QRectF(3, 13, 26, 11), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 20, 14, 9));
    return QIcon(pm);
}

QFrame* framedPanel(QWidget* parent, const QString& name) {
    auto* f = new QFrame(parent);
    f->setObjectName(name);
    f->setFrameShape(QFrame::StyledPanel);
    f->setFrameShadow(QFrame::Raised);
    return f;
}

QLabel* caption(QWidget* parent, const QString& name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// A sheet of cells, a green heading row above.
QIcon spreadsheetIcon() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 4.5, 23, 23));
    // The heading fills y 5 to 10 and the column lines start at 10, so no line crosses the green.
    p.fillRect(QRectF(5, 5, 22, 5), QColor(0x21, 0x73, 0x46));
    for (int x : {12, 19}) p.drawLine(QPointF(x + 0.5, 10), QPointF(x + 0.5, 27));
    for (int y : {16, 22}) p.drawLine(QPointF(5, y + 0.5), QPointF(27, y + 0.5));
    return QIcon(pm);
}

// A magnifying glass.
QIcon findIcon() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2.5));
    p.setBrush(QColor(0xdd, 0xee, 0xff));
    p.drawEllipse(QRectF(5, 4, 16, 16));
    p.setPen(QPen(QColor(0x60, 0x40, 0x20), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(19, 18), QPointF(27, 27));
    return QIcon(pm);
}

// The save dialog of an export: the file and its format, by the filter chosen.
// It opens where the user's last export went, in its format ("Report.xlsx" in
// the documents folder the first time, beside Report.pdf and ReportArchive.raf).
std::pair<QString, QString> askSheetFile(QWidget* parent) {
    // Returns the file and "xlsx" or "csv", or a pair of empty strings when the user gives up,
    // which B_PlanilhaClick takes as nothing to do.
    QFileDialog dialog(parent, QStringLiteral("Exportar para planilha"));
    dialog.setObjectName(QStringLiteral("dialogoPlanilha"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QString xlsx = QStringLiteral("Planilha do Excel (*.xlsx)");
    const QString csv = QStringLiteral("Texto CSV (*.csv)");
    dialog.setNameFilters({xlsx, csv});
    const auto prefs = widgets::preferences();
    QString folder = prefs->value(QStringLiteral("planilha/pasta")).toString();
    // A remembered folder may have been removed or be on a drive that is gone, so it counts only
    // while it is still a directory.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = banded::documentsFolder();
    // A dialog on a folder that does not exist would open on the current one: the documents folder is made.
    QDir().mkpath(folder);
    // A format not yet stored, or a stored text other than "csv", falls back to xlsx.
    const QString suffix =
        prefs->value(QStringLiteral("planilha/formato")).toString() == QLatin1String("csv") ? "csv" : "xlsx";
    dialog.selectNameFilter(suffix == QLatin1String("csv") ? csv : xlsx);
    dialog.setDefaultSuffix(suffix);
    dialog.setDirectory(folder);
    dialog.selectFile(QStringLiteral("Report.") + suffix);
    // Keeps the default suffix in step with the filter: "vendas" typed under the CSV filter is
    // returned as "vendas.csv". The handler captures locals by reference, which holds because the
    // dialog is their neighbour in this function and exec() blocks.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& f) {
        dialog.setDefaultSuffix(f == csv ? QStringLiteral("csv") : QStringLiteral("xlsx"));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString file = dialog.selectedFiles().first();
    // The filter decides the format, not the name: "vendas.csv" typed under the Excel filter still
    // gives "xlsx".
    const QString format = dialog.selectedNameFilter() == csv ? QStringLiteral("csv") : QStringLiteral("xlsx");
    // Remembered on acceptance, before the export runs, so a failed export also leaves its folder
    // and format as the next proposal.
    prefs->setValue(QStringLiteral("planilha/pasta"), QFileInfo(file).absolutePath());
    prefs->setValue(QStringLiteral("planilha/formato"), format);
    return {file, format};
}

// The keypad flag is masked out, so Ctrl+Home on the numeric keypad counts too, while
// Ctrl+Shift+Home does not.
bool ctrlOnly(Qt::KeyboardModifiers shift) { return (shift & ~Qt::KeypadModifier) == Qt::ControlModifier; }

}  // namespace

// Builds the window from top to bottom: tool bar, hidden search bar, thumbnails beside the viewer,
// status line. The menu, its shortcuts and the connections come last because they use those
// widgets. Qt's parent links own the widgets, so the destructor does not delete them.
TCF_Preview7::TCF_Preview7(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("CF_Preview7"));
    setWindowTitle(QStringLiteral("Visualização"));
    resize(941, 658);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setFixedHeight(55);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    root->addWidget(ToolBar1);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    root->addWidget(line);

    const QSize bigButton(87, 50);
    B_Sair = speedButton(ToolBar1, QStringLiteral("B_Sair"), QStringLiteral("&Sair"), QStringLiteral("Fechar a janela"),
                         style()->standardIcon(QStyle::SP_DialogCloseButton), bigButton);
    B_Imprime = speedButton(ToolBar1, QStringLiteral("B_Imprime"), QStringLiteral("&Imprime"),
                            QStringLiteral("Imprimir o relatório"), printerIcon(), bigButton);
    B_Planilha = speedButton(ToolBar1, QStringLiteral("B_Planilha"), QStringLiteral("Planil&ha"),
                             QStringLiteral("Exportar os dados do relatório para planilha (XLSX ou CSV)"),
                             spreadsheetIcon(), bigButton);
    B_Localizar = speedButton(ToolBar1, QStringLiteral("B_Localizar"), QStringLiteral("&Localizar"),
                              QStringLiteral("Localizar um texto no relatório (Ctrl+F)"), findIcon(), bigButton);
    ToolButton7 = new QWidget(ToolBar1);
    ToolButton7->setObjectName(QStringLiteral("ToolButton7"));
    ToolButton7->setFixedSize(8, 50);
    Panel4 = new QFrame(ToolBar1);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ToolBar1->addWidget(B_Sair);
    ToolBar1->addWidget(B_Imprime);
    planilhaAction_ = ToolBar1->addWidget(B_Planilha);
    // A widget in a QToolBar is shown or hidden through the action that addWidget returned, hence
    // the action is kept. It stays hidden until setSheetExporter brings an exporter.
    planilhaAction_->setVisible(false);
    ToolBar1->addWidget(B_Localizar);
    ToolBar1->addWidget(ToolButton7);
    ToolBar1->addWidget(Panel4);

    auto* panels = new QHBoxLayout(Panel4);
    panels->setContentsMargins(0, 1, 0, 1);
    panels->setSpacing(4);

    // The page box comes first in tab order: it is where the focus lands when the window opens.
    Panel2 = framedPanel(Panel4, QStringLiteral("Panel2"));
    auto* pageLay = new QVBoxLayout(Panel2);
    pageLay->setContentsMargins(4, 1, 4, 2);
    pageLay->setSpacing(1);
    pageLay->addWidget(caption(Panel2, QStringLiteral("Label1"), QStringLiteral("Paginação")));
    auto* pageRow = new QHBoxLayout;
    pageRow->setSpacing(2);
    const QSize navButton(25, 25);
    SpeedButton3 = speedButton(Panel2, QStringLiteral("SpeedButton3"), {}, QStringLiteral("Primeira página"),
                               style()->standardIcon(QStyle::SP_MediaSkipBackward), navButton);
    SpeedButton4 = speedButton(Panel2, QStringLiteral("SpeedButton4"), {}, QStringLiteral("Página anterior"),
                               style()->standardIcon(QStyle::SP_MediaSeekBackward), navButton);
    NumEdit1 = new widgets::NumEdit(Panel2);
    NumEdit1->setObjectName(QStringLiteral("NumEdit1"));
    NumEdit1->setToolTip(QStringLiteral("Ir para a página ..."));
    NumEdit1->setAlignment(Qt::AlignCenter);
    QFont pageFont = NumEdit1->font();
    pageFont.setBold(true);
    pageFont.setPointSize(10);
    NumEdit1->setFont(pageFont);
    NumEdit1->setFixedSize(52, 25);
    NumEdit1->setValue(1);
    SpeedButton5 = speedButton(Panel2, QStringLiteral("SpeedButton5"), {}, QStringLiteral("Próxima página"),
                               style()->standardIcon(QStyle::SP_MediaSeekForward), navButton);
    SpeedButton6 = speedButton(Panel2, QStringLiteral("SpeedButton6"), {}, QStringLiteral("Última página"),
                               style()->standardIcon(QStyle::SP_MediaSkipForward), navButton);
    // The casts give the braced list one element type; without them the tool buttons and the edit
    // would not deduce to a common one.
    for (QWidget* w :
         {static_cast<QWidget*>(SpeedButton3), static_cast<QWidget*>(SpeedButton4), static_cast<QWidget*>(NumEdit1),
          static_cast<QWidget*>(SpeedButton5), static_cast<QWidget*>(SpeedButton6)})
        pageRow->addWidget(w);
    pageLay->addLayout(pageRow);
    panels->addWidget(Panel2);

    Panel3 = framedPanel(Panel4, QStringLiteral("Panel3"));
    auto* zoomLay = new QVBoxLayout(Panel3);
    zoomLay->setContentsMargins(4, 1, 4, 2);
    zoomLay->setSpacing(1);
    zoomLay->addWidget(caption(Panel3, QStringLiteral("Label2"), QStringLiteral("Zoom")));
    AdrockComboBox1 = new QComboBox(Panel3);
    AdrockComboBox1->setObjectName(QStringLiteral("AdrockComboBox1"));
    AdrockComboBox1->setToolTip(QStringLiteral("Zoom"));
    AdrockComboBox1->addItems({QStringLiteral("Largura da Página"), QStringLiteral("Página Inteira"),
                               QStringLiteral("Tamanho Normal"), QStringLiteral("10%"), QStringLiteral("25%"),
                               QStringLiteral("50%"), QStringLiteral("75%"), QStringLiteral("100%"),
                               QStringLiteral("150%")});
    AdrockComboBox1->setFixedHeight(25);
    // A zoom of its own (Ctrl+wheel) is shown as the box's text, in the colour of its entries.
    QPalette zoomPal = AdrockComboBox1->palette();
    zoomPal.setColor(QPalette::PlaceholderText, zoomPal.color(QPalette::Text));
    AdrockComboBox1->setPalette(zoomPal);
    AdrockComboBox1->setMinimumWidth(130);
    zoomLay->addWidget(AdrockComboBox1);
    panels->addWidget(Panel3);

    BarraLocalizar = new QFrame(this);
    BarraLocalizar->setObjectName(QStringLiteral("BarraLocalizar"));
    BarraLocalizar->setFrameShape(QFrame::StyledPanel);
    auto* findLay = new QHBoxLayout(BarraLocalizar);
    findLay->setContentsMargins(6, 2, 6, 2);
    findLay->setSpacing(4);
    findLay->addWidget(new QLabel(QStringLiteral("Localizar:"), BarraLocalizar));
    edtLocalizar = new QLineEdit(BarraLocalizar);
    edtLocalizar->setObjectName(QStringLiteral("edtLocalizar"));
    edtLocalizar->setToolTip(
        QStringLiteral("Texto a localizar (maiúsculas e acentos não importam); Enter: próxima, Shift+Enter: anterior"));
    edtLocalizar->setMinimumWidth(220);
    findLay->addWidget(edtLocalizar);
    B_LocalizarAnterior = speedButton(BarraLocalizar, QStringLiteral("B_LocalizarAnterior"), {},
                                      QStringLiteral("Ocorrência anterior (Shift+F3)"),
                                      style()->standardIcon(QStyle::SP_ArrowUp), navButton);
    B_LocalizarProxima =
        speedButton(BarraLocalizar, QStringLiteral("B_LocalizarProxima"), {}, QStringLiteral("Próxima ocorrência (F3)"),
                    style()->standardIcon(QStyle::SP_ArrowDown), navButton);
    findLay->addWidget(B_LocalizarAnterior);
    findLay->addWidget(B_LocalizarProxima);
    lblLocalizar = new QLabel(BarraLocalizar);
    lblLocalizar->setObjectName(QStringLiteral("lblLocalizar"));
    // Room for a large count is reserved beforehand, so the text can go from "1 de 9" to "120 de
    // 4500" without the bar shifting.
    lblLocalizar->setMinimumWidth(lblLocalizar->fontMetrics().horizontalAdvance(QStringLiteral("99999 de 99999 ")));
    findLay->addWidget(lblLocalizar);
    findLay->addStretch(1);
    B_FecharLocalizar =
        speedButton(BarraLocalizar, QStringLiteral("B_FecharLocalizar"), {}, QStringLiteral("Fechar a busca"),
                    style()->standardIcon(QStyle::SP_DialogCloseButton), navButton);
    findLay->addWidget(B_FecharLocalizar);
    // Whether the bar is visible also serves as state: findNext opens it first, and
    // updateHighlights draws no marks while it is hidden.
    BarraLocalizar->hide();
    root->addWidget(BarraLocalizar);

    // Page thumbnails, enabled and shown, beside the page.
    auto* pages = new QHBoxLayout;
    pages->setSpacing(0);
    Thumbnails = new banded::PageThumbnails(this);
    Thumbnails->setObjectName(QStringLiteral("Thumbnails"));
    Thumbnails->setFocusPolicy(Qt::NoFocus);  // the page box keeps the focus
    pages->addWidget(Thumbnails);
    ppViewer1 = new banded::ReportViewer(this);
    ppViewer1->setObjectName(QStringLiteral("ppViewer1"));
    ppViewer1->setFocusPolicy(Qt::NoFocus);
    ppViewer1->setSpaceAround(30);
    ppViewer1->setZoomMode(banded::ReportViewer::ZoomMode::PageWidth);
    pages->addWidget(ppViewer1, 1);
    root->addLayout(pages, 1);
    Thumbnails->follow(ppViewer1);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(15);
    auto* statusLay = new QHBoxLayout(Panel1);
    statusLay->setContentsMargins(4, 0, 4, 0);
    L_Status = new QLabel(QStringLiteral("..."), Panel1);
    L_Status->setObjectName(QStringLiteral("L_Status"));
    QFont statusFont = L_Status->font();
    statusFont.setBold(true);
    L_Status->setFont(statusFont);
    QPalette statusPal = L_Status->palette();
    statusPal.setColor(QPalette::WindowText, Qt::black);
    L_Status->setPalette(statusPal);
    statusLay->addWidget(L_Status);
    root->addWidget(Panel1);

    // The menu's keys act wherever the focus is in the window.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // Makes a menu entry whose slot receives the action as its sender. The action is added to the
    // window as well as to the menu: that makes the shortcut work with the menu closed, and lets
    // eventFilter find the key in actions().
    auto item = [this](const char* name, const QString& text, const QKeySequence& key,
                       void (TCF_Preview7::*slot)(QObject*)) {
        QAction* a = PopupMenu1->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, [this, a, slot] { (this->*slot)(a); });
        addAction(a);
        return a;
    };
    Imprime1 =
        item("Imprime1", QStringLiteral("Imprime"), QKeySequence(Qt::CTRL | Qt::Key_P), &TCF_Preview7::Imprime1Click);
    Planilha1 = item("Planilha1", QStringLiteral("Exportar para planilha…"), QKeySequence(Qt::CTRL | Qt::Key_E),
                     &TCF_Preview7::B_PlanilhaClick);
    Planilha1->setVisible(false);
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N1"));
    Irparapgina1 = item("Irparapgina1", QStringLiteral("Ir para página ..."), QKeySequence(Qt::CTRL | Qt::Key_G),
                        &TCF_Preview7::Irparapgina1Click);
    Zoom1 = item("Zoom1", QStringLiteral("Zoom"), QKeySequence(Qt::CTRL | Qt::Key_Z), &TCF_Preview7::Zoom1Click);
    Localizar1 = item("Localizar1", QStringLiteral("Localizar..."), QKeySequence(Qt::CTRL | Qt::Key_F),
                      &TCF_Preview7::Localizar1Click);
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N3"));
    Sair1 = item("Sair1", QStringLiteral("Sair"), QKeySequence(Qt::Key_Escape), &TCF_Preview7::Sair1Click);
    // Keys of the window beyond its menu's, as PDF viewers have them.
    auto key = [this](const char* name, const QList<QKeySequence>& keys, auto slot) {
        auto* a = new QAction(this);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, [this, slot] { widgets::runUserAction(this, slot); });
        addAction(a);
        return a;
    };
    LocalizarProxima1 = key("LocalizarProxima1", {QKeySequence(Qt::Key_F3)}, [this] { findNext(+1); });
    LocalizarAnterior1 = key("LocalizarAnterior1", {QKeySequence(Qt::SHIFT | Qt::Key_F3)}, [this] { findNext(-1); });
    // On many keyboards plus is the shifted equals key, so Ctrl+= is accepted too and the reader
    // need not hold Shift.
    AumentaZoom1 =
        key("AumentaZoom1", {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}, [this] {
            ppViewer1->zoomIn();
            syncZoomBox();
        });
    DiminuiZoom1 = key("DiminuiZoom1", {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, [this] {
        ppViewer1->zoomOut();
        syncZoomBox();
    });
    LarguraPagina1 = key("LarguraPagina1", {QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] {
        ppViewer1->setZoomMode(banded::ReportViewer::ZoomMode::PageWidth);
        syncZoomBox();
    });

    connect(B_Sair, &QToolButton::clicked, this, [this] { B_SairClick(B_Sair); });
    connect(B_Imprime, &QToolButton::clicked, this, [this] { B_ImprimeClick(B_Imprime); });
    connect(B_Planilha, &QToolButton::clicked, this, [this] { B_PlanilhaClick(B_Planilha); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(SpeedButton3); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(SpeedButton4); });
    connect(SpeedButton5, &QToolButton::clicked, this, [this] { SpeedButton5Click(SpeedButton5); });
    connect(SpeedButton6, &QToolButton::clicked, this, [this] { SpeedButton6Click(SpeedButton6); });
    // QComboBox emits activated for a choice of the user and not for setCurrentIndex, so
    // syncZoomBox can correct the entry without setting the zoom again. Choosing the entry already
    // shown is reported as well.
    connect(AdrockComboBox1, &QComboBox::activated, this, [this] { AdrockComboBox1Change(AdrockComboBox1); });
    connect(ppViewer1, &banded::ReportViewer::pageChanged, this, [this] { ppViewer1PageChange(ppViewer1); });
    connect(ppViewer1, &banded::ReportViewer::statusChanged, this, [this] { ppViewer1StatusChange(ppViewer1); });
    connect(Thumbnails, &banded::PageThumbnails::pageChosen, this,
            [this](int page) { widgets::runUserAction(this, [&] { goToPage(page); }); });
    // This signal tells of focus moves in the whole application, so onFocusChanged has to sort out
    // those of this window.
    connect(qApp, &QApplication::focusChanged, this, &TCF_Preview7::onFocusChanged);
    connect(B_Localizar, &QToolButton::clicked, this, [this] { Localizar1Click(B_Localizar); });
    connect(B_LocalizarProxima, &QToolButton::clicked, this,
            [this] { widgets::runUserAction(this, [this] { findNext(+1); }); });
    connect(B_LocalizarAnterior, &QToolButton::clicked, this,
            [this] { widgets::runUserAction(this, [this] { findNext(-1); }); });
    // The word and its matches are kept when the bar closes, so F3 later opens the bar again and
    // goes on with the same word. The focus returns to the page box, where the paging keys are
    // handled.
    connect(B_FecharLocalizar, &QToolButton::clicked, this, [this] {
        BarraLocalizar->hide();
        ppViewer1->setHighlights({});
        NumEdit1->setFocus(Qt::OtherFocusReason);
    });
    connect(edtLocalizar, &QLineEdit::textChanged, this, [this] { findWordChanged(); });
    connect(ppViewer1, &banded::ReportViewer::pageChanged, this, [this] { updateHighlights(); });
    connect(ppViewer1, &banded::ReportViewer::zoomChanged, this, [this] { syncZoomBox(); });
    // The word is looked for in every page, also in those laid out after it was typed.
    connect(ppViewer1, &banded::ReportViewer::documentChanged, this, [this] {
        finder_.setDocument(ppViewer1->document());
        finder_.setWord(edtLocalizar->text());
        // The old index counted matches of the previous document and could lie past the end of the
        // new list.
        currentMatch_ = -1;
        if (const auto doc = ppViewer1->document()) {
            // These connections belong to the document, so they are made again for the one that
            // has just arrived. The completed signal is needed besides pageAdded because a search
            // may be waiting to learn that no more pages come.
            connect(doc.get(), &banded::Document::pageAdded, this, [this] { findScan(); });
            connect(doc.get(), &banded::Document::completed, this, [this] { findScan(); });
        }
        findScan();
    });
    // These three widgets would otherwise handle keys themselves before the window's shortcuts or
    // the paging keys got their turn.
    NumEdit1->installEventFilter(this);
    AdrockComboBox1->installEventFilter(this);
    edtLocalizar->installEventFilter(this);
}

// The body runs before QWidget deletes the children. Destroying a focused child can move the
// focus, so the application's signal is cut first; the generation then ends while the widgets its
// signals touch still exist.
TCF_Preview7::~TCF_Preview7() {
    disconnect(qApp, nullptr, this, nullptr);
    generation_.reset();
}

// A chooser replaces the print dialog in printReport; an empty result from it cancels the
// printing.
void TCF_Preview7::setPrintTargetChooser(PrintTargetChooser chooser) { chooseTarget_ = std::move(chooser); }

// The button and the menu entry follow the exporter together: passing an empty function hides both
// again.
void TCF_Preview7::setSheetExporter(SheetExporter exporter) {
    exportSheet_ = std::move(exporter);
    planilhaAction_->setVisible(static_cast<bool>(exportSheet_));
    Planilha1->setVisible(static_cast<bool>(exportSheet_));
}

void TCF_Preview7::setSheetFileChooser(SheetFileChooser chooser) { chooseSheetFile_ = std::move(chooser); }

// Keeps a pointer to the report, so the caller's object must live until this call returns. The
// setup is stored for NumEdit1Enter, which applies it to the new generation just before starting
// it.
void TCF_Preview7::Execute(banded::Report& report, GenerationSetup setup) {
    report_ = &report;
    setup_ = std::move(setup);
    generation_.reset();
    generationFailed_ = false;
    awaited_ = 0;
    ppViewer1->setDocument(nullptr);
    setWindowState(windowState() | Qt::WindowMaximized);
    // Blocks until the window closes. Inside, showEvent calls FormShow, which gives the page box
    // the focus; onFocusChanged then calls NumEdit1Enter, and that starts the layout.
    exec();
    // Closing the window stops a generation half-way; the pages made stay with the viewer.
    generation_.reset();
    awaited_ = 0;
    report_ = nullptr;
}

// The run stays the caller's and must outlive this call. Its data should be ready by now, since
// NumEdit1Enter calls generate() as soon as the page box gets the focus.
void TCF_Preview7::Execute(ReportRun& run) {
    report_ = nullptr;
    run_ = &run;
    generation_.reset();
    generationFailed_ = false;
    awaited_ = 0;
    ppViewer1->setDocument(nullptr);
    // The receiver of the connection lives as long as this call. The signal is queued, so one
    // still pending after the window has closed is dropped with it and does not find a window
    // whose run is over.
    QObject context;
    connect(&run, &ReportRun::finished, &context, [this] {
        if (run_ && run_->state() == ReportRun::State::Failed) {
            // The error was thrown on the run's thread and kept there; throwing it again here is
            // the way to reach its text. Something not derived from std::exception has no text to
            // read, hence the general message.
            try {
                run_->rethrowError();
            } catch (const std::exception& e) {
                generationFailed(QString::fromUtf8(e.what()));
            } catch (...) {
                generationFailed(QStringLiteral("Erro desconhecido."));
            }
        }
        // Called for all three endings: a reader waiting for a page that a cancelled or finished
        // run did not reach is taken to the last one made. After a failure nothing is awaited any
        // more.
        onPagesChanged();
    });
    setWindowState(windowState() | Qt::WindowMaximized);
    exec();
    // Closing the window stops the run; the pages made stay with the viewer.
    run.cancel();
    awaited_ = 0;
    run_ = nullptr;
}

// The flag goes up before the message, so generating() is already false while the message is on
// the screen and a page asked for then is not waited for. The page awaited is given up for the
// same reason.
void TCF_Preview7::generationFailed(const QString& message) {
    generationFailed_ = true;
    awaited_ = 0;
    widgets::showError(this, message);
}

// The document must not be null. Giving it to the viewer first lets documentChanged hook up the
// search. The order of the two completed connections matters: onPagesChanged clears the wait, then
// showStatus writes the line without it and can report a report with no rows.
void TCF_Preview7::showDocument(std::shared_ptr<banded::Document> doc) {
    ppViewer1->setDocument(doc);
    connect(doc.get(), &banded::Document::pageAdded, this, [this] { onPagesChanged(); });
    connect(doc.get(), &banded::Document::completed, this, [this] { onPagesChanged(); });
    connect(doc.get(), &banded::Document::completed, this, [this] { showStatus(); });
}

// With neither report nor run, generating() is false, so a page number goes straight to the viewer
// and nothing is awaited.
void TCF_Preview7::ExecuteDocument(std::shared_ptr<banded::Document> document) {
    report_ = nullptr;
    generation_.reset();
    generationFailed_ = false;
    awaited_ = 0;
    ppViewer1->setDocument(std::move(document));
    setWindowState(windowState() | Qt::WindowMaximized);
    exec();
}

void TCF_Preview7::showEvent(QShowEvent* event) {
    // Centred on the first show alone; later shows keep the place the user gave the window.
    if (!centred_) {
        centred_ = true;
        if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
    FormShow(this);
}

void TCF_Preview7::FormShow(QObject*) {
    // A report read back from a file is there already.
    Executed = !report_ && !run_ && ppViewer1->document();
    const QSignalBlocker quiet(AdrockComboBox1);
    AdrockComboBox1->setCurrentIndex(0);
    NumEdit1->setFocus(Qt::OtherFocusReason);
}

// The menu opens at the pointer; its entries act through the same slots as their shortcuts.
void TCF_Preview7::contextMenuEvent(QContextMenuEvent* event) { PopupMenu1->exec(event->globalPos()); }

bool TCF_Preview7::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // The edit would take Ctrl+Z as its undo: the menu's keys come first.
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        // Returning true keeps the key from the edit and leaves the event unaccepted, so Qt goes
        // on to try the window's shortcuts. The loop covers the menu's keys and the others alike,
        // since both kinds were added to the window.
        for (QAction* a : actions())
            if (!a->isSeparator() && a->shortcuts().contains(pressed)) return true;
    } else if (event->type() == QEvent::KeyPress && watched == edtLocalizar) {
        auto* ke = static_cast<QKeyEvent*>(event);
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            const int direction = ke->modifiers() & Qt::ShiftModifier ? -1 : +1;
            widgets::runUserAction(this, [&] { findNext(direction); });
            // Enter stops here; otherwise it would travel on to the dialog, which has its own
            // meaning for it.
            return true;
        }
    } else if (event->type() == QEvent::KeyPress && watched == NumEdit1) {
        auto* ke = static_cast<QKeyEvent*>(event);
        // A copy that the handler takes by reference: setting it to 0 would keep the key from the
        // edit. NumEdit1KeyDown leaves it unchanged, so the edit sees the key as well. When the
        // action does not go through, the key is swallowed.
        int key = ke->key();
        if (!widgets::runUserAction(this, [&] { NumEdit1KeyDown(NumEdit1, key, ke->modifiers()); })) return true;
        return key == 0;
    }
    return QDialog::eventFilter(watched, event);
}

void TCF_Preview7::onFocusChanged(QWidget* old, QWidget* now) {
    if (!isVisible()) return;
    // Leaving the box counts only when the focus goes to another widget of this window. On a
    // switch to another application now is null, and a number half typed is left alone.
    if (old == NumEdit1 && now && now->window() == this) widgets::runUserAction(this, [&] { NumEdit1Exit(NumEdit1); });
    if (now == NumEdit1) widgets::runUserAction(this, [&] { NumEdit1Enter(NumEdit1); });
}

// Starts the layout once per showing: Executed is set before anything else, so a focus that leaves
// and returns does not start a second one. It is already true for a document read back from a
// file.
void TCF_Preview7::NumEdit1Enter(QObject*) {
    if (Executed || (!report_ && !run_)) return;
    Executed = true;
    generationFailed_ = false;
    if (run_) {
        // The document is connected before the run may add pages to it, so the first pageAdded is
        // not missed.
        showDocument(run_->document());
        run_->generate();
        return;
    }
    generation_ = std::make_unique<banded::Generation>(*report_);
    if (setup_) setup_(*generation_);
    // The failure handler and the document's connections are in place before start(), which may
    // already lay out pages or fail.
    connect(generation_.get(), &banded::Generation::failed, this,
            [this](const QString& message) { generationFailed(message); });
    showDocument(generation_->document());
    generation_->start(generationSliceMs);
}

// Tells whether more pages can still come. For a run, ended() covers done, failed and cancelled;
// the flag covers a failure already reported to the user.
bool TCF_Preview7::generating() const {
    if (run_) return !generationFailed_ && !run_->ended();
    return generation_ && !generationFailed_ && !generation_->isFinished();
}

// Takes a one-based page or kLastPage. With 12 pages made and more coming, a request for 40 is
// noted in awaited_ and the view stays put; a request for 5 is shown at once and drops an earlier
// wait. Zero in awaited_ means that nothing is awaited.
void TCF_Preview7::goToPage(int page) {
    const int made = ppViewer1->pageCount();
    if (generating() && (page == kLastPage || page > made)) {
        awaited_ = page;
        showStatus();
        return;
    }
    const bool waited = awaited_ != 0;
    awaited_ = 0;
    ppViewer1->gotoPage(page == kLastPage ? made : page);
    // The line still carries the waiting text, and the viewer need not report a change when the
    // page is the one already on show.
    if (waited) showStatus();
}

// The page waited for is honoured as soon as it exists, the last one when the report is complete.
void TCF_Preview7::onPagesChanged() {
    if (awaited_ == 0) return;
    const auto doc = ppViewer1->document();
    if (!doc) return;
    // With 40 awaited, nothing happens at 39 pages; at 40 the same request is made again and this
    // time is met.
    if (awaited_ > 0 && doc->pageCount() >= awaited_) {
        goToPage(awaited_);
    } else if (doc->isComplete() || (run_ && run_->ended())) {
        // The pages ended short of the number: 40 awaited in a report of 25 shows page 25. The run
        // is asked too because a cancelled one leaves its document incomplete.
        awaited_ = 0;
        ppViewer1->lastPage();
        showStatus();
    }
}

void TCF_Preview7::showStatus() {
    QString text = ppViewer1->statusText();
    const auto doc = ppViewer1->document();
    // The rows are judged only once the document is complete, since an unfinished one may simply
    // not have reached its rows. An empty message switches this notice off.
    const bool nothing = doc && !noRowsMessage_.isEmpty() && doc->isComplete() && doc->hasNoRows();
    if (nothing) text = noRowsMessage_;
    ppViewer1->setNotice(nothing ? noRowsMessage_ : QString());
    // The wait is added to the viewer's own text, so the line shows both the progress and what the
    // reader is waiting for.
    if (awaited_ == kLastPage) text += QStringLiteral(" - aguardando a última página");
    else if (awaited_ > 0) text += QStringLiteral(" - aguardando a página %1").arg(awaited_);
    L_Status->setText(text);
}

// Fifteen significant digits keep whole numbers of that length in plain form: 12 becomes "12" and
// 1234567 stays as typed, without an exponent.
int TCF_Preview7::typedPage() const {
    // As the platform converts a number to text and the text to an integer.
    const QString text = QString::number(NumEdit1->value(), 'g', 15);
    return db::Variant::unicodeString(text.toStdString()).toInt32();
}

void TCF_Preview7::NumEdit1Exit(QObject*) {
    // With 12 pages made and the layout going on, typing 40 leaves 40 in the box. Once the report
    // has ended, the box is set back to the page really on show; the test for a page above 0
    // covers a viewer with none yet.
    goToPage(typedPage());
    // While a page is awaited the box keeps the number typed.
    if (awaited_ == 0 && ppViewer1->currentPage() > 0) NumEdit1->setValue(ppViewer1->currentPage());
}

void TCF_Preview7::NumEdit1KeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift) {
    banded::ReportViewer& v = *ppViewer1;
    // The lowest scroll position: a page 1200 high in a view of 500 gives 700. It is a function
    // and not a value because the page, and with it the range, can change before it is used.
    auto bottom = [&v] { return v.verticalRange() - v.visibleHeight(); };
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: NumEdit1Exit(sender); break;
    case Qt::Key_PageUp:
        // Within a page the key scrolls by ten lines; at the top it turns to the page before and
        // shows its foot, so that reading backwards stays continuous.
        if (v.verticalPosition() != 0) {
            v.setVerticalPosition(v.verticalPosition() - 10 * v.verticalLineIncrement());
        } else {
            goToPage(v.currentPage() - 1);
            v.setVerticalPosition(bottom());
        }
        break;
    case Qt::Key_PageDown:
        if (v.verticalPosition() >= bottom()) {
            // Capped at the pages already made, so this key does not start a wait: on page 12 of
            // 12 made the result is min(13, 12), which is 12. The inner max keeps the number at 1
            // while there are no pages.
            goToPage(std::min(v.currentPage() + 1, std::max(1, v.pageCount())));
            v.setVerticalPosition(0);
        } else {
            v.setVerticalPosition(v.verticalPosition() + 10 * v.verticalLineIncrement());
        }
        break;
    case Qt::Key_Home:
        if (ctrlOnly(shift)) goToPage(1);
        else v.setVerticalPosition(0);
        break;
    case Qt::Key_End:
        // While pages are still coming this waits for the end of the report, unlike PageDown.
        if (ctrlOnly(shift)) goToPage(kLastPage);
        else v.setVerticalPosition(bottom());
        break;
    case Qt::Key_Left: v.setHorizontalPosition(v.horizontalPosition() - v.horizontalLineIncrement()); break;
    case Qt::Key_Right: v.setHorizontalPosition(v.horizontalPosition() + v.horizontalLineIncrement()); break;
    case Qt::Key_Up: v.setVerticalPosition(v.verticalPosition() - v.verticalLineIncrement()); break;
    case Qt::Key_Down: v.setVerticalPosition(v.verticalPosition() + v.verticalLineIncrement()); break;
    default: break;
    }
}

void TCF_Preview7::ppViewer1PageChange(QObject*) { NumEdit1->setValue(ppViewer1->currentPage()); }

void TCF_Preview7::ppViewer1StatusChange(QObject*) { showStatus(); }

// The entry is told by its text, so a renamed entry must be changed here too. The others are
// percents: "75%" loses its last character and gives 75.
void TCF_Preview7::AdrockComboBox1Change(QObject*) {
    const QString text = AdrockComboBox1->currentText();
    if (text == QStringLiteral("Largura da Página")) {
        ppViewer1->setZoomMode(banded::ReportViewer::ZoomMode::PageWidth);
    } else if (text == QStringLiteral("Página Inteira")) {
        ppViewer1->setZoomMode(banded::ReportViewer::ZoomMode::WholePage);
    } else if (text == QStringLiteral("Tamanho Normal")) {
        ppViewer1->setZoomPercent(100);
    } else {
        QString percent = text;
        percent.chop(1);  // "%"
        ppViewer1->setZoomPercent(percent.toInt());
    }
    // Hands the keys back to the page box; left on the list, the arrows would change the zoom
    // instead of scrolling.
    NumEdit1->setFocus(Qt::OtherFocusReason);
}

void TCF_Preview7::SpeedButton3Click(QObject*) { goToPage(1); }
// On page 1 the number stays 1 and does not drop to 0.
void TCF_Preview7::SpeedButton4Click(QObject*) { goToPage(std::max(1, ppViewer1->currentPage() - 1)); }
void TCF_Preview7::SpeedButton5Click(QObject*) {
    // Stops at the last page made so far, as PageDown does; the button for the last page is the
    // one that waits.
    goToPage(std::min(ppViewer1->currentPage() + 1, std::max(1, ppViewer1->pageCount())));
}
void TCF_Preview7::SpeedButton6Click(QObject*) { goToPage(kLastPage); }

// The print job lays out what is still missing alongside the window's own
// slices, or waits for the run's thread to lay it out.
bool TCF_Preview7::stepGeneration() {
    // Returns true while more pages may come. The wait is limited to 10 ms so that the print job
    // gets control back often even when the run is slow.
    if (run_) return run_->waitForPages(10);
    if (!generation_ || generationFailed_) return false;
    try {
        return generation_->step();
    } catch (const std::exception& e) {
        // The document is reached through the generation, so its status is written before the
        // reset; the viewer and the job hold the document by shared pointer and keep the pages
        // made. The error is thrown on for runUserAction, around printReport, to deal with.
        generationFailed_ = true;
        awaited_ = 0;
        generation_->document()->setStatus(QString::fromUtf8(e.what()));
        generation_.reset();  // nothing more is laid out
        throw;
    }
}

// Works on a report still in progress: the job calls stepGeneration for the pages it lacks. If the
// focus has not yet started the layout, it is started here first.
void TCF_Preview7::printReport() {
    if (!Executed) NumEdit1Enter(this);
    const std::shared_ptr<banded::Document> doc = ppViewer1->document();
    if (generationFailed_ || !doc) return;
    std::optional<banded::PrintTarget> target =
        chooseTarget_ ? chooseTarget_() : banded::askPrintTarget(this, doc->documentName);
    if (!target) return;
    banded::PrintJob job(
        *target, doc, [this] { return stepGeneration(); }, this);
    job.sliceMs = generationSliceMs;
    // The handler is set only when there is a message to show for a report without rows.
    if (!noRowsMessage_.isEmpty()) job.onNoRows = [this] { widgets::showInformation(this, noRowsMessage_); };
    // A file gets a message once it has been written; paper needs none.
    if (job.run() == banded::PrintJob::Outcome::Printed && !target->file().isEmpty())
        widgets::showInformation(this, target->savedMessage());
}

void TCF_Preview7::B_ImprimeClick(QObject*) {
    widgets::runUserAction(this, [this] { printReport(); });
}

void TCF_Preview7::B_SairClick(QObject*) { close(); }

void TCF_Preview7::B_PlanilhaClick(QObject*) {
    if (!exportSheet_) return;
    const auto [file, format] = chooseSheetFile_ ? chooseSheetFile_() : askSheetFile(this);
    if (file.isEmpty()) return;
    QStringList written;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The cursor is restored by a destructor inside the action, so it is back to normal on an
    // exception too, before an error can be shown to the user.
    const bool done = widgets::runUserAction(this, [&] {
        struct Restore {
            ~Restore() { QApplication::restoreOverrideCursor(); }
        } restore;
        written = exportSheet_(file, format);
    });
    // An exporter that returns no files has written nothing, and the status line is left as it
    // was.
    if (!done || written.isEmpty()) return;
    for (QString& f : written) f = QDir::toNativeSeparators(f);
    // Two files read as "Planilhas gravadas: a.csv e b.csv", one as "Planilha gravada: a.xlsx".
    L_Status->setText(
        (written.size() > 1 ? QStringLiteral("Planilhas gravadas: ") : QStringLiteral("Planilha gravada: ")) +
        written.join(QStringLiteral(" e ")));
}

// Goes through the button, so the key and the menu do what a click does, and nothing when the
// button is disabled.
void TCF_Preview7::Imprime1Click(QObject*) { B_Imprime->click(); }
void TCF_Preview7::Irparapgina1Click(QObject*) { NumEdit1->setFocus(Qt::ShortcutFocusReason); }
void TCF_Preview7::Zoom1Click(QObject*) { AdrockComboBox1->setFocus(Qt::ShortcutFocusReason); }
void TCF_Preview7::Sair1Click(QObject*) { B_Sair->click(); }

void TCF_Preview7::Localizar1Click(QObject*) {
    // Shown first, because a hidden edit cannot take the focus and updateHighlights draws nothing
    // while the bar is hidden. The old word is selected, so typing replaces it.
    BarraLocalizar->show();
    edtLocalizar->setFocus(Qt::ShortcutFocusReason);
    edtLocalizar->selectAll();
    updateHighlights();
}

// ------------------------------------------------------------------ find

bool TCF_Preview7::findMayGrow() const { return generating() || finder_.searchedPages() < ppViewer1->pageCount(); }

void TCF_Preview7::findWordChanged() {
    // A new word makes the old index meaningless. The marks are redrawn before the scan, so those
    // of the previous word do not linger while it runs.
    finder_.setWord(edtLocalizar->text());
    currentMatch_ = -1;
    // The first match from the page on show on, as a reader looks from where he is.
    findWanted_ = edtLocalizar->text().trimmed().isEmpty() ? 0 : +1;
    updateHighlights();
    findScan();
}

// A slice of pages at a time: a report of a thousand pages never holds the window.
void TCF_Preview7::findScan() {
    // New pages, new words and the timer all lead here; one queued slice is enough, since it takes
    // up whatever has come in meanwhile.
    if (findScanQueued_) return;
    if (finder_.word().trimmed().isEmpty()) {
        showFindState();
        updateHighlights();
        return;
    }
    const std::size_t before = finder_.matches().size();
    // False means that pages already made are left for another slice. Pages made later bring the
    // scan back through pageAdded.
    const bool all = finder_.search(40);
    if (finder_.matches().size() != before) updateHighlights();
    // Settled after each slice, so a match on an early page is shown without waiting for the rest
    // of the report.
    findResolve();
    if (!all) {
        findScanQueued_ = true;
        // A timer of zero lets the window handle its events between slices. The flag is cleared
        // first, or the scan would return at its own guard; with this as context, the call is
        // dropped if the window is gone.
        QTimer::singleShot(0, this, [this] {
            findScanQueued_ = false;
            findScan();
        });
    }
}

// Records the direction and tries at once. When the answer depends on pages not yet searched, the
// wish stays in findWanted_ and findScan settles it later. A hidden bar is opened first, and a
// word kept from before is then searched straight away.
void TCF_Preview7::findNext(int direction) {
    if (!BarraLocalizar->isVisible()) {
        Localizar1Click(this);
        if (edtLocalizar->text().trimmed().isEmpty()) return;
    }
    findWanted_ = direction;
    findResolve();
}

void TCF_Preview7::findResolve() {
    const auto& m = finder_.matches();
    const int n = static_cast<int>(m.size());
    const bool more = findMayGrow();
    if (findWanted_ > 0) {
        int i = currentMatch_ + 1;
        if (currentMatch_ < 0) {
            // Matches count pages from 0 and the viewer from 1. With page 5 on show the search
            // starts at 4, so matches on pages 0, 2 and 6 give index 2. If there is none, the
            // index equals n.
            const int from = std::max(0, ppViewer1->currentPage() - 1);
            i = static_cast<int>(std::find_if(m.begin(), m.end(), [&](const auto& x) { return x.page >= from; }) -
                                 m.begin());
        }
        if (i < n) {
            currentMatch_ = i;
            findWanted_ = 0;
            showMatch();
        } else if (!more) {
            // Reached when every page has been searched: the wish is dropped and the search goes
            // round to the first match. With no match, currentMatch_ stays -1 and the label says
            // so. While pages may still come, the wish is kept.
            findWanted_ = 0;
            if (n > 0) {
                currentMatch_ = 0;  // round again from the top
                showMatch();
            }
        }
    } else if (findWanted_ < 0) {
        // From match 3 it steps to 2 at once. From the first match, or with none current, the one
        // wanted is the last of the report, known only when no page is left to search: of 7
        // matches that is index 6.
        if (currentMatch_ > 0 || (currentMatch_ < 0 && n > 0 && !more)) {
            currentMatch_ = currentMatch_ > 0 ? currentMatch_ - 1 : n - 1;
            findWanted_ = 0;
            showMatch();
        } else if (!more) {
            findWanted_ = 0;
            if (n > 0) {
                currentMatch_ = n - 1;  // round again from the end
                showMatch();
            }
        }
    }
    showFindState();
}

// Needs currentMatch_ to be a valid index, which findResolve sees to before each call.
void TCF_Preview7::showMatch() {
    const banded::TextMatch& m = finder_.matches()[static_cast<std::size_t>(currentMatch_)];
    // Drops a page still awaited; otherwise its arrival would carry the reader away from the
    // match.
    awaited_ = 0;
    ppViewer1->gotoPage(m.page + 1);
    // Called even if the page stays the same, because the stronger mark has moved to another
    // match.
    updateHighlights();
    const auto doc = ppViewer1->document();
    if (const auto page = doc ? doc->page(m.page) : nullptr) ppViewer1->ensureVisible(banded::matchBox(*doc, *page, m));
}

// The order of the tests matters: a pending wish shows as searching even when matches exist, and
// "not found" with its tinted field appears only when nothing can be added. Index 2 of 17 matches
// reads "3 de 17".
void TCF_Preview7::showFindState() {
    const int n = static_cast<int>(finder_.matches().size());
    QString text;
    bool missing = false;
    if (finder_.word().trimmed().isEmpty()) text.clear();
    else if (findWanted_ != 0 || (currentMatch_ < 0 && findMayGrow())) text = QStringLiteral("procurando…");
    else if (n == 0) {
        text = QStringLiteral("não encontrado");
        missing = true;
    } else if (currentMatch_ >= 0) text = QStringLiteral("%1 de %2").arg(currentMatch_ + 1).arg(n);
    else text = QStringLiteral("%1 encontrados").arg(n);
    lblLocalizar->setText(text);
    edtLocalizar->setStyleSheet(missing ? QStringLiteral("QLineEdit { background: #ffd6d6; }") : QString());
}

// The matches of the page on show, the current one marked more strongly.
void TCF_Preview7::updateHighlights() {
    const auto doc = ppViewer1->document();
    const int page = ppViewer1->currentPage();
    if (!doc || page < 1 || !BarraLocalizar->isVisible()) {
        ppViewer1->setHighlights({});
        return;
    }
    const auto shown = doc->page(page - 1);
    const auto& m = finder_.matches();
    std::vector<banded::ReportViewer::Highlight> marks;
    // The binary search relies on the matches being in page order; the loop then stops at the
    // first match of another page, so a long list is not walked through whenever the page changes.
    auto it = std::lower_bound(m.begin(), m.end(), page - 1, [](const auto& x, int p) { return x.page < p; });
    for (; shown && it != m.end() && it->page == page - 1; ++it)
        marks.push_back({page, banded::matchBox(*doc, *shown, *it), it - m.begin() == currentMatch_});
    ppViewer1->setHighlights(std::move(marks));
}

// The zoom list shows the zoom in effect: its entry, or the percent when it has none.
void TCF_Preview7::syncZoomBox() {
    const QSignalBlocker quiet(AdrockComboBox1);
    using Mode = banded::ReportViewer::ZoomMode;
    // Entries 0 and 1 are the two fitting modes, in the order the constructor added them. A
    // percent is looked up by its text: 75 finds "75%", and 100 finds "100%" rather than "Tamanho
    // Normal". 110 has no entry and gives -1.
    int index = -1;
    if (ppViewer1->zoomMode() == Mode::PageWidth) index = 0;
    else if (ppViewer1->zoomMode() == Mode::WholePage) index = 1;
    else index = AdrockComboBox1->findText(QStringLiteral("%1%").arg(ppViewer1->zoomPercent()));
    // With index -1 the box shows its placeholder, here "110%"; with an entry selected the
    // placeholder is not seen, so it can be set in both cases.
    AdrockComboBox1->setPlaceholderText(QStringLiteral("%1%").arg(ppViewer1->zoomPercent()));
    AdrockComboBox1->setCurrentIndex(index);
}

}  // namespace r20::forms
