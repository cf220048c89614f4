/*
 * Drives the two base forms with simulated keys and mouse clicks and checks focus, control
 * contents, logs and user messages. Small subclasses supply what the bases lack: KeyForm has
 * controls to move between, and ReportForm has work to run behind the print buttons. Exit and
 * key-down handlers are the hooks under test; they may refuse by throwing, and the form must turn
 * that into kept focus and at most one message. Each form is shown and made active before focus is
 * set, because Qt reports a focus widget only in an active window.
 */
#include "forms/C_Print_Form7.h"
#include "platform/widgets/DataGrid.h"
#include "platform/widgets/DateEdit.h"
#include "platform/widgets/NumEdit.h"
#include "platform/widgets/Messages.h"
#include "widgets/GuiTest.h"

#include <QLabel>
#include <QLineEdit>
#include <QStyleOption>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QToolBar>
#include <QToolButton>

#include <stdexcept>

using r20::forms::TCF_Global_Form7;
using r20::forms::TCF_Print_Form7;
using r20::testing::MessageRecorder;

namespace {

// A form with the kinds of controls a report form has, in tab order.
struct KeyForm : TCF_Global_Form7 {
    // Qt's default tab order is the order of construction, so the order of these members decides
    // where Enter goes; moving one changes the expected results.
    QLineEdit* first = new QLineEdit(clientArea());
    QPlainTextEdit* memo = new QPlainTextEdit(clientArea());
    r20::widgets::DataGrid* grid = new r20::widgets::DataGrid(clientArea());
    QLineEdit* last = new QLineEdit(clientArea());
    // Two rows and three columns, so column 2 is the last. setModel takes no ownership; the form
    // holds the model itself.
    QStandardItemModel model{2, 3};

    KeyForm() {
        first->setGeometry(10, 10, 120, 22);
        memo->setGeometry(10, 40, 120, 60);
        grid->setGeometry(140, 10, 300, 120);
        grid->setModel(&model);
        last->setGeometry(10, 140, 120, 22);
        first->setText("abc");
    }
};

struct EnterCase {
    const char* name;
    // A member pointer, because each case builds a new KeyForm and finds its widget there with
    // f.*c.start.
    QWidget* KeyForm::*start;
    int startColumn;  // in the grid
    Qt::KeyboardModifiers modifiers;
    QWidget* KeyForm::*focusAfter;
    int columnAfter;
};

TEST(TCF_Global_Form7, EnterMovesToNextTabStopOrNextGridColumn) {
    // Enter in the grid goes from column 0 to 1 and from the last column, 2, back to 0, with the
    // focus staying in the grid. From the last control it wraps round to the first. Only
    // Ctrl+Enter stays in the memo.
    const EnterCase cases[] = {
        {"edit", (QWidget * KeyForm::*)&KeyForm::first, 0, Qt::NoModifier, (QWidget * KeyForm::*)&KeyForm::memo, 0},
        {"memo", (QWidget * KeyForm::*)&KeyForm::memo, 0, Qt::NoModifier, (QWidget * KeyForm::*)&KeyForm::grid, 0},
        {"memo ctrl", (QWidget * KeyForm::*)&KeyForm::memo, 0, Qt::ControlModifier,
         (QWidget * KeyForm::*)&KeyForm::memo, 0},
        {"grid", (QWidget * KeyForm::*)&KeyForm::grid, 0, Qt::NoModifier, (QWidget * KeyForm::*)&KeyForm::grid, 1},
        {"grid last column", (QWidget * KeyForm::*)&KeyForm::grid, 2, Qt::NoModifier,
         (QWidget * KeyForm::*)&KeyForm::grid, 0},
        {"last control", (QWidget * KeyForm::*)&KeyForm::last, 0, Qt::NoModifier, (QWidget * KeyForm::*)&KeyForm::first,
         0},
    };
    for (const auto& c : cases) {
        KeyForm f;
        r20::testing::showActive(&f);
        QWidget* start = f.*c.start;
        start->setFocus();
        // Set for every case, not just the grid ones, since columnAfter is checked each time and
        // an invalid index would report column -1.
        f.grid->setCurrentIndex(f.model.index(0, c.startColumn));
        QTest::keyClick(start, Qt::Key_Return, c.modifiers);
        EXPECT_EQ(QApplication::focusWidget(), f.*c.focusAfter) << c.name;
        EXPECT_EQ(f.grid->currentIndex().column(), c.columnAfter) << c.name;
        EXPECT_EQ(f.first->text(), "abc") << c.name;
        // The one case with a modifier is Ctrl+Enter, which must type a line break; plain Enter
        // must leave no trace in the memo.
        EXPECT_EQ(f.memo->toPlainText(), c.modifiers ? "\n" : "") << c.name;
    }
}

// The focused control shows its focus frame from the start, before any Tab:
// arrows change its value, and the user must see which control that is.
TEST(TCF_Global_Form7, TheFocusedControlShowsItsFrameFromTheStart) {
    KeyForm f;
    r20::testing::showActive(&f);
    // Qt itself marks a window for keyboard focus on Tab, Backtab or a shortcut. This reason is
    // none of them, so the mark has to come from the form.
    f.first->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(f.testAttribute(Qt::WA_KeyboardFocusChange));
    QStyleOptionFrame o;
    // initFrom copies the widget's and its window's state into the option, which is what a style
    // reads when it decides on the focus frame.
    o.initFrom(f.first);
    EXPECT_TRUE(o.state & QStyle::State_KeyboardFocusChange);
    EXPECT_TRUE(o.state & QStyle::State_HasFocus);
}

TEST(TCF_Global_Form7, OtherKeysReachTheControl) {
    KeyForm f;
    r20::testing::showActive(&f);
    f.last->setFocus();
    QTest::keyClicks(f.last, "x1");
    EXPECT_EQ(f.last->text(), "x1");
    // Escape must not close this form.
    QTest::keyClick(f.last, Qt::Key_Escape);
    EXPECT_TRUE(f.isVisible());
    r20::testing::screenshot(&f, "TCF_Global_Form7");
}

// A report form: counts its work and can click again while the work runs,
// as a person can while the report is being generated.
struct ReportForm : TCF_Print_Form7 {
    QLineEdit* edit = new QLineEdit(clientArea());
    QStringList log;
    // Run once from inside work(), while the first click is still being handled.
    std::function<void(ReportForm&)> during;
    bool failWork = false;
    bool failExit = false;

    ReportForm() {
        setWindowTitle("Relatório de teste");
        edit->setGeometry(128, 20, 100, 22);
        // Logs before it may throw, so "exit" shows in the log even when the handler refuses.
        setExitHandler(edit, [this](QObject*) {
            log << "exit";
            if (failExit) throw std::runtime_error("Valor inválido no campo.");
        });
    }
    // The sender tells the two buttons apart: a click on B_Imprime is passed on by B_ImprimeClick
    // with its sender unchanged, and so is logged as "imprime".
    void B_VisualizaClick(QObject* sender) override {
        TCF_Print_Form7::B_VisualizaClick(sender);
        work(sender == B_Imprime ? "imprime" : "visualiza");
    }
    void B_ImprimeClick(QObject* sender) override { B_VisualizaClick(sender); }

    void work(const QString& what) {
        log << what;
        // The flag must be up for as long as the work runs; the test checks that it is down again
        // after success and failure alike.
        EXPECT_TRUE(botaoClicado());
        if (during) {
            // Taken out of the member before the call, so that a nested click which did get
            // through would show up in the log instead of clicking again without end.
            auto d = std::move(during);
            d(*this);
        }
        // Throws before the " fim" entry, so the log shows that the work began but did not finish.
        if (failWork) throw std::runtime_error("ORA-00942: a tabela ou view não existe");
        log << what + " fim";
    }
};

struct GuardCase {
    const char* name;
    QToolButton* ReportForm::*first;
    QToolButton* ReportForm::*nested;  // clicked while the first runs; null: none
    bool failWork, failExit;
    QStringList log;
    QStringList messages;
};

TEST(TCF_Print_Form7, GuardCommitsRefusesReentryAndReportsErrors) {
    using B = QToolButton* ReportForm::*;
    // The nested cases expect the log of a single click and no message: the second click is
    // dropped silently, whichever button it hits. When exit handling fails, the log stops at
    // "exit", since the work must not start on a value that was refused.
    const GuardCase cases[] = {
        {"visualiza", (B)&ReportForm::B_Visualiza, nullptr, false, false, {"exit", "visualiza", "visualiza fim"}, {}},
        {"imprime tells its sender",
         (B)&ReportForm::B_Imprime,
         nullptr,
         false,
         false,
         {"exit", "imprime", "imprime fim"},
         {}},
        {"visualiza again while running",
         (B)&ReportForm::B_Visualiza,
         (B)&ReportForm::B_Visualiza,
         false,
         false,
         {"exit", "visualiza", "visualiza fim"},
         {}},
        {"imprime while visualiza runs",
         (B)&ReportForm::B_Visualiza,
         (B)&ReportForm::B_Imprime,
         false,
         false,
         {"exit", "visualiza", "visualiza fim"},
         {}},
        {"work fails",
         (B)&ReportForm::B_Imprime,
         nullptr,
         true,
         false,
         {"exit", "imprime"},
         {"ORA-00942: a tabela ou view não existe"}},
        {"exit handling fails",
         (B)&ReportForm::B_Visualiza,
         nullptr,
         false,
         true,
         {"exit"},
         {"Valor inválido no campo."}},
    };
    for (const auto& c : cases) {
        ReportForm f;
        MessageRecorder messages;
        r20::testing::showActive(&f);
        // Gives the click an edit to commit; without focus here the exit handler would have
        // nothing to run for.
        f.edit->setFocus();
        f.failWork = c.failWork;
        f.failExit = c.failExit;
        if (c.nested) {
            f.during = [&c](ReportForm& form) {
                QTest::mouseClick(form.*c.nested, Qt::LeftButton);
                EXPECT_EQ(QApplication::focusWidget(), nullptr);  // the click committed the edit
            };
        }
        QTest::mouseClick(f.*c.first, Qt::LeftButton);
        EXPECT_EQ(f.log, c.log) << c.name;
        EXPECT_EQ(messages.texts(), c.messages) << c.name;
        EXPECT_FALSE(f.botaoClicado()) << c.name;
        // The edit keeps the focus when its exit handling refused to let go.
        EXPECT_EQ(QApplication::focusWidget() == f.edit, c.failExit) << c.name;

        // Whatever happened, the next click runs normally.
        f.failWork = f.failExit = false;
        f.log.clear();
        messages.messages.clear();
        QTest::mouseClick(f.B_Imprime, Qt::LeftButton);
        // Looks for one entry instead of comparing the whole log, because an "exit" may come first
        // where the edit had kept the focus.
        EXPECT_TRUE(f.log.contains("imprime fim")) << c.name;
        EXPECT_TRUE(messages.messages.empty()) << c.name;
    }
}

TEST(TCF_Print_Form7, BaseFormDoesNothingVisibleAndSairCloses) {
    TCF_Print_Form7 f;
    MessageRecorder messages;
    r20::testing::showActive(&f);
    EXPECT_EQ(f.windowTitle(), "Relatorio");
    EXPECT_EQ(f.size(), QSize(481, 199));
    QTest::mouseClick(f.B_Visualiza, Qt::LeftButton);
    QTest::mouseClick(f.B_Imprime, Qt::LeftButton);
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(messages.messages.empty());
    r20::testing::screenshot(&f, "TCF_Print_Form7");
    QTest::keyClick(&f, Qt::Key_S, Qt::AltModifier);  // the accelerator of "&Sair"
    // Polls, since the window may close only some turns of the event loop after the key.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.isVisible(); }));
}

// An exit handler that ends with a message of its own and a silent abort keeps the focus.
TEST(TCF_Global_Form7, ExitHandlerRunsWhenFocusMovesAndCanRefuse) {
    KeyForm f;
    MessageRecorder messages;
    int exits = 0;
    bool refuse = true;
    f.setExitHandler(f.first, [&](QObject* sender) {
        ++exits;
        EXPECT_EQ(sender, f.first);
        if (refuse) {
            r20::widgets::showError(&f, "ATENÇÃO! Produto não localizado. Por favor verifique.");
            // The handler has already told the user, so SilentAbort only stops the focus change.
            // The single recorded text below proves that no second message follows.
            throw r20::widgets::SilentAbort();
        }
    });
    r20::testing::showActive(&f);
    f.first->setFocus();
    QTest::keyClick(f.first, Qt::Key_Return);
    // Exactly one call: giving the focus back to the refused control must not run its handler
    // again.
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(QApplication::focusWidget(), f.first);
    EXPECT_EQ(messages.texts(), QStringList{"ATENÇÃO! Produto não localizado. Por favor verifique."});
    refuse = false;
    QTest::keyClick(f.first, Qt::Key_Return);
    EXPECT_EQ(exits, 2);
    EXPECT_EQ(QApplication::focusWidget(), f.memo);
}

}  // namespace

namespace {

TEST(TCF_Global_Form7, KeyDownHandlerSeesKeysBeforeTheControl) {
    KeyForm f;
    MessageRecorder messages;
    QStringList lookups;
    // The key comes by reference. Returning with it unchanged lets it through, which is how "12"
    // reaches the memo; setting it to 0 swallows it.
    f.setKeyDownHandler(f.memo, [&](QObject* sender, int& key, Qt::KeyboardModifiers) {
        EXPECT_EQ(sender, f.memo);
        if (key != Qt::Key_F3) return;
        lookups << "F3";
        key = 0;
        // The second F3 throws after the key was cleared. The error must be shown as a message and
        // leave the form usable, with the memo's text untouched.
        if (lookups.size() == 2) throw std::runtime_error("ORA-03113: fim de arquivo no canal de comunicação");
    });
    r20::testing::showActive(&f);
    f.memo->setFocus();
    QTest::keyClicks(f.memo, "12");
    QTest::keyClick(f.memo, Qt::Key_F3);
    QTest::keyClick(f.memo, Qt::Key_F3);
    EXPECT_EQ(lookups, QStringList({"F3", "F3"}));
    EXPECT_EQ(messages.texts(), QStringList{"ORA-03113: fim de arquivo no canal de comunicação"});
    EXPECT_EQ(f.memo->toPlainText(), "12");
    // Enter passes through the handler unchanged and must still move on to the next tab stop.
    QTest::keyClick(f.memo, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), f.grid);
}

}  // namespace
