// The album program and a self-running album on a desktop with a sound server: a PulseAudio
// server with a null sink, run by the test, and no GStreamer plugins. The preview plays with its
// sound reaching the server, and TERM ends the program as closing its window does.
#include "platform/projector/appended_movie.h"
#include "tests/support/xvfb/xvfb.h"

#include <QImage>
#include <QRegularExpression>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace fs = std::filesystem;
using namespace support::xvfb;

namespace {

// A sound server of the test's own: PulseAudio with a null sink, reached through its socket.
class SoundServer {
public:
    ~SoundServer() {
        if (server_.running()) server_.terminate(std::chrono::milliseconds(2000));
    }
    bool start(const fs::path& home) {
        const fs::path runtime = home / "pulse-runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        fs::create_directories(home / "pulse-home");
        socket_ = (runtime / "native").string();
        platform::system::ProcessOptions o;
        o.outputFile = home / "pulse.log";
        o.extraEnvironment = {"HOME=" + (home / "pulse-home").string(), "XDG_RUNTIME_DIR=" + runtime.string(),
                              "PULSE_RUNTIME_PATH=" + (runtime / "pulse").string(), "DISPLAY",
                              "DBUS_SESSION_BUS_ADDRESS"};
        if (!server_.start("pulseaudio",
                           {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr",
                            "-L", "module-null-sink", "-L",
                            "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1"},
                           o))
            return false;
        client_.insert("PULSE_SERVER", "unix:" + socket_);
        return waitUntil([&] {
                   int code = -1;
                   run("pactl", {"info"}, client_, &code);
                   return code == 0 || !server_.running();
               }) &&
               server_.running();
    }
    // What a program needs to play into this server.
    void addTo(Environment& env) const { env.insert("PULSE_SERVER", "unix:" + socket_); }
    // Whether a program of that process id has a stream playing into the server.
    bool plays(pid_t pid) const {
        const QString inputs = run("pactl", {"list", "sink-inputs"}, client_);
        return inputs.contains(QString("application.process.id = \"%1\"").arg(pid));
    }

private:
    platform::system::ChildProcess server_;
    std::string socket_;
    Environment client_;
};

// The mapped window with that exact caption, of those in the display's tree.
std::optional<Window> viewableWindow(const QString& caption, const Environment& env) {
    const QString tree = run("xwininfo", {"-root", "-tree"}, env);
    const QRegularExpression re("(0x[0-9a-f]+) \"" + QRegularExpression::escape(caption) +
                                "\": \\([^)]*\\)\\s+(\\d+)x(\\d+)");
    for (auto it = re.globalMatch(tree); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (isViewable(m.captured(1), env))
            return Window{m.captured(1), QSize(m.captured(2).toInt(), m.captured(3).toInt())};
    }
    return std::nullopt;
}

bool haveTools() {
    for (const char* p : {"Xvfb", "xwininfo", "import", "xdotool", "pulseaudio", "pactl", "lame"})
        if (!have(p)) return false;
    return true;
}

fs::path freshHome(const std::string& name) {
    fs::path home = fs::path(ALBIX_BINARY_DIR) / name;
    fs::remove_all(home);
    fs::create_directories(home);
    return home;
}

// Window coordinates of a control's centre from its place in twips (15 twips a pixel here).
QPoint at(double left, double top, double width, double height) {
    return QPoint(int((left + width / 2) / 15), int((top + height / 2) / 15));
}

// Whether a region of the window changes from one picture to a later one: the movie plays.
bool moves(const QString& window, const QRect& region, const fs::path& dir, const Environment& env) {
    const QImage first = shot(window, QString::fromStdString((dir / "first.png").string()), env);
    if (first.isNull()) return false;
    return waitForPicture(
        window, QString::fromStdString((dir / "later.png").string()), env,
        [&](const QImage& later) { return later.copy(region) != first.copy(region); }, 25);
}

}  // namespace

TEST(SoundServer, TheAlbumProgramPlaysThePreviewAndEndsOnTermUnderXvfb) {
    if (!haveTools()) GTEST_SKIP() << "a tool is not installed (scripts/install-deps.sh installs them)";
    const fs::path home = freshHome("albix-sound-server-test");
    fs::create_directories(home / "app");
    fs::copy_file(ALBIX_PROGRAM, home / "app" / "albix");
    fs::permissions(home / "app" / "albix", fs::perms::owner_all);
    // A template whose movie has a sound stream, as the template program makes them.
    const fs::path demo = home / "demo.tpe";
    {
        Environment none;
        int code = -1;
        const QString said = run(MAKE_TEMPLATE_PROGRAM,
                                 {QString::fromStdString(demo.string()), "--slots", "320x240,240x320", "--seconds", "6",
                                  "--rate", "22.05", "--music-length", "0:06"},
                                 none, &code);
        ASSERT_EQ(code, 0) << said.toStdString();
    }
    std::ofstream(home / "app" / "List.ini", std::ios::binary) << "Demo," << demo.string() << "\r\n";

    SoundServer sound;
    ASSERT_TRUE(sound.start(home)) << "the sound server did not start (see pulse.log)";
    Display display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    Environment env = display.environment(home);
    sound.addTo(env);
    env.remove("QT_MEDIA_BACKEND");  // the program's own choice

    ChildProcess app;
    EndOnExit ender{app};
    ASSERT_TRUE(start(app, (home / "app" / "albix").string(), {}, env));
    auto main = waitForWindow("Albix3.0.0 Quillomatic", env, &app);
    ASSERT_TRUE(main) << "no main window";
    QThread::msleep(500);

    // The template dialog: the first template, then OK.
    click(main->id, at(1620, 120, 1380, 420), env);
    auto dialog = waitForWindow(QString::fromUtf8("选择模板"), env, &app);
    ASSERT_TRUE(dialog) << "the template dialog did not open";
    QThread::msleep(300);
    click(dialog->id, QPoint(60, (420 + 30) / 15 + 26), env);
    QThread::msleep(150);
    click(dialog->id, at(4185, 4770, 1245, 495), env);
    ASSERT_TRUE(waitForUnmapped(dialog->id, env)) << "the dialog stayed";

    // The preview plays: its sound reaches the server and its picture moves.
    EXPECT_TRUE(waitUntil([&] { return sound.plays(app.pid()) || !app.running(); }, 200))
        << "no sound of the program reached the server";
    ASSERT_TRUE(app.running());
    const QRect preview((120 + 600) / 15, (900 + 600) / 15, 5400 / 15, 3600 / 15);
    EXPECT_TRUE(moves(main->id, preview, home, env)) << "the preview does not play";

    // TERM ends it through its event loop: a normal exit, its work folder removed.
    ASSERT_EQ(albixWorkFolders(home / "tmp").size(), 1u);
    ASSERT_TRUE(askToEnd(app, 15000)) << "TERM did not end the program";
    EXPECT_TRUE(app.exitedNormally()) << "ended by the signal itself, not by the program";
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(albixWorkFolders(home / "tmp").empty());
}

TEST(SoundServer, ASelfRunningAlbumPlaysAndEndsOnTermUnderXvfb) {
    if (!haveTools()) GTEST_SKIP() << "a tool is not installed (scripts/install-deps.sh installs them)";
    const fs::path home = freshHome("albix-sound-server-exe-test");
    // The movie with a sound stream that the template program makes, appended to the projector.
    const fs::path movie = home / "movie.swf";
    {
        Environment none;
        int code = -1;
        const QString said = run(MAKE_TEMPLATE_PROGRAM,
                                 {QString::fromStdString((home / "t.tpe").string()), "--slots", "320x240", "--seconds",
                                  "6", "--rate", "22.05", "--movie", QString::fromStdString(movie.string())},
                                 none, &code);
        ASSERT_EQ(code, 0) << said.toStdString();
    }
    const fs::path album = home / "album";
    fs::copy_file(PROJECTOR_PROGRAM, album);
    {
        std::ifstream in(movie, std::ios::binary);
        std::vector<uint8_t> tail((std::istreambuf_iterator<char>(in)), {});
        const auto trailer = platform::projector::trailerFor(uint32_t(tail.size()));
        tail.insert(tail.end(), trailer.begin(), trailer.end());
        std::ofstream out(album, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
    }
    fs::permissions(album, fs::perms::owner_all);

    SoundServer sound;
    ASSERT_TRUE(sound.start(home)) << "the sound server did not start (see pulse.log)";
    Display display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    Environment env = display.environment(home);
    sound.addTo(env);
    env.remove("QT_MEDIA_BACKEND");

    ChildProcess app;
    EndOnExit ender{app};
    ASSERT_TRUE(start(app, album.string(), {}, env));
    // Qt's hidden helper windows carry the program's name too: the one on screen is the album's.
    std::optional<Window> window;
    ASSERT_TRUE(waitUntil([&] { return (window = viewableWindow("album", env)) || !app.running(); }) && window)
        << "the album's window did not show";
    EXPECT_TRUE(waitUntil([&] { return sound.plays(app.pid()) || !app.running(); }, 200))
        << "no sound of the album reached the server";
    ASSERT_TRUE(app.running());
    EXPECT_TRUE(moves(window->id, QRect(QPoint(0, 0), window->size), home, env)) << "the movie does not play";
    ASSERT_TRUE(askToEnd(app, 15000)) << "TERM did not end the album";
    EXPECT_TRUE(app.exitedNormally()) << "ended by the signal itself, not by the program";
    EXPECT_EQ(app.exitCode(), 0);
}
