#pragma once
// One running instance per user session: a lock file and a local socket in the user's private
// run-time folder ($XDG_RUNTIME_DIR/<app>, or a private folder under the temporary folder).
// The first instance listens; a later start finds it, may ask it to come to the front or hand it
// its command line, and ends.

#include "platform/system/socket_path.h"

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalSocket;

namespace platform::system {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `app` names the program; `folder` is where the lock and the socket live (a private folder;
    // empty means privateRuntimeDir(app)).
    explicit SingleInstance(const QString& app, const QString& folder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Role { Primary, Secondary, Failed };

    // Takes the lock. Primary: this process is the one instance and now listens (error() is set
    // when it holds the lock but cannot listen: later starts end without reaching it).
    // Secondary: another instance holds the lock. Failed: no private folder.
    Role acquire();
    Role role() const { return role_; }
    const QString& error() const { return error_; }

    // From a secondary: asks the primary to bring its main window to the front. False when no
    // primary answered within `timeoutMs`.
    bool askPrimaryToRaise(int timeoutMs = 2000);

    // From a secondary: hands `arguments` to the primary and waits until it has taken them. A
    // primary that holds the lock but does not listen yet (it is starting) is tried again for
    // `connectTimeoutMs`; `timeoutMs` bounds the wait for its answer. False, with `error`, when the
    // arguments were not taken.
    bool handOver(const std::vector<std::string>& arguments, std::string* error = nullptr, int timeoutMs = 120000,
                  int connectTimeoutMs = 10000);

    // In the primary: called with the arguments of every hand-over (from this user's processes
    // only). The sender waits until `reply` is called: true when they were taken, false when not;
    // a reply never called leaves the sender without an answer when this instance ends.
    using Reply = std::function<void(bool taken)>;
    std::function<void(const std::vector<std::string>& arguments, Reply reply)> onCommandLine;

    QString socketPath() const;
    QString lockPath() const;

signals:
    // In the primary: a later start asked for the main window.
    void raiseRequested();

private:
    void onConnection();
    void readFrom(QLocalSocket* s);

    QString app_;
    QString folder_;
    QString error_;
    Role role_ = Role::Failed;
    std::unique_ptr<QLockFile> lock_;
    SocketPath address_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace platform::system
