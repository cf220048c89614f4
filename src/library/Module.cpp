#include "library/Module.h"

#include "database/EmbeddedServer.h"
#include "database/Settings.h"
#include "database/server/ServerDatabase.h"
#include "forms/ReportRun.h"
#include "forms/U_Preview7.h"
#include "library/ConnectionText.h"
#include "platform/banded/Devices.h"
#include "platform/banded/Document.h"
#include "platform/banded/Printing.h"
#include "platform/banded/Text.h"
#include "platform/sheets/Csv.h"
#include "platform/widgets/Messages.h"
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
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace r20::library {
namespace {

// Never destroyed: a host that exits without unloading the library runs the
// library's static destructors first and its unload step after them, and an
// entry point's status text is read after the call.
FormFactory& formFactory() {
    static auto* f = new FormFactory;
    return *f;
}

BatchRunner& batchRunner() {
    static auto* r = new BatchRunner;
    return *r;
}

std::string& lastErrorText() {
    static auto* text = new std::string;
    return *text;
}

extern "C" void* __dso_handle;
extern "C" int __cxa_atexit(void (*f)(void*), void* arg, void* dso);

// Entry-point calls under way, in the process and on this thread (trivially
// destructible, so that no thread exit handler keeps the library loaded).
std::atomic<int> g_calls{0};
thread_local int t_calls = 0;
// LibExit asked from inside a report's run (a progress callback): the release
// happens when the host's call that holds the run returns.
std::atomic<bool> g_releaseAsked{false};
// The process is exiting (its exit handlers ran before the library's unload step).
std::atomic<bool> g_exiting{false};
std::atomic<bool> g_unloaded{false};

extern "C" void processExiting(void*) {
    if (g_unloaded) return;  // dlclose runs this too, after the unload step
    g_exiting = true;
    // A report still running on its thread would go on while the process's statics are destroyed.
    forms::ReportRun::stopAll();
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
    d.serverTuning = {settings.parallelSessions.toStdString(), settings.parallelWorkers.toStdString(),
                      settings.workMemMb.toStdString(), settings.answerTimeoutS.toStdString()};
    return d;
}

// session/standby_papel_membro: the role by membership on a read-only standby.
bool standbyRoleSetting() {
    const QString v = enterprise::readSettings().standbyPapelMembro.toLower();
    return v == QLatin1String("true") || v == QLatin1String("1");
}

// What the deployment chose for files written without asking.
void readOutputSettings() {
    const enterprise::EnterpriseSettings settings = enterprise::readSettings();
    const QString pdfa = settings.outputPdfa.toLower();
    banded::setArchivalByDefault(pdfa == QLatin1String("true") || pdfa == QLatin1String("1"));
    sheets::setSeparatorSetting(settings.csvSeparator);
}

const char* const kClockMessage = "Data/hora do servidor é muito diferente do computador local.";

// The production orders (OPs) among the report's first rows, which come ordered
// by OP; counted on from the rows read before, for a headless run's progress.
class ContaOps {
public:
    int ate(const db::Dataset& relatorio, std::size_t linhas) {
        const int col = relatorio.fieldIndex("OP");
        if (col < 0) return 0;
        for (linhas = std::min(linhas, relatorio.rowCount()); lidas_ < linhas; ++lidas_) {
            const double op = relatorio.at(lidas_, static_cast<std::size_t>(col)).toDouble();
            if (lidas_ == 0 || op != ultima_) ++ops_;
            ultima_ = op;
        }
        return ops_;
    }

private:
    std::size_t lidas_ = 0;
    int ops_ = 0;
    double ultima_ = 0;
};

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
    static auto* m = new Module;
    return *m;
}

void Module::load() {
    // Tied to this library, so that dlclose runs it too (after the unload step) and
    // nothing of the library is left to run at exit; atexit() may be given to the
    // process instead (a sanitizer's), whose exit then calls into unmapped code.
    static const bool exitWatched = __cxa_atexit(processExiting, nullptr, &__dso_handle) == 0;
    (void)exitWatched;
    g_unloaded = false;
    if (!QCoreApplication::instance()) {
        // A host without Qt: the module brings its own application object. The
        // window system is tried first and, when none answers (no display), the
        // offscreen platform takes over instead of ending the host's process:
        // the headless entry points work and the windowed ones say why not.
        static int argc = 1;
        static char name[] = "R88506_SE18733";
        static char option[] = "-platform";
        static QByteArray platforms;
        static char* argv[] = {name, nullptr, nullptr, nullptr};
        const bool ourChoice = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
        if (ourChoice) {
            const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                                 qgetenv("XDG_SESSION_TYPE") == QByteArrayLiteral("wayland");
            platforms = wayland ? QByteArrayLiteral("wayland;xcb;offscreen") : QByteArrayLiteral("xcb;offscreen");
            argv[1] = option;
            argv[2] = platforms.data();
            argc = 3;
        }
        new QApplication(argc, argv);
        ownsApplication_ = true;
        noDisplay_ = ourChoice && QGuiApplication::platformName() == QLatin1String("offscreen");
    }
    enterprise::installEmbeddedServer();
    session::setDeployment(readDeployment());
    readOutputSettings();
    enterprise::installServerDrivers();
    enterprise::setStandbyRoleByMembership(standbyRoleSetting());
    // Qt's own dialogs and menus speak the module's language.
    widgets::installQtTranslations();
    widgets::setMessageCaption(reports::tituloRelatorio());
    // The session module first: the dialog's queries name its connection.
    if (!session::Global_Library()) session::setGlobalLibrary(new session::TGlobal_Library());
    if (!search::F_PesquisaGlobal7Report()) search::setF_PesquisaGlobal7Report(new search::TF_PesquisaGlobal7Report());
    if (!formFactory()) formFactory() = [] { return new reports::TF_RRastreabilidadeSinteseDesossaV6(nullptr); };
    if (!batchRunner()) {
        batchRunner() = [](const QStringList& linhas, const QString& arquivo, const AcompanhaPdf& progresso) {
            const reports::SaidaLote saida = reports::separaSaida(linhas, arquivo);
            reports::TF_RRastreabilidadeSinteseDesossaV6 form;
            form.FormShow();
            reports::aplicaFiltros(form, saida.filtros);
            ProgressoPdf feito;
            ContaOps feitas, achadas;
            // After each step of the generation: the OPs before the current row, of those found.
            form.ppRelatorio().afterStep = [&](int paginas) {
                feito.paginas = paginas;
                feito.ops = feitas.ate(form.Q_Relatorio, form.Q_Relatorio.recNo());
                feito.totalOps = achadas.ate(form.Q_Relatorio, form.Q_Relatorio.rowCount());
                if (progresso) progresso(feito);
            };
            if (saida.impressora) form.imprimeLote(*saida.impressora, saida.copias);
            else if (arquivo.isEmpty()) throw std::runtime_error("Informe o arquivo a gravar");
            else if (saida.formato == reports::FormatoSaida::Pdf) form.gerarPdf(arquivo, saida.pdf);
            else form.gerarPlanilha(arquivo, saida.formato);
            feito.ops = feito.totalOps = achadas.ate(form.Q_Relatorio, form.Q_Relatorio.rowCount());
            return feito;
        };
    }
    // Dates become text as "dd/mm/yyyy" everywhere in the module (DateTime::format's default).
}

void Module::unload() {
    // At the process's exit Qt and the libraries it needs have destroyed their
    // statics already: nothing of theirs may be touched, the system frees the rest.
    if (g_exiting) return;
    g_unloaded = true;
    // A library that the loader keeps until process exit unloads after the host's
    // application object is gone; widgets can no longer be destroyed then.
    if (!QCoreApplication::instance()) return;
    for (QPointer<QWidget>& f : modelessForms_) delete f.data();
    modelessForms_.clear();
    libExit();
    // The fonts of the thread unloading belong to the application object.
    banded::releaseThreadFonts();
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
    // Print jobs name the session's login, as the print server's queue then shows.
    banded::setPrintUser(QString::fromStdString(c.userName));
}

void Module::setEmpresa(double empresa) {
    session::TGlobal_Library* g = session::Global_Library();
    if (!g) throw std::runtime_error("Módulo não carregado");
    db::Query q(&g->DBXConnection, "BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:empresa); END;");
    q.param("empresa").setAsFloat(empresa);
    // Set again on a session opened in place of a dropped one, after its set-up's DEFAULT COMPANY.
    g->DBXConnection.executeSessionState("EMPRESA", q.sql(), q.params());
}

void Module::requireDisplay() const {
    if (noDisplay_ || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw std::runtime_error(
            "Não há tela disponível para abrir a janela do relatório (nenhum servidor gráfico "
            "respondeu; verifique a variável DISPLAY). A geração em PDF funciona sem tela.");
}

void Module::openReport(bool modal) {
    requireDisplay();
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
            QMessageBox::warning(nullptr, reports::tituloRelatorio(), QString::fromUtf8(kClockMessage),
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

ProgressoPdf Module::gerarPdf(const char* filters, const char* file, const AcompanhaPdf& progresso) {
    if (!batchRunner()) throw std::runtime_error("Geração do relatório indisponível");
    // Fonts and pages need Qt's graphical application, the offscreen one included.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw std::runtime_error("O programa hospedeiro não oferece a aplicação gráfica de que o relatório precisa.");
    return batchRunner()(splitLines(decodeHostText(filters)), decodeHostText(file), progresso);
}

void Module::abreArquivoRelatorio(const char* file) {
    requireDisplay();
    if (!file || !*file) throw std::runtime_error("Informe o arquivo de relatório a abrir");
    std::shared_ptr<banded::Document> doc;
    try {
        doc = banded::loadArchive(decodeHostText(file));
    } catch (const std::exception& e) {
        // Told in a window, as the viewer the user asked for would have been; the host hears it too.
        widgets::showError(nullptr, QString::fromUtf8(e.what()));
        throw;
    }
    forms::TCF_Preview7 CF_Preview7(nullptr);
    CF_Preview7.ExecuteDocument(std::move(doc));
}

void Module::libExit() {
    if (forms::ReportRun::onRunThread()) {
        // From a run's own thread (a host's progress callback): the run is cancelled
        // and the host's call waiting for it releases the module as it returns.
        g_releaseAsked = true;
        forms::ReportRun::cancelAll();
        return;
    }
    // No run may outlive the session it holds, and the host may unload the library
    // as soon as this returns: calls of other threads still inside are cancelled
    // and waited for, then the runs of this thread's own windows.
    while (g_calls > t_calls) {
        forms::ReportRun::cancelAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    forms::ReportRun::stopAll();
    g_releaseAsked = false;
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
    struct Call {
        Call() {
            ++g_calls;
            ++t_calls;
        }
        ~Call() {
            --t_calls;
            --g_calls;
        }
    } call;
    try {
        body();
        // The host's outermost call ends: a LibExit asked during its run takes effect.
        if (t_calls == 1 && g_releaseAsked && !forms::ReportRun::onRunThread()) Module::instance().libExit();
        lastErrorText().clear();
        return 0;
    } catch (const std::exception& e) {
        lastErrorText() = e.what();
    } catch (...) {
        lastErrorText() = "Erro desconhecido";
    }
    if (t_calls == 1 && g_releaseAsked && !forms::ReportRun::onRunThread()) {
        try {
            Module::instance().libExit();
        } catch (...) {}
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
