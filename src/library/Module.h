#pragma once
// The module's process-wide state and what each entry point does.
#include "platform/db/Variant.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace r20::library {

// Creates a new report form (filled by the report layer).
using FormFactory = std::function<QWidget*()>;
void setReportFormFactory(FormFactory factory);

// How far a headless run is: OPs laid out of those found, pages written.
struct ProgressoPdf {
    int ops = 0, totalOps = 0, paginas = 0;
};
using AcompanhaPdf = std::function<void(const ProgressoPdf&)>;

// Runs the report headless into a PDF file from filter lines (filled by the report layer);
// returns the whole run's figures.
using BatchRunner =
    std::function<ProgressoPdf(const QStringList& filterLines, const QString& file, const AcompanhaPdf& progresso)>;
void setBatchRunner(BatchRunner runner);

// Clock rule of the modal open: more than 3 hours either way is a mismatch.
bool clockMismatch(db::DateTime server, db::DateTime local);

class Module {
public:
    static Module& instance();

    void load();    // load steps
    void unload();  // when the library leaves the process

    void dbSyncXE(const char* connectionText);
    void setEmpresa(double empresa);
    void openReport(bool modal);
    void libExit();
    ProgressoPdf gerarPdf(const char* filters, const char* file, const AcompanhaPdf& progresso = {});
    // Shows a report archive file (written from the print dialog) in the preview, modally.
    void abreArquivoRelatorio(const char* file);

    // For tests: the local clock and the warning box.
    std::function<db::DateTime()> localClock = [] { return db::DateTime::now(); };
    std::function<void(const QString&)> warn;

private:
    // The window entry points need a display: without one they fail with a message.
    void requireDisplay() const;

    bool ownsApplication_ = false;
    bool noDisplay_ = false;  // the module's own application runs offscreen: no window system answered
    std::vector<QPointer<QWidget>> modelessForms_;
};

// Runs an entry point: no exception leaves it; the status is 0 on success,
// otherwise 1 and lastError() holds the message.
int guarded(const std::function<void()>& body);
const char* lastError();

// "servidor=dd/mm/yyyy hh:nn:ss empresa=N usuario=NAME", from the session itself.
std::string sessionInfo();

}  // namespace r20::library
