/*
 * Runs the report buttons one at a time and keeps the window answering while a ReportRun reads its
 * data. A click passes through chamaEvento, which commits the focused control and sets
 * BotaoClicado, to a bound handler that calls the virtual hook by default. aguardaDados spins a
 * local event loop until the run leaves Preparing. During that wait esperando_ points to the run,
 * and through it Cancelar, Esc and closeEvent reach cancel(); it is null at other times.
 */
#include "forms/C_Print_Form7.h"

#include "forms/ReportRun.h"
#include "platform/widgets/Messages.h"
#include "platform/widgets/ToolbarStrip.h"

#include <QAction>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace r20::forms {

TCF_Print_Form7::TCF_Print_Form7(QWidget* parent) : TCF_Global_Form7(parent) {
    setObjectName(QStringLiteral("CF_Print_Form7"));
    setWindowTitle(QStringLiteral("Relatorio"));
    // Replaces the flags set by the base constructor, which drops the minimise and maximise
    // buttons.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setClientSize(481, 199);

    B_Visualiza = widgets::makeSpeedButton(ToolBar1, QStringLiteral("B_Visualiza"), QStringLiteral("&Visualiza"),
                                           QStringLiteral("Exibir o relatório em vídeo"));
    B_Imprime = widgets::makeSpeedButton(ToolBar1, QStringLiteral("B_Imprime"), QStringLiteral("&Imprime"),
                                         QStringLiteral("Imprimir o relatório"));
    Template_Separator2 = new QWidget(ToolBar1);
    Template_Separator2->setObjectName(QStringLiteral("Template_Separator2"));
    Template_Separator2->setFixedSize(8, 26);
    B_Sair = widgets::makeSpeedButton(ToolBar1, QStringLiteral("B_Sair"), QStringLiteral("&Sair"),
                                      QStringLiteral("Fechar a janela"));
    // Inserting each widget before this same action keeps them in the order of the list. With
    // fewer than two actions value(1) would be null, and insertWidget would append instead.
    QAction* before = ToolBar1->actions().value(1);  // the buttons go before Panel_Separator_1
    for (QWidget* w : {static_cast<QWidget*>(B_Visualiza), static_cast<QWidget*>(B_Imprime), Template_Separator2,
                       static_cast<QWidget*>(B_Sair)})
        ToolBar1->insertWidget(before, w);

    connect(B_Sair, &QToolButton::clicked, this, [this] { B_SairClick(B_Sair); });

    // Left out of the form's layout, since aguardaDados places it by hand below the normal client
    // size.
    PanelExecucao = new QWidget(this);
    PanelExecucao->setObjectName(QStringLiteral("PanelExecucao"));
    PanelExecucao->setAutoFillBackground(true);
    auto* linha = new QHBoxLayout(PanelExecucao);
    linha->setContentsMargins(8, 2, 8, 2);
    L_Execucao = new QLabel(PanelExecucao);
    L_Execucao->setObjectName(QStringLiteral("L_Execucao"));
    QFont negrito = L_Execucao->font();
    negrito.setBold(true);
    L_Execucao->setFont(negrito);
    B_Cancelar = new QPushButton(QStringLiteral("Cancelar"), PanelExecucao);
    B_Cancelar->setObjectName(QStringLiteral("B_Cancelar"));
    // Without a cursor of its own the button would take over the wait cursor that aguardaDados
    // sets on the form.
    B_Cancelar->setCursor(Qt::ArrowCursor);
    linha->addWidget(L_Execucao, 1);
    linha->addWidget(B_Cancelar);
    PanelExecucao->hide();
    // Esc is Cancelar only while a run reads its data.
    cancelaEsc_ = new QAction(this);
    cancelaEsc_->setShortcut(QKeySequence(Qt::Key_Escape));
    cancelaEsc_->setShortcutContext(Qt::WindowShortcut);
    cancelaEsc_->setEnabled(false);
    addAction(cancelaEsc_);
    auto cancela = [this] {
        if (esperando_) esperando_->cancel();
    };
    connect(cancelaEsc_, &QAction::triggered, this, cancela);
    connect(B_Cancelar, &QPushButton::clicked, this, cancela);
    FormCreate();
}

bool TCF_Print_Form7::aguardaDados(ReportRun& run) {
    // The run must have been started: an Idle one skips the wait and gives false. One that is
    // already past Preparing goes straight to its result.
    if (run.state() == ReportRun::State::Preparing) {
        esperando_ = &run;
        fecharDepois_ = false;
        // Only these two areas are disabled, not the form, because PanelExecucao is a child of the
        // form and Cancelar has to stay usable.
        clientArea()->setEnabled(false);
        ToolBar1->setEnabled(false);
        setCursor(Qt::WaitCursor);
        cancelaEsc_->setEnabled(true);
        const QSize tamanho = size();
        // Puts the window back on every way out of this block, before an error is thrown further
        // or a close is asked for. It is declared ahead of the timer and the loop, so they are
        // destroyed first and the status line cannot appear after the size is restored.
        struct Restaura {
            TCF_Print_Form7& f;
            QSize tamanho;
            ~Restaura() {
                f.esperando_ = nullptr;
                f.cancelaEsc_->setEnabled(false);
                f.unsetCursor();
                f.ToolBar1->setEnabled(true);
                f.clientArea()->setEnabled(true);
                if (f.PanelExecucao->isVisible()) {
                    f.PanelExecucao->hide();
                    f.setFixedSize(tamanho);
                }
            }
        } restaura{*this, tamanho};
        // Data that come at once leave the window as it was; later, it grows by a
        // status line at its foot.
        QTimer mostra;
        mostra.setSingleShot(true);
        connect(&mostra, &QTimer::timeout, this, [this, tamanho] {
            const int altura = 30;
            // A form of 481 by 199 grows to 481 by 229, with the panel at y 199 in the 30 pixels
            // gained.
            setFixedSize(tamanho.width(), tamanho.height() + altura);
            PanelExecucao->setGeometry(0, tamanho.height(), tamanho.width(), altura);
            L_Execucao->setText(QStringLiteral("Consultando o banco de dados…"));
            PanelExecucao->show();
            PanelExecucao->raise();
            B_Cancelar->setFocus(Qt::OtherFocusReason);
        });
        mostra.start(150);
        QEventLoop espera;
        // Owns both connections below: when it dies at the end of the block they go with it, so
        // confere cannot run later on references to dead locals.
        QObject contexto;
        auto confere = [&] {
            if (run.state() != ReportRun::State::Preparing) espera.quit();
        };
        connect(&run, &ReportRun::dataReady, &contexto, confere);
        // Needed beside dataReady, because a run that fails or is cancelled while preparing sends
        // only finished.
        connect(&run, &ReportRun::finished, &contexto, confere);
        // The run's thread may have moved on since the first look; then no loop is entered and the
        // window never changes.
        if (run.state() == ReportRun::State::Preparing) espera.exec();
    }
    // The close waits for the event loop, so it comes after this call has returned or thrown. By
    // then esperando_ is null and closeEvent lets the window go.
    if (fecharDepois_) QTimer::singleShot(0, this, &QWidget::close);
    fecharDepois_ = false;
    if (run.state() == ReportRun::State::Failed) run.rethrowError();
    return run.state() == ReportRun::State::Prepared;
}

void TCF_Print_Form7::closeEvent(QCloseEvent* e) {
    if (esperando_) {
        // The window goes once its run has let the connection go.
        esperando_->cancel();
        fecharDepois_ = true;
        e->ignore();
        return;
    }
    TCF_Global_Form7::closeEvent(e);
}

void TCF_Print_Form7::FormCreate() {
    // Virtual calls resolve to the derived form's hooks when a click runs.
    EventoVisualizaFilho = [this](QObject* sender) { B_VisualizaClick(sender); };
    EventoImprimeFilho = [this](QObject* sender) { B_ImprimeClick(sender); };
    // The lambda reads EventoVisualizaFilho at the click, so a derived constructor can still bind
    // another handler after this connection is made.
    connect(B_Visualiza, &QToolButton::clicked, this, [this] { ChamaEventoVisualiza(B_Visualiza); });
    connect(B_Imprime, &QToolButton::clicked, this, [this] { ChamaEventoImprime(B_Imprime); });
    BotaoClicado = false;
}

void TCF_Print_Form7::B_VisualizaClick(QObject*) {}
void TCF_Print_Form7::B_ImprimeClick(QObject*) {}
void TCF_Print_Form7::B_SairClick(QObject*) { close(); }

void TCF_Print_Form7::ChamaEventoVisualiza(QObject* sender) { chamaEvento(EventoVisualizaFilho, sender); }
void TCF_Print_Form7::ChamaEventoImprime(QObject* sender) { chamaEvento(EventoImprimeFilho, sender); }

// Order matters: commit the focused control, refuse a second click (report
// generation lets events through), run the work, always clear the flag.
void TCF_Print_Form7::chamaEvento(const ClickHandler& handler, QObject* sender) {
    widgets::runUserAction(this, [&] {
        // An exception from the exit handler ends the click here, before the flag is set and
        // before any work begins.
        clearActiveControl();
        if (BotaoClicado) return;
        BotaoClicado = true;
        // Created only after the test above, so a refused second click cannot clear the flag of
        // the handler still running. The destructor also clears it when the handler throws.
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{BotaoClicado};
        if (handler) handler(sender);
    });
}

}  // namespace r20::forms
