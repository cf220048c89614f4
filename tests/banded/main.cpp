#include "platform/banded/Model.h"
#include "platform/banded/Text.h"

#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    // Test discovery runs this binary without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // Every position in these tests assumes Arial's metrics: without a
    // metric-compatible font they would fail in confusing ways.
    const QString family = r20::banded::resolvedFamily(r20::banded::FontSpec{});
    if (family != "Liberation Sans" && family != "Arial") {
        std::fprintf(stderr, "FATAL: 'Arial' resolves to '%s'; install fonts-liberation.\n", qPrintable(family));
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
