/*
 * Runs the report tests under one QApplication, offscreen unless QT_QPA_PLATFORM is set, and ends
 * the Sessao while that application still exists.
 */
#include "FormSupport.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    r20::reports::testing::Sessao::encerra();
    return rc;
}
