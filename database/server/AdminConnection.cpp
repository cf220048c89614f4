/*
 * Opens an administrator's libpq connection and runs statements on it so that each wait has a
 * limit. boundedConnect() limits the connect and sets the server's lock timeout; execAdmin() then
 * sends a statement and polls the socket itself, since PQexec would block without end. The limits
 * are read from the settings again on each call. A lost connection shows as a null or failed
 * result, whereas silence and a lock timeout throw.
 */
#include "database/server/AdminConnection.h"

#include "database/Settings.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

namespace r20::enterprise {
namespace {

// A whole number of the settings, or the default when absent or not one.
long setting(const QString& text, long fallback) {
    // Zero and negative numbers fall back as well: "0" for the lock gives 5000, because PostgreSQL
    // reads lock_timeout = 0 as no limit.
    bool ok = false;
    const long v = text.trimmed().toLong(&ok);
    return ok && v > 0 ? v : fallback;
}

struct Bounds {
    long connectS, lockMs, answerS;
};

Bounds bounds() {
    const EnterpriseSettings s = readSettings();
    return {setting(s.connectTimeoutS, 10), setting(s.lockTimeoutMs, 5000), setting(s.answerTimeoutS, 600)};
}

}  // namespace

PGconn* boundedConnect(const std::string& target) {
    const Bounds b = bounds();
    const std::string connect = std::to_string(b.connectS);
    // Keepalives and an unacknowledged-data limit, as the module's sessions have: a peer that is gone ends the wait.
    const char* keys[] = {"connect_timeout",  "keepalives",       "keepalives_idle", "keepalives_interval",
                          "keepalives_count", "tcp_user_timeout", "dbname",          nullptr};
    const char* vals[] = {connect.c_str(), "1", "60", "10", "6", "120000", target.c_str(), nullptr};
    // The final 1 lets dbname hold a whole connection string. It stands last in the arrays, so a
    // connect_timeout inside target replaces the one given before it.
    PGconn* c = PQconnectdbParams(keys, vals, 1);
    if (!c) return c;
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    if (PQstatus(c) == CONNECTION_OK) {
        const std::string lock = "SET lock_timeout = " + std::to_string(b.lockMs);
        PQclear(execAdmin(c, lock.c_str()));
    }
    return c;
}

PGresult* execAdmin(PGconn* c, const char* sql) {
    const Bounds b = bounds();
    if (!PQsendQuery(c, sql)) return nullptr;
    PGresult* last = nullptr;
    for (;;) {
        while (PQisBusy(c)) {
            pollfd p{PQsocket(c), POLLIN, 0};
            // The limit is on silence, not on the whole run: each arrival of data starts a new
            // wait of answerS seconds.
            const int n = ::poll(&p, 1, static_cast<int>(b.answerS * 1000));
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) {
                PQclear(last);
                // Nothing more can be asked of a session whose answer may still come.
                ::shutdown(PQsocket(c), SHUT_RDWR);
                throw std::runtime_error("o servidor PostgreSQL não respondeu em " + std::to_string(b.answerS) +
                                         " s (database/espera_resposta_s) e o comando foi interrompido; verifique "
                                         "se o servidor está ativo e tente de novo");
            }
            // A broken connection ends the loop with whatever came so far. That may be null, which
            // PQresultStatus() reports as PGRES_FATAL_ERROR.
            if (!PQconsumeInput(c)) break;
        }
        PGresult* r = PQgetResult(c);
        if (!r) break;
        const ExecStatusType st = PQresultStatus(r);
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        if (state && std::string(state) == "55P03") {
            const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
            // Copied before PQclear(r), which frees the text primary points to. The remaining
            // results are drained next, so that the caller can still send ROLLBACK.
            const std::string why = primary ? primary : "lock timeout";
            PQclear(r);
            PQclear(last);
            while (PGresult* more = PQgetResult(c)) PQclear(more);
            throw std::runtime_error(
                "outra sessão do servidor mantém bloqueado um objeto de que este comando precisa; "
                "a espera terminou depois de " +
                std::to_string(b.lockMs) + " ms (database/lock_timeout_ms). Tente de novo quando ela terminar (" + why +
                ")");
        }
        // As PQexec: the first error stands, otherwise the last result; a COPY is the caller's from here.
        if (last && PQresultStatus(last) == PGRES_FATAL_ERROR) {
            PQclear(r);
            continue;
        }
        PQclear(last);
        last = r;
        // While a COPY is open PQgetResult() would return the same status again and again, so the
        // loop has to stop here.
        if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH) break;
    }
    return last;
}

void rollbackAdmin(PGconn* c) noexcept {
    try {
        PQclear(execAdmin(c, "ROLLBACK"));
    } catch (...) {}
}

}  // namespace r20::enterprise
