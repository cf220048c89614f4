#pragma once
// Progress of a long command on the terminal: one line rewritten in place on
// stderr, only when stderr is a terminal and --quiet was not given, so that
// schedulers and pipes read exactly what they read before.
#include <chrono>
#include <string>

namespace r20::host {

class Progresso {
public:
    explicit Progresso(bool quiet);
    ~Progresso();  // leaves the cursor on a new line

    bool ativo() const { return ativo_; }
    // Rewrites the line; at most about ten times a second unless forced.
    void mostra(const std::string& texto, bool forcar = false);
    // A line that stays (the summary); the progress line goes first.
    void linha(const std::string& texto);
    // Takes the progress line away, before the command's own output or message.
    void limpa();
    double segundos() const;

private:
    bool ativo_;
    bool mostrando_ = false;
    std::chrono::steady_clock::time_point inicio_, ultima_;
};

}  // namespace r20::host
