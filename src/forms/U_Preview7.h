#pragma once
// The module's preview window: the viewer of a banded report with print and
// close buttons, page navigation, zoom, a status line and keyboard scrolling.
//
// Usage (the report form):
//     forms::TCF_Preview7 preview;
//     preview.Execute(ppRelatorio, [&](banded::Generation& g) { g.locale = ...; });
// Execute shows the window modally and returns when it closes; the report is
// generated when the page box first takes the focus, and its pages stream into
// the viewer while later ones are still laid out.
#include "platform/banded/Printing.h"
#include "platform/banded/Search.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QToolBar;
class QToolButton;

namespace r20::banded {
class Generation;
class PageThumbnails;
class Report;
class ReportViewer;
}  // namespace r20::banded

namespace r20::widgets {
class NumEdit;
}

namespace r20::forms {

class ReportRun;

class TCF_Preview7 : public QDialog {
    Q_OBJECT
public:
    explicit TCF_Preview7(QWidget* parent = nullptr);
    ~TCF_Preview7() override;

    // Settings of a generation (locale, date, ...) applied before its first step; may be empty.
    using GenerationSetup = std::function<void(banded::Generation&)>;

    // Shows the window modally, maximised, and returns when it closes. The
    // report, with its pipelines and handlers bound, must outlive the call.
    void Execute(banded::Report& report, GenerationSetup setup = {});

    // Shows the pages of a run as its thread lays them out (asked for when the
    // page box first takes the focus). Closing the window cancels what still runs.
    void Execute(ReportRun& run);

    // Shows a report laid out earlier (an archive file read back): nothing is
    // generated, and it prints like any other.
    void ExecuteDocument(std::shared_ptr<banded::Document> document);

    // Where B_Imprime prints; by default the print dialog asks (printer, PDF
    // file or report archive). Nothing: the user cancelled.
    using PrintTargetChooser = std::function<std::optional<banded::PrintTarget>()>;
    void setPrintTargetChooser(PrintTargetChooser chooser);

    // "Exportar para planilha…" (button and Ctrl+E), shown once an exporter is
    // set: the user chooses a file and a format ("xlsx" or "csv"), and the
    // exporter writes the report's data there and answers the files it wrote,
    // which the status line names; its errors reach the user.
    using SheetExporter = std::function<QStringList(const QString& file, const QString& format)>;
    void setSheetExporter(SheetExporter exporter);
    // Where the exporter writes; by default a save dialog asks. Empty file: the user cancelled.
    using SheetFileChooser = std::function<std::pair<QString, QString>()>;
    void setSheetFileChooser(SheetFileChooser chooser);

    // What the window says, in its status and over the blank page, when the
    // report had no rows (and before such a report is printed); empty: nothing.
    void setNoRowsMessage(const QString& text) { noRowsMessage_ = text; }

    // A page asked for (Ctrl+End, "Última página", a typed number) that is not
    // laid out yet: kLastPage, a page number, or 0 when nothing waits.
    static constexpr int kLastPage = -1;
    int awaitedPage() const { return awaited_; }

    // True once the report has been generated for the current showing.
    bool Executed = false;
    // How long generation runs between two turns of the window's event loop.
    int generationSliceMs = 40;

    QToolBar* ToolBar1;
    QToolButton* B_Sair;
    QToolButton* B_Imprime;
    QToolButton* B_Planilha;
    QToolButton* B_Localizar;
    QWidget* ToolButton7;
    QFrame* Panel4;
    QFrame* Panel2;
    QToolButton* SpeedButton3;
    QToolButton* SpeedButton4;
    widgets::NumEdit* NumEdit1;
    QToolButton* SpeedButton5;
    QToolButton* SpeedButton6;
    QFrame* Panel3;
    QComboBox* AdrockComboBox1;
    // The find bar (Ctrl+F, "Localizar"): the word, previous and next, "N de M".
    QFrame* BarraLocalizar;
    QLineEdit* edtLocalizar;
    QToolButton* B_LocalizarAnterior;
    QToolButton* B_LocalizarProxima;
    QLabel* lblLocalizar;
    QToolButton* B_FecharLocalizar;
    banded::PageThumbnails* Thumbnails;
    banded::ReportViewer* ppViewer1;
    QFrame* Panel1;
    QLabel* L_Status;
    QMenu* PopupMenu1;
    QAction* Imprime1;
    QAction* Planilha1;
    QAction* Irparapgina1;
    QAction* Zoom1;
    QAction* Sair1;
    QAction* Localizar1;          // Ctrl+F
    QAction* LocalizarProxima1;   // F3
    QAction* LocalizarAnterior1;  // Shift+F3
    QAction* AumentaZoom1;        // Ctrl++ (and Ctrl+=)
    QAction* DiminuiZoom1;        // Ctrl+-
    QAction* LarguraPagina1;      // Ctrl+0

    // The find bar's state, for the tests and the status of the bar.
    const banded::TextFinder& finder() const { return finder_; }
    int currentMatch() const { return currentMatch_; }  // index in finder().matches(), -1: none shown

    void FormShow(QObject* sender);
    void NumEdit1Enter(QObject* sender);
    void NumEdit1Exit(QObject* sender);
    void NumEdit1KeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift);
    void ppViewer1PageChange(QObject* sender);
    void ppViewer1StatusChange(QObject* sender);
    void AdrockComboBox1Change(QObject* sender);
    void SpeedButton3Click(QObject* sender);
    void SpeedButton4Click(QObject* sender);
    void SpeedButton5Click(QObject* sender);
    void SpeedButton6Click(QObject* sender);
    void B_ImprimeClick(QObject* sender);
    void B_SairClick(QObject* sender);
    void B_PlanilhaClick(QObject* sender);
    void Imprime1Click(QObject* sender);
    void Irparapgina1Click(QObject* sender);
    void Zoom1Click(QObject* sender);
    void Sair1Click(QObject* sender);
    void Localizar1Click(QObject* sender);
    // Next (+1) or previous (-1) match, turning the page to it; past the last
    // match of a report still being laid out, the next one is awaited.
    void findNext(int direction);

protected:
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onFocusChanged(QWidget* old, QWidget* now);
    int typedPage() const;
    bool generating() const;
    // Goes to the page, or remembers it until the generation has laid it out.
    void goToPage(int page);
    void onPagesChanged();
    void showStatus();
    void printReport();
    bool stepGeneration();
    void showDocument(std::shared_ptr<banded::Document> doc);
    void generationFailed(const QString& message);
    void findWordChanged();
    void findScan();
    void findResolve();
    void showMatch();
    void showFindState();
    void updateHighlights();
    void syncZoomBox();
    bool findMayGrow() const;

    banded::Report* report_ = nullptr;
    ReportRun* run_ = nullptr;
    GenerationSetup setup_;
    std::unique_ptr<banded::Generation> generation_;
    bool generationFailed_ = false;
    PrintTargetChooser chooseTarget_;
    SheetExporter exportSheet_;
    SheetFileChooser chooseSheetFile_;
    QAction* planilhaAction_ = nullptr;  // B_Planilha's place in the toolbar
    int awaited_ = 0;
    bool centred_ = false;
    banded::TextFinder finder_;
    int currentMatch_ = -1;
    int findWanted_ = 0;  // +1, -1: a move asked for that waits for pages still to come
    bool findScanQueued_ = false;
    QString noRowsMessage_;
};

}  // namespace r20::forms
