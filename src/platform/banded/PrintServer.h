#pragma once
// The plant's CUPS print server as the print path needs it: its queues, the
// checks before a job, and a job streamed to it that is known to have been
// accepted whole, or cancelled there. (Qt's own printer engine hands its file
// to CUPS at the end and drops the answer, so a queue that refused the job
// would be reported as printed.)
//
// The server is libcups's choice: CUPS_SERVER, ~/.cups/client.conf,
// /etc/cups/client.conf, else the local scheduler. Messages are Portuguese and
// carry the server's own reason.
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

typedef struct _http_s http_t;

namespace r20::banded {

// The server named as libcups reaches it ("/run/cups/cups.sock", "cups.plant:631").
QString printServerName();

struct PrintQueue {
    QString name;
    bool isDefault = false;
    bool accepting = true;  // printer-is-accepting-jobs
    bool stopped = false;   // printer-state stopped
    QString reason;         // printer-state-message
};

// The server's queues; throws ReportError "O servidor de impressão … não
// respondeu: …" when it cannot be reached.
std::vector<PrintQueue> printQueues();
// The server's (or the user's lpoptions) default queue; throws when the server
// cannot be reached or names none.
QString defaultPrintQueue();
// Throws, naming the queue and the server's reason, when the queue does not
// exist, is stopped or rejects jobs.
PrintQueue checkPrintQueue(const QString& queue);

// One job on a queue, its document written through device() (a PDF as it is
// drawn). Every call of one job runs on one thread at a time.
class PrintServerJob {
public:
    struct Settings {
        QString server = printServerName();  // captured where the job is asked for: libcups chooses per thread
        QString queue;
        QString title;  // job-name
        QString user;   // requesting-user-name; empty: libcups's (the process's login)
        int copies = 1;
        QStringList options;  // name=value, as the print dialog's printer properties give them
    };
    // Checks the queue and creates the job there; throws.
    explicit PrintServerJob(const Settings& settings);
    // A job not finished is cancelled on the server.
    ~PrintServerJob();
    PrintServerJob(const PrintServerJob&) = delete;
    PrintServerJob& operator=(const PrintServerJob&) = delete;

    int id() const { return id_; }
    QIODevice& device();
    // The document is complete; returns once the server has accepted it; throws with its reason.
    void finish();
    // The job is cancelled on the server (nothing of it prints); throws when the server refuses.
    void cancel();

private:
    class Device;
    void connect();
    [[noreturn]] void fail(const QString& what);
    Settings settings_;
    http_t* http_ = nullptr;
    int id_ = 0;
    bool sending_ = false;
    bool over_ = false;
    std::unique_ptr<Device> device_;
};

class Generation;

// Generates and prints at the same time, without a window: each page goes to
// the job as soon as it is laid out; returns once the server has accepted the
// whole job (its id). The job is named as the report is titled. Throws with
// the server's reason; a job that did not end whole is cancelled there.
int printToQueue(Generation& generation, PrintServerJob::Settings settings);

}  // namespace r20::banded
