// The album program and a self-running album on a desktop with a sound server: a PulseAudio
// server with a null sink, run by the test, and no GStreamer plugins. The preview plays with its
// sound reaching the server, and TERM ends the program as closing its window does. A movie whose
// sounds are a playlist plays silent and opens nothing the playlist names.
#include "platform/projector/appended_movie.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/xvfb/xvfb.h"

#include <QImage>
#include <QRegularExpression>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A self-running album of `movie` at `album`: the projector with the movie appended.
void makeAlbum(std::vector<uint8_t> movie, const fs::path& album) {
    fs::copy_file(PROJECTOR_PROGRAM, album);
    const auto trailer = platform::projector::trailerFor(uint32_t(movie.size()));
    movie.insert(movie.end(), trailer.begin(), trailer.end());
    std::ofstream out(album, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
    out.close();
    fs::permissions(album, fs::perms::owner_all);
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
    {
        std::ifstream in(movie, std::ios::binary);
        makeAlbum(std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {}), album);
    }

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

// A self-running album whose movie's MP3 sounds (the stream's blocks and an event sound started
// every frame) are a media playlist naming a listener here and a file beside it: the album plays
// on with no sound reaching the server, nothing connects to the listener, nothing opens the file.
TEST(SoundServer, ASelfRunningAlbumWhoseSoundIsAPlaylistOpensNothing) {
    if (!haveTools()) GTEST_SKIP() << "a tool is not installed (scripts/install-deps.sh installs them)";
    const fs::path home = freshHome("albix-sound-server-playlist-test");
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t atSize = sizeof at;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &atSize), 0);
    const fs::path named = home / "named.ts";
    std::ofstream(named, std::ios::binary) << "not a sound";
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, named.c_str(), IN_OPEN | IN_ACCESS), 0);
    const std::string playlist =
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1,\nhttp://127.0.0.1:" +
        std::to_string(ntohs(at.sin_port)) + "/a.ts\n#EXTINF:1,\n" + named.string() + "\n#EXT-X-ENDLIST\n";
    swfbuild::MovieBuilder mb(160, 120, 10);
    mb.tag(45, {0x0F, 0x2F, 0x3A, 0x11, 0x00, 0x00});              // an MP3 stream at 44.1 kHz
    std::vector<uint8_t> define{9, 0, 0x2F, 0x10, 0, 0, 0, 0, 0};  // DefineSound 9, MP3
    define.insert(define.end(), playlist.begin(), playlist.end());
    mb.tag(14, define);
    for (int f = 0; f < 5; ++f) {
        std::vector<uint8_t> block{0x3A, 0x11, 0x00, 0x00};
        block.insert(block.end(), playlist.begin(), playlist.end());
        mb.tag(19, block);
        mb.tag(15, {9, 0, 0x00});
        mb.showFrame();
    }
    const fs::path album = home / "album";
    makeAlbum(mb.finish(), album);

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
    std::optional<Window> window;
    EXPECT_TRUE(waitUntil([&] { return (window = viewableWindow("album", env)) || !app.running(); }, 100) && window)
        << "the album's window did not show";
    // The movie loops twice a second: four seconds of it, its sounds started each time.
    bool heard = false;
    for (int i = 0; i < 40; ++i) {
        heard = heard || sound.plays(app.pid());
        QThread::msleep(100);
    }
    ASSERT_TRUE(app.running());
    EXPECT_FALSE(heard) << "a sound of the album reached the server";
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "the album connected to the address the playlist names";
    char events[4096];
    EXPECT_LE(::read(watch, events, sizeof events), 0) << "the album opened the file the playlist names";
    ASSERT_TRUE(askToEnd(app, 15000)) << "TERM did not end the album";
    EXPECT_EQ(app.exitCode(), 0);
    ::close(watch);
    ::close(listener);
}
