#pragma once
// The report module as the enterprise host sees it: a library loaded with dlopen.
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
    bool abreArquivoRelatorio(const std::string& file);
    const std::string& error() const { return error_; }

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
    std::string error_;
};

}  // namespace r20::host
