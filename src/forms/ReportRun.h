#pragma once
// A report's run off the window's thread. A thread of the run holds the
// session's connection from its first statement to its last: the form's data
// steps (key lists, main rows) run there inside one read snapshot, then the
// generation of the pages with the report's band events. The window only
// shows the pages as they enter the document, and Cancelar reaches the run at
// once: the statement running is interrupted (its error is the cancel, not a
// failure), the snapshot ends and the connection is free for the next run.
//
//     ReportRun run(conexao, relatorio, [&] { preparaDados(); });  // steps read values captured before
//     run.start();
//     ... wait for dataReady() (the window answering), then:
//     run.generate();            // pages into run.document(), for a preview
//     run.generate(saida);       // or an output of its own on the run's thread (a PDF file)
//     run.cancel();              // from the window, at any time
// The destructor cancels what still runs and waits for the thread. The
// headless run uses the same object and simply waits (waitForData, waitForEnd).
#include "platform/banded/Engine.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace r20::db {
class Connection;
}

namespace r20::forms {

class ReportRun : public QObject {
    Q_OBJECT
public:
    using Steps = std::function<void()>;
    using Output = std::function<void(banded::Generation&)>;

    // The report, its pipelines and handlers must outlive the run; connection
    // may be null (a report of data in memory).
    ReportRun(db::Connection* connection, banded::Report& report, Steps prepare, QObject* parent = nullptr);
    ~ReportRun() override;

    banded::Report& report() const { return report_; }
    // Settings (locale, date) may change until generate().
    banded::Generation& generation() const { return *generation_; }
    std::shared_ptr<banded::Document> document() const { return generation_->document(); }

    void start();
    // Once the data are ready: lays the pages out into document(), or hands the
    // generation to output (on the run's thread). Does nothing after the end.
    void generate(Output output = {});
    // From the window's thread, at any time; returns at once.
    void cancel();

    enum class State { Idle, Preparing, Prepared, Generating, Done, Failed, Cancelled };
    State state() const;
    bool ended() const;
    bool cancelRequested() const { return cancel_; }
    // The error of a failed run, as it was thrown there.
    std::exception_ptr error() const;
    void rethrowError() const;

    // Blocking waits, without an event loop (the headless run).
    State waitForData();
    State waitForEnd();
    // Waits up to ms for the run to get on; false once no more pages will come.
    bool waitForPages(int ms);

    // Every run still going, cancelled and waited for (the library unloading);
    // only while no other thread may destroy a run.
    static void stopAll();
    // Every run still going asked to stop; returns at once, from any thread.
    static void cancelAll();
    // Whether the calling thread is a run's own thread (a callback of its steps).
    static bool onRunThread();

signals:
    // Queued to the thread that made the run.
    void dataReady();
    void finished();  // done, failed or cancelled

private:
    void body();
    void setState(State s);
    void stopAndWait();
    void interruptWhileRunning();
    // Until done() holds (looked at under the lock), or ms have passed (-1: no limit); false on timeout.
    bool waitUntil(const std::function<bool()>& done, int ms = -1) const;

    db::Connection* connection_;
    banded::Report& report_;
    Steps prepare_;
    std::unique_ptr<banded::Generation> generation_;
    Output output_;
    std::thread thread_;

    mutable std::mutex guard_;
    State state_ = State::Idle;
    bool generateAsked_ = false;
    bool quiet_ = false;  // the thread is letting the connection go: no more interrupts
    bool threadDone_ = false;
    std::exception_ptr error_;
    std::atomic<bool> cancel_{false};
    QTimer repeat_;  // a statement that began just after a cancel is interrupted too
};

}  // namespace r20::forms
