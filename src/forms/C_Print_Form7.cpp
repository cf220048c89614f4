#include "forms/C_Print_Form7.h"

#include "platform/widgets/Messages.h"
#include "platform/widgets/ToolbarStrip.h"

#include <QToolBar>
#include <QToolButton>

namespace r20::forms {

TCF_Print_Form7::TCF_Print_Form7(QWidget* parent) : TCF_Global_Form7(parent) {
    setObjectName(QStringLiteral("CF_Print_Form7"));
    setWindowTitle(QStringLiteral("Relatorio"));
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
    QAction* before = ToolBar1->actions().value(1);  // the buttons go before Panel_Separator_1
    for (QWidget* w : {static_cast<QWidget*>(B_Visualiza), static_cast<QWidget*>(B_Imprime), Template_Separator2,
                       static_cast<QWidget*>(B_Sair)})
        ToolBar1->insertWidget(before, w);

    connect(B_Sair, &QToolButton::clicked, this, [this] { B_SairClick(B_Sair); });
    FormCreate();
}

void TCF_Print_Form7::FormCreate() {
    // Virtual calls resolve to the derived form's hooks when a click runs.
    EventoVisualizaFilho = [this](QObject* sender) { B_VisualizaClick(sender); };
    EventoImprimeFilho = [this](QObject* sender) { B_ImprimeClick(sender); };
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
        clearActiveControl();
        if (BotaoClicado) return;
        BotaoClicado = true;
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{BotaoClicado};
        if (handler) handler(sender);
    });
}

}  // namespace r20::forms
