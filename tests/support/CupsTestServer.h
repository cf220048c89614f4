#pragma once
// The private CUPS server of the tests (scripts/cups-test-server.sh) and what a
// test reads back from it: the jobs it holds and the documents its file queue received.
#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

namespace r20::testing {

// The server's folder. The test command starts it and names the folder in
// R20_TEST_CUPS_DIR; without that the process starts its own and stops it at
// exit. Either way CUPS_SERVER points libcups (and Qt) at it. A server that
// cannot be had throws (the test fails, never skips).
QString cupsDir();
QString cupsSocket();

// Runs a CUPS command (lpadmin, cupsdisable, ...) on that server; throws when it fails.
void cupsCommand(const QString& program, const QStringList& args);

// A queue of the test's own, removed when it goes: its jobs end in the file
// folder, unless it is made stopped or rejecting (with that reason).
class OwnQueue {
public:
    enum Kind { Accepting, Stopped, Rejecting };
    explicit OwnQueue(Kind kind = Accepting, const QString& reason = {});
    ~OwnQueue();
    OwnQueue(const OwnQueue&) = delete;
    OwnQueue& operator=(const OwnQueue&) = delete;
    const QString& name() const { return name_; }
    void remove();  // now (a queue removed in the middle of a job)

private:
    QString name_;
    bool removed_ = false;
};

// A job as the server holds it (completed and cancelled ones included).
struct ServerJob {
    int id = 0;
    QString title, user;
    int state = 0;  // IPP job state: 3 pending ... 7 canceled, 9 completed
};
std::vector<ServerJob> serverJobs(const QString& queue);
// Waits (a minute at most) until every job of the queue has ended; its jobs then.
std::vector<ServerJob> endedJobs(const QString& queue);

// What the file queue received of a completed job: the document and the
// backend's arguments (user, title, copies, options).
struct ReceivedJob {
    QString pdf;  // empty when nothing arrived
    QMap<QString, QString> info;
};
ReceivedJob receivedJob(int id);

}  // namespace r20::testing
