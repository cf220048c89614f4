/*
 * Drives the module inside the test process: connection text goes to dbSyncXE, forms open through
 * openReport, and libExit takes everything down. Module and session are shared by the tests, so
 * one that closes the connection or unloads the module must put it back. Plain dialogs stand in
 * for the report form, and warnings are collected instead of shown.
 */
#include "library/Module.h"
#include "platform/widgets/Messages.h"
#include "search/C_PesquisaGlobal7Report.h"
#include "session/GlobalLibrary.h"
#include "support/EnterpriseTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <gtest/gtest.h>

using namespace r20;
using namespace r20::library;
namespace et = r20::enterprise::testing;

namespace {

// Builds the text a host would hand over, with the line ending and the company line open to
// variation. An empty company line leaves a blank line and no company.
std::string connectionText(const std::string& eol = "\r\n", const char* companyLine = "DEFAULT COMPANY=1") {
    const auto s = et::fixtureSettings();
    return "SERVER NAME=" + et::fixtureDatabase() + eol + "USER NAME=" + s.user.toStdString() + eol +
           "PASSWORD=" + s.password.toStdString() + eol + companyLine + eol;
}

// Loads the module and installs the test's warning handler and form factory before each test.
class Entry : public ::testing::Test {
protected:
    void SetUp() override {
        et::fixtureDatabase();
        Module::instance().load();
        warnings.clear();
        created = 0;
        Module::instance().warn = [this](const QString& m) { warnings << m; };
        setReportFormFactory([this] {
            ++created;
            auto* d = new QDialog;
            // A QPointer turns null when its dialog is destroyed, which lets the tests tell a
            // closed form from a deleted one.
            forms.push_back(d);
            return d;
        });
    }
    void TearDown() override {
        qunsetenv("R20_SERVER_CLOCK_OFFSET");
        // The module outlives the test, so a clock shifted by one test would otherwise stay
        // shifted for the next.
        Module::instance().localClock = [] { return db::DateTime::now(); };
    }
    // A modal open blocks its caller, so the close is scheduled beforehand and fires from the
    // dialog's own event loop 50 ms later.
    static void closeModalSoon() {
        QTimer::singleShot(50, [] {
            if (QWidget* w = QApplication::activeModalWidget()) w->close();
        });
    }
    QStringList warnings;
    int created = 0;
    std::vector<QPointer<QDialog>> forms;
};

}  // namespace

TEST_F(Entry, ConnectionTextVariantsReachTheConnection) {
    Module& m = Module::instance();
    // Closed first so that the connection is opened with the new text.
    session::Global_Library()->DBXConnection.close();
    m.dbSyncXE(connectionText("\n", "").c_str());  // no company: 0
    db::Query q(&session::Global_Library()->DBXConnection, "select KORVA.PKG_KORVA.Get_Empresa E from dual");
    q.open();
    EXPECT_EQ(q.field("E").toInt64(), 0);

    session::Global_Library()->DBXConnection.close();
    std::string lower = connectionText("\r");
    // "SERVER NAME" is 11 characters long, so just the name changes and the "=" stays in place.
    lower.replace(0, 11, "server name");
    EXPECT_NO_THROW(m.dbSyncXE(lower.c_str()));

    session::Global_Library()->DBXConnection.close();
    std::string blank = connectionText();
    // The blank becomes part of the name, so no server is found and the connect fails with
    // ORA-12154.
    blank.replace(0, 11, "SERVER NAME ");
    try {
        m.dbSyncXE(blank.c_str());
        FAIL();
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("ORA-12154"), std::string::npos);
    }
    EXPECT_EQ(session::Global_Library()->DBXConnection.database, "");  // parameters stay as handed over
    m.dbSyncXE(connectionText().c_str());
}

TEST_F(Entry, ModalOpenChecksTheServerClock) {
    Module& m = Module::instance();
    m.dbSyncXE(connectionText().c_str());

    closeModalSoon();
    m.openReport(true);
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_TRUE(forms.back().isNull());  // destroyed when it closed

    // One day back is 24 hours, well past the three allowed. No close is scheduled for this call:
    // it has to return without waiting in a modal dialog.
    m.localClock = [] { return db::DateTime{db::DateTime::now().days - 1}; };
    m.openReport(true);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings.front(), QString::fromUtf8("Data/hora do servidor é muito diferente do computador local."));
    EXPECT_TRUE(forms.back().isNull());
}

TEST_F(Entry, ModelessOpensSkipTheClockAndLiveSideBySide) {
    Module& m = Module::instance();
    m.dbSyncXE(connectionText().c_str());
    // The clock is a day off here too, so the empty warning list shows that a modeless open does
    // not compare it.
    m.localClock = [] { return db::DateTime{db::DateTime::now().days + 1}; };
    m.openReport(false);
    m.openReport(false);
    EXPECT_TRUE(warnings.isEmpty());
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_TRUE(forms[0] && forms[0]->isVisible());
    EXPECT_TRUE(forms[1] && forms[1]->isVisible());
    forms[0]->close();
    EXPECT_FALSE(forms[0].isNull());  // closing hides it; it lives on
}

TEST_F(Entry, AFailedServerTimeReadShowsNoForm) {
    Module& m = Module::instance();
    // With the connection closed the server's time cannot be read. The form is made before that
    // read, hence one entry in forms, and it is destroyed by the time the exception arrives.
    session::Global_Library()->DBXConnection.close();
    EXPECT_THROW(m.openReport(true), db::DbError);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_TRUE(forms[0].isNull());
    // Reconnects the shared session for the tests that follow.
    m.dbSyncXE(connectionText().c_str());
}

TEST_F(Entry, LibExitDestroysTheDialogBeforeTheSession) {
    bool sessionAliveWhenDialogDied = false;
    // The signal fires while the dialog is being destroyed inside libExit, so the flag records
    // whether the session still existed at that moment.
    QObject::connect(search::F_PesquisaGlobal7Report(), &QObject::destroyed,
                     [&] { sessionAliveWhenDialogDied = session::Global_Library() != nullptr; });
    Module::instance().libExit();
    EXPECT_TRUE(sessionAliveWhenDialogDied);
    EXPECT_EQ(search::F_PesquisaGlobal7Report(), nullptr);
    EXPECT_EQ(session::Global_Library(), nullptr);
    Module::instance().load();  // back for the other tests
}

// The module's message boxes carry the report's title, not the host's name;
// an archive that cannot be read is told in a window as well as to the host.
TEST_F(Entry, MessagesCarryTheReportsTitleAndArchiveErrorsShowInAWindow) {
    std::vector<widgets::Message> shown;
    const auto previous =
        widgets::setMessagePresenter([&](QWidget*, const widgets::Message& m) { shown.push_back(m); });
    const int rc = guarded([] { Module::instance().abreArquivoRelatorio("/nao/existe/ReportArchive.raf"); });
    // Restored before the checks: the temporary presenter refers to a local vector, and a failed
    // ASSERT would leave the function early.
    widgets::setMessagePresenter(previous);
    EXPECT_EQ(rc, 1);
    const QString error = QString::fromUtf8(lastError());
    EXPECT_EQ(error,
              "Não foi possível abrir o arquivo /nao/existe/ReportArchive.raf: o arquivo ou a sua pasta não existe");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, widgets::MessageKind::Error);
    // The window and lastError must give the same text, so the user and the host are told the same
    // thing.
    EXPECT_EQ(shown[0].text, error);
    EXPECT_EQ(shown[0].caption, "R20 - Rastreabilidade - Sintese de Produção (Desossa)");
}
