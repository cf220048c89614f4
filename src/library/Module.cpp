#include "library/Module.h"

#include "database/EmbeddedServer.h"
#include "database/Settings.h"
#include "database/server/ServerDatabase.h"
#include "forms/ReportRun.h"
#include "forms/U_Preview7.h"
#include "library/ConnectionText.h"
#include "platform/banded/Document.h"
#include "platform/widgets/Translations.h"
#include "reports/FiltrosLote.h"
#include "reports/U_RRastreabilidadeSinteseDesossaV6.h"
#include "search/C_PesquisaGlobal7Report.h"
#include "session/GlobalLibrary.h"
#include "session/Settings.h"
#include "session/SharedRoutines.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMessageBox>
#include <cmath>

namespace r20::library {
namespace {

// The unload step runs before the module's statics are destroyed: both happen
// when the host unloads the library (or, if it never does, at exit while the
// libraries it needs are still there).
FormFactory& formFactory() {
    static FormFactory f;
    return f;
}

BatchRunner& batchRunner() {
    static BatchRunner r;
    return r;
}

std::string& lastErrorText() {
    static std::string text;
    return text;
}

// Keeps a modal wait going until the form is closed or destroyed.
class CloseWatcher : public QObject {
public:
    explicit CloseWatcher(QEventLoop& loop) : loop_(loop) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Close || e->type() == QEvent::Hide) loop_.quit();
        return QObject::eventFilter(o, e);
    }

private:
    QEventLoop& loop_;
};

// The deployment's settings for the session: $R20_ROLE_PASSWORD, else the
// configuration file's role password; the driver and dialect from the
// configuration file, and how long to wait for a lock.
session::Deployment readDeployment() {
    session::Deployment d;
    const enterprise::EnterpriseSettings settings = enterprise::readSettings();
    const QByteArray role = qgetenv("R20_ROLE_PASSWORD");
    d.rolePassword = !role.isEmpty() ? role.toStdString() : settings.rolePassword.toStdString();
    d.driver = settings.driver.toStdString();
    d.dialect = settings.dialect.toStdString();
    d.lockTimeoutMs = settings.lockTimeoutMs.toStdString();
    d.mmapMb = settings.mmapMb.toStdString();
    return d;
}

const char* const kClockMessage = "Data/hora do servidor é muito diferente do computador local.";

}  // namespace

void setReportFormFactory(FormFactory factory) { formFactory() = std::move(factory); }
void setBatchRunner(BatchRunner runner) { batchRunner() = std::move(runner); }

bool clockMismatch(db::DateTime server, db::DateTime local) {
    // Compared in whole milliseconds so that exactly 3 hours is not lost to rounding.
    const long long s = std::llround(server.days * 86400000.0);
    const long long l = std::llround(local.days * 86400000.0);
    const long long tolerance = 3LL * 3600 * 1000;
    return s - tolerance > l || s + tolerance < l;
}

Module& Module::instance() {
    static Module m;
    return m;
}

void Module::load() {
    if (!QCoreApplication::instance()) {
        // A host without Qt: the module brings its own application object.
        static int argc = 1;
        static char name[] = "R88506_SE18733";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        ownsApplication_ = true;
    }
    enterprise::installEmbeddedServer();
    session::setDeployment(readDeployment());
    enterprise::installServerDrivers();
    // Qt's own dialogs and menus speak the language of the regional settings.
    widgets::installQtTranslations();
    // The session module first: the dialog's queries name its connection.
    if (!session::Global_Library()) session::setGlobalLibrary(new session::TGlobal_Library());
    if (!search::F_PesquisaGlobal7Report()) search::setF_PesquisaGlobal7Report(new search::TF_PesquisaGlobal7Report());
    if (!formFactory()) formFactory() = [] { return new reports::TF_RRastreabilidadeSinteseDesossaV6(nullptr); };
    if (!batchRunner()) {
        batchRunner() = [](const QStringList& filtros, const QString& arquivo) {
            reports::TF_RRastreabilidadeSinteseDesossaV6 form;
            form.FormShow();
            reports::aplicaFiltros(form, filtros);
            form.gerarPdf(arquivo);
        };
    }
    // Dates become text as "dd/mm/yyyy" everywhere in the module (DateTime::format's default).
}

void Module::unload() {
    // A library that the loader keeps until process exit unloads after the host's
    // application object is gone; widgets can no longer be destroyed then.
    if (!QCoreApplication::instance()) return;
    for (QPointer<QWidget>& f : modelessForms_) delete f.data();
    modelessForms_.clear();
    libExit();
    if (ownsApplication_) {
        delete QCoreApplication::instance();
        ownsApplication_ = false;
    }
}

void Module::dbSyncXE(const char* connectionText) {
    session::TGlobal_Library* g = session::Global_Library();
    if (!g) throw std::runtime_error("Módulo não carregado");
    db::Connection& c = g->DBXConnection;
    c.ensureFree();  // a report's run holds the session: its settings stay as they are
    const QStringList lines = splitLines(decodeHostText(connectionText));
    c.database = valueOf(lines, QStringLiteral("SERVER NAME")).toStdString();
    c.userName = valueOf(lines, QStringLiteral("USER NAME")).toStdString();
    c.password = valueOf(lines, QStringLiteral("PASSWORD")).toStdString();
    const QString company = valueOf(lines, QStringLiteral("DEFAULT COMPANY"));
    if (company.isEmpty()) c.removeParam("DEFAULT COMPANY");
    else c.setParam("DEFAULT COMPANY", company.toStdString());
    c.open();
}

void Module::setEmpresa(double empresa) {
    session::TGlobal_Library* g = session::Global_Library();
    if (!g) throw std::runtime_error("Módulo não carregado");
    db::Query q(&g->DBXConnection, "BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:empresa); END;");
    q.param("empresa").setAsFloat(empresa);
    // Set again on a session opened in place of a dropped one, after its set-up's DEFAULT COMPANY.
    g->DBXConnection.executeSessionState("EMPRESA", q.sql(), q.params());
}

void Module::openReport(bool modal) {
    if (!formFactory()) throw std::runtime_error("Formulário do relatório indisponível");
    std::unique_ptr<QWidget> form(formFactory()());
    const db::DateTime server = session::DataHoraServidor();
    const db::DateTime local = localClock();
    if (!modal) {
        form->show();
        modelessForms_.emplace_back(form.release());
        return;
    }
    if (clockMismatch(server, local)) {
        if (warn) warn(QString::fromUtf8(kClockMessage));
        else
            QMessageBox::warning(nullptr, QApplication::applicationDisplayName(), QString::fromUtf8(kClockMessage),
                                 QMessageBox::Ok);
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(form.get())) {
        dialog->exec();
    } else {
        QEventLoop loop;
        CloseWatcher watcher(loop);
        form->installEventFilter(&watcher);
        form->setWindowModality(Qt::ApplicationModal);
        form->show();
        loop.exec();
        form->removeEventFilter(&watcher);
    }
}

void Module::gerarPdf(const char* filters, const char* file) {
    if (!batchRunner()) throw std::runtime_error("Geração do relatório indisponível");
    if (!file || !*file) throw std::runtime_error("Informe o arquivo PDF a gravar");
    batchRunner()(splitLines(decodeHostText(filters)), decodeHostText(file));
}

void Module::abreArquivoRelatorio(const char* file) {
    if (!file || !*file) throw std::runtime_error("Informe o arquivo de relatório a abrir");
    std::shared_ptr<banded::Document> doc = banded::loadArchive(decodeHostText(file));
    forms::TCF_Preview7 CF_Preview7(nullptr);
    CF_Preview7.ExecuteDocument(std::move(doc));
}

void Module::libExit() {
    // No run may outlive the session it holds.
    forms::ReportRun::stopAll();
    if (search::TF_PesquisaGlobal7Report* d = search::F_PesquisaGlobal7Report()) {
        search::setF_PesquisaGlobal7Report(nullptr);
        delete d;
    }
    if (session::TGlobal_Library* g = session::Global_Library()) {
        session::setGlobalLibrary(nullptr);
        delete g;
    }
}

int guarded(const std::function<void()>& body) {
    try {
        body();
        lastErrorText().clear();
        return 0;
    } catch (const std::exception& e) {
        lastErrorText() = e.what();
    } catch (...) {
        lastErrorText() = "Erro desconhecido";
    }
    return 1;
}

const char* lastError() { return lastErrorText().c_str(); }

std::string sessionInfo() {
    session::TGlobal_Library* g = session::Global_Library();
    if (!g) throw std::runtime_error("Módulo não carregado");
    db::Query q(&g->DBXConnection, "SELECT USER NOME FROM DUAL");
    q.open();
    return "servidor=" + session::DataHoraServidor().format("dd/mm/yyyy hh:nn:ss") +
           " empresa=" + std::to_string(session::EmpresaCorrente()) + " usuario=" + q.field("NOME").toString();
}

}  // namespace r20::library
