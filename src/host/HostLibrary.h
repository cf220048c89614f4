#pragma once
// The report module as the enterprise host sees it: a library loaded with dlopen.
#include <functional>
#include <string>

namespace r20::host {

class HostLibrary {
public:
    explicit HostLibrary(const std::string& path);  // throws std::runtime_error when it cannot load
    ~HostLibrary();                                 // unloads

    // Each returns false and sets error() when the entry point reports a failure.
    bool dbSyncXE(const std::string& connectionText);
    bool setEmpresa(double company);
    bool openReport(bool modal);
    bool libExit();
    bool sessionInfo(std::string& out);
    bool gerarPdf(const std::string& filters, const std::string& file);
    // The same with the run's progress: OPs laid out of those found, pages written; the last call
    // carries the whole run's figures.
    using Progresso = std::function<void(int ops, int totalOps, int paginas)>;
    bool gerarPdf(const std::string& filters, const std::string& file, const Progresso& progresso);
    // check-db: one call per check; false when a check failed (error() says how many) or the call did.
    using LinhaVerificacao = std::function<void(bool ok, const std::string& verificacao, const std::string& mensagem)>;
    bool verificaBanco(const std::string& connectionText, const LinhaVerificacao& linha);
    bool abreArquivoRelatorio(const std::string& file);
    const std::string& error() const { return error_; }
    std::string version() const { return version_(); }

private:
    bool check(int status);
    void* handle_ = nullptr;
    int (*dbSyncXE_)(long, long, const char*) = nullptr;
    int (*setEmpresa_)(double) = nullptr;
    int (*open_)(long, unsigned char) = nullptr;
    int (*libExit_)() = nullptr;
    const char* (*lastError_)() = nullptr;
    int (*sessionInfo_)(char*, int) = nullptr;
    int (*gerarPdf_)(const char*, const char*) = nullptr;
    int (*abreArquivo_)(const char*) = nullptr;
    const char* (*version_)() = nullptr;
    int (*gerarPdfProgresso_)(const char*, const char*, void (*)(void*, int, int, int), void*) = nullptr;
    int (*verificaBanco_)(const char*, void (*)(void*, int, const char*, const char*), void*) = nullptr;
    std::string error_;
};

}  // namespace r20::host
