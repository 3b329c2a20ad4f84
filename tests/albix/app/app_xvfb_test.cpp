// The real program under Xvfb: it starts with a photo list, shows its main window under its
// caption, keeps one instance, and removes its work folder when it is asked to end. A picture of
// the main window is left in the build folder (albix-main-window.png).

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Display {
    QProcess xvfb;
    QString name;
    bool start() {
        xvfb.setProgram("Xvfb");
        xvfb.setArguments({"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        xvfb.start();
        if (!xvfb.waitForStarted(10000)) return false;
        for (int i = 0; i < 200 && !xvfb.canReadLine(); ++i) xvfb.waitForReadyRead(100);
        QString n = QString::fromUtf8(xvfb.readLine()).trimmed();
        if (n.isEmpty()) return false;
        name = ":" + n;
        return true;
    }
    ~Display() {
        xvfb.terminate();
        if (!xvfb.waitForFinished(5000)) xvfb.kill();
        xvfb.waitForFinished(5000);
    }
};

QString run(const QString& program, const QStringList& args, const QProcessEnvironment& env, int* code = nullptr) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(30000);
    if (code) *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The id and size of the top-level window with that exact caption, from xwininfo's tree.
struct Found {
    QString id;
    QSize size;
};
std::optional<Found> findWindow(const QString& caption, const QProcessEnvironment& env) {
    QString tree = run("xwininfo", {"-root", "-tree"}, env);
    QRegularExpression re("(0x[0-9a-f]+) \"" + QRegularExpression::escape(caption) + "\": \\([^)]*\\)\\s+(\\d+)x(\\d+)");
    auto m = re.match(tree);
    if (!m.hasMatch()) return std::nullopt;
    return Found{m.captured(1), QSize(m.captured(2).toInt(), m.captured(3).toInt())};
}

std::optional<Found> waitForWindow(const QString& caption, const QProcessEnvironment& env, QProcess& app) {
    for (int i = 0; i < 600; ++i) { // a loaded machine may take its time
        if (auto f = findWindow(caption, env)) return f;
        if (app.state() == QProcess::NotRunning) return std::nullopt;
        QThread::msleep(100);
    }
    return std::nullopt;
}

bool have(const char* program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

} // namespace

TEST(AlbixProgram, StartsWithAPhotoListUnderXvfb) {
    for (const char* p : {"Xvfb", "xwininfo", "import"})
        if (!have(p)) GTEST_SKIP() << p << " is not installed (scripts/install-deps.sh installs it)";

    fs::path home = fs::path(ALBIX_BINARY_DIR) / "albix-xvfb-test";
    fs::remove_all(home);
    fs::create_directories(home / "tmp");
    fs::create_directories(home / "config");
    fs::create_directories(home / "data");
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all);
    std::ofstream list(home / "photos.txt", std::ios::binary);
    for (int i = 0; i < 3; ++i) {
        QImage img(320 + 80 * i, 240, QImage::Format_RGB32);
        img.fill(QColor::fromHsv(60 * i, 160, 220));
        fs::path photo = home / ("photo" + std::to_string(i) + ".jpg");
        ASSERT_TRUE(img.save(QString::fromStdString(photo.string()), "JPG"));
        list << photo.string() << "\r\n";
    }
    list.close();

    Display display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display.name);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("TMPDIR", QString::fromStdString((home / "tmp").string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((home / "data").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((home / "runtime").string()));
    env.remove("WAYLAND_DISPLAY");

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(ALBIX_PROGRAM, {QString::fromStdString((home / "photos.txt").string())});
    ASSERT_TRUE(app.waitForStarted(10000));
    // The splash comes first and is gone when the main window shows.
    EXPECT_TRUE(waitForWindow("Albix", env, app)) << "no splash window appeared";
    auto window = waitForWindow("Albix3.0.0 Quillomatic", env, app);
    ASSERT_TRUE(window) << "no main window with the caption appeared; windows:\n"
                        << run("xwininfo", {"-root", "-tree"}, env).toStdString();
    EXPECT_FALSE(findWindow("Albix", env)) << "the splash closed before the main window opened";
    EXPECT_EQ(window->size, QSize(1024, 724));

    // The private work folder with its two reserved names.
    fs::path work = home / "tmp" / ("albix-" + std::to_string(::geteuid())) / "iftmp";
    struct stat st{};
    ASSERT_EQ(::lstat(work.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    int reserved = 0;
    for (const auto& e : fs::directory_iterator(work)) reserved += e.path().extension() == ".tmp";
    EXPECT_EQ(reserved, 2);

    // A picture of the main window, kept as the test's artifact.
    QThread::msleep(500); // let the first paint land
    const QString shot = QString::fromStdString((fs::path(ALBIX_BINARY_DIR) / "albix-main-window.png").string());
    int code = -1;
    run("import", {"-window", window->id, shot}, env, &code);
    EXPECT_EQ(code, 0);
    QImage picture(shot);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(1024, 724));
    std::set<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 7)
        for (int x = 0; x < picture.width(); x += 7) colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 20u) << "the window was drawn";

    // Second starts end: the plain one quietly, the one with a file after raising the first.
    run(ALBIX_PROGRAM, {}, env, &code);
    EXPECT_EQ(code, 0);
    run(ALBIX_PROGRAM, {QString::fromStdString((home / "photos.txt").string())}, env, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_TRUE(fs::exists(work)) << "a second start leaves the first one's folder alone";

    // Asked to end, the program removes its work folder.
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(15000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(fs::exists(work));
}
