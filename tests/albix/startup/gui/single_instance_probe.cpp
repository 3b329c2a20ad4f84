// Takes the program's instance lock in a folder and reports what happened, for the two-process
// tests: "hold" keeps the lock until asked to raise, "raise" asks the holder, "plain" just looks.
// A folder of "-" means the program's own default (the user's run-time folder).

#include "platform/system/qt/single_instance.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString folder = QString(argv[1]) == "-" ? QString() : QString(argv[1]);
    const QString mode = argv[2];
    platform::system::SingleInstance instance("albix-probe", folder);
    auto role = instance.acquire();
    const char* name = role == platform::system::SingleInstance::Role::Primary     ? "primary"
                       : role == platform::system::SingleInstance::Role::Secondary ? "secondary"
                                                                                   : "failed";
    std::printf("%s\n", name);
    if (mode == "where") std::printf("%s\n", qPrintable(instance.socketPath()));
    std::fflush(stdout);
    if (role == platform::system::SingleInstance::Role::Secondary && mode == "raise") {
        std::printf(instance.askPrimaryToRaise() ? "asked\n" : "unanswered\n");
        std::fflush(stdout);
    }
    if (role != platform::system::SingleInstance::Role::Primary || mode != "hold") return 0;
    QObject::connect(&instance, &platform::system::SingleInstance::raiseRequested, &app, [] {
        std::printf("raised\n");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(3); });  // never outlive the test
    return app.exec();
}
