// Any layout text: it is refused with a named error, or it is a model that
// writes back to text which reads as the same model (written the same again).
#include "platform/banded/LayoutFile.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "layout_fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);  // fonts measure text
    }();
    (void)app;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::unique_ptr<r20::banded::Report> first;
    try {
        first = r20::banded::parseLayout(text);
    } catch (const r20::banded::ReportError&) {
        return 0;
    }
    const QString written = r20::banded::writeLayout(*first);
    std::unique_ptr<r20::banded::Report> second;
    try {
        second = r20::banded::parseLayout(written);
    } catch (const r20::banded::ReportError& e) {
        std::fprintf(stderr, "written layout refused: %s\n--- written\n%s\n", e.what(), written.toUtf8().constData());
        std::abort();
    }
    if (r20::banded::writeLayout(*second) != written) {
        std::fprintf(stderr, "the model changed on a second reading\n--- first\n%s\n--- second\n%s\n",
                     written.toUtf8().constData(), r20::banded::writeLayout(*second).toUtf8().constData());
        std::abort();
    }
    return 0;
}
