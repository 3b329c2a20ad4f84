#pragma once
// One instance per user, with the command line of a later start handed to the first one. The
// first instance holds a lock file and listens on a local socket in the user's private folder;
// a later start connects, checks that the other end belongs to the same user, sends its
// arguments with their lengths (so no argument can smuggle in another one) and waits until the
// first instance has dealt with them.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace platform::system {

struct HandoverMessage {
    uint32_t identifier = 0;
    std::vector<std::string> arguments;
};

class InstanceHandover : public QObject {
    Q_OBJECT
public:
    // The identifier a command line travels under; other messages are ignored.
    static constexpr uint32_t kCommandLine = 0xF0000000u;
    static constexpr int kMaxArguments = 4096;
    static constexpr uint32_t kMaxMessageBytes = 1u << 20;

    // `socketPath` names the socket; its lock file is `socketPath` + ".lock".
    explicit InstanceHandover(QString socketPath, QObject* parent = nullptr);
    ~InstanceHandover() override;

    // <the user's private run-time folder for `app` (privateRuntimeDir)>/instance; nullopt when
    // that folder cannot be made safe.
    static std::optional<QString> defaultSocketPath(const std::string& app, std::string* error = nullptr);

    // Tries to become the first instance. True: this one listens now. False: another instance
    // holds the lock (or, with `error` set, the socket could not be opened).
    bool listen(std::string* error = nullptr);
    bool isListening() const;

    // Called for every command line received, before the sender is released.
    std::function<void(const std::vector<std::string>& arguments)> onCommandLine;

    // Sends `arguments` to the instance listening at `socketPath` and waits until it has processed
    // them. False (with `error`) when none answers or the other end is not this user's.
    static bool send(const QString& socketPath, const std::vector<std::string>& arguments,
                     uint32_t identifier = kCommandLine, int timeoutMs = 120000, std::string* error = nullptr);

    static QByteArray encode(uint32_t identifier, const std::vector<std::string>& arguments);
    // A complete message, or nullopt when `bytes` is damaged or incomplete; `complete` tells which.
    static std::optional<HandoverMessage> decode(const QByteArray& bytes, bool* complete = nullptr);

    // Whether the process at the other end of a connected local socket runs as this user.
    static bool peerIsSameUser(qintptr socketDescriptor);

private:
    void accept();
    void readFrom(QLocalSocket* socket);

    QString socketPath_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
};

}  // namespace platform::system
