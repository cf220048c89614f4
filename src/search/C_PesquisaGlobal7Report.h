#pragma once
// The shared lookup dialog: offers the rows of a caller's SELECT in a grid with
// a word search over any column and returns the keys of the chosen rows.
//
//   auto& p = dialog->parametrosPesquisa;
//   p.Sql = "select 0 SEL, d.sigla \"Destino\", ... from ...";
//   p.utilizaMultiplasSelecao = true;
//   if (std::optional<QStringList> keys = dialog->Open()) { ... }
//
// The parameters return to their defaults after every use, so a caller sets
// them again before each Open.
#include "platform/db/Connection.h"
#include "search/ConsultaPesquisa.h"

#include <QColor>
#include <QDialog>
#include <QStringList>

#include <array>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QRadioButton;
class QTableView;
class QToolButton;

namespace r20::widgets {
class KeyPreview;
}

namespace r20::search {

enum pgStyle { pgSingle, pgWordSearch };

struct TParametrosPesquisa {
    QString Sql;                   // the rows to offer; with multiple selection its first column is 0 SEL
    int ResultField = 1;           // data column returned, from 1 (counted after SEL)
    int DefaultField = 2;          // searchable column chosen at start, from 1
    int DefaultOperator = 3;       // operator chosen at start, from 1 (3 = "Contendo")
    QString nomeCampoAtivo;        // upper-case name of the 1 = active column; empty: detected
    pgStyle Style = pgWordSearch;  // the word search is offered whatever it says
    bool utilizaMultiplasSelecao = false;
};

class ResultadoPesquisa;

class TF_PesquisaGlobal7Report : public QDialog {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal7Report(QWidget* parent = nullptr);
    ~TF_PesquisaGlobal7Report() override;

    TParametrosPesquisa parametrosPesquisa;
    bool vAtualizandoCheck = false;  // a search runs because an Ativos/Inativos box was clicked

    // Shows the dialog modally. Nothing when cancelled (or on an error before
    // the dialog could show); otherwise the chosen keys, possibly none.
    std::optional<QStringList> Open();

    QString Predicado(const QString& operador, const QString& valor) const;

    // The connection the statements run on; by default Global_Library's.
    void setConnection(db::Connection* connection) { connection_ = connection; }

    // What the grid shows, for callers and tests.
    int rowCount() const;
    int currentRow() const;
    QString cellText(int row, int gridColumn) const;
    bool rowTicked(int row) const;
    QString sqlText() const { return QString::fromStdString(query_.sql()); }
    struct CoresCelula {
        QColor texto, fundo;
    };
    CoresCelula coresCelula(int row) const;

    QToolButton* B_OK;
    QToolButton* B_Cancela;
    QToolButton* B_Localiza;
    QToolButton* B_Tabela;
    QWidget* Panel1;
    QComboBox* ComboBox1;  // the column to search
    QComboBox* ComboBox2;  // the operator
    QLineEdit* Word_Search;
    QRadioButton* RadioMaiuscula;
    QRadioButton* RadioMinuscula;
    QRadioButton* RadioIdentico;
    QWidget* pnlAtivo;
    QCheckBox* chkAtivos;
    QCheckBox* chkInativos;
    QTableView* cxGrid1DBTableView1;  // column 0 the check column, 1..9 data, 10 the active flag
    QWidget* pnlMultiplasSelecao;
    QToolButton* b_SelecionarTodos;
    QToolButton* b_DesmarcarTodos;
    QToolButton* b_InverterSelecao;
    QMenu* PopupMenu1;
    QAction* Pesquisar1;
    QAction* OK1;
    QAction* Cancela1;
    QMenu* PopupMenu2;
    QAction* Localizar1;

    static constexpr int kColunaSel = 0;
    static constexpr int kColunaAtivo = 10;

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void FormShow();
    void MontaConsulta();
    void LimpaParametros();
    void abreConsulta();
    void pesquisa();
    void B_OKClick();
    void B_CancelaClick();
    void B_LocalizaClick();
    void Word_SearchChange();
    void chkAtivosClick();
    void chkInativosClick();
    void cxGrid1DBTableView1DblClick();
    void marcaTodos(int modo);  // 1 tick, 0 untick, -1 invert
    bool previewKey(QKeyEvent* e);
    void primeiraLinha();
    ModoLetra modoLetra() const;
    QStringList resultado() const;

    db::Connection* connection_ = nullptr;
    db::Query query_;
    std::vector<std::string> linhas_;
    ResultadoPesquisa* cdsMain;
    widgets::KeyPreview* preview_;
    bool emAbertura_ = false;
};

// The shared instance the library creates at load and frees at exit (null outside).
TF_PesquisaGlobal7Report* F_PesquisaGlobal7Report();
void setF_PesquisaGlobal7Report(TF_PesquisaGlobal7Report* instance);

}  // namespace r20::search
