/*
 * Connects the print tests to a private CUPS server and reads back what it did with their jobs.
 * cupsDir() is the root of it all: its first call finds or starts the server and points
 * CUPS_SERVER at the socket, and the other functions go through it before they reach the server.
 * Queues are made and removed with the CUPS command-line tools, jobs are listed through libcups,
 * and received documents are read from the "saida" folder that the queues print to.
 */
#include "support/CupsTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <cups/cups.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace r20::testing {
namespace {

const char* kScript = R20_SOURCE_DIR "/scripts/cups-test-server.sh";

// A server of the process's own. Without Qt: a static's destructor runs after
// the application object is gone, where QProcess no longer runs one.
struct OwnServer {
    std::string dir;
    // The process id in the folder name keeps parallel test processes apart. If the start fails,
    // the constructor throws, so the destructor never runs for that object.
    OwnServer() {
        dir = QDir::tempPath().toStdString() + "/r20-cups-" + std::to_string(getpid());
        const int rc = QProcess::execute(QStringLiteral("bash"), {QString::fromLatin1(kScript), QStringLiteral("start"),
                                                                  QString::fromStdString(dir)});
        if (rc != 0) throw std::runtime_error("cups-test-server.sh start falhou");
    }
    ~OwnServer() {
        const std::string cmd = std::string("bash '") + kScript + "' stop '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cups-test-server.sh stop %s falhou\n", dir.c_str());
    }
};

}  // namespace

QString cupsDir() {
    // The work is done once per process. If it throws, the static stays uninitialised and the next
    // call tries again.
    static const QString dir = [] {
        const QByteArray env = qgetenv("R20_TEST_CUPS_DIR");
        QString d;
        if (!env.isEmpty()) {
            d = QString::fromLocal8Bit(env);
        } else {
            static OwnServer own;  // stopped at exit
            d = QString::fromStdString(own.dir);
        }
        if (!QFile::exists(d + "/cups.sock"))
            throw std::runtime_error("sem servidor CUPS de teste em " + d.toStdString());
        // The variable must be set before cupsSetServer(nullptr), which discards the server that
        // libcups holds.
        qputenv("CUPS_SERVER", (d + "/cups.sock").toLocal8Bit());
        cupsSetServer(nullptr);  // libcups reads CUPS_SERVER again
        return d;
    }();
    return dir;
}

QString cupsSocket() { return cupsDir() + "/cups.sock"; }

void cupsCommand(const QString& program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), cupsSocket());
    p.setProcessEnvironment(env);
    p.start(program, args);
    // The exit status is tested as well as the code, because the code means nothing after a crash.
    // A program that cannot start or runs beyond 60 seconds fails here too.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(
            (program + " " + args.join(' ') + ": " + QString::fromLocal8Bit(p.readAllStandardError())).toStdString());
}

OwnQueue::OwnQueue(Kind kind, const QString& reason) {
    static std::atomic<int> n{0};
    // Process id and counter make the name unique on a server shared by several processes, for
    // example Teste_4321_1.
    name_ = QStringLiteral("Teste_%1_%2").arg(getpid()).arg(++n);
    // lpadmin says raw queues are deprecated on its error output; its exit status tells.
    cupsCommand(QStringLiteral("lpadmin"),
                {"-p", name_, "-E", "-v", "r20arquivo:" + cupsDir() + "/saida", "-m", "raw"});
    // A disabled queue still takes jobs but does not print them, whereas a rejecting one refuses
    // them on submission.
    if (kind == Stopped) cupsCommand(QStringLiteral("cupsdisable"), {"-r", reason, name_});
    if (kind == Rejecting) cupsCommand(QStringLiteral("cupsreject"), {"-r", reason, name_});
}

OwnQueue::~OwnQueue() {
    if (removed_) return;
    try {
        remove();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
}

void OwnQueue::remove() {
    // Set before the command runs, so that the destructor does not repeat a removal that failed.
    removed_ = true;
    cupsCommand(QStringLiteral("lpadmin"), {"-x", name_});
}

std::vector<ServerJob> serverJobs(const QString& queue) {
    cupsDir();
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    std::vector<ServerJob> out;
    // The strings are copied into QStrings here because cupsFreeJobs releases the originals.
    for (int i = 0; i < n; ++i)
        out.push_back({jobs[i].id, QString::fromUtf8(jobs[i].title), QString::fromUtf8(jobs[i].user),
                       static_cast<int>(jobs[i].state)});
    cupsFreeJobs(n, jobs);
    return out;
}

std::vector<ServerJob> endedJobs(const QString& queue) {
    // 600 looks with pauses of 100 ms make up the minute.
    for (int i = 0; i < 600; ++i) {
        std::vector<ServerJob> jobs = serverJobs(queue);
        bool ended = true;
        // Stopped (6), canceled (7), aborted (8) and completed (9) count as ended; pending, held
        // and processing jobs keep the loop waiting. A queue without jobs returns at once, so
        // submit the job first.
        for (const ServerJob& j : jobs) ended = ended && j.state >= IPP_JSTATE_STOPPED;
        if (ended) return jobs;
        QThread::msleep(100);
    }
    throw std::runtime_error("os trabalhos da fila " + queue.toStdString() + " não terminaram em um minuto");
}

ReceivedJob receivedJob(int id) {
    ReceivedJob r;
    const QString base = cupsDir() + "/saida/" + QString::number(id);
    QFile info(base + ".txt");  // written last, once the document is whole
    if (!info.open(QIODevice::ReadOnly)) return r;
    for (const QString& line : QString::fromUtf8(info.readAll()).split('\n', Qt::SkipEmptyParts)) {
        // Only the first '=' separates, so a value may contain more of them: "options=a=b" gives
        // options the value "a=b". Lines without a name are skipped.
        const int at = line.indexOf('=');
        if (at > 0) r.info.insert(line.left(at), line.mid(at + 1));
    }
    r.pdf = base + ".pdf";
    return r;
}

}  // namespace r20::testing
