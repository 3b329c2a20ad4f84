#include "platform/system/qt/single_instance.h"

#include "platform/system/file_util.h"
#include "platform/system/qt/instance_handover.h"

#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QVariant>
#include <memory>

namespace platform::system {

namespace {
constexpr const char kRaise[] = "raise\n";
}

SingleInstance::SingleInstance(const QString& app, const QString& folder, QObject* parent)
    : QObject(parent), app_(app), folder_(folder) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
    if (lock_) lock_->unlock();
}

QString SingleInstance::socketPath() const { return QDir(folder_).filePath("instance.sock"); }
QString SingleInstance::lockPath() const { return QDir(folder_).filePath("instance.lock"); }

SingleInstance::Role SingleInstance::acquire() {
    if (folder_.isEmpty()) {
        std::string err;
        auto root = privateRuntimeDir(app_.toStdString(), &err);
        if (!root) {
            error_ = QString::fromStdString(err);
            return role_ = Role::Failed;
        }
        folder_ = QString::fromStdString(root->string());
    } else {
        std::string err;
        if (!ensurePrivateDir(folder_.toStdString(), &err)) {
            error_ = QString::fromStdString(err);
            return role_ = Role::Failed;
        }
    }
    lock_ = std::make_unique<QLockFile>(lockPath());
    // A lock left by a process that died is taken over at once (QLockFile checks the process).
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        if (lock_->error() == QLockFile::LockFailedError) return role_ = Role::Secondary;
        error_ = "cannot take the instance lock " + lockPath();
        return role_ = Role::Failed;
    }
    // A deep folder gives a path longer than a socket address holds: a shorter name for it.
    address_ = SocketPath(folder_.toStdString(), "instance.sock");
    if (address_.path().empty()) {
        error_ = QString::fromStdString(address_.error());
        return role_ = Role::Primary;
    }
    const QString address = QString::fromStdString(address_.path());
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(address);  // a socket file from a run that crashed
    if (!server_->listen(address)) {
        error_ = "cannot listen on " + socketPath() + ": " + server_->errorString();
        server_.reset();
        // Still the one instance: only the hand-over is lost.
        return role_ = Role::Primary;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    return role_ = Role::Primary;
}

void SingleInstance::onConnection() {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        if (!InstanceHandover::peerIsSameUser(s->socketDescriptor())) {
            s->abort();
            continue;
        }
        connect(s, &QLocalSocket::readyRead, this, [this, s] { readFrom(s); });
        if (s->bytesAvailable() > 0) readFrom(s);
    }
}

// Two requests are understood: the short raise command, and a command line framed as the
// hand-over frames it (answered with one byte once taken). Anything else is dropped.
void SingleInstance::readFrom(QLocalSocket* s) {
    QByteArray buffer = s->property("instanceBuffer").toByteArray() + s->readAll();
    const QByteArray raise = QByteArray(kRaise, sizeof kRaise - 1).trimmed();
    if (buffer.startsWith(raise)) {
        emit raiseRequested();
        s->disconnectFromServer();
        return;
    }
    if (raise.startsWith(buffer)) {  // the command may still be coming
        s->setProperty("instanceBuffer", buffer);
        return;
    }
    if (uint32_t(buffer.size()) > InstanceHandover::kMaxMessageBytes) {
        s->abort();
        return;
    }
    bool complete = false;
    auto message = InstanceHandover::decode(buffer, &complete);
    if (!complete) {
        s->setProperty("instanceBuffer", buffer);
        return;
    }
    s->setProperty("instanceBuffer", QByteArray());
    if (!message || message->identifier != InstanceHandover::kCommandLine || !onCommandLine) {
        s->abort();  // the sender learns that nothing was taken
        return;
    }
    // The answer may come later, from an event loop; the socket may go meanwhile.
    QPointer<QLocalSocket> guard(s);
    auto done = std::make_shared<bool>(false);
    onCommandLine(message->arguments, [guard, done](bool taken) {
        if (!guard || *done) return;
        *done = true;
        if (!taken) {
            guard->abort();
            return;
        }
        guard->write(QByteArray(1, '\1'));
        guard->disconnectFromServer();  // after the byte is written
    });
}

bool SingleInstance::askPrimaryToRaise(int timeoutMs) {
    SocketPath address(folder_.toStdString(), "instance.sock");
    if (address.path().empty()) return false;
    QLocalSocket s;
    s.connectToServer(QString::fromStdString(address.path()));
    if (!s.waitForConnected(timeoutMs)) return false;
    s.write(kRaise, sizeof kRaise - 1);
    if (!s.waitForBytesWritten(timeoutMs)) return false;
    s.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::handOver(const std::vector<std::string>& arguments, std::string* error, int timeoutMs,
                              int connectTimeoutMs) {
    QByteArray answer;
    bool reached = false;
    const bool talked = InstanceHandover::exchange(
        socketPath(), arguments, answer, [](const QByteArray& a) { return !a.isEmpty(); }, timeoutMs, error,
        connectTimeoutMs, &reached);
    if (talked && answer.startsWith('\1')) return true;
    if (error && (talked || error->empty()))
        *error = reached ? "the running instance did not take it" : "the running instance does not answer";
    return false;
}

}  // namespace platform::system
