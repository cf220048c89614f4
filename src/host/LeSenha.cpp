/*
 * Reads a password from standard input in one of two ways, chosen by isatty. A pipe supplies one
 * line with no prompt; a terminal is asked twice through linhaSemEco, and both answers must be
 * equal. Missing input or a mismatch leaves by exception.
 */
#include "host/LeSenha.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace r20::host {

namespace {

// One line of the terminal with its echo off; the echo comes back also on failure.
std::string linhaSemEco(const std::string& pergunta) {
    std::cerr << pergunta << std::flush;
    termios antes{};
    const bool terminal = ::tcgetattr(STDIN_FILENO, &antes) == 0;
    if (terminal) {
        termios sem = antes;
        sem.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still shows the newline, so the cursor moves on after Enter.
        sem.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &sem);
    }
    std::string linha;
    const bool lida = static_cast<bool>(std::getline(std::cin, linha));
    if (terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &antes);
    if (!lida) throw std::runtime_error("nenhuma senha foi digitada");
    return linha;
}

}  // namespace

std::string leSenha(const std::string& pergunta) {
    if (!::isatty(STDIN_FILENO)) {
        std::string linha;
        if (!std::getline(std::cin, linha) || linha.empty())
            throw std::runtime_error("a senha do novo login não veio na entrada padrão (uma linha)");
        // A pipe with CRLF line ends would otherwise add a carriage return to the password.
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        return linha;
    }
    std::string senha = linhaSemEco(pergunta + ": ");
    std::string outra = linhaSemEco("Repita a senha: ");
    const bool iguais = senha == outra;
    // The comparison comes first because this overwrites the second copy.
    outra.assign(outra.size(), '\0');
    if (!iguais) throw std::runtime_error("as duas senhas digitadas são diferentes");
    return senha;
}

}  // namespace r20::host
