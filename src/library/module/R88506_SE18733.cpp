// The exported entry points of the report module.
#include "library/Module.h"
#include "library/VerificaBanco.h"
#include "r20_version.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <cstdint>

#define R20_EXPORT extern "C" __attribute__((visibility("default")))

using r20::library::guarded;
using r20::library::Module;

namespace {
// Load steps run when the library enters the process, after the libraries it needs.
__attribute__((constructor)) void onLoad() {
    guarded([] { Module::instance().load(); });
}
__attribute__((destructor)) void onUnload() {
    guarded([] { Module::instance().unload(); });
}
}  // namespace

// Each entry point returns 0 on success, otherwise non-zero with the message in R20_LastError().
R20_EXPORT int DBSyncXE(std::intptr_t, std::intptr_t, const char* connectionText) {
    return guarded([&] { Module::instance().dbSyncXE(connectionText); });
}

R20_EXPORT int SetEmpresa(double empresa) {
    return guarded([&] { Module::instance().setEmpresa(empresa); });
}

R20_EXPORT int Ex_F_RRastreabilidadeSinteseDesossaV6(std::intptr_t, unsigned char modal) {
    return guarded([&] { Module::instance().openReport(modal != 0); });
}

R20_EXPORT int LibExit() {
    return guarded([] { Module::instance().libExit(); });
}

R20_EXPORT const char* R20_LastError() { return r20::library::lastError(); }

// What the session answers (server time, company, user), for the host's diagnostics.
R20_EXPORT int R20_SessionInfo(char* buffer, int size) {
    return guarded([&] {
        const std::string text = r20::library::sessionInfo();
        if (buffer && size > 0) {
            const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
            std::copy_n(text.data(), n, buffer);
            buffer[n] = '\0';
        }
    });
}

// Headless run: the report form with the filters given as NAME=VALUE lines, written as PDF.
// With IMPRESSORA=QUEUE (empty: the print server's default) and COPIAS=N among
// them it is printed on that queue instead, and file may be empty.
R20_EXPORT int R20_GerarPdf(const char* filters, const char* file) {
    return guarded([&] { Module::instance().gerarPdf(filters, file); });
}

// The same, calling progresso(contexto, OPs laid out, OPs found, pages written) as the run goes
// and once more at the end with the whole run's figures (0 OPs found: the one blank page).
R20_EXPORT int R20_GerarPdfProgresso(const char* filters, const char* file,
                                     void (*progresso)(void* contexto, int ops, int totalOps, int paginas),
                                     void* contexto) {
    return guarded([&] {
        r20::library::AcompanhaPdf acompanha;
        if (progresso)
            acompanha = [&](const r20::library::ProgressoPdf& p) { progresso(contexto, p.ops, p.totalOps, p.paginas); };
        const r20::library::ProgressoPdf feito = Module::instance().gerarPdf(filters, file, acompanha);
        if (progresso) progresso(contexto, feito.ops, feito.totalOps, feito.paginas);
    });
}

// A report archive file shown again in the preview window, where it can be printed.
R20_EXPORT int R20_AbreArquivoRelatorio(const char* file) {
    return guarded([&] { Module::instance().abreArquivoRelatorio(file); });
}

// The module's version (tag, commits since, commit: "0.4.0+27.g033301b"), for the host's diagnostics;
// a constant, so nothing can fail.
R20_EXPORT const char* R20_Version() noexcept { return R20_VERSION; }

// Proves a database for the module (r20 check-db): one call of linha per check, in order, with
// ok 1 or 0, the check's name and what was found or the server's message. Returns 0 when every
// check passed, otherwise 1 with the number of failures in R20_LastError().
R20_EXPORT int R20_VerificaBanco(const char* connectionText,
                                 void (*linha)(void* contexto, int ok, const char* verificacao, const char* mensagem),
                                 void* contexto) {
    return guarded([&] {
        const int falhas = r20::library::verificaBanco(connectionText, [&](const r20::library::Verificacao& v) {
            if (linha) linha(contexto, v.ok ? 1 : 0, v.nome.c_str(), v.mensagem.c_str());
        });
        if (falhas == 1) throw std::runtime_error("1 verificação falhou");
        if (falhas > 1) throw std::runtime_error(std::to_string(falhas) + " verificações falharam");
    });
}
