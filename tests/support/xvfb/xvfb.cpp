#include "tests/support/xvfb/xvfb.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <set>

namespace fs = std::filesystem;

namespace support::xvfb {

bool Display::start(QSize screen) {
    const QString geometry = QString("%1x%2x24").arg(screen.width()).arg(screen.height());
    server_.setProgram("Xvfb");
    server_.setArguments({"-displayfd", "1", "-screen", "0", geometry, "-nolisten", "tcp"});
    server_.start();
    if (!server_.waitForStarted(10000)) return false;
    for (int i = 0; i < 200 && !server_.canReadLine(); ++i) server_.waitForReadyRead(100);
    const QString n = QString::fromUtf8(server_.readLine()).trimmed();
    if (n.isEmpty()) return false;
    name_ = ":" + n;
    return true;
}

Display::~Display() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    if (!server_.waitForFinished(5000)) server_.kill();
    server_.waitForFinished(5000);
}

QProcessEnvironment Display::environment(const fs::path& home) const {
    for (const char* d : {"tmp", "config", "data", "runtime"}) fs::create_directories(home / d);
    fs::permissions(home / "runtime", fs::perms::owner_all);
    auto folder = [&](const char* d) { return QString::fromStdString((home / d).string()); };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", name_);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("TMPDIR", folder("tmp"));
    env.insert("XDG_CONFIG_HOME", folder("config"));
    env.insert("XDG_DATA_HOME", folder("data"));
    env.insert("XDG_RUNTIME_DIR", folder("runtime"));
    env.remove("WAYLAND_DISPLAY");
    return env;
}

bool have(const char* program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

QString run(const QString& program, const QStringList& args, const QProcessEnvironment& env, int* code) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(30000);
    if (code) *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool waitUntil(const std::function<bool()>& test, int tries) {
    for (int i = 0; i < tries; ++i) {
        if (test()) return true;
        QThread::msleep(100);
    }
    return false;
}

std::optional<Window> findWindow(const QString& caption, const QProcessEnvironment& env) {
    const QString tree = run("xwininfo", {"-root", "-tree"}, env);
    const QRegularExpression re("(0x[0-9a-f]+) \"" + QRegularExpression::escape(caption) +
                                "\": \\([^)]*\\)\\s+(\\d+)x(\\d+)");
    const auto m = re.match(tree);
    if (!m.hasMatch()) return std::nullopt;
    return Window{m.captured(1), QSize(m.captured(2).toInt(), m.captured(3).toInt())};
}

std::optional<Window> waitForWindow(const QString& caption, const QProcessEnvironment& env, const QProcess* app,
                                    int tries) {
    std::optional<Window> found;
    // A loaded machine may take its time.
    waitUntil([&] { return (found = findWindow(caption, env)) || (app && app->state() == QProcess::NotRunning); },
              tries);
    return found;
}

bool isViewable(const QString& id, const QProcessEnvironment& env) {
    return run("xwininfo", {"-id", id}, env).contains("IsViewable");
}

bool waitForUnmapped(const QString& id, const QProcessEnvironment& env) {
    return waitUntil([&] { return !isViewable(id, env); }, 600);
}

QImage shot(const QString& window, const QString& file, const QProcessEnvironment& env) {
    run("import", {"-window", window, file}, env);
    return QImage(file);
}

bool waitForPicture(const QString& window, const QString& file, const QProcessEnvironment& env,
                    const std::function<bool(const QImage&)>& test, int tries) {
    for (int i = 0; i < tries; ++i) {
        QImage img = shot(window, file, env);
        if (!img.isNull() && test(img)) return true;
        QThread::msleep(200);
    }
    return false;
}

EndOnExit::~EndOnExit() {
    if (program.state() == QProcess::NotRunning) return;
    program.terminate();
    if (!program.waitForFinished(5000)) program.kill();
    program.waitForFinished(5000);
}

void click(const QString& window, QPoint p, const QProcessEnvironment& env, int button) {
    run("xdotool",
        {"mousemove", "--window", window, QString::number(p.x()), QString::number(p.y()), "click",
         QString::number(button)},
        env);
}

size_t colourCount(const QImage& picture, int step) {
    std::set<QRgb> colours;
    for (int y = 0; y < picture.height(); y += step)
        for (int x = 0; x < picture.width(); x += step) colours.insert(picture.pixel(x, y));
    return colours.size();
}

} // namespace support::xvfb
