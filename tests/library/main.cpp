#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>

// The module makes its own application object, as it does in a host without Qt.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
