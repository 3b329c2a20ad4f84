#pragma once
// One instance per user, with the command line of a later start handed to the first one. The
// first instance holds a lock file and listens on a local socket in the user's private folder;
// a later start connects, checks that the other end belongs to the same user, sends its
// arguments with their lengths (so no argument can smuggle in another one) and waits until the
// first instance has dealt with them.

#include "platform/system/socket_path.h"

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

    // An answer to the sender of a command line: `bytes` are sent to it, and with `last` the
    // connection ends. Calls after the sender went, or after the last one, do nothing.
    using Reply = std::function<void(const QByteArray& bytes, bool last)>;
    // Used instead of onCommandLine when set: the sender waits until `reply` is called (with
    // `last`) or this instance ends.
    std::function<void(const std::vector<std::string>& arguments, Reply reply)> onCommandLineWithReply;

    // Sends `arguments` to the instance listening at `socketPath` and waits until it has processed
    // them. False (with `error`) when none answers or the other end is not this user's.
    static bool send(const QString& socketPath, const std::vector<std::string>& arguments,
                     uint32_t identifier = kCommandLine, int timeoutMs = 120000, std::string* error = nullptr);
    // The same, then reads what the instance answers: until `enough` says the answer is complete
    // (called after every piece that comes), or until the instance ends the connection.
    // `answerTimeoutMs` bounds each wait for more; -1 waits for as long as the instance runs.
    // Connecting is tried for `connectTimeoutMs`; `reached` tells whether it succeeded (an
    // instance that holds the lock but answers nobody is starting or ending).
    static bool exchange(const QString& socketPath, const std::vector<std::string>& arguments, QByteArray& answer,
                         const std::function<bool(const QByteArray& answer)>& enough, int answerTimeoutMs,
                         std::string* error = nullptr, int connectTimeoutMs = 5000, bool* reached = nullptr);

    static QByteArray encode(uint32_t identifier, const std::vector<std::string>& arguments);
    // A complete message, or nullopt when `bytes` is damaged or incomplete; `complete` tells which.
    static std::optional<HandoverMessage> decode(const QByteArray& bytes, bool* complete = nullptr);

    // Whether the process at the other end of a connected local socket runs as this user.
    static bool peerIsSameUser(qintptr socketDescriptor);

private:
    static bool talk(const QString& socketPath, const std::vector<std::string>& arguments, uint32_t identifier,
                     int timeoutMs, QByteArray* answer, const std::function<bool(const QByteArray& answer)>& enough,
                     int answerTimeoutMs, std::string* error, int connectTimeoutMs = 5000, bool* reached = nullptr);
    void accept();
    void readFrom(QLocalSocket* socket);

    QString socketPath_;
    SocketPath address_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
};

}  // namespace platform::system
