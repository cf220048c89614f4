/*
 * Keeps one status line on stderr and remembers in mostrando_ whether it is on screen, so that
 * permanent text and the destructor erase it only when there is something to erase.
 */
#include "host/Progresso.h"

#include <cstdio>
#include <unistd.h>

namespace r20::host {

Progresso::Progresso(bool quiet)
    : ativo_(!quiet && ::isatty(STDERR_FILENO)), inicio_(std::chrono::steady_clock::now()), ultima_(inicio_) {}

Progresso::~Progresso() { limpa(); }

void Progresso::mostra(const std::string& texto, bool forcar) {
    if (!ativo_) return;
    const auto agora = std::chrono::steady_clock::now();
    // The first text after a clear is drawn at once; an unforced one 40 ms after the last is
    // dropped, not queued.
    if (!forcar && mostrando_ && agora - ultima_ < std::chrono::milliseconds(100)) return;
    ultima_ = agora;
    // Carriage return, then erase to the end of the line: a shorter text leaves no tail of a
    // longer one.
    std::fprintf(stderr, "\r\033[K%s", texto.c_str());
    std::fflush(stderr);
    mostrando_ = true;
}

void Progresso::linha(const std::string& texto) {
    if (!ativo_) return;
    limpa();
    std::fprintf(stderr, "%s\n", texto.c_str());
}

void Progresso::limpa() {
    if (!mostrando_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    mostrando_ = false;
}

double Progresso::segundos() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio_).count();
}

}  // namespace r20::host
