#include "forms/ReportRun.h"

#include "platform/db/Connection.h"

#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <optional>
#include <set>

namespace r20::forms {
namespace {

// Thrown into the generation's step when the run is cancelled.
struct Stopped {};

std::mutex& registryGuard() {
    // Never deleted, so the lock and the set still exist if runs are stopped while static objects
    // are being destroyed.
    static auto* m = new std::mutex;
    return *m;
}
std::set<ReportRun*>& registry() {
    static auto* runs = new std::set<ReportRun*>;
    return *runs;
}

// The run whose thread this is (trivially destructible: no thread exit handler).
thread_local const ReportRun* t_run = nullptr;

}  // namespace

ReportRun::ReportRun(db::Connection* connection, banded::Report& report, Steps prepare, QObject* parent)
    : QObject(parent),
      connection_(connection),
      report_(report),
      prepare_(std::move(prepare)),
      generation_(std::make_unique<banded::Generation>(report)) {
    // Throwing unwinds out of the generation to the catch in body(), where cancel_ turns it into
    // Cancelled.
    generation_->beforeStep = [this] {
        if (cancel_) throw Stopped{};
    };
    repeat_.setInterval(25);
    connect(&repeat_, &QTimer::timeout, this, [this] {
        interruptWhileRunning();
        if (ended()) repeat_.stop();
    });
    std::lock_guard<std::mutex> lock(registryGuard());
    registry().insert(this);
}

ReportRun::~ReportRun() {
    {
        std::lock_guard<std::mutex> lock(registryGuard());
        registry().erase(this);
    }
    // The thread uses this object's members and has to be joined before they go; destroying a
    // joinable std::thread would end the program.
    stopAndWait();
}

void ReportRun::stopAll() {
    std::set<ReportRun*> runs;
    {
        std::lock_guard<std::mutex> lock(registryGuard());
        runs = registry();
    }
    for (ReportRun* r : runs) r->stopAndWait();
}

void ReportRun::cancelAll() {
    // Under the registry's lock: no run is destroyed meanwhile.
    std::lock_guard<std::mutex> lock(registryGuard());
    for (ReportRun* r : registry()) {
        r->cancel_ = true;
        r->interruptWhileRunning();
    }
}

bool ReportRun::onRunThread() { return t_run != nullptr; }

void ReportRun::start() {
    {
        std::lock_guard<std::mutex> lock(guard_);
        if (state_ != State::Idle) return;
        // Set before the thread exists, so a wait called right after start() does not see Idle and
        // return at once.
        state_ = State::Preparing;
    }
    thread_ = std::thread([this] { body(); });
}

void ReportRun::generate(Output output) {
    std::lock_guard<std::mutex> lock(guard_);
    if (generateAsked_ || state_ == State::Idle) return;
    // Written under the lock before generateAsked_ is seen, so body() can read it later without
    // locking. A request made during Preparing is kept until the data are ready.
    output_ = std::move(output);
    generateAsked_ = true;
}

void ReportRun::cancel() {
    if (ended() || state() == State::Idle) return;
    cancel_ = true;
    { std::lock_guard<std::mutex> lock(guard_); }
    interruptWhileRunning();
    // A QTimer can be started only from its own thread. A cancel from another thread relies on the
    // interrupt just sent and on the checks of cancel_.
    if (thread() == QThread::currentThread()) repeat_.start();
}

// Never after the thread has let the connection go: the next run would find it interrupted.
void ReportRun::interruptWhileRunning() {
    // Held during the interrupt itself: body() sets quiet_ under the same lock, so after that no
    // interrupt can still be on its way.
    std::lock_guard<std::mutex> lock(guard_);
    if (quiet_ || state_ == State::Idle) return;
    if (connection_) connection_->interrupt();
}

ReportRun::State ReportRun::state() const {
    std::lock_guard<std::mutex> lock(guard_);
    return state_;
}

bool ReportRun::ended() const {
    const State s = state();
    return s == State::Done || s == State::Failed || s == State::Cancelled;
}

std::exception_ptr ReportRun::error() const {
    std::lock_guard<std::mutex> lock(guard_);
    return error_;
}

void ReportRun::rethrowError() const {
    if (std::exception_ptr e = error()) std::rethrow_exception(e);
}

void ReportRun::setState(State s) {
    {
        std::lock_guard<std::mutex> lock(guard_);
        state_ = s;
    }
    if (s == State::Prepared) QMetaObject::invokeMethod(this, &ReportRun::dataReady, Qt::QueuedConnection);
}

// Polled with the lock taken for each look: the waits are short and seldom, and
// the window's thread is never the one that waits long.
bool ReportRun::waitUntil(const std::function<bool()>& done, int ms) const {
    // A negative ms puts the end in the past, but the test below ignores it then; 0 looks exactly
    // once. done() runs with guard_ held and must read the fields directly, since calling state()
    // there would deadlock.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(guard_);
            if (done()) return true;
        }
        if (ms >= 0 && std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

ReportRun::State ReportRun::waitForData() {
    waitUntil([this] { return state_ != State::Preparing; });
    return state();
}

ReportRun::State ReportRun::waitForEnd() {
    // A run in Prepared stays there until generate() or a cancel, so one of them must come first
    // or this blocks.
    waitUntil([this] { return threadDone_ || state_ == State::Idle; });
    return state();
}

bool ReportRun::waitForPages(int ms) {
    auto over = [this] { return threadDone_ || state_ == State::Idle; };
    // A timeout means the run is still going: waitForPages(50) gives true after about 50 ms of
    // work, and false at once when the thread is done.
    return !waitUntil(over, ms);
}

void ReportRun::stopAndWait() {
    // Covers a run never started and one already joined, so a second call does nothing.
    if (!thread_.joinable()) return;
    cancel_ = true;
    { std::lock_guard<std::mutex> lock(guard_); }
    // Waits with the statement interrupted again now and then (one may begin just after a cancel).
    for (;;) {
        // Repeated here because repeat_ cannot fire while its thread is blocked in this loop.
        interruptWhileRunning();
        if (waitUntil([this] { return threadDone_; }, 25)) break;
    }
    thread_.join();
    repeat_.stop();
}

void ReportRun::body() {
    t_run = this;
    State end = State::Done;
    std::exception_ptr failure;
    std::shared_ptr<banded::Document> doc = generation_->document();
    std::optional<db::Holding> holding;
    // The key lists, the main rows and every order's entries read one state of the database.
    std::optional<db::Snapshot> snapshot;
    try {
        holding.emplace(connection_);
        if (connection_) {
            connection_->clearInterrupt();
            snapshot.emplace(connection_);
        }
        if (cancel_) throw Stopped{};
        if (prepare_) prepare_();
        if (cancel_) throw Stopped{};
        setState(State::Prepared);
        waitUntil([this] { return generateAsked_ || cancel_; });
        if (cancel_) throw Stopped{};
        setState(State::Generating);
        if (output_) output_(*generation_);
        else
            while (generation_->step()) {}
    } catch (...) {
        // The interrupted statement's error is the cancel itself.
        if (cancel_) {
            end = State::Cancelled;
        } else {
            end = State::Failed;
            failure = std::current_exception();
            try {
                throw;
            } catch (const std::exception& e) {
                doc->setStatus(QString::fromUtf8(e.what()));
            } catch (...) {}
        }
    }
    if (end == State::Cancelled) doc->setStatus(QStringLiteral("Cancelado"));
    {
        std::lock_guard<std::mutex> lock(guard_);
        quiet_ = true;  // no interrupt reaches the connection from now on
    }
    if (holding && connection_) connection_->clearInterrupt();
    snapshot.reset();
    holding.reset();
    {
        std::lock_guard<std::mutex> lock(guard_);
        threadDone_ = true;
        state_ = end;
        error_ = failure;
    }
    QMetaObject::invokeMethod(this, &ReportRun::finished, Qt::QueuedConnection);
    t_run = nullptr;
}

}  // namespace r20::forms
