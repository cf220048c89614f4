/*
 * Answers Qt's lookups of command-line parser texts from a small built-in table.
 * instalaTextosDaLinhaDeComando registers one translator with the application, and Qt then calls
 * translate for the texts it looks up. Install it before the parser produces any text that should
 * be in Portuguese.
 */
#include "host/TextosDaLinhaDeComando.h"

#include <QTranslator>

#include <cstring>

namespace r20::host {
namespace {

// Only QCommandLineParser's context: everything else goes on to Qt's own translations.
class TextosDoAnalisador : public QTranslator {
public:
    using QTranslator::QTranslator;
    // No translation file is loaded, so the base class would report this translator as empty.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override {
        if (!context || std::strcmp(context, "QCommandLineParser") != 0 || !source) return {};
        static const struct {
            const char *en, *pt;
        } textos[] = {
            {"Usage: %1", "Uso: %1"},
            {"Options:", "Opções:"},
            {"Arguments:", "Argumentos:"},
            {"[options]", "[opções]"},
            {"Displays help on commandline options.", "Mostra esta ajuda."},
            {"Displays help including Qt specific options.", "Mostra esta ajuda e as opções próprias do Qt."},
            {"Displays version information.", "Mostra a versão."},
            {"Unknown option '%1'.", "Opção desconhecida: '%1'."},
            {"Unknown options: %1.", "Opções desconhecidas: %1."},
            {"Missing value after '%1'.", "Falta o valor depois de '%1'."},
            {"Unexpected value after '%1'.", "Valor inesperado depois de '%1'."},
        };
        for (const auto& t : textos)
            if (std::strcmp(source, t.en) == 0) return QString::fromUtf8(t.pt);
        // A null string makes Qt try the next translator, then the source text.
        return {};
    }
};

}  // namespace

void instalaTextosDaLinhaDeComando(QCoreApplication& app) {
    // The application is the parent and deletes the translator.
    QCoreApplication::installTranslator(new TextosDoAnalisador(&app));
}

}  // namespace r20::host
