// The exported entry points of the report module.
#include "library/Module.h"

#include <algorithm>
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
R20_EXPORT int R20_GerarPdf(const char* filters, const char* file) {
    return guarded([&] { Module::instance().gerarPdf(filters, file); });
}

// A report archive file shown again in the preview window, where it can be printed.
R20_EXPORT int R20_AbreArquivoRelatorio(const char* file) {
    return guarded([&] { Module::instance().abreArquivoRelatorio(file); });
}
