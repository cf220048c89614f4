/*
 * Asks a CUPS server about its queues and streams one PDF job to it over libcups. The queue
 * queries open a short-lived connection of their own, while a job keeps one connection from its
 * creation to its end. A job is connected, checked, created and opened for its document in the
 * constructor, fed through a write-only device, then closed by finish() or cancel(). Two flags
 * steer this: sending_ while the document's request is open, over_ once the job needs nothing
 * more. libcups holds the server, user and last error per thread, so the code sets the first two
 * again where needed and reads the error before another request replaces it.
 */
#include "platform/banded/PrintServer.h"

#include "platform/banded/Devices.h"
#include "platform/banded/Engine.h"
#include "platform/banded/Model.h"

#include <QFileInfo>

#include <cups/cups.h>

#include <cerrno>
#include <cstring>

namespace r20::banded {
namespace {

QString server() { return QString::fromLocal8Bit(cupsServer()); }

[[noreturn]] void throwText(const QString& text) { throw ReportError(text.toStdString()); }

// Why a connection to the server failed; libcups keeps no reason of its own for it.
[[noreturn]] void unreachable(int error) {
    // A name that begins with a slash is a domain socket's path, so its absence can be told apart
    // from a server that does not answer. An errno of 0 or EBADF gives the general text.
    const QString name = server();
    QString why;
    if (name.startsWith(QLatin1Char('/')) && !QFileInfo::exists(name)) why = QStringLiteral("o soquete não existe");
    else if (error && error != EBADF) why = QString::fromLocal8Bit(std::strerror(error));
    else why = QStringLiteral("sem resposta");
    throwText(QStringLiteral("O servidor de impressão \"%1\" não respondeu: %2.").arg(name, why));
}

// Must be called before the next libcups request on this thread, which replaces the stored error.
// Falls back to the status number when there is no text.
QString lastReason() {
    const char* s = cupsLastErrorString();
    return s && *s ? QString::fromUtf8(s) : QStringLiteral("erro %1").arg(static_cast<int>(cupsLastError()));
}

// Success has several codes, such as the one for a request granted with some attributes ignored;
// they all lie below the redirection codes, so a comparison with IPP_STATUS_OK alone would reject
// accepted requests.
bool failed(ipp_status_t status) { return status >= IPP_STATUS_REDIRECTION_OTHER_SITE; }

// A connection to the server, closed when it goes.
struct Connection {
    http_t* http = nullptr;
    explicit Connection(int msec = 30000) {
        http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, msec, nullptr);
        // errno is still that of the failed connect here. The throw leaves the constructor, so the
        // destructor does not run, and there is no handle to close.
        if (!http) unreachable(errno);
    }
    ~Connection() {
        if (http) httpClose(http);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

// IPP_TAG_ZERO matches an attribute of whatever type. A missing attribute gives an empty string,
// which reasonText later turns into words.
QString attribute(ipp_t* response, const char* name) {
    ipp_attribute_t* a = ippFindAttribute(response, name, IPP_TAG_ZERO);
    return a ? QString::fromUtf8(ippGetString(a, 0, nullptr)) : QString();
}

// One queue's state, asked of the server itself (lpoptions cannot hide it). Empty when it has no such queue.
std::optional<PrintQueue> askQueue(http_t* http, const QString& name) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    // Assembled rather than concatenated so that spaces and other special characters in the
    // queue's name are escaped. The host in the URI does not choose the server: the request
    // travels over the given connection.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     name.toUtf8().constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    static const char* const wanted[] = {"printer-name", "printer-state", "printer-state-message",
                                         "printer-is-accepting-jobs"};
    // The 4 is the length of wanted and must change with it.
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr, wanted);
    // cupsDoRequest frees the request itself, so just the response is left to release, on the
    // throwing paths too.
    ipp_t* response = cupsDoRequest(http, request, "/");
    struct Free {
        ipp_t* r;
        ~Free() { ippDelete(r); }
    } free{response};
    const ipp_status_t status = cupsLastError();
    // Tested before failed(), which would count it as an error: an unknown queue is an answer, and
    // the caller words its own message for it.
    if (status == IPP_STATUS_ERROR_NOT_FOUND) return std::nullopt;
    if (!response || failed(status))
        throwText(QStringLiteral("O servidor de impressão \"%1\" não respondeu sobre a impressora \"%2\": %3.")
                      .arg(server(), name, lastReason()));
    PrintQueue q;
    q.name = name;
    ipp_attribute_t* state = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
    q.stopped = state && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
    ipp_attribute_t* accepting = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    // A server that leaves the attribute out is taken to accept jobs.
    q.accepting = !accepting || ippGetBoolean(accepting, 0);
    q.reason = attribute(response, "printer-state-message");
    return q;
}

QString reasonText(const QString& reason) {
    return reason.isEmpty() ? QStringLiteral("o servidor não informou o motivo") : reason;
}

}  // namespace

QString printServerName() { return server(); }

std::vector<PrintQueue> printQueues() {
    Connection c(5000);  // the print dialog waits for it
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(c.http, &dests);
    const ipp_status_t status = cupsLastError();
    std::vector<PrintQueue> out;
    for (int i = 0; i < n; ++i) {
        // An instance is a saved set of options for a queue, as in "office/draft"; listing it
        // would show the same queue twice.
        if (dests[i].instance) continue;
        PrintQueue q;
        q.name = QString::fromUtf8(dests[i].name);
        q.isDefault = dests[i].is_default != 0;
        const char* accepting = cupsGetOption("printer-is-accepting-jobs", dests[i].num_options, dests[i].options);
        q.accepting = !accepting || std::strcmp(accepting, "true") == 0;
        const char* state = cupsGetOption("printer-state", dests[i].num_options, dests[i].options);
        // Destination options are text, so the state arrives as a number in a string: "5" is
        // stopped.
        q.stopped = state && std::atoi(state) == IPP_PSTATE_STOPPED;
        q.reason = QString::fromUtf8(cupsGetOption("printer-state-message", dests[i].num_options, dests[i].options));
        out.push_back(q);
    }
    cupsFreeDests(n, dests);
    // No queues with a successful status is a valid empty list; only a failed status makes it an
    // error.
    if (n == 0 && failed(status))
        throwText(QStringLiteral("O servidor de impressão \"%1\" não respondeu: %2.").arg(server(), lastReason()));
    return out;
}

QString defaultPrintQueue() {
    for (const PrintQueue& q : printQueues())
        if (q.isDefault) return q.name;
    throwText(QStringLiteral("O servidor de impressão \"%1\" não tem impressora padrão. Informe a impressora.")
                  .arg(server()));
}

PrintQueue checkPrintQueue(const QString& queue) {
    Connection c;
    const std::optional<PrintQueue> q = askQueue(c.http, queue);
    if (!q)
        throwText(QStringLiteral("A impressora \"%1\" não existe no servidor de impressão \"%2\". Nada foi impresso.")
                      .arg(queue, server()));
    if (q->stopped)
        throwText(QStringLiteral("A impressora \"%1\" está parada no servidor de impressão: %2. Nada foi impresso.")
                      .arg(queue, reasonText(q->reason)));
    if (!q->accepting)
        throwText(QStringLiteral("A impressora \"%1\" não está aceitando trabalhos: %2. Nada foi impresso.")
                      .arg(queue, reasonText(q->reason)));
    return *q;
}

// Writes of the document go to the server as the request's body.
class PrintServerJob::Device : public QIODevice {
public:
    explicit Device(PrintServerJob& job) : job_(job) { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        // Refuses data once finish() or cancel() has ended the document; after a cancel, http_ may
        // be closed and null.
        if (!job_.sending_ || job_.over_) return -1;
        // HTTP_STATUS_CONTINUE means the server still takes the body. A block is reported as
        // written whole or as failed, never in part.
        if (size > 0 && cupsWriteRequestData(job_.http_, data, static_cast<size_t>(size)) != HTTP_STATUS_CONTINUE) {
            setErrorString(lastReason());
            return -1;
        }
        return size;
    }

private:
    PrintServerJob& job_;
};

PrintServerJob::PrintServerJob(const Settings& settings) : settings_(settings) {
    // Comes before the check: it sets this thread's server, and checkPrintQueue's own connection
    // goes to whichever server is set.
    connect();
    checkPrintQueue(settings_.queue);
    cups_option_t* options = nullptr;
    int n = 0;
    for (const QString& o : settings_.options) {
        const int at = o.indexOf(QLatin1Char('='));
        // Splits at the first equals sign, so "a=b=c" gives the name "a" and the value "b=c". An
        // entry without the sign, or with nothing before it, is skipped.
        if (at > 0) n = cupsAddOption(o.left(at).toUtf8().constData(), o.mid(at + 1).toUtf8().constData(), n, &options);
    }
    // cupsAddOption replaces an option of the same name, so these three, added last, win over
    // settings_.options. A copy count of 0 or less becomes 1.
    n = cupsAddOption("copies", QByteArray::number(std::max(1, settings_.copies)).constData(), n, &options);
    n = cupsAddOption("media", "iso_a4_210x297mm", n, &options);
    n = cupsAddOption("orientation-requested", "3", n, &options);  // portrait
    const QByteArray queue = settings_.queue.toUtf8(), title = settings_.title.toUtf8();
    id_ = cupsCreateJob(http_, queue.constData(), title.constData(), n, options);
    cupsFreeOptions(n, options);
    if (id_ == 0) fail(QStringLiteral("O servidor de impressão recusou o trabalho na impressora \"%1\""));
    if (cupsStartDocument(http_, queue.constData(), id_, title.constData(), CUPS_FORMAT_PDF, 1) !=
        HTTP_STATUS_CONTINUE) {
        // Saved first, because the cancel is a request too and would replace it. The job already
        // exists on the server by now, hence the cancel.
        const QString reason = lastReason();
        cancel();
        throwText(QStringLiteral("O servidor de impressão recusou o trabalho na impressora \"%1\": %2. Nada foi "
                                 "impresso.")
                      .arg(settings_.queue, reason));
    }
    sending_ = true;
    device_ = std::make_unique<Device>(*this);
}

PrintServerJob::~PrintServerJob() {
    if (!over_ && id_ != 0) {
        try {
            cancel();
        } catch (...) {
            // The caller already has the error that ended the job.
        }
    }
    // The device refers to this job, so it goes before the connection does.
    device_.reset();
    if (http_) httpClose(http_);
}

void PrintServerJob::connect() {
    cupsSetServer(settings_.server.isEmpty() ? nullptr : settings_.server.toLocal8Bit().constData());
    cupsSetUser(settings_.user.isEmpty() ? nullptr : settings_.user.toUtf8().constData());
    http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    if (!http_) unreachable(errno);
}

void PrintServerJob::fail(const QString& what) {
    throwText(what.arg(settings_.queue) + QStringLiteral(": ") + lastReason() + QStringLiteral(". Nada foi impresso."));
}

QIODevice& PrintServerJob::device() { return *device_; }

void PrintServerJob::finish() {
    if (over_) return;
    // The user is set per thread, and the job may be finished on another thread than the one that
    // created it.
    cupsSetUser(settings_.user.isEmpty() ? nullptr : settings_.user.toUtf8().constData());
    const ipp_status_t status = cupsFinishDocument(http_, settings_.queue.toUtf8().constData());
    // Cleared before the cancel below, which can then reuse this connection instead of dropping
    // it.
    sending_ = false;
    if (failed(status)) {
        const QString reason = lastReason();
        try {
            cancel();  // nothing of a job the server did not take whole may print
        } catch (...) {}
        throwText(QStringLiteral("O servidor de impressão não aceitou o trabalho na impressora \"%1\": %2. Nada foi "
                                 "impresso.")
                      .arg(settings_.queue, reason));
    }
    over_ = true;
}

void PrintServerJob::cancel() {
    if (over_ || id_ == 0) return;
    // Set before the request, so a cancel that throws is not tried again by the destructor.
    over_ = true;
    // A request still sending its document holds its connection: the cancel goes on one of its own.
    if (sending_) {
        httpClose(http_);
        http_ = nullptr;
        sending_ = false;
    }
    // Opens the new connection and also names the job's server again for the current thread.
    if (!http_) connect();
    cupsSetUser(settings_.user.isEmpty() ? nullptr : settings_.user.toUtf8().constData());
    const ipp_status_t status = cupsCancelJob2(http_, settings_.queue.toUtf8().constData(), id_, 0);
    // A job the server has already dropped (its queue removed) is as cancelled as it can be.
    if (failed(status) && status != IPP_STATUS_ERROR_NOT_FOUND && status != IPP_STATUS_ERROR_NOT_POSSIBLE)
        throwText(QStringLiteral("O servidor de impressão não cancelou o trabalho %1 na impressora \"%2\": %3.")
                      .arg(id_)
                      .arg(settings_.queue, lastReason()));
}

// If generating or drawing throws after the job is created, the job's destructor cancels it on the
// server. The PDF writer is declared after the job and so is destroyed first, while its device
// still exists.
int printToQueue(Generation& generation, PrintServerJob::Settings settings) {
    const auto doc = generation.document();
    // The title is the report's once its generation has begun.
    bool more = generation.step();
    settings.title = doc->documentTitle.isEmpty() ? doc->documentName : doc->documentTitle;
    PrintServerJob job(settings);
    PdfOutput pdf(job.device(), *doc);
    int written = 0;
    // written carries over between calls: with 3 pages laid out the first call adds 0 to 2, and
    // with 5 the next adds 3 and 4.
    auto flush = [&] {
        for (; written < doc->pageCount(); ++written) pdf.add(*doc->page(written));
    };
    for (; more; more = generation.step()) flush();
    // The step that returns false ends the loop before its pages are flushed; this call adds them.
    flush();
    // Closed before finish(), after which the device refuses whatever the PDF writer still has to
    // write.
    pdf.close();
    job.finish();
    return job.id();
}

}  // namespace r20::banded
