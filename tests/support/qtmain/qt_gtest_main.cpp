// Runs GoogleTest inside a QApplication. Widget tests need no display: the offscreen platform
// is used unless QT_QPA_PLATFORM says otherwise.

#include "platform/forms/program_start.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The programs' media back end, before any test makes a player.
    platform::forms::chooseMediaBackend();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
