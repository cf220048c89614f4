#pragma once
// A configured database proved before the first report (r20 check-db): each
// thing the module needs there, tried as the module does it.
#include <functional>
#include <string>

namespace r20::library {

struct Verificacao {
    std::string nome;  // what was checked
    bool ok = false;
    std::string mensagem;  // on failure the server's message; on success what was found
};

// Connects with the connection text exactly as DBSyncXE does (on the module's
// session) and checks, one line each: the login, the role and session set-up,
// every statement of the report prepared and described by the server, the key
// list private to the session and kept between statements, the stored
// routines, that the routines the statements call on PostgreSQL are PARALLEL
// SAFE, and the server's clock against this machine's. A failed login or
// session set-up ends the checks there. Returns the number of failed checks.
int verificaBanco(const char* connectionText, const std::function<void(const Verificacao&)>& linha);

}  // namespace r20::library
