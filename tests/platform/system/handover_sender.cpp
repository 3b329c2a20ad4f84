// Second process of the hand-over test: sends its arguments to the instance at argv[1] under the
// identifier argv[2] and exits 0 once the first instance has processed them; with "answer" in
// place of the identifier it prints what the first instance answers.
#include "platform/system/qt/instance_handover.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    std::vector<std::string> args(argv + 3, argv + argc);
    std::string error;
    if (std::string(argv[2]) == "answer") {
        // Waits for the whole answer (until the instance ends the connection) and prints it.
        QByteArray answer;
        if (!platform::system::InstanceHandover::exchange(QString::fromLocal8Bit(argv[1]), args, answer, {}, 30000,
                                                          &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::fwrite(answer.constData(), 1, size_t(answer.size()), stdout);
        return 0;
    }
    uint32_t id = uint32_t(std::strtoul(argv[2], nullptr, 16));
    if (!platform::system::InstanceHandover::send(QString::fromLocal8Bit(argv[1]), args, id, 30000, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
