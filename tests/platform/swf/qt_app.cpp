/*
 * Creates one QGuiApplication, offscreen unless QT_QPA_PLATFORM is already set; argc and argv are
 * static because Qt needs them alive while the application exists.
 */
#include "qt_app.h"

#include <QGuiApplication>

#include <cstdlib>

void ensureQtApp() {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}
