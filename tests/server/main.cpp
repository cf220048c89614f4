#include <QCoreApplication>

#include <gtest/gtest.h>

#include "database/server/ServerDatabase.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    r20::enterprise::installServerDrivers();
    return RUN_ALL_TESTS();
}
