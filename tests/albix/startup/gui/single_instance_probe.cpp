// Takes the program's instance lock in a folder and reports what happened, for the two-process
// tests: "hold" keeps the lock until asked to raise, "raise" asks the holder, "plain" just looks;
// "take N" keeps the lock and takes N hand-overs, printing each, "late N" answers none of them until
// N have come, "refuse" refuses one; "send ARG" hands ARG over and says whether it was taken.
// A folder of "-" means the program's own default (the user's run-time folder).

#include "platform/system/qt/single_instance.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString folder = QString(argv[1]) == "-" ? QString() : QString(argv[1]);
    const QString mode = argv[2];
    const std::string extra = argc > 3 ? argv[3] : "";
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
    if (role == platform::system::SingleInstance::Role::Secondary && mode == "send") {
        std::string why;
        const bool taken = instance.handOver({extra}, &why, 30000);
        std::printf(taken ? "taken\n" : "not taken: %s\n", why.c_str());
        return taken ? 0 : 1;
    }
    if (role != platform::system::SingleInstance::Role::Primary) return 0;
    const int wanted = std::atoi(extra.c_str());
    int got = 0;
    std::vector<platform::system::SingleInstance::Reply> held;
    if (mode == "take" || mode == "late" || mode == "refuse") {
        instance.onCommandLine = [&](const std::vector<std::string>& args,
                                     platform::system::SingleInstance::Reply reply) {
            std::printf("got %s\n", args.empty() ? "" : args[0].c_str());
            std::fflush(stdout);
            ++got;
            if (mode == "refuse") {
                reply(false);
                QTimer::singleShot(200, &app, [] { QCoreApplication::exit(0); });
                return;
            }
            held.push_back(std::move(reply));
            if (mode == "late" && got < wanted) return;
            for (auto& r : held) r(true);
            held.clear();
            if (got >= wanted) QTimer::singleShot(200, &app, [] { QCoreApplication::exit(0); });
        };
    } else if (mode != "hold") {
        return 0;
    }
    QObject::connect(&instance, &platform::system::SingleInstance::raiseRequested, &app, [] {
        std::printf("raised\n");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(3); });  // never outlive the test
    return app.exec();
}
