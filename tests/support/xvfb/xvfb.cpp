/*
 * Runs an Xvfb server for tests and drives programs on it through X command-line tools.
 * Display::start calls startServer, answers and owns in turn until one server both reports a
 * display number and is the one listening on it. environment() then builds the Environment a
 * program runs with there. Environment collects variable changes, which options() hands to the
 * process runner. run starts a tool with its output in a temporary OutputFile and returns that
 * text. findWindow, isViewable, shot and click are built on run, and waitUntil and waitForPicture
 * poll them.
 */
#include "tests/support/xvfb/xvfb.h"

#include "platform/system/file_util.h"

#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace support::xvfb {

namespace {

// A fresh empty file for a program's output, removed with the object.
struct OutputFile {
    fs::path path;
    OutputFile() {
        std::string pattern = (fs::temp_directory_path() / "xvfb-out-XXXXXX").string();
        // mkstemp fills in the XXXXXX in place, so the path is taken from pattern afterwards; on
        // failure path stays empty, which callers treat as no file.
        int fd = ::mkstemp(pattern.data());
        if (fd >= 0) {
            ::close(fd);
            path = pattern;
        }
    }
    ~OutputFile() {
        std::error_code ec;
        if (!path.empty()) fs::remove(path, ec);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // An empty path or an unreadable file reads as "".
    std::string read() const { return path.empty() ? std::string() : platform::system::readFile(path).value_or(""); }
};

}  // namespace

void Environment::drop(const std::string& name) {
    // Compares the part before '=', so both a "NAME=value" entry and a bare "NAME" entry of that
    // name are removed.
    std::erase_if(changes_, [&](const std::string& c) { return c.substr(0, c.find('=')) == name; });
}

void Environment::insert(const std::string& name, const std::string& value) {
    // Dropping first keeps one entry per name, so the last insert or remove of a name wins.
    drop(name);
    changes_.push_back(name + "=" + value);
}

void Environment::remove(const std::string& name) {
    drop(name);
    changes_.push_back(name);
}

platform::system::ProcessOptions Environment::options() const {
    platform::system::ProcessOptions o;
    o.extraEnvironment = changes_;
    o.errorToCaller = true;
    return o;
}

bool start(ChildProcess& child, const std::string& program, const std::vector<std::string>& args,
           const Environment& env) {
    if (child.start(program, args, env.options())) return true;
    std::fprintf(stderr, "%s\n", child.error().c_str());
    return false;
}

bool askToEnd(ChildProcess& child, int ms) {
    // SIGTERM is sent only while the child runs; waitFor then tells whether it ended within ms.
    if (child.running()) ::kill(child.pid(), SIGTERM);
    return child.waitFor(std::chrono::milliseconds(ms));
}

bool Display::start(QSize screen) {
    // With several servers starting and ending at once, a reported display can still fail to
    // answer (one that was ending let go of its socket late), or be answered by that other server
    // while ours gave up; such a server is replaced.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The order matters: answers needs the name_ that startServer sets, and owns looks for
        // sockets only once the display answers.
        if (startServer(screen) && answers() && owns()) return true;
        // The failed server is stopped and name_ cleared, so after three failures name() is empty.
        server_.terminate(std::chrono::seconds(5));
        name_.clear();
    }
    return false;
}

bool Display::startServer(QSize screen) {
    // A 1280x800 screen gives "1280x800x24", a 24-bit depth.
    const std::string geometry = std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + "x24";
    // The server writes its display number to standard output once it is ready.
    OutputFile number;
    if (number.path.empty()) return false;
    platform::system::ProcessOptions options;
    options.outputFile = number.path;
    options.errorToCaller = true;
    // Kept as a desktop keeps it when its last client goes: root window properties (the
    // desktop's resources) set by one tool stay for the programs started after it.
    if (!server_.start("Xvfb", {"-displayfd", "1", "-noreset", "-screen", "0", geometry, "-nolisten", "tcp"}, options))
        return false;
    std::string text;
    // Polls every 100 ms, at most 200 times (about 20 s), until a whole line has arrived; stops
    // early when the server has exited.
    for (int i = 0; i < 200 && text.find('\n') == std::string::npos && server_.running(); ++i) {
        QThread::msleep(100);
        text = number.read();
    }
    // Output "3\n" gives the name ":3"; no number gives false.
    const QString n = QString::fromStdString(text.substr(0, text.find('\n'))).trimmed();
    if (n.isEmpty()) return false;
    name_ = ":" + n;
    return true;
}

bool Display::answers() const {
    Environment env;
    env.insert("DISPLAY", name_.toStdString());
    return waitUntil(
        [&] {
            int code = -1;
            run("xwininfo", {"-root"}, env, &code);
            return code == 0;
        },
        30);
}

bool Display::owns() {
    // name_ needs at least ':' and one more character to form the socket path.
    if (!server_.running() || name_.size() < 2) return false;
    // Every listening socket of the display's name, the file and the abstract one, is among our
    // server's open files. Clients try the abstract socket first: one still held by a server
    // that is ending would answer our checks and then leave the program with no display.
    const std::string path = "/tmp/.X11-unix/X" + name_.mid(1).toStdString();
    std::set<std::string> inodes;
    std::ifstream table("/proc/net/unix");  // read as a stream: /proc files have no size
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode, name;
        // Lines with fewer than eight fields, such as sockets with no path, are skipped.
        if (!(fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> name)) continue;
        // Stored in the form a /proc/<pid>/fd link reads, "socket:[<inode>]", so the loop below
        // can erase matches directly.
        if (state == "01" && (name == path || name == "@" + path)) inodes.insert("socket:[" + inode + "]");
    }
    if (inodes.empty()) return false;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(server_.pid()) + "/fd", ec)) {
        std::error_code readEc;
        // An unreadable link reads as an empty path and erases nothing.
        inodes.erase(fs::read_symlink(fd.path(), readEc).string());
    }
    // True only when the fd folder was listed without error and every listening socket of the name
    // was among our server's files.
    return !ec && inodes.empty();
}

Display::~Display() { server_.terminate(std::chrono::seconds(5)); }

Environment Display::environment(const fs::path& home) const {
    for (const char* d : {"tmp", "config", "data", "runtime"}) fs::create_directories(home / d);
    // Default replace mode: the runtime folder becomes owner-only (0700), whatever mode it was
    // made with.
    fs::permissions(home / "runtime", fs::perms::owner_all);
    auto folder = [&](const char* d) { return (home / d).string(); };
    Environment env;
    env.insert("DISPLAY", name_.toStdString());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("TMPDIR", folder("tmp"));
    env.insert("XDG_CONFIG_HOME", folder("config"));
    env.insert("XDG_DATA_HOME", folder("data"));
    env.insert("XDG_RUNTIME_DIR", folder("runtime"));
    env.remove("WAYLAND_DISPLAY");
    return env;
}

bool have(const char* program) { return platform::system::findProgram(program).has_value(); }

QString run(const QString& program, const QStringList& args, const Environment& env, int* code) {
    // Set to -1 first, so every early return reports failure.
    if (code) *code = -1;
    OutputFile out;
    if (out.path.empty()) return {};
    platform::system::ProcessOptions options = env.options();
    options.outputFile = out.path;
    std::vector<std::string> argv;
    for (const QString& a : args) argv.push_back(a.toStdString());
    ChildProcess p;
    if (!p.start(program.toStdString(), argv, options)) return {};
    // A program still running after 30 s is terminated, and whatever output it wrote is still
    // returned.
    if (!p.waitFor(std::chrono::seconds(30))) p.terminate();
    if (code) *code = p.exitedNormally() ? p.exitCode() : -1;
    return QString::fromStdString(out.read());
}

bool waitUntil(const std::function<bool()>& test, int tries) {
    // The test runs before each sleep, so a first success returns at once; 0 tries returns false
    // without calling it. The default of 300 tries is about 30 s.
    for (int i = 0; i < tries; ++i) {
        if (test()) return true;
        QThread::msleep(100);
    }
    return false;
}

std::optional<Window> findWindow(const QString& caption, const Environment& env) {
    const QString tree = run("xwininfo", {"-root", "-tree"}, env);
    // Matches an xwininfo -tree line of the form 0x… "caption": (…) WxH, capturing id, width and
    // height. The caption is escaped so its brackets match literally. Only the first match counts.
    const QRegularExpression re("(0x[0-9a-f]+) \"" + QRegularExpression::escape(caption) +
                                "\": \\([^)]*\\)\\s+(\\d+)x(\\d+)");
    const auto m = re.match(tree);
    if (!m.hasMatch()) return std::nullopt;
    return Window{m.captured(1), QSize(m.captured(2).toInt(), m.captured(3).toInt())};
}

std::optional<Window> waitForWindow(const QString& caption, const Environment& env, ChildProcess* app, int tries) {
    std::optional<Window> found;
    // A loaded machine may take its time.
    waitUntil([&] { return (found = findWindow(caption, env)) || (app && !app->running()); }, tries);
    return found;
}

bool isViewable(const QString& id, const Environment& env) {
    return run("xwininfo", {"-id", id}, env).contains("IsViewable");
}

bool waitForUnmapped(const QString& id, const Environment& env) {
    // 600 tries at 100 ms is about 60 s.
    return waitUntil([&] { return !isViewable(id, env); }, 600);
}

QImage shot(const QString& window, const QString& file, const Environment& env) {
    // import writes the picture into file, and QImage loads it from there.
    run("import", {"-window", window, file}, env);
    return QImage(file);
}

bool waitForPicture(const QString& window, const QString& file, const Environment& env,
                    const std::function<bool(const QImage&)>& test, int tries) {
    for (int i = 0; i < tries; ++i) {
        QImage img = shot(window, file, env);
        // A null image counts as a failed try.
        if (!img.isNull() && test(img)) return true;
        QThread::msleep(200);
    }
    return false;
}

EndOnExit::~EndOnExit() { program.terminate(std::chrono::seconds(5)); }

void click(const QString& window, QPoint p, const Environment& env, int button) {
    // xdotool moves the pointer to p relative to the window, then clicks there.
    run("xdotool",
        {"mousemove", "--window", window, QString::number(p.x()), QString::number(p.y()), "click",
         QString::number(button)},
        env);
}

size_t colourCount(const QImage& picture, int step) {
    std::set<QRgb> colours;
    // Samples every step-th pixel in both directions: a 100x100 picture with step 10 checks 100
    // pixels.
    for (int y = 0; y < picture.height(); y += step)
        for (int x = 0; x < picture.width(); x += step) colours.insert(picture.pixel(x, y));
    return colours.size();
}

std::vector<fs::path> albixWorkFolders(const fs::path& tmp) {
    std::vector<fs::path> out;
    std::error_code ec;
    // The root is "<tmp>/albix-<euid>"; a missing root sets ec and yields an empty list.
    const fs::path root = tmp / ("albix-" + std::to_string(::geteuid()));
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("work-", 0) == 0) out.push_back(it->path() / "iftmp");
    // Sorted, so the order does not depend on how the directory lists its entries.
    std::sort(out.begin(), out.end());
    return out;
}

fs::path albixWorkFolder(const fs::path& tmp) {
    auto all = albixWorkFolders(tmp);
    return all.size() == 1 ? all.front() : fs::path();
}

}  // namespace support::xvfb
