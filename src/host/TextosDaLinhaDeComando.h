#pragma once
// The command line's own texts (the help's headings, the help option, the parser's errors) in
// Portuguese, whether or not Qt's translations are installed.
#include <QCoreApplication>

namespace r20::host {

void instalaTextosDaLinhaDeComando(QCoreApplication& app);

}  // namespace r20::host
