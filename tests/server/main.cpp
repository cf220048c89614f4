#include <QApplication>

#include <gtest/gtest.h>

#include "database/server/ServerDatabase.h"

int main(int argc, char** argv) {
    // The report's form runs here too, without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    r20::enterprise::installServerDrivers();
    return RUN_ALL_TESTS();
}
