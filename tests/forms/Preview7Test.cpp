// The preview window driven as a person would, on a small report of five pages.
#include "support/PdfPages.h"
#include "forms/U_Preview7.h"
#include "platform/banded/Engine.h"
#include "platform/banded/LayoutFile.h"
#include "platform/banded/Viewer.h"
#include "platform/db/Dataset.h"
#include "platform/widgets/NumEdit.h"
#include "platform/widgets/Preferences.h"
#include "widgets/GuiTest.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSettings>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QWheelEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <stdexcept>

using r20::banded::ReportViewer;
using r20::forms::TCF_Preview7;
using r20::testing::MessageRecorder;

using r20::testing::pdfPages;

namespace {

// 51 rows fit on a page: 240 rows make five pages.
const char* kLayout = R"(
report Teste pipeline=P beforePrint=Antes
  page width=210 height=297 margins=10,10,10,10
  pageHeader Cab height=10
    label Titulo "Relatório de teste" box=0,0,100,5 font="Arial 12 bold"
  detail Linha height=5 beforePrint=Linha
    text Numero field=N box=0,0,40,4 font="Arial 9"
  pageFooter Rod height=8
    variable Pagina page box=170,2,20,4 font="Arial 9" align=right
)";

class Preview : public ::testing::Test {
protected:
    r20::db::Dataset data;
    std::unique_ptr<r20::banded::Report> report = r20::banded::parseLayout(kLayout);
    TCF_Preview7 w;
    int generations = 0;
    int prints = 0;
    QTemporaryDir dir;
    QString printFile;     // the printer prints to this PDF file (Qt's print to file)
    MessageRecorder told;  // what the window tells the user (where a file went)
    std::function<void()> beforePrint;
    std::function<void()> beforeRow;

    void SetUp() override {
        std::vector<std::vector<r20::db::Variant>> rows;
        for (int i = 1; i <= 240; ++i) rows.push_back({r20::db::Variant::unicodeString("Linha " + std::to_string(i))});
        data.assign({r20::db::Column{"N"}}, std::move(rows));
        report->bindPipeline("P", &data);
        report->on("Antes", [this](r20::banded::Event&) {
            ++generations;
            if (beforePrint) beforePrint();
        });
        report->on("Linha", [this](r20::banded::Event&) {
            if (beforeRow) beforeRow();
        });
        printFile = dir.filePath("impresso.pdf");
        w.setPrintTargetChooser([this]() -> std::optional<r20::banded::PrintTarget> {
            ++prints;
            r20::banded::PrintTarget t;
            t.printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            t.printer->setOutputFormat(QPrinter::PdfFormat);
            t.printer->setOutputFileName(printFile);
            return t;
        });
    }

    // Runs the steps while Execute shows the window, then closes it if they did not.
    void whileShown(const std::function<void()>& steps) {
        bool ran = false;
        QTimer::singleShot(0, &w, [&] {
            struct Closer {
                TCF_Preview7& w;
                ~Closer() {
                    if (w.isVisible()) w.close();
                }
            } closer{w};
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
            steps();
            ran = true;
        });
        w.Execute(*report,
                  [](r20::banded::Generation& g) { g.locale = QLocale(QLocale::Portuguese, QLocale::Brazil); });
        EXPECT_TRUE(ran);
        EXPECT_FALSE(w.isVisible());
    }

    ReportViewer& viewer() { return *w.ppViewer1; }
    bool complete() { return viewer().document() && viewer().document()->isComplete(); }
    // Lets the window's event loop run until the condition holds (or gives up).
    static bool until(const std::function<bool()>& condition) {
        for (int i = 0; i < 20000 && !condition(); ++i) QTest::qWait(1);
        return condition();
    }
    void generated() {
        ASSERT_TRUE(until([this] { return complete(); }));
    }
    int bottom() { return viewer().verticalRange() - viewer().visibleHeight(); }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), k, m);
    }
};

TEST_F(Preview, GeneratesOnTheFirstFocusOfThePageBoxOnceAShowing) {
    w.generationSliceMs = 0;  // one row per turn of the event loop: the streaming is visible
    EXPECT_FALSE(w.isVisible());
    // Seen from inside the generation, at the last row of page 3 (whatever the
    // machine's speed): the first page and its thumbnail are on show and the
    // status line tells the generation goes on.
    int rows = 0;
    bool seen = false;
    beforeRow = [&] {
        if (++rows != 150 || generations != 1) return;
        seen = true;
        EXPECT_GE(viewer().pageCount(), 1);
        EXPECT_FALSE(complete());
        EXPECT_EQ(viewer().currentPage(), 1);
        EXPECT_TRUE(w.L_Status->text().startsWith("Gerando página ")) << w.L_Status->text().toStdString();
        EXPECT_GE(w.Thumbnails->model()->rowCount(), 1);
    };
    whileShown([&] {
        EXPECT_TRUE(w.isMaximized());
        EXPECT_EQ(w.windowTitle(), "Visualização");
        EXPECT_EQ(QApplication::focusWidget(), w.NumEdit1);
        EXPECT_TRUE(w.Executed);
        generated();
        EXPECT_EQ(viewer().pageCount(), 5);
        EXPECT_EQ(w.L_Status->text(), "5 páginas");
        // Away from the page box and back: no second generation.
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(QApplication::focusWidget(), w.AdrockComboBox1);
        key(Qt::Key_G, Qt::ControlModifier);
        EXPECT_EQ(QApplication::focusWidget(), w.NumEdit1);
        QTest::qWait(20);
        EXPECT_EQ(generations, 1);
    });
    EXPECT_TRUE(seen);
    // A new showing generates again.
    whileShown([&] {
        generated();
        EXPECT_EQ(generations, 2);
    });
}

struct KeyCase {
    const char* name;
    int page;
    int position;  // -1: the bottom of the page
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int pageAfter;
    int positionAfter;  // -1: the bottom; -2: ten line increments; -3: one line increment; -9: any
};

TEST_F(Preview, KeysOfThePageBoxScrollAndTurnPages) {
    const KeyCase cases[] = {
        {"Page Up at the top of page 3", 3, 0, Qt::Key_PageUp, Qt::NoModifier, 2, -1},
        {"Page Down at the bottom of page 2", 2, -1, Qt::Key_PageDown, Qt::NoModifier, 3, 0},
        {"Page Down within page 2", 2, 0, Qt::Key_PageDown, Qt::NoModifier, 2, -2},
        {"Page Up within page 3", 3, -2, Qt::Key_PageUp, Qt::NoModifier, 3, 0},
        {"Ctrl+End", 2, 0, Qt::Key_End, Qt::ControlModifier, 5, -9},
        {"End alone", 2, 0, Qt::Key_End, Qt::NoModifier, 2, -1},
        {"Ctrl+Home", 4, -1, Qt::Key_Home, Qt::ControlModifier, 1, -9},
        {"Ctrl+Shift+Home", 4, -1, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier, 4, 0},
        {"Home alone", 4, -1, Qt::Key_Home, Qt::NoModifier, 4, 0},
        {"Down", 2, 0, Qt::Key_Down, Qt::NoModifier, 2, -3},
        {"Up", 2, -3, Qt::Key_Up, Qt::NoModifier, 2, 0},
    };
    whileShown([&] {
        generated();
        viewer().setZoomPercent(100);  // a page taller than the view, whatever the window's size
        const int inc = viewer().verticalLineIncrement();
        ASSERT_GT(bottom(), 10 * inc);
        auto position = [&](int p) { return p == -1 ? bottom() : p == -2 ? 10 * inc : p == -3 ? inc : p; };
        for (const KeyCase& c : cases) {
            SCOPED_TRACE(c.name);
            viewer().gotoPage(c.page);
            viewer().setVerticalPosition(position(c.position));
            key(c.key, c.modifiers);
            EXPECT_EQ(viewer().currentPage(), c.pageAfter);
            if (c.positionAfter != -9) {
                EXPECT_EQ(viewer().verticalPosition(), position(c.positionAfter));
            }
            EXPECT_EQ(w.NumEdit1->text(), QString::number(c.pageAfter));
            EXPECT_EQ(QApplication::focusWidget(), w.NumEdit1);
        }
        // Sideways, at a zoom wider than the window.
        viewer().setZoomPercent(150);
        viewer().setHorizontalPosition(0);
        key(Qt::Key_Right);
        EXPECT_EQ(viewer().horizontalPosition(), viewer().horizontalLineIncrement());
        key(Qt::Key_Left);
        EXPECT_EQ(viewer().horizontalPosition(), 0);
    });
}

TEST_F(Preview, TheZoomListAppliesItsEntryAndGivesTheFocusBack) {
    using Mode = ReportViewer::ZoomMode;
    const struct {
        const char* entry;
        Mode mode;
        int percent;  // 0: whatever the window's size makes it
    } cases[] = {
        {"Largura da Página", Mode::PageWidth, 0},
        {"Página Inteira", Mode::WholePage, 0},
        {"Tamanho Normal", Mode::Percent, 100},
        {"10%", Mode::Percent, 10},
        {"25%", Mode::Percent, 25},
        {"50%", Mode::Percent, 50},
        {"75%", Mode::Percent, 75},
        {"100%", Mode::Percent, 100},
        {"150%", Mode::Percent, 150},
    };
    whileShown([&] {
        generated();
        ASSERT_EQ(w.AdrockComboBox1->count(), static_cast<int>(std::size(cases)));
        EXPECT_EQ(w.AdrockComboBox1->currentIndex(), 0);
        for (int i = 0; i < w.AdrockComboBox1->count(); ++i) {
            SCOPED_TRACE(cases[i].entry);
            EXPECT_EQ(w.AdrockComboBox1->itemText(i), cases[i].entry);
            key(Qt::Key_Z, Qt::ControlModifier);
            ASSERT_EQ(QApplication::focusWidget(), w.AdrockComboBox1);
            w.AdrockComboBox1->setCurrentIndex(i);
            emit w.AdrockComboBox1->activated(i);
            EXPECT_EQ(viewer().zoomMode(), cases[i].mode);
            if (cases[i].percent) {
                EXPECT_EQ(viewer().zoomPercent(), cases[i].percent);
            }
            EXPECT_EQ(QApplication::focusWidget(), w.NumEdit1);
        }
        // The fitted modes follow the window: the whole page is smaller than its width.
        w.AdrockComboBox1->setCurrentIndex(0);
        emit w.AdrockComboBox1->activated(0);
        const int width = viewer().zoomPercent();
        w.AdrockComboBox1->setCurrentIndex(1);
        emit w.AdrockComboBox1->activated(1);
        EXPECT_LT(viewer().zoomPercent(), width);
    });
}

TEST_F(Preview, CtrlPPrintsTheWholeReportAndEscClosesFromAnyControl) {
    w.generationSliceMs = 0;
    whileShown([&] {
        ASSERT_TRUE(until([&] { return viewer().pageCount() >= 1; }));
        // Printing while pages are still being laid out prints them all.
        key(Qt::Key_P, Qt::ControlModifier);
        // The progress window has gone: the preview is active again, the focus where it was.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        EXPECT_EQ(QApplication::focusWidget(), w.NumEdit1);
        EXPECT_EQ(prints, 1);
        EXPECT_TRUE(complete());
        EXPECT_EQ(pdfPages(printFile), 5);
        EXPECT_EQ(told.texts(), QStringList{"Relatório gravado em \"" + QDir::toNativeSeparators(printFile) + "\"."});
        QFile::remove(printFile);
        key(Qt::Key_Z, Qt::ControlModifier);
        key(Qt::Key_P, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        EXPECT_EQ(prints, 2);
        EXPECT_EQ(pdfPages(printFile), 5);
        EXPECT_EQ(generations, 1);
        ASSERT_EQ(QApplication::focusWidget(), w.AdrockComboBox1);
        key(Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible());
    });
}

TEST_F(Preview, PageThumbnailsAreShownAndTakeTheViewerToTheirPage) {
    whileShown([&] {
        generated();
        r20::banded::PageThumbnails* t = w.Thumbnails;
        ASSERT_TRUE(t->isVisible());
        ASSERT_EQ(t->model()->rowCount(), 5);
        EXPECT_EQ(t->currentIndex().row(), 0);
        EXPECT_LT(t->width(), w.width() / 4);
        // A thumbnail is its page in small, not an empty sheet.
        const QImage img = t->thumbnail(0).toImage();
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.width(), r20::banded::PageThumbnails::kThumbnailWidth);
        int inked = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 2; x < img.width() - 2; ++x) inked += qGray(img.pixel(x, y)) < 200;
        EXPECT_GT(inked, 30);
        // A click shows its page; the page box tells it and keeps the focus.
        const QModelIndex third = t->model()->index(2, 0);
        t->scrollTo(third);
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(third).center());
        EXPECT_EQ(viewer().currentPage(), 3);
        EXPECT_EQ(w.NumEdit1->value(), 3);
        EXPECT_EQ(QApplication::focusWidget(), w.NumEdit1);
        // Turning pages marks the page's thumbnail.
        key(Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(t->currentIndex().row(), 4);
        r20::testing::screenshot(&w, "preview-thumbnails");
    });
}

TEST_F(Preview, EnterInThePageBoxGoesToTheTypedPage) {
    MessageRecorder messages;
    whileShown([&] {
        generated();
        const struct {
            const char* typed;
            int page;
            const char* box;
        } cases[] = {{"4", 4, "4"}, {"2", 2, "2"}, {"99", 5, "5"}, {"0", 1, "1"}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed);
            w.NumEdit1->selectAll();
            QTest::keyClicks(w.NumEdit1, c.typed);
            key(Qt::Key_Return);
            EXPECT_EQ(viewer().currentPage(), c.page);
            EXPECT_EQ(w.NumEdit1->text(), c.box);
        }
        EXPECT_TRUE(messages.messages.empty());
        // Too large for a page number: the standard error message, and the page stays.
        w.NumEdit1->selectAll();
        QTest::keyClicks(w.NumEdit1, "99999999999");
        key(Qt::Key_Return);
        EXPECT_EQ(messages.texts(), QStringList{"'99999999999' não é um valor inteiro válido"});
        EXPECT_EQ(messages.messages.at(0).kind, r20::widgets::MessageKind::Error);
        EXPECT_EQ(viewer().currentPage(), 1);
        // Leaving the box goes to the page typed as well.
        w.NumEdit1->selectAll();
        QTest::keyClicks(w.NumEdit1, "3");
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(viewer().currentPage(), 3);
        // The arrows of the pagination panel.
        w.SpeedButton6->click();
        EXPECT_EQ(w.NumEdit1->text(), "5");
        w.SpeedButton4->click();
        EXPECT_EQ(viewer().currentPage(), 4);
        w.SpeedButton3->click();
        EXPECT_EQ(viewer().currentPage(), 1);
        w.SpeedButton5->click();
        EXPECT_EQ(w.NumEdit1->text(), "2");
    });
}

TEST_F(Preview, AGenerationErrorReachesTheUser) {
    MessageRecorder messages;
    beforePrint = [] { throw std::runtime_error("Falha ao abrir os dados"); };
    whileShown([&] {
        ASSERT_TRUE(until([&] { return !messages.messages.empty(); }));
        EXPECT_EQ(messages.texts(), QStringList{"Falha ao abrir os dados"});
        EXPECT_EQ(w.L_Status->text(), "Falha ao abrir os dados");
        // Nothing to print: no second message, no print.
        key(Qt::Key_P, Qt::ControlModifier);
        EXPECT_EQ(prints, 0);
        EXPECT_EQ(messages.messages.size(), 1u);
    });
}

TEST_F(Preview, WindowAsItLooks) {
    whileShown([&] {
        generated();
        EXPECT_EQ(w.B_Sair->text(), "&Sair");
        EXPECT_EQ(w.B_Sair->toolTip(), "Fechar a janela");
        EXPECT_EQ(w.B_Imprime->text(), "&Imprime");
        EXPECT_EQ(w.B_Imprime->toolTip(), "Imprimir o relatório");
        EXPECT_EQ(w.NumEdit1->toolTip(), "Ir para a página ...");
        EXPECT_EQ(w.NumEdit1->alignment(), Qt::AlignCenter);
        EXPECT_TRUE(w.NumEdit1->font().bold());
        EXPECT_EQ(w.NumEdit1->font().pointSize(), 10);
        EXPECT_TRUE(w.L_Status->font().bold());
        EXPECT_EQ(w.Panel1->height(), 15);
        EXPECT_EQ(w.ToolBar1->height(), 55);
        r20::testing::screenshot(&w, "preview");
    });
}

// Ctrl+F, a word, Enter, Shift+Enter and F3 as a reader uses them: "N de M",
// the page turned to the match and the match marked, round at the ends.
TEST_F(Preview, FindsAWordIgnoringCaseAndAccentsAndGoesFromMatchToMatch) {
    whileShown([&] {
        generated();
        EXPECT_FALSE(w.BarraLocalizar->isVisible());
        key(Qt::Key_F, Qt::ControlModifier);
        ASSERT_TRUE(w.BarraLocalizar->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), w.edtLocalizar);
        QTest::keyClicks(w.edtLocalizar, "linha 200");
        EXPECT_EQ(w.lblLocalizar->text(), "1 de 1");
        EXPECT_EQ(viewer().currentPage(), 4);  // 51 rows a page
        EXPECT_EQ(w.NumEdit1->text(), "4");
        ASSERT_EQ(viewer().highlights().size(), 1u);
        EXPECT_TRUE(viewer().highlights()[0].current);
        EXPECT_EQ(viewer().highlights()[0].page, 4);

        // The page heading, on every page, by a word without its accent and in capitals.
        w.edtLocalizar->selectAll();
        QTest::keyClicks(w.edtLocalizar, "RELATORIO");
        EXPECT_EQ(w.lblLocalizar->text(), "4 de 5");  // from the page on show on
        EXPECT_EQ(viewer().currentPage(), 4);
        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            const char* shown;
            int page;
        } moves[] = {{Qt::Key_Return, Qt::NoModifier, "5 de 5", 5},    {Qt::Key_Return, Qt::NoModifier, "1 de 5", 1},
                     {Qt::Key_Return, Qt::ShiftModifier, "5 de 5", 5}, {Qt::Key_F3, Qt::NoModifier, "1 de 5", 1},
                     {Qt::Key_F3, Qt::ShiftModifier, "5 de 5", 5},     {Qt::Key_Enter, Qt::NoModifier, "1 de 5", 1}};
        for (const auto& m : moves) {
            SCOPED_TRACE(m.shown);
            key(m.key, m.modifiers);
            EXPECT_EQ(viewer().currentPage(), m.page);
            EXPECT_EQ(w.lblLocalizar->text(), m.shown);
            ASSERT_EQ(viewer().highlights().size(), 1u);
            EXPECT_TRUE(viewer().highlights()[0].current);
        }
        // The keys of the window keep their meaning in the find box.
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(QApplication::focusWidget(), w.AdrockComboBox1);

        w.edtLocalizar->setText("Hamburgo");
        EXPECT_EQ(w.lblLocalizar->text(), QString::fromUtf8("não encontrado"));
        EXPECT_TRUE(viewer().highlights().empty());
        EXPECT_EQ(viewer().currentPage(), 1);  // where it was

        // Closed: nothing marked, the page box has the focus again.
        w.edtLocalizar->setText("linha 3");
        EXPECT_FALSE(viewer().highlights().empty());
        r20::testing::screenshot(&w, "preview-find");
        w.B_FecharLocalizar->click();
        EXPECT_FALSE(w.BarraLocalizar->isVisible());
        EXPECT_TRUE(viewer().highlights().empty());
        EXPECT_EQ(QApplication::focusWidget(), w.NumEdit1);
    });
}

// Filters that find nothing: the window says so in its status and over the
// page, and before printing; the page printed stays the one blank page.
TEST_F(Preview, NothingFoundIsSaidOnScreenAndBeforePrintingButThePageStaysBlank) {
    const QString nada = QString::fromUtf8("Nenhuma produção encontrada com estes filtros.");
    w.setNoRowsMessage(nada);
    const auto linhas = data.rowCount();
    data.assign({r20::db::Column{"N"}}, {});
    told.onMessage = [&](const r20::widgets::Message&) {
        if (told.messages.size() == 1) {
            EXPECT_FALSE(QFile::exists(printFile));  // said before the page is printed
        }
    };
    whileShown([&] {
        generated();
        EXPECT_EQ(viewer().pageCount(), 1);
        EXPECT_EQ(w.L_Status->text(), nada);
        EXPECT_EQ(viewer().notice(), nada);
        r20::testing::screenshot(&w, "preview-nothing-found");
        key(Qt::Key_P, Qt::ControlModifier);
    });
    ASSERT_FALSE(told.texts().isEmpty());
    EXPECT_EQ(told.texts().first(), nada);
    EXPECT_EQ(pdfPages(printFile), 1);
    // With rows, not a word of it.
    std::vector<std::vector<r20::db::Variant>> rows;
    for (std::size_t i = 1; i <= linhas; ++i) rows.push_back({r20::db::Variant::unicodeString("Linha")});
    data.assign({r20::db::Column{"N"}}, std::move(rows));
    told.onMessage = {};
    whileShown([&] {
        generated();
        EXPECT_EQ(w.L_Status->text(), "5 páginas");
        EXPECT_TRUE(viewer().notice().isEmpty());
    });
}

// The export's save dialog: Report.xlsx in the documents folder the first
// time, then the folder and format the user chose last, kept per user.
TEST_F(Preview, TheSpreadsheetExportRemembersTheUsersFolderAndFormat) {
    const QString prefs = dir.filePath("config/r20/preferencias.conf");
    r20::widgets::setPreferencesFile(prefs);
    struct Back {
        ~Back() { r20::widgets::setPreferencesFile({}); }
    } back;
    QStringList exported;
    w.setSheetExporter([&](const QString& file, const QString& format) {
        exported << file + " " + format;
        return QStringList{file};
    });
    const QString other = dir.filePath("exportes");
    ASSERT_TRUE(QDir().mkpath(other));
    struct Seen {
        QString folder, name, filter;
    };
    // Shows the dialog from the button; answer fills it in (or cancels it, returning false).
    auto dialogue = [&](const std::function<bool(QFileDialog&)>& answer) {
        Seen seen;
        QTimer::singleShot(0, &w, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr) << "no save dialog";
            seen = {QDir(d->directory()).absolutePath(), d->findChild<QLineEdit*>("fileNameEdit")->text(),
                    d->selectedNameFilter()};
            if (answer(*d)) QMetaObject::invokeMethod(d, "accept");
            else d->reject();
        });
        QTest::mouseClick(w.B_Planilha, Qt::LeftButton);
        return seen;
    };
    whileShown([&] {
        generated();
        const Seen first = dialogue([&](QFileDialog& d) {
            d.selectNameFilter("Texto CSV (*.csv)");
            d.selectFile(QDir(other).filePath("dados.csv"));
            return true;
        });
        EXPECT_EQ(first.folder, QDir(r20::banded::documentsFolder()).absolutePath());
        EXPECT_EQ(first.name, "Report.xlsx");
        EXPECT_EQ(first.filter, "Planilha do Excel (*.xlsx)");
        EXPECT_EQ(exported, QStringList{QDir(other).filePath("dados.csv") + " csv"});
        // Again: where and how the last one went; cancelled, nothing is exported.
        const Seen again = dialogue([](QFileDialog&) { return false; });
        EXPECT_EQ(again.folder, QDir(other).absolutePath());
        EXPECT_EQ(again.name, "Report.csv");
        EXPECT_EQ(again.filter, "Texto CSV (*.csv)");
        EXPECT_EQ(exported.size(), 1);
    });
    // Kept in the user's configuration folder: those two choices and nothing else.
    QSettings kept(prefs, QSettings::IniFormat);
    EXPECT_EQ(kept.allKeys(), QStringList({"planilha/formato", "planilha/pasta"}));
    EXPECT_EQ(kept.value("planilha/pasta").toString(), QDir(other).absolutePath());
}

// Ctrl+wheel and Ctrl+plus/minus/0 zoom; the wheel turns the page at its foot and at its top.
TEST_F(Preview, TheWheelAndCtrlKeysZoomAndScrollLikeAPdfViewer) {
    auto wheel = [&](int notches, Qt::KeyboardModifiers m = Qt::NoModifier) {
        const QPoint at = viewer().viewport()->rect().center();
        for (int i = 0; i < std::abs(notches); ++i) {
            QWheelEvent e(at, viewer().viewport()->mapToGlobal(at), QPoint(), QPoint(0, notches < 0 ? -120 : 120),
                          Qt::NoButton, m, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewer().viewport(), &e);
        }
    };
    whileShown([&] {
        generated();
        using Mode = ReportViewer::ZoomMode;
        key(Qt::Key_Plus, Qt::ControlModifier);
        EXPECT_EQ(viewer().zoomMode(), Mode::Percent);
        const int in = viewer().zoomPercent();
        key(Qt::Key_Minus, Qt::ControlModifier);
        EXPECT_LT(viewer().zoomPercent(), in);
        viewer().setZoomPercent(100);
        wheel(1, Qt::ControlModifier);
        EXPECT_EQ(viewer().zoomPercent(), 125);
        EXPECT_EQ(w.AdrockComboBox1->currentIndex(), -1);
        EXPECT_EQ(w.AdrockComboBox1->placeholderText(), "125%");
        wheel(2, Qt::ControlModifier);
        EXPECT_EQ(viewer().zoomPercent(), 200);
        wheel(-2, Qt::ControlModifier);
        EXPECT_EQ(viewer().zoomPercent(), 125);
        wheel(-1, Qt::ControlModifier);
        EXPECT_EQ(w.AdrockComboBox1->currentText(), "100%");
        key(Qt::Key_0, Qt::ControlModifier);
        EXPECT_EQ(viewer().zoomMode(), Mode::PageWidth);
        EXPECT_EQ(w.AdrockComboBox1->currentText(), QString::fromUtf8("Largura da Página"));
        EXPECT_EQ(QApplication::focusWidget(), w.NumEdit1);

        // The wheel goes down page 1 to its foot, then on to the top of page 2, and back.
        viewer().setZoomPercent(100);
        ASSERT_GT(bottom(), 0);
        int notches = 0;
        while (viewer().currentPage() == 1 && notches < 200) {
            wheel(-1);
            ++notches;
        }
        EXPECT_EQ(viewer().currentPage(), 2);
        EXPECT_EQ(viewer().verticalPosition(), 0);
        EXPECT_EQ(w.NumEdit1->text(), "2");
        wheel(1);
        EXPECT_EQ(viewer().currentPage(), 1);
        EXPECT_EQ(viewer().verticalPosition(), bottom());
        // At the ends of the report the wheel stays.
        viewer().gotoPage(5);
        viewer().setVerticalPosition(bottom());
        wheel(-3);
        EXPECT_EQ(viewer().currentPage(), 5);
        viewer().gotoPage(1);
        viewer().setVerticalPosition(0);
        wheel(3);
        EXPECT_EQ(viewer().currentPage(), 1);
    });
}

}  // namespace

namespace {

// Turns the window's event loop one round at a time (no clock involved) until the condition holds.
bool drive(const std::function<bool()>& condition, int turns = 500000) {
    for (int i = 0; i < turns && !condition(); ++i) QCoreApplication::processEvents();
    return condition();
}

class LargePreview : public Preview {
protected:
    void SetUp() override {
        Preview::SetUp();
        std::vector<std::vector<r20::db::Variant>> rows;
        for (int i = 1; i <= 5000; ++i) rows.push_back({r20::db::Variant::unicodeString("Linha " + std::to_string(i))});
        data.assign({r20::db::Column{"N"}}, std::move(rows));
        w.generationSliceMs = 0;  // one row per turn of the event loop
    }
    bool streaming() { return viewer().pageCount() >= 2 && !complete(); }
};

TEST_F(LargePreview, CtrlEndWhilePagesStreamGoesToTheReportsRealLastPage) {
    whileShown([&] {
        ASSERT_TRUE(drive([&] { return viewer().pageCount() >= 2; }));
        ASSERT_TRUE(streaming());
        key(Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(w.awaitedPage(), TCF_Preview7::kLastPage);
        EXPECT_EQ(viewer().currentPage(), 1);  // not the last page made so far
        EXPECT_TRUE(w.L_Status->text().endsWith(" - aguardando a última página")) << w.L_Status->text().toStdString();
        ASSERT_TRUE(drive([&] { return complete(); }));
        const int last = viewer().pageCount();
        EXPECT_EQ(last, 99);
        EXPECT_EQ(viewer().currentPage(), last);
        EXPECT_EQ(w.NumEdit1->text(), QString::number(last));
        EXPECT_EQ(w.awaitedPage(), 0);
        EXPECT_EQ(w.L_Status->text(), "99 páginas");
    });
}

TEST_F(LargePreview, ATypedPageNotYetMadeIsShownAsSoonAsItExists) {
    whileShown([&] {
        ASSERT_TRUE(drive([&] { return viewer().pageCount() >= 2; }));
        w.NumEdit1->selectAll();
        QTest::keyClicks(w.NumEdit1, "40");
        key(Qt::Key_Return);
        EXPECT_EQ(w.awaitedPage(), 40);
        EXPECT_EQ(w.NumEdit1->text(), "40");
        EXPECT_TRUE(w.L_Status->text().endsWith(" - aguardando a página 40")) << w.L_Status->text().toStdString();
        ASSERT_TRUE(drive([&] { return viewer().pageCount() >= 40; }));
        EXPECT_EQ(viewer().currentPage(), 40);  // at once, while later pages are still laid out
        EXPECT_FALSE(complete());
        EXPECT_EQ(w.awaitedPage(), 0);

        // "Última página", then another move before the end: the later request wins.
        w.SpeedButton6->click();
        EXPECT_EQ(w.awaitedPage(), TCF_Preview7::kLastPage);
        w.SpeedButton4->click();
        EXPECT_EQ(w.awaitedPage(), 0);
        EXPECT_EQ(viewer().currentPage(), 39);

        // A page beyond the end of the report: its last page, once there.
        w.NumEdit1->selectAll();
        QTest::keyClicks(w.NumEdit1, "500");
        key(Qt::Key_Return);
        EXPECT_EQ(w.awaitedPage(), 500);
        ASSERT_TRUE(drive([&] { return complete(); }));
        EXPECT_EQ(viewer().currentPage(), 99);
        EXPECT_EQ(w.NumEdit1->text(), "99");
    });
}

// A word of a page still to be laid out: the search waits for it and turns
// the page to it as soon as that page exists, before the report's end.
TEST_F(LargePreview, AWordOfAPageNotYetMadeIsFoundAsSoonAsItsPageExists) {
    whileShown([&] {
        ASSERT_TRUE(drive([&] { return viewer().pageCount() >= 2; }));
        key(Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(w.edtLocalizar, "LINHA 4990");
        EXPECT_EQ(w.lblLocalizar->text(), QString::fromUtf8("procurando…"));
        EXPECT_EQ(viewer().currentPage(), 1);
        ASSERT_TRUE(drive([&] { return w.currentMatch() >= 0; }));
        EXPECT_FALSE(complete());
        EXPECT_EQ(viewer().currentPage(), 98);
        EXPECT_EQ(w.lblLocalizar->text(), "1 de 1");
        // Next while later pages come: awaited, then round to the same one at the end.
        key(Qt::Key_Return);
        ASSERT_TRUE(drive([&] { return complete() && w.lblLocalizar->text() == "1 de 1"; }));
        EXPECT_EQ(viewer().currentPage(), 98);
    });
}

TEST_F(LargePreview, EscWhileWaitingClosesAtOnce) {
    whileShown([&] {
        ASSERT_TRUE(drive([&] { return viewer().pageCount() >= 2; }));
        w.SpeedButton6->click();
        ASSERT_EQ(w.awaitedPage(), TCF_Preview7::kLastPage);
        key(Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible());
        EXPECT_FALSE(complete());
    });
    // Nothing is laid out once the window is closed.
    const int pages = viewer().pageCount();
    for (int i = 0; i < 200; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(viewer().pageCount(), pages);
}

}  // namespace
