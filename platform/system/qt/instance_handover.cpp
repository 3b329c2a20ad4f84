/*
 * Keeps one instance per user: listen takes an flock on the lock file, then opens a user-only
 * local socket, and each connection passes a peer-credential check before its bytes are gathered,
 * decoded and handed to onCommandLineWithReply or onCommandLine. Messages are little-endian 32-bit
 * fields: identifier, argument count, then each argument as length and bytes. A later start goes
 * through talk, shared by send and exchange: it encodes, retries connecting, checks the listener's
 * user, writes, then either waits for the one-byte acknowledgement or collects a streamed answer
 * until enough is satisfied or the instance closes the connection.
 */
#include "platform/system/qt/instance_handover.h"

#include "platform/system/file_util.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::system {

namespace {

void putU32(QByteArray& out, uint32_t v) {
    // Little-endian whatever the host: 0x0102 becomes the bytes 02 01 00 00.
    for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xFF));
}

bool getU32(const QByteArray& in, qsizetype& at, uint32_t& v) {
    // Fewer than four bytes left: false, with at and v untouched.
    if (in.size() - at < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(in[at + i])) << (8 * i);
    at += 4;
    return true;
}

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

}  // namespace

InstanceHandover::InstanceHandover(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

InstanceHandover::~InstanceHandover() {
    if (server_) server_->close();
    // Closing the descriptor releases the flock, so a later start can take over.
    if (lockFd_ >= 0) ::close(lockFd_);
}

std::optional<QString> InstanceHandover::defaultSocketPath(const std::string& app, std::string* error) {
    auto root = privateRuntimeDir(app, error);
    if (!root) return std::nullopt;
    return QString::fromStdString((*root / "instance").string());
}

bool InstanceHandover::listen(std::string* error) {
    // Already listening: nothing to do.
    if (server_) return true;
    QByteArray lockPath = QFile::encodeName(socketPath_ + ".lock");
    // O_NOFOLLOW refuses a lock file that is a symbolic link.
    int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        setError(error, "cannot open " + lockPath.toStdString());
        return false;
    }
    // LOCK_NB makes a second start fail at once instead of waiting for the first one to end.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;  // another instance runs
    }
    lockFd_ = fd;
    // The lock stays held even when the socket cannot be made: a later start then says that it
    // cannot reach this instance instead of running as a second one.
    const std::filesystem::path real = QFile::encodeName(socketPath_).toStdString();
    // An empty path() means SocketPath could not form an address; its error() tells why.
    address_ = SocketPath(real.parent_path(), real.filename().string());
    if (address_.path().empty()) {
        setError(error, address_.error());
        return false;
    }
    const QString address = QFile::decodeName(QByteArray::fromStdString(address_.path()));
    // The lock is ours, so any socket file left is from an instance that has ended.
    QLocalServer::removeServer(address);
    server_ = new QLocalServer(this);
    // UserAccessOption limits the socket file to this user; the peer check in accept still runs.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(address)) {
        setError(error, "cannot listen on " + address_.realPath() + ": " + server_->errorString().toStdString());
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &InstanceHandover::accept);
    return true;
}

bool InstanceHandover::isListening() const { return server_ && server_->isListening(); }

bool InstanceHandover::peerIsSameUser(qintptr socketDescriptor) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == ::geteuid();
}

void InstanceHandover::accept() {
    // Drains every pending connection; each socket deletes itself once it disconnects.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Connections from another user are dropped before any of their bytes are read.
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Bytes that came before the readyRead connection existed would not raise the signal
        // again, so they are read now.
        if (socket->bytesAvailable() > 0) readFrom(socket);
    }
}

void InstanceHandover::readFrom(QLocalSocket* socket) {
    // A partial message is stored on the socket as a dynamic property between readyRead calls.
    QByteArray buffer = socket->property("handoverBuffer").toByteArray();
    buffer += socket->readAll();
    // Bounds the gathered bytes before decoding, so a sender that never completes a message cannot
    // grow the buffer past 1 MiB.
    if (uint32_t(buffer.size()) > kMaxMessageBytes) {
        socket->abort();
        return;
    }
    bool complete = false;
    auto message = decode(buffer, &complete);
    if (!complete) {
        socket->setProperty("handoverBuffer", buffer);
        return;
    }
    // Complete covers damaged too: such a buffer is cleared and, with no message, neither callback
    // runs, but the sender still gets the acknowledgement below.
    socket->setProperty("handoverBuffer", QByteArray());
    // Processing may run an event loop (a message box); the socket may go meanwhile.
    QPointer<QLocalSocket> guard(socket);
    if (message && message->identifier == kCommandLine && onCommandLineWithReply) {
        // Shared by every copy of the reply, so a call after the last one writes nothing.
        auto done = std::make_shared<bool>(false);
        onCommandLineWithReply(message->arguments, [guard, done](const QByteArray& bytes, bool last) {
            if (!guard || *done) return;
            *done = last;
            guard->write(bytes);
            guard->flush();
            // The answer may be the instance's last act before it ends.
            if (last) {
                // Waits up to one second for the bytes to leave before disconnecting.
                guard->waitForBytesWritten(1000);
                guard->disconnectFromServer();
            }
        });
        return;
    }
    if (message && message->identifier == kCommandLine && onCommandLine) onCommandLine(message->arguments);
    if (!guard) return;
    // One zero byte is the acknowledgement talk waits for when it expects no answer.
    guard->write(QByteArray(1, '\0'));
    guard->flush();
    guard->disconnectFromServer();
}

QByteArray InstanceHandover::encode(uint32_t identifier, const std::vector<std::string>& arguments) {
    // For kCommandLine and one argument "ab": 4 bytes identifier, 4 bytes count 1, 4 bytes length
    // 2, then a and b, 14 bytes in all.
    QByteArray out;
    putU32(out, identifier);
    putU32(out, uint32_t(arguments.size()));
    for (const auto& a : arguments) {
        putU32(out, uint32_t(a.size()));
        out.append(a.data(), qsizetype(a.size()));
    }
    return out;
}

std::optional<HandoverMessage> InstanceHandover::decode(const QByteArray& bytes, bool* complete) {
    // Three outcomes: a message with complete true; nullopt with complete false when more bytes
    // could still finish it; nullopt with complete true when they never could.
    if (complete) *complete = false;
    HandoverMessage m;
    qsizetype at = 0;
    uint32_t count = 0;
    if (!getU32(bytes, at, m.identifier) || !getU32(bytes, at, count)) return std::nullopt;
    auto damaged = [&]() -> std::optional<HandoverMessage> {
        if (complete) *complete = true;  // nothing more will make it whole
        return std::nullopt;
    };
    // More than kMaxArguments arguments, an argument longer than kMaxMessageBytes, or bytes left
    // after the last argument mark the message as damaged.
    if (count > uint32_t(kMaxArguments)) return damaged();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t len = 0;
        // Running out of bytes mid-header or mid-argument is only incomplete: seven bytes, for
        // instance, fail at the count.
        if (!getU32(bytes, at, len)) return std::nullopt;
        if (len > kMaxMessageBytes) return damaged();
        if (bytes.size() - at < qsizetype(len)) return std::nullopt;
        m.arguments.emplace_back(bytes.constData() + at, size_t(len));
        at += len;
    }
    if (at != bytes.size()) return damaged();
    if (complete) *complete = true;
    return m;
}

bool InstanceHandover::send(const QString& socketPath, const std::vector<std::string>& arguments, uint32_t identifier,
                            int timeoutMs, std::string* error) {
    // The same timeout bounds connecting, writing and the wait for the acknowledgement; answer
    // stays null.
    return talk(socketPath, arguments, identifier, timeoutMs, nullptr, {}, timeoutMs, error);
}

bool InstanceHandover::exchange(const QString& socketPath, const std::vector<std::string>& arguments,
                                QByteArray& answer, const std::function<bool(const QByteArray& answer)>& enough,
                                int answerTimeoutMs, std::string* error, int connectTimeoutMs, bool* reached) {
    // 120 seconds for connecting and writing; answerTimeoutMs governs each wait for the answer.
    return talk(socketPath, arguments, kCommandLine, 120000, &answer, enough, answerTimeoutMs, error, connectTimeoutMs,
                reached);
}

bool InstanceHandover::talk(const QString& socketPath, const std::vector<std::string>& arguments, uint32_t identifier,
                            int timeoutMs, QByteArray* answer,
                            const std::function<bool(const QByteArray& answer)>& enough, int answerTimeoutMs,
                            std::string* error, int connectTimeoutMs, bool* reached) {
    if (reached) *reached = false;
    QByteArray message = encode(identifier, arguments);
    // Refused before connecting, since the receiver aborts any buffer over this size.
    if (uint32_t(message.size()) > kMaxMessageBytes) {
        setError(error, "command line too long");
        return false;
    }
    const std::filesystem::path real = QFile::encodeName(socketPath).toStdString();
    SocketPath address(real.parent_path(), real.filename().string());
    if (address.path().empty()) {
        setError(error, address.error());
        return false;
    }
    const QString name = QFile::decodeName(QByteArray::fromStdString(address.path()));
    QLocalSocket socket;
    // The first instance may still be starting: try for a few seconds.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        socket.connectToServer(name);
        // Each try waits up to one second and at least one millisecond, and tries stop once more
        // than the smaller of timeoutMs and connectTimeoutMs has passed; with the default 5000 ms,
        // tries wait 1000 ms each with 100 ms pauses.
        if (socket.waitForConnected(std::min(1000, std::max(connectTimeoutMs, 1)))) break;
        if (clock.elapsed() > std::min(timeoutMs, connectTimeoutMs)) {
            setError(error, "no instance answers: " + socket.errorString().toStdString());
            return false;
        }
        QThread::msleep(std::min(100, std::max(connectTimeoutMs / 10, 1)));
    }
    // Set once connected, even when a later step fails.
    if (reached) *reached = true;
    // The client checks the listener too, so arguments never go to another user's socket.
    if (!peerIsSameUser(socket.socketDescriptor())) {
        setError(error, "the listening instance belongs to another user");
        socket.abort();
        return false;
    }
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs)) {
        setError(error, "cannot send: " + socket.errorString().toStdString());
        return false;
    }
    if (!answer) {
        // The answer comes once the command line was processed.
        while (socket.bytesAvailable() < 1) {
            if (!socket.waitForReadyRead(timeoutMs)) {
                setError(error, "no answer: " + socket.errorString().toStdString());
                return false;
            }
        }
        return true;
    }
    answer->clear();
    for (;;) {
        *answer += socket.readAll();
        // enough sees the whole answer gathered so far after every read, the first time possibly
        // still empty.
        if (enough && enough(*answer)) return true;
        if (socket.state() != QLocalSocket::ConnectedState) {
            *answer += socket.readAll();
            return true;  // the instance said all it had to say
        }
        // With answerTimeoutMs of -1 this waits without limit.
        if (!socket.waitForReadyRead(answerTimeoutMs)) {
            // A wait that ends because the instance closed the connection ends the answer
            // normally; only a timeout on an open connection is a failure.
            if (socket.state() != QLocalSocket::ConnectedState || socket.error() == QLocalSocket::PeerClosedError) {
                *answer += socket.readAll();
                return true;
            }
            setError(error, "no answer: " + socket.errorString().toStdString());
            return false;
        }
    }
}

}  // namespace platform::system
