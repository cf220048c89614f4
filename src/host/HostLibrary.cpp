/*
 * Loads a shared library, binds its exported C functions by name and offers them as C++ methods.
 * The constructor binds every function or throws, so the methods call the stored pointers without
 * testing them. Calls that return a status go through check(), which turns 0 into true and
 * otherwise keeps the library's error text for error(). Callbacks cross the C interface as a plain
 * function plus a pointer to the caller's std::function.
 */
#include "host/HostLibrary.h"

#include <dlfcn.h>

#include <stdexcept>

namespace r20::host {

HostLibrary::HostLibrary(const std::string& path) {
    // RTLD_NOW resolves the module's undefined functions here, so a missing one fails the load and
    // not a later call; RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(std::string("Não foi possível carregar o módulo: ") + dlerror());
    auto sym = [&](const char* name) {
        void* p = dlsym(handle_, name);
        if (!p) throw std::runtime_error(std::string("O módulo não exporta ") + name);
        return p;
    };
    // dlsym knows only names: a member type in the header that differs from the exported function
    // goes unnoticed until the call.
    dbSyncXE_ = reinterpret_cast<decltype(dbSyncXE_)>(sym("DBSyncXE"));
    setEmpresa_ = reinterpret_cast<decltype(setEmpresa_)>(sym("SetEmpresa"));
    open_ = reinterpret_cast<decltype(open_)>(sym("Ex_F_RRastreabilidadeSinteseDesossaV6"));
    libExit_ = reinterpret_cast<decltype(libExit_)>(sym("LibExit"));
    lastError_ = reinterpret_cast<decltype(lastError_)>(sym("R20_LastError"));
    sessionInfo_ = reinterpret_cast<decltype(sessionInfo_)>(sym("R20_SessionInfo"));
    gerarPdf_ = reinterpret_cast<decltype(gerarPdf_)>(sym("R20_GerarPdf"));
    abreArquivo_ = reinterpret_cast<decltype(abreArquivo_)>(sym("R20_AbreArquivoRelatorio"));
    version_ = reinterpret_cast<decltype(version_)>(sym("R20_Version"));
    gerarPdfProgresso_ = reinterpret_cast<decltype(gerarPdfProgresso_)>(sym("R20_GerarPdfProgresso"));
    verificaBanco_ = reinterpret_cast<decltype(verificaBanco_)>(sym("R20_VerificaBanco"));
}

HostLibrary::~HostLibrary() {
    if (handle_) dlclose(handle_);
}

bool HostLibrary::check(int status) {
    if (status == 0) return true;
    // Copied, so later calls cannot change it. A success leaves the old text in place: read
    // error() only after a false.
    error_ = lastError_();
    return false;
}

bool HostLibrary::dbSyncXE(const std::string& text) { return check(dbSyncXE_(0, 0, text.c_str())); }
bool HostLibrary::setEmpresa(double company) { return check(setEmpresa_(company)); }
bool HostLibrary::openReport(bool modal) { return check(open_(0, modal ? 1 : 0)); }
bool HostLibrary::libExit() { return check(libExit_()); }
bool HostLibrary::gerarPdf(const std::string& filters, const std::string& file) {
    return check(gerarPdf_(filters.c_str(), file.c_str()));
}
bool HostLibrary::gerarPdf(const std::string& filters, const std::string& file, const Progresso& progresso) {
    // Without captures the lambda converts to a C function pointer; ctx brings back the caller's
    // std::function, which must not be empty.
    auto chama = [](void* ctx, int ops, int total, int paginas) {
        (*static_cast<const Progresso*>(ctx))(ops, total, paginas);
    };
    return check(gerarPdfProgresso_(filters.c_str(), file.c_str(), chama, const_cast<Progresso*>(&progresso)));
}
bool HostLibrary::verificaBanco(const std::string& connectionText, const LinhaVerificacao& linha) {
    auto chama = [](void* ctx, int ok, const char* verificacao, const char* mensagem) {
        (*static_cast<const LinhaVerificacao*>(ctx))(ok != 0, verificacao, mensagem);
    };
    return check(verificaBanco_(connectionText.c_str(), chama, const_cast<LinhaVerificacao*>(&linha)));
}
bool HostLibrary::abreArquivoRelatorio(const std::string& file) { return check(abreArquivo_(file.c_str())); }
bool HostLibrary::sessionInfo(std::string& out) {
    char buf[512] = {};
    // out keeps its previous value when the call fails.
    if (!check(sessionInfo_(buf, sizeof buf))) return false;
    out = buf;
    return true;
}

}  // namespace r20::host
