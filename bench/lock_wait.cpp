// How long another program may hold the embedded database before a report
// gives up. The headless run (r20 pdf) on a copy of the demo database, timed
// alone (the reference), beside a writer that holds its write lock for the
// whole run, beside a program that holds the whole file for 1 s and lets go,
// and beside one that never lets go (with lock waits of 1 s and 5 s).
//   bench_lock_wait [--orders N] [--smoke]
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <thread>
#include <vector>

using namespace r20::bench;

namespace {

struct Run {
    bool ok;
    double seconds;
    QString error;
};

Run report(const QString& config, const QString& output) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("R20_CONFIG", config);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess p;
    p.setProcessEnvironment(env);
    const auto t0 = Clock::now();
    p.start(QStringLiteral(R20_BINARY_DIR "/r20"), {"pdf", "--sem-data-producao", "--output", output});
    p.waitForFinished(600000);
    const double s = secondsSince(t0);
    return {p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, s,
            QString::fromUtf8(p.readAllStandardError()).trimmed()};
}

// Another program's hold on the file while f runs: `sql` opens it and the
// hold ends after holdSeconds (negative: when f is done).
Run beside(const std::string& file, const char* sql, double holdSeconds, const std::function<Run()>& f) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("hold: ") + sqlite3_errmsg(db));
    // An exclusive locking mode keeps the file past COMMIT: only closing lets go.
    auto letGo = [db] {
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    std::thread release;
    if (holdSeconds >= 0)
        release = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::duration<double>(holdSeconds));
            letGo();
        });
    const Run r = f();
    if (release.joinable()) release.join();
    else letGo();
    return r;
}

void print(const char* what, const Run& r, double reference) {
    std::printf("%-62s %s %7.2f s  (%.2fx)%s%s\n", what, r.ok ? "ok   " : "falha", r.seconds, r.seconds / reference,
                r.ok ? "" : "\n      ", r.ok ? "" : r.error.toStdString().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int orders = 40;
    bool smoke = false;  // the smallest data, each case once, the shorter wait only
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--orders" && i + 1 < argc) orders = std::atoi(argv[i + 1]);
        if (std::string(argv[i]) == "--smoke") smoke = true, orders = 2;
    }
    const BenchData data = benchData(20240311, orders, false);
    QTemporaryDir dir;
    const QString db = dir.filePath("planta.db"), config = dir.filePath("r20.conf"), pdf = dir.filePath("r.pdf");
    QFile::copy(QString::fromStdString(data.file), db);
    QFile::copy(QString::fromStdString(data.config), config);
    auto setWait = [&](int ms) {
        QSettings ini(config, QSettings::IniFormat);
        ini.setValue("database/file", db);
        ini.setValue("database/lock_timeout_ms", ms);
    };
    setWait(5000);
    std::printf("Relatório completo (r20 pdf) em %d OPs, ao lado de outro programa no mesmo banco\n", orders);
    report(config, pdf);  // warm-up; the copy becomes WAL
    Run alone{true, 1e30, {}};
    for (int i = 0; i < (smoke ? 1 : 3); ++i) {
        const Run r = report(config, pdf);
        if (r.seconds < alone.seconds) alone = r;
    }
    if (!alone.ok) {
        std::fprintf(stderr, "failed: the report alone: %s\n", alone.error.toStdString().c_str());
        return 1;
    }
    const std::string file = db.toStdString();
    print("sozinho (referência)", alone, alone.seconds);
    print("escritor com a trava de escrita durante todo o relatório",
          beside(file, "BEGIN IMMEDIATE; CREATE TABLE IF NOT EXISTS carga (n); INSERT INTO carga VALUES (1);", -1,
                 [&] { return report(config, pdf); }),
          alone.seconds);
    const char* whole =
        "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; CREATE TABLE IF NOT EXISTS carga (n);"
        " INSERT INTO carga VALUES (1);";
    print("arquivo inteiro preso por 1 s (espera máxima 5 s)",
          beside(file, whole, 1.0, [&] { return report(config, pdf); }), alone.seconds);
    for (int wait : smoke ? std::vector<int>{1000} : std::vector<int>{1000, 5000}) {
        setWait(wait);
        const std::string what =
            "arquivo inteiro preso sem soltar (espera máxima " + std::to_string(wait / 1000) + " s)";
        print(what.c_str(), beside(file, whole, -1, [&] { return report(config, pdf); }), alone.seconds);
    }
    return 0;
}
