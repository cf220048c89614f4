#pragma once
// Base of every report form: the report toolbar (Visualiza, Imprime, Sair)
// and the guard that runs Visualiza and Imprime one at a time.
//
// A report form derives from this class and overrides B_VisualizaClick and/or
// B_ImprimeClick; one handler may serve both buttons by comparing the sender
// with B_Imprime. Errors thrown by a handler reach the user through the
// standard error message; throw widgets::SilentAbort to stop without one.
#include "forms/C_Global_Form7.h"

#include <functional>

class QAction;
class QLabel;
class QPushButton;
class QToolButton;

namespace r20::forms {

class ReportRun;

class TCF_Print_Form7 : public TCF_Global_Form7 {
    Q_OBJECT
public:
    explicit TCF_Print_Form7(QWidget* parent = nullptr);

    QToolButton* B_Visualiza;
    QToolButton* B_Imprime;
    QWidget* Template_Separator2;
    QToolButton* B_Sair;
    // Shown at the foot of the window while a run reads its data.
    QWidget* PanelExecucao;
    QLabel* L_Execucao;
    QPushButton* B_Cancelar;

    // True only while a guarded Visualiza or Imprime handler runs.
    bool botaoClicado() const { return BotaoClicado; }

    // The hooks; empty here. A derived form calls the base one first.
    virtual void B_VisualizaClick(QObject* sender);
    virtual void B_ImprimeClick(QObject* sender);
    void B_SairClick(QObject* sender);

protected:
    // Waits for the run's data with the window answering: a wait cursor, the
    // status "Consultando o banco de dados…" and Cancelar (also Esc, and
    // closing the window, which then closes once the run has stopped). True
    // when the data are ready, false when cancelled; the run's error is thrown.
    bool aguardaDados(ReportRun& run);
    void closeEvent(QCloseEvent* e) override;

    // The work behind each button. They call the virtual hooks by default; a
    // derived form may bind another of its handlers here in its constructor.
    using ClickHandler = std::function<void(QObject* sender)>;
    ClickHandler EventoVisualizaFilho;
    ClickHandler EventoImprimeFilho;

private:
    void FormCreate();
    void ChamaEventoVisualiza(QObject* sender);
    void ChamaEventoImprime(QObject* sender);
    void chamaEvento(const ClickHandler& handler, QObject* sender);

    bool BotaoClicado = false;
    ReportRun* esperando_ = nullptr;
    QAction* cancelaEsc_;
    bool fecharDepois_ = false;
};

}  // namespace r20::forms
