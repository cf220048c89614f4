// The whole report on generated plant data (1,000 OPs by default), as the
// headless run does it: filters -> key lists -> statements -> engine -> PDF.
// Prints, in one run: the time to the first page of the preview after
// Visualiza, the total time to the PDF, pages per second, the peak memory of
// the headless run and the memory of each database connection; and, as
// references, the report's SQL alone (the run's statements plus both entry
// statements for every OP) and the engine alone on the same rows (entries taken
// from memory). Goals: end to end <= 1.25 x (SQL alone + engine alone); first
// page <= Q_Relatorio's own time + 0.2 s.
//
//   bench_report_end_to_end [--orders N[,N...]] [--seed S] [--server [CONNINFO]] [--sessoes K]
//                           [--limite S]
//
// --server: the same steps then on PostgreSQL, on the same generated data (a
// private server started for the run, or the database CONNINFO names, which
// holds one size), side by side with SQLite's, at 200 and 1,000 OPs unless
// --orders says otherwise, with the ratio PostgreSQL / SQLite of each size.
// Each database is measured in a process of its own (this program again), so
// that each peak memory is that run's alone. --sessoes K: the PostgreSQL runs
// use a copy of their configuration with database/sessoes_paralelas=K.
// --limite S: a step that takes longer than S seconds (default 120 + 2 per OP)
// ends the benchmark with its name, so that nothing waits forever.
//
// The database is the benchmarks' cached one (BenchSupport.h).
#include "BenchServer.h"
#include "BenchSupport.h"
#include "forms/ReportRun.h"
#include "platform/banded/Devices.h"
#include "platform/banded/Engine.h"
#include "platform/banded/LayoutFile.h"
#include "platform/banded/Viewer.h"
#include "platform/widgets/Messages.h"
#include "forms/U_Preview7.h"
#include "reports/U_RRastreabilidadeSinteseDesossaV6.h"
#include "session/GlobalLibrary.h"

#include <QApplication>
#include <QCheckBox>
#include <QToolButton>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <sched.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

static void initLayout() { Q_INIT_RESOURCE(layout); }

namespace {

using r20::bench::Clock;
double since(Clock::time_point t) { return r20::bench::secondsSince(t); }
long peakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

double gStepLimit = 0;  // seconds; set from --limite or the size

// What was on top when a step ran out of time, for its failure message.
std::mutex gOnTopMutex;
std::string gOnTop;

void noteOnTop(const std::string& what) {
    const std::lock_guard<std::mutex> lock(gOnTopMutex);
    gOnTop = what;
}

// A step of the benchmark bounded in time: past its limit the process ends
// with the step's name (from another thread: the stuck one is waiting in a
// modal loop or on the run, where no exception can reach it).
class StepLimit {
public:
    explicit StepLimit(std::string step, double seconds = gStepLimit)
        : step_(std::move(step)), seconds_(seconds), thread_([this] { watch(); }) {
        noteOnTop({});
    }
    ~StepLimit() {
        {
            const std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    StepLimit(const StepLimit&) = delete;
    StepLimit& operator=(const StepLimit&) = delete;

private:
    void watch() {
        std::unique_lock<std::mutex> lock(m_);
        if (cv_.wait_for(lock, std::chrono::duration<double>(seconds_), [this] { return done_; })) return;
        std::string onTop;
        {
            const std::lock_guard<std::mutex> top(gOnTopMutex);
            onTop = gOnTop;
        }
        std::fprintf(stderr, "failed: %s did not finish within %g s (--limite)%s%s\n", step_.c_str(), seconds_,
                     onTop.empty() ? "" : "; on top: ", onTop.c_str());
        std::fflush(stderr);
        std::_Exit(3);
    }

    std::string step_;
    double seconds_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;  // last: it reads the members above
};

// Answers the module's message boxes as a user would (OK), and keeps what
// they said; polled on the window's thread, which their modal loops keep running.
class MessageAnswerer {
public:
    struct Seen {
        QString text;
        Clock::time_point at;
    };
    std::vector<Seen> seen;

    MessageAnswerer() {
        QObject::connect(&poll_, &QTimer::timeout, [this] { answer(); });
        poll_.start(20);
    }

private:
    void answer() {
        QWidget* modal = QApplication::activeModalWidget();
        noteOnTop(modal ? std::string(modal->metaObject()->className()) + " \"" + modal->windowTitle().toStdString() +
                              "\""
                        : std::string());
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (!box || !box->isVisible() || box->property("r20-answered").toBool()) continue;
            box->setProperty("r20-answered", true);
            seen.push_back({box->text(), Clock::now()});
            noteOnTop("QMessageBox \"" + box->text().toStdString() + "\"");
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            if (!ok) ok = box->defaultButton();
            // After this turn, as a click comes, not from inside the poll.
            if (ok) QMetaObject::invokeMethod(ok, "click", Qt::QueuedConnection);
            else QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
        }
    }

    QTimer poll_;
};

// Visualiza without a window: the preview's generation, stopped at its first page.
class Form : public r20::reports::TF_RRastreabilidadeSinteseDesossaV6 {
public:
    Clock::time_point clicked;
    double firstPage = 0;
    int pages = 0;

protected:
    void visualizaRelatorio(r20::forms::ReportRun& run) override {
        run.generate();
        while (run.document()->pageCount() == 0 && run.waitForPages(1)) {}
        firstPage = since(clicked);
        run.waitForEnd();
        pages = run.document()->pageCount();
    }
};

struct EntryRows {
    std::vector<r20::db::Column> cols1, cols2;
    std::vector<std::vector<r20::db::Variant>> rows1, rows2;
};

std::vector<std::vector<r20::db::Variant>> rowsOf(const r20::db::Dataset& d) {
    std::vector<std::vector<r20::db::Variant>> rows;
    for (std::size_t r = 0; r < d.rowCount(); ++r) {
        std::vector<r20::db::Variant> row;
        for (std::size_t c = 0; c < d.columns().size(); ++c) row.push_back(d.at(r, c));
        rows.push_back(std::move(row));
    }
    return rows;
}

// The figures of one database: the same steps for SQLite and for the server.
struct Figures {
    double endToEnd = 0, firstPage = 0, mainSql = 0, sqlAlone = 0, engineAlone = 0;
    int pages = 0, previewPages = 0;
    std::size_t mainRows = 0;
    long peakAfterPdf = 0;
};

// pdf: where the headless run writes; the engine's own PDF goes to scratch.
Figures measure(QTemporaryDir& scratch, const QString& pdf) {
    Figures fig;
    // 1. End to end: the headless run to PDF, every OP (no date filter).
    Form form;
    form.FormShow();
    form.cbFiltrarDataProducao->setChecked(false);
    auto t = Clock::now();
    {
        const StepLimit limit("the headless run to PDF");
        form.gerarPdf(pdf);
    }
    fig.endToEnd = since(t);
    fig.peakAfterPdf = peakKb();

    // 2. Visualiza: time to the preview's first page.
    form.clicked = Clock::now();
    {
        const StepLimit limit("Visualiza without a window");
        form.B_VisualizaClick(form.B_Visualiza);
    }
    fig.firstPage = form.firstPage;
    fig.previewPages = form.pages;

    // 3. SQL alone, on the key lists the run left: the main statement, then both entry statements per OP,
    // in one snapshot, asked for ahead in growing batches where the driver prefers it, as the form does.
    r20::db::Connection& conn = *form.Q_Relatorio.connection();
    std::optional<r20::db::Snapshot> snapshot(&conn);
    std::optional<StepLimit> limit(std::in_place, "the SQL alone");
    t = Clock::now();
    form.Q_Relatorio.close();
    form.Q_Relatorio.open();
    fig.mainSql = since(t);
    std::map<double, EntryRows> entries;
    double lastOp = -1;
    std::size_t aheadUntil = 0, nextBatch = 8;
    auto bindEntry = [&](r20::db::Query& q, double op) {
        q.param("ID_TABELA_PCP").setAsFloat(op);
        q.param("DATA_PRODUCAO").setAsDate(form.Q_Relatorio.field("DATA_PRODUCAO").toDateTime());
    };
    t = Clock::now();
    for (form.Q_Relatorio.first(); !form.Q_Relatorio.eof(); form.Q_Relatorio.next()) {
        const double op = form.Q_Relatorio.field("OP").toDouble();
        if (op == lastOp) continue;
        lastOp = op;
        if (conn.prefersBatches() && form.Q_Relatorio.recNo() >= aheadUntil) {
            const std::size_t at = form.Q_Relatorio.recNo();
            std::vector<std::vector<r20::db::Param>> runs1, runs2;
            std::size_t ops = 0;
            double last = -1;
            for (; !form.Q_Relatorio.eof(); form.Q_Relatorio.next()) {
                const double o = form.Q_Relatorio.field("OP").toDouble();
                if (o != last && ++ops > nextBatch) break;
                last = o;
                bindEntry(form.Q_RelEntradas, o);
                runs1.push_back(form.Q_RelEntradas.params());
                bindEntry(form.Q_RelEntrTotalPorHabilit, o);
                runs2.push_back(form.Q_RelEntrTotalPorHabilit.params());
            }
            aheadUntil = form.Q_Relatorio.recNo();
            form.Q_Relatorio.moveTo(at);
            nextBatch = std::min<std::size_t>(nextBatch * 4, 2048);
            conn.prefetch(form.Q_RelEntradas.sql(), runs1);
            conn.prefetch(form.Q_RelEntrTotalPorHabilit.sql(), runs2);
        }
        for (r20::db::Query* q : {&form.Q_RelEntradas, &form.Q_RelEntrTotalPorHabilit}) {
            bindEntry(*q, op);
            q->open();
        }
        EntryRows& e = entries[op];
        e.cols1 = form.Q_RelEntradas.columns();
        e.rows1 = rowsOf(form.Q_RelEntradas);
        e.cols2 = form.Q_RelEntrTotalPorHabilit.columns();
        e.rows2 = rowsOf(form.Q_RelEntrTotalPorHabilit);
    }
    fig.sqlAlone = fig.mainSql + since(t);
    snapshot.reset();
    limit.emplace("the engine alone");

    // 4. Engine alone: the same layout and rows, entries from memory.
    initLayout();
    auto report =
        r20::banded::loadLayout(QStringLiteral(":/r20/reports/layout/RRastreabilidadeSinteseDesossaV6.layout"));
    r20::db::Dataset main, ent1, ent2;
    main.assign(form.Q_Relatorio.columns(), rowsOf(form.Q_Relatorio));
    report->bindPipeline("PipelineRelatorio", &main);
    report->bindPipeline("ppBDEPipeline1", &ent1);
    report->bindPipeline("ppRelEntrTotalPorHabilit", &ent2);
    report->on("ppRelatorioBeforePrint", [](r20::banded::Event&) {});
    report->on("ppGroupHeaderBand3BeforeGenerate", [&](r20::banded::Event& ev) {
        EntryRows& e = entries[main.field("OP").toDouble()];
        ent1.assign(e.cols1, e.rows1);
        ent2.assign(e.cols2, e.rows2);
        ev.report.element("ppSubRptRelEntrTotalPorHabilit").visible = false;
    });
    report->on("ppDetailBand2BeforePrint", [&](r20::banded::Event& ev) {
        ev.report.element("ppDBMemoDescricaoMP").font.size = ent1.field("DESCRICAO").toString().size() < 11 ? 8 : 6;
    });
    t = Clock::now();
    r20::banded::Generation g(*report);
    r20::banded::exportPdf(g, scratch.filePath("engine.pdf"));
    fig.engineAlone = since(t);
    fig.pages = g.document()->pageCount();
    fig.mainRows = main.rowCount();
    return fig;
}

// The real filter window and preview, as a user meets them: a 1 ms heartbeat
// on the window's thread measures its longest time away from the event loop
// from the click on Visualiza to the last page, and when the first page is on
// screen; then Cancelar while the data are read, and Esc in the preview while
// pages are laid out: how long from the key to the run stopped (the click's
// handler returned, the session free again).
struct WindowFigures {
    double idleGap = 0;  // reference: the same heartbeat for 3 s with nothing running (the machine's own delays)
    double longestGap = 0, firstPage = -1, lastPage = -1, cancelData = -1, cancelPreview = -1;
    int pages = 0;
};

WindowFigures measureWindow() {
    WindowFigures w;
    r20::widgets::setMessagePresenter([](QWidget*, const r20::widgets::Message& m) {
        std::fprintf(stderr, "message: %s\n", m.text.toUtf8().constData());
    });
    r20::reports::TF_RRastreabilidadeSinteseDesossaV6 form;
    form.show();
    QCoreApplication::processEvents();
    form.cbFiltrarDataProducao->setChecked(false);
    enum class Mode { Whole, CancelData, CancelPreview } mode = Mode::Whole;
    Clock::time_point click, last, cancelAt;
    bool measuring = false, cancelled = false;
    QTimer heart;
    heart.setInterval(1);
    QObject::connect(&heart, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        if (measuring) w.longestGap = std::max(w.longestGap, std::chrono::duration<double>(now - last).count());
        last = now;
        auto* preview = qobject_cast<r20::forms::TCF_Preview7*>(QApplication::activeModalWidget());
        const auto doc = preview ? preview->ppViewer1->document() : nullptr;
        switch (mode) {
        case Mode::Whole:
            if (!doc) break;
            if (w.firstPage < 0 && doc->pageCount() > 0) w.firstPage = since(click);
            if (doc->isComplete() && measuring) {
                w.lastPage = since(click);
                w.pages = doc->pageCount();
                measuring = false;
                preview->close();
            }
            break;
        case Mode::CancelData:
            if (preview) preview->close();  // the data came before the cancel
            if (!cancelled && form.PanelExecucao->isVisible() && since(click) > 0.5) {
                cancelled = true;
                cancelAt = now;
                form.B_Cancelar->click();
            }
            break;
        case Mode::CancelPreview:
            if (!cancelled && doc && doc->pageCount() >= 2) {
                cancelled = true;
                cancelAt = now;
                preview->close();
            }
            break;
        }
    });
    heart.start();
    last = Clock::now();
    measuring = true;
    QEventLoop idle;
    QTimer::singleShot(3000, &idle, &QEventLoop::quit);
    idle.exec();
    w.idleGap = w.longestGap;
    w.longestGap = 0;
    click = last = Clock::now();
    {
        const StepLimit limit("Visualiza in the window to the last page");
        form.B_Visualiza->click();  // returns when the preview closes
    }
    measuring = false;

    mode = Mode::CancelData;
    click = Clock::now();
    {
        const StepLimit limit("Visualiza in the window, Cancelar while the data are read");
        form.B_Visualiza->click();
    }
    if (cancelled) w.cancelData = since(cancelAt);

    mode = Mode::CancelPreview;
    cancelled = false;
    click = Clock::now();
    {
        const StepLimit limit("Visualiza in the window, Esc in the preview");
        form.B_Visualiza->click();
    }
    if (cancelled) w.cancelPreview = since(cancelAt);
    heart.stop();
    r20::widgets::setMessagePresenter({});
    return w;
}

// Imprime to a PDF file through the real filter window and print job (the
// print dialog answered by the form's hook): the longest time the window's
// thread is away from the click to the file written, and how long Cancelar in
// the progress window takes while pages are printed.
class PrintForm : public r20::reports::TF_RRastreabilidadeSinteseDesossaV6 {
public:
    QString file;
    // Made before the click: a printer object asks the system for its printers
    // when it is made, as the print dialog does before the user answers it.
    std::vector<std::unique_ptr<QPrinter>> printers;

protected:
    std::optional<r20::banded::PrintTarget> escolheDestino() override {
        r20::banded::PrintTarget t;
        t.printer = std::move(printers.back());
        printers.pop_back();
        t.printer->setOutputFormat(QPrinter::PdfFormat);
        t.printer->setOutputFileName(file);
        return t;
    }
};

struct PrintFigures {
    double longestGap = 0, total = -1, cancel = -1;
};

PrintFigures measurePrint(const QString& file) {
    PrintFigures p;
    PrintForm form;
    form.file = file;
    for (int i = 0; i < 2; ++i) form.printers.push_back(std::make_unique<QPrinter>(QPrinter::HighResolution));
    form.show();
    QCoreApplication::processEvents();
    form.cbFiltrarDataProducao->setChecked(false);
    Clock::time_point last, cancelAt;
    bool measuring = false, cancelling = false, cancelled = false;
    QTimer heart;
    heart.setInterval(1);
    QObject::connect(&heart, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        if (measuring) p.longestGap = std::max(p.longestGap, std::chrono::duration<double>(now - last).count());
        last = now;
        if (!cancelling || cancelled) return;
        auto* progress = form.findChild<QProgressDialog*>("progressoImpressao");
        if (progress && progress->isVisible() && progress->labelText().startsWith("Imprimindo página")) {
            if (auto* b = progress->findChild<QPushButton*>()) {
                cancelled = true;
                cancelAt = now;
                b->click();
            }
        }
    });
    heart.start();
    MessageAnswerer answerer;
    auto t = Clock::now();
    last = t;
    measuring = true;
    {
        const StepLimit limit("Imprime to a PDF file");
        form.B_Imprime->click();
    }
    measuring = false;
    // The file is written when the module says where it went; the rest is the user reading that.
    const QString saved = QStringLiteral("Relatório gravado em \"%1\".")
                              .arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()));
    if (answerer.seen.size() != 1 || answerer.seen[0].text != saved)
        throw std::runtime_error("Imprime: expected the one message \"" + saved.toStdString() + "\", got " +
                                 std::to_string(answerer.seen.size()) +
                                 (answerer.seen.empty() ? "" : ": \"" + answerer.seen[0].text.toStdString() + "\""));
    if (!QFileInfo(file).isFile() || QFileInfo(file).size() == 0)
        throw std::runtime_error("Imprime: said it wrote " + file.toStdString() + ", which is missing or empty");
    p.total = std::chrono::duration<double>(answerer.seen[0].at - t).count();
    QFile::remove(file);
    answerer.seen.clear();
    cancelling = true;
    {
        const StepLimit limit("Imprime to a PDF file, cancelled while printing");
        form.B_Imprime->click();
    }
    heart.stop();
    if (cancelled && answerer.seen.empty()) p.cancel = since(cancelAt);
    // Printed before Cancelar reached it: the module said so, and nothing was cancelled.
    for (const MessageAnswerer::Seen& m : answerer.seen)
        if (m.text != saved)
            throw std::runtime_error("Imprime, cancelled: unexpected message \"" + m.text.toStdString() + "\"");
    return p;
}

void printWindow(const char* db, const WindowFigures& w) {
    std::printf(
        "%s window: longest gap of the window's thread %.3f s (goal <= 0.100; the same heartbeat with nothing "
        "running: %.3f s), first page on screen %.3f s (goal <= 1.0), last page %.3f s (%d pages)\n",
        db, w.longestGap, w.idleGap, w.firstPage, w.lastPage, w.pages);
    std::printf(
        "%s Cancelar: while the data are read %.3f s, Esc in the preview while pages are laid out %.3f s "
        "(goal <= 0.200)\n",
        db, w.cancelData, w.cancelPreview);
}

// The text of each page (pdftotext), as the reader of the printout sees it.
QStringList pdfPages(const QString& file) {
    QProcess p;
    p.start("pdftotext", {"-layout", file, "-"});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) return {};
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split('\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    return pages;
}

// Whether both databases printed the same report, and where not: the first
// lines that differ. The server's login (one per size on a server) reads as
// the embedded file's user, and runs of blanks as one: a longer name moves
// the footer's columns.
void comparePdfText(const QString& sqlite, const QString& server, const QString& serverLogin,
                    const QString& sqliteUser) {
    QStringList a = pdfPages(sqlite), b = pdfPages(server);
    auto sameSpacing = [](QString page) {
        QStringList lines = page.split('\n');
        for (QString& l : lines) l = l.simplified();
        return lines.join('\n');
    };
    for (QString& p : a) p = sameSpacing(p);
    for (QString& p : b) p = sameSpacing(p.replace("Usuario: " + serverLogin + " ", "Usuario: " + sqliteUser + " "));
    if (a.isEmpty() || b.isEmpty()) {
        std::printf("PDF text: not compared (pdftotext missing or failed)\n");
        return;
    }
    std::vector<qsizetype> differ;
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) differ.push_back(i);
    if (differ.empty() && a.size() == b.size()) {
        std::printf("PDF text: the same on all %lld pages\n", static_cast<long long>(a.size()));
        return;
    }
    std::printf("PDF text: %zu of %lld pages differ\n", differ.size(), static_cast<long long>(a.size()));
    int shown = 0;
    for (qsizetype i : differ) {
        const QStringList la = a[i].split('\n'), lb = b[i].split('\n');
        for (qsizetype l = 0; l < std::max(la.size(), lb.size()) && shown < 12; ++l) {
            const QString x = l < la.size() ? la[l] : QString(), y = l < lb.size() ? lb[l] : QString();
            if (x == y) continue;
            std::printf("  page %lld line %lld\n    SQLite:     %s\n    PostgreSQL: %s\n",
                        static_cast<long long>(i + 1), static_cast<long long>(l + 1),
                        x.simplified().toUtf8().constData(), y.simplified().toUtf8().constData());
            ++shown;
        }
    }
}

}  // namespace

namespace {

// What a measuring process hands back: its figures, its peak memory and the
// memory of each database connection.
struct Measured {
    Figures fig;
    long peakEndKb = 0;
    long long sqliteHeapPeak = -1;  // bytes; -1: not the embedded database
    std::vector<r20::db::SessionMemory> connections;
    std::vector<std::string> windowLines;  // the real window's figures (measureWindow)
};

constexpr const char* kFigures = "R20-FIGURAS";
constexpr const char* kConnection = "R20-CONEXAO";

struct Args {
    std::vector<int> sizes;
    unsigned long long seed = 20240311;
    r20::bench::ServerOption server;
    std::string sessoes;  // --sessoes: written into the PostgreSQL runs' configuration as given
    double limit = 0;     // --limite: seconds per step; 0: by the size
    std::string measure, outDir, conninfo, config;  // a measuring process: what and where
};

constexpr const char* kSessionsKey = "database/sessoes_paralelas";
constexpr int kDefaultSessions = 3;

// The sessions a PostgreSQL run uses, read from its configuration file as the module reads its settings.
struct Sessions {
    std::string value;
    bool set = false;  // false: the key is absent, the value is the default
};

Sessions sessionsOf(const std::string& config) {
    const QString v = QSettings(QString::fromStdString(config), QSettings::IniFormat).value(kSessionsKey).toString();
    if (v.trimmed().isEmpty()) return {std::to_string(kDefaultSessions), false};
    return {v.toStdString(), true};
}

// The run's own copy of a server configuration, with --sessoes written in:
// the cached one stays as create-db left it.
std::string configWithSessions(const std::string& config, const std::string& sessoes, const QString& dir) {
    const QString copy = dir + "/pg.conf";
    QFile::remove(copy);
    if (!QFile::copy(QString::fromStdString(config), copy))
        throw std::runtime_error("não foi possível copiar " + config + " para " + copy.toStdString());
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    QSettings ini(copy, QSettings::IniFormat);
    ini.setValue(kSessionsKey, QString::fromStdString(sessoes));
    ini.sync();
    if (ini.status() != QSettings::NoError) throw std::runtime_error("não foi possível gravar " + copy.toStdString());
    return copy.toStdString();
}

// One database measured in a process of its own, so that its peak memory is its own.
int measureHere(const Args& a) {
    const int orders = a.sizes.front();
    const r20::bench::BenchData data = r20::bench::benchData(a.seed, orders, false);
    r20::session::TGlobal_Library lib;
    std::optional<StepLimit> limit(std::in_place, "the session's set-up");
    r20::bench::setUpSession(lib, data, orders, a.seed);
    if (a.measure == "postgresql") {
        r20::bench::ServerData sd;
        sd.conninfo = a.conninfo;
        qputenv("R20_CONFIG", QByteArray::fromStdString(a.config));
        sd.settings = r20::enterprise::readSettings();
        r20::enterprise::installServerDrivers();
        r20::bench::pointSessionAtServer(lib, sd);
    } else {
        lib.DBXConnection.open();
    }
    limit.reset();
    QTemporaryDir scratch;
    QDir out(QString::fromStdString(a.outDir));
    const Figures f = measure(scratch, out.filePath(QString::fromStdString("e2e-" + a.measure + ".pdf")));
    long long heapCur = 0, heapPeak = -1;
    if (a.measure == "sqlite") sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &heapCur, &heapPeak, 0);
    std::printf("%s %.6f %.6f %.6f %.6f %.6f %d %d %zu %ld %ld %lld\n", kFigures, f.endToEnd, f.firstPage, f.mainSql,
                f.sqlAlone, f.engineAlone, f.pages, f.previewPages, f.mainRows, f.peakAfterPdf, peakKb(), heapPeak);
    for (const r20::db::SessionMemory& m : lib.DBXConnection.memory())
        std::printf("%s %lld %lld %s\n", kConnection, static_cast<long long>(m.cacheBytes),
                    static_cast<long long>(m.otherBytes), m.connection.c_str());
    std::fflush(stdout);
    printWindow(a.measure == "sqlite" ? "SQLite" : "PostgreSQL", measureWindow());
    if (a.measure == "sqlite") {
        const PrintFigures pf = measurePrint(scratch.filePath("impresso.pdf"));
        std::printf(
            "SQLite Imprime to a PDF file: %.3f s, longest gap of the window's thread %.3f s; Cancelar "
            "while printing %.3f s\n",
            pf.total, pf.longestGap, pf.cancel);
    }
    r20::session::setGlobalLibrary(nullptr);
    return 0;
}

// The steps a measuring process bounds one by one (session, four in measure, four in the window, two printing).
constexpr int kStepsApart = 11;

// Runs this program to measure one database; its figures, or the reason it failed.
Measured measureApart(const Args& a, int orders, const std::string& what, const QString& outDir,
                      const r20::bench::ServerData* server, const std::string& config) {
    QStringList args{"--medir",  QString::fromStdString(what), "--orders", QString::number(orders),
                     "--seed",   QString::number(a.seed),      "--saida",  outDir,
                     "--limite", QString::number(gStepLimit)};
    if (server)
        args << "--conninfo" << QString::fromStdString(server->conninfo) << "--config"
             << QString::fromStdString(config);
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QCoreApplication::applicationFilePath(), args);
    // Its own steps are bounded; this bounds the rest (start-up, a step the process does not bound).
    const double limit = gStepLimit * (kStepsApart + 1);
    if (!p.waitForFinished(static_cast<int>(std::min(limit * 1000, 2e9)))) {
        p.kill();
        p.waitForFinished(10000);
        throw std::runtime_error("a medição (" + what + ") não terminou em " + std::to_string(int(limit)) +
                                 " s (--limite): " + p.readAllStandardError().toStdString());
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("a medição (" + what + ") falhou: " + p.readAllStandardError().toStdString());
    Measured m;
    bool got = false;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const std::string l = line.toStdString();
        if (l.rfind(kFigures, 0) == 0) {
            Figures& f = m.fig;
            got = std::sscanf(l.c_str() + std::strlen(kFigures), "%lf %lf %lf %lf %lf %d %d %zu %ld %ld %lld",
                              &f.endToEnd, &f.firstPage, &f.mainSql, &f.sqlAlone, &f.engineAlone, &f.pages,
                              &f.previewPages, &f.mainRows, &f.peakAfterPdf, &m.peakEndKb, &m.sqliteHeapPeak) == 11;
        } else if (l.find(" window: ") != std::string::npos || l.find(" Cancelar: ") != std::string::npos ||
                   l.find(" Imprime to a PDF file: ") != std::string::npos) {
            m.windowLines.push_back(l);
        } else if (l.rfind(kConnection, 0) == 0) {
            r20::db::SessionMemory c;
            long long cache = 0, other = 0;
            int used = 0;
            if (std::sscanf(l.c_str() + std::strlen(kConnection), " %lld %lld %n", &cache, &other, &used) >= 2) {
                c.cacheBytes = cache;
                c.otherBytes = other;
                c.connection = l.substr(std::strlen(kConnection) + static_cast<std::size_t>(used));
                m.connections.push_back(c);
            }
        }
    }
    if (!got) throw std::runtime_error("a medição (" + what + ") não deu os seus números");
    return m;
}

double mb(long long bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void printOne(const char* name, int orders, const Measured& m) {
    const Figures& f = m.fig;
    std::printf("%s: report of %d OPs, %d pages (%zu main rows)\n", name, orders, f.pages, f.mainRows);
    std::printf("  end to end to PDF         %8.3f s   %7.1f pages/s   peak memory %ld MB\n", f.endToEnd,
                f.pages / f.endToEnd, f.peakAfterPdf / 1024);
    std::printf("  SQL alone                 %8.3f s   (Q_Relatorio %.3f s)\n", f.sqlAlone, f.mainSql);
    std::printf("  engine alone              %8.3f s\n", f.engineAlone);
    std::printf("  end to end / (SQL + engine) = %.2f   (goal <= 1.25)\n", f.endToEnd / (f.sqlAlone + f.engineAlone));
    std::printf("  first page after Visualiza %7.3f s   limit Q_Relatorio + 0.2 s = %.3f s   %s\n", f.firstPage,
                f.mainSql + 0.2, f.firstPage <= f.mainSql + 0.2 ? "met" : "MISSED");
    std::printf("  preview generated %d pages; peak memory at the end %ld MB\n", f.previewPages, m.peakEndKb / 1024);
    if (m.sqliteHeapPeak >= 0)
        std::printf("  SQLite's heap at its peak %.1f MB; per connection at the end:\n", mb(m.sqliteHeapPeak));
    for (const r20::db::SessionMemory& c : m.connections)
        std::printf("    %-10s page cache %6.1f MB   schema and statements %5.1f MB\n", c.connection.c_str(),
                    mb(c.cacheBytes), mb(c.otherBytes));
    for (const std::string& l : m.windowLines) std::printf("  %s\n", l.c_str());
}

struct SizeResult {
    int orders = 0;
    Measured sqlite, server;
    bool hasServer = false;
};

// The machine the figures come from: other engineers share its cores.
void printMachine() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int mask = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
    std::printf("cores: %u (std::thread::hardware_concurrency), %d in this process's affinity mask\n",
                std::thread::hardware_concurrency(), mask);
}

int measureAll(Args& a) {
    QTemporaryDir out;
    printMachine();
    // The server's data of every size first, so that the sessions every run uses head the figures.
    std::map<int, r20::bench::ServerData> servers;
    std::map<int, std::string> configs;
    if (a.server.wanted) {
        for (const int orders : a.sizes) {
            const QString dir = out.filePath(QString::number(orders));
            QDir().mkpath(dir);
            const r20::bench::ServerData& sd = servers[orders] = [&] {
                const StepLimit limit("loading " + std::to_string(orders) + " OPs into PostgreSQL",
                                      gStepLimit * kStepsApart);
                return r20::bench::serverData(a.server, a.seed, orders);
            }();
            configs[orders] = a.sessoes.empty() ? sd.config : configWithSessions(sd.config, a.sessoes, dir);
        }
        std::printf("PostgreSQL: %s\n", a.server.conninfo.empty() ? "private server (scripts/pg-test-server.sh)"
                                                                  : a.server.conninfo.c_str());
        for (const int orders : a.sizes) {
            const Sessions k = sessionsOf(configs[orders]);
            std::printf("K, the database sessions of a PostgreSQL run, %d OPs: %s%s (%s%s in %s%s)\n", orders,
                        k.value.c_str(), k.set ? "" : ", the default", kSessionsKey,
                        k.set ? ("=" + k.value).c_str() : " not set", configs[orders].c_str(),
                        a.sessoes.empty() ? "" : ", written by --sessoes");
        }
    }
    std::vector<SizeResult> results;
    for (const int orders : a.sizes) {
        std::printf("\n== %d OPs ==\n", orders);
        const r20::bench::BenchData data = r20::bench::benchData(a.seed, orders, false);
        if (data.generationSeconds >= 0) std::printf("generated %d OPs in %.1f s\n", orders, data.generationSeconds);
        const QString dir = out.filePath(QString::number(orders));
        QDir().mkpath(dir);
        SizeResult r;
        r.orders = orders;
        r.sqlite = measureApart(a, orders, "sqlite", dir, nullptr, {});
        printOne("SQLite", orders, r.sqlite);
        if (a.server.wanted) {
            const r20::bench::ServerData& sd = servers[orders];
            if (sd.loadSeconds >= 0)
                std::printf("PostgreSQL: same generated data loaded as create-db does (COPY): %.2f s\n",
                            sd.loadSeconds);
            r.server = measureApart(a, orders, "postgresql", dir, &sd, configs[orders]);
            r.hasServer = true;
            printOne("PostgreSQL", orders, r.server);
            const Figures &f = r.sqlite.fig, &p = r.server.fig;
            std::printf("SQL alone / Q_Relatorio: SQLite %.2f, PostgreSQL %.2f\n", f.sqlAlone / f.mainSql,
                        p.sqlAlone / p.mainSql);
            std::printf("pages: SQLite %d, PostgreSQL %d (%s); main rows %zu and %zu\n", f.pages, p.pages,
                        f.pages == p.pages ? "same" : "DIFFERENT", f.mainRows, p.mainRows);
            comparePdfText(dir + "/e2e-sqlite.pdf", dir + "/e2e-postgresql.pdf",
                           QString::fromStdString(r20::bench::serverLogin(orders)), "BENCH");
        }
        results.push_back(std::move(r));
    }
    if (a.server.wanted) {
        // Every phase of every size side by side, with K as each run read it.
        std::printf(
            "\nPostgreSQL / SQLite, each database in a process of its own (headless run: goal <= 0.7 at 1,000 "
            "OPs, aim 0.5; <= 1.0 at 200, aim 0.8):\n%-30s",
            "");
        for (const SizeResult& r : results) std::printf(" | %-29s", (std::to_string(r.orders) + " OPs").c_str());
        std::printf("\n%-30s", "");
        for (std::size_t i = 0; i < results.size(); ++i) std::printf(" | %9s %9s %9s", "SQLite", "PG", "PG/SQLite");
        std::printf("\n");
        auto row = [&](const char* label, double (*of)(const Measured&), int decimals = 3) {
            std::printf("%-30s", label);
            for (const SizeResult& r : results) {
                const double x = of(r.sqlite), y = of(r.server);
                std::printf(" | %9.*f %9.*f %9.2f", decimals, x, decimals, y, y / x);
            }
            std::printf("\n");
        };
        row("headless run to PDF, s", [](const Measured& m) { return m.fig.endToEnd; });
        row("SQL alone, s", [](const Measured& m) { return m.fig.sqlAlone; });
        row("  Q_Relatorio, s", [](const Measured& m) { return m.fig.mainSql; });
        row("  entries of every OP, s", [](const Measured& m) { return m.fig.sqlAlone - m.fig.mainSql; });
        row("engine alone, s", [](const Measured& m) { return m.fig.engineAlone; });
        row("first page after Visualiza, s", [](const Measured& m) { return m.fig.firstPage; });
        row(
            "peak memory of the run, MB", [](const Measured& m) { return m.fig.peakAfterPdf / 1024.0; }, 1);
        std::printf("%-30s", "K (PostgreSQL sessions)");
        for (const SizeResult& r : results) {
            const Sessions k = sessionsOf(configs[r.orders]);
            std::printf(" | %-29s", (k.value + (k.set ? "" : " (the default)")).c_str());
        }
        std::printf("\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // in order with the server script's own lines
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    Args a;
    for (int i = 1; i < argc; ++i) {
        if (r20::bench::readServerOption(argc, argv, i, a.server)) continue;
        const std::string o = argv[i];
        if (o == "--smoke") {  // the smallest data, a short step limit: does it still run
            a.sizes = {2};
            a.limit = 60;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr,
                         "uso: %s [--orders N[,N...]] [--seed S] [--server [CONNINFO]] [--sessoes K] [--limite S]\n",
                         argv[0]);
            return 2;
        }
        const std::string v = argv[++i];
        if (o == "--orders") {
            for (const QString& n : QString::fromStdString(v).split(',', Qt::SkipEmptyParts))
                a.sizes.push_back(n.toInt());
        } else if (o == "--seed") a.seed = std::strtoull(v.c_str(), nullptr, 10);
        else if (o == "--medir") a.measure = v;
        else if (o == "--saida") a.outDir = v;
        else if (o == "--conninfo") a.conninfo = v;
        else if (o == "--config") a.config = v;
        else if (o == "--sessoes") a.sessoes = v;
        else if (o == "--limite") a.limit = std::atof(v.c_str());
        else {
            std::fprintf(stderr, "opção desconhecida: %s\n", o.c_str());
            return 2;
        }
    }
    if (!a.sessoes.empty() && (!a.server.wanted || QString::fromStdString(a.sessoes).toInt() < 1)) {
        std::fprintf(stderr, "--sessoes K: K >= 1, com --server\n");
        return 2;
    }
    // The server's figures at two sizes by default, the embedded file's at a plant's 1,000 OPs.
    if (a.sizes.empty()) a.sizes = a.server.wanted ? std::vector<int>{200, 1000} : std::vector<int>{1000};
    // Generous: a plant's 1,000 OPs took under 170 s a step on a loaded machine.
    gStepLimit = a.limit > 0 ? a.limit : 120 + 2.0 * *std::max_element(a.sizes.begin(), a.sizes.end());
    try {
        if (!a.measure.empty()) return measureHere(a);
        if (!a.server.conninfo.empty() && a.sizes.size() > 1)
            throw std::runtime_error("um servidor dado guarda os dados de um só tamanho: --orders N");
        return measureAll(a);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        r20::session::setGlobalLibrary(nullptr);
        return 1;
    }
}
