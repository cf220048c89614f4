#pragma once
// A password typed by the administrator: never on the command line or in the
// environment, where other users and logs see it.
#include <string>

namespace r20::host {

// From the terminal without echo (asked twice, both must match), or the first
// line of stdin when it is no terminal (a script's pipe). Throws
// std::runtime_error in Portuguese when there is none or the two differ.
std::string leSenha(const std::string& pergunta);

}  // namespace r20::host
