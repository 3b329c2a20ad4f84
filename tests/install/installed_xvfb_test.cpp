// The album program as a new user meets it after `cmake --install` into a prefix they can write:
// started from the prefix under Xvfb with empty settings and data folders, its template dialog
// lists the shipped demo template, which opens; a template the user imports goes to the user's
// own list only, and neither the prefix's programs folder nor the shipped list is written.

#include "albix/resources/string_table.h"
#include "albix/resources/text_ids.h"
#include "platform/forms/twips.h"
#include "platform/system/file_util.h"
#include "tests/support/xvfb/widget_pictures.h"
#include "tests/support/xvfb/xvfb.h"

#include <QThread>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
namespace xvfb = support::xvfb;

namespace {
// The shown text of a table id.
QString shown(int id) {
    const std::string_view t = albix::resources::stringTableEntry(id).value_or("");
    return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

// Window coordinates of a control's centre from its place in twips (15 twips a pixel here).
QPoint at(double left, double top, double width, double height) {
    return QPoint(int((left + width / 2) / 15), int((top + height / 2) / 15));
}

std::string slurp(const fs::path& p) { return platform::system::readFile(p).value_or("<none>"); }

}  // namespace

TEST(InstalledAlbix, TheShippedTemplateIsListedAndTheUsersOwnListIsWritten) {
    for (const char* p : {"Xvfb", "xwininfo", "import", "xdotool", "cmake"})
        if (!xvfb::have(p)) GTEST_SKIP() << p << " is not installed (scripts/install-deps.sh installs it)";
    const fs::path home = fs::path(ALBIX_BINARY_DIR) / "installed-albix-xvfb-test";
    fs::remove_all(home);
    fs::create_directories(home);
    const fs::path prefix = home / "prefix";
    {
        int code = -1;
        const QString said = xvfb::run("cmake",
                                       {"--install", QString::fromStdString(ALBIX_BINARY_DIR), "--prefix",
                                        QString::fromStdString(prefix.string())},
                                       xvfb::Environment(), &code);
        ASSERT_EQ(code, 0) << said.toStdString();
    }
    const fs::path shippedList = prefix / "share" / "albix" / "List.ini";
    const std::string shipped = slurp(shippedList);
    ASSERT_NE(shipped, "<none>") << "the install ships no template list";
    // A template of the user's own, to import.
    const fs::path mine = home / "mine.tpe";
    {
        int code = -1;
        const QString said = xvfb::run(QString::fromStdString((prefix / "bin" / "make-template").string()),
                                       {QString::fromStdString(mine.string()), "--slots", "640x480,480x640", "--label",
                                        "Mine", "--music-length", "00:08"},
                                       xvfb::Environment(), &code);
        ASSERT_EQ(code, 0) << said.toStdString();
    }

    xvfb::Display display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    const xvfb::Environment env = display.environment(home);
    platform::system::ChildProcess app;
    xvfb::EndOnExit ender{app};
    ASSERT_TRUE(xvfb::start(app, (prefix / "bin" / "albix").string(), {}, env));
    auto main = xvfb::waitForWindow("Albix3.0.0 Quillomatic", env, &app);
    ASSERT_TRUE(main) << "no main window";
    QThread::msleep(500);
    const QString shotFile = QString::fromStdString((home / "shot.png").string());
    auto click = [&](const QString& window, QPoint p) {
        xvfb::click(window, p, env);
        QThread::msleep(150);
    };

    // The template dialog lists the demo; chosen, it opens: the counter wants its four photos.
    click(main->id, at(1620, 120, 1380, 420));
    auto dialog = xvfb::waitForWindow(QString::fromUtf8("选择模板"), env, &app);
    ASSERT_TRUE(dialog) << "the template dialog did not open";
    QThread::msleep(300);
    click(dialog->id, QPoint(60, (420 + 30) / 15 + 26));  // the first row, under the heading
    click(dialog->id, at(4185, 4770, 1245, 495));
    ASSERT_TRUE(xvfb::waitForUnmapped(dialog->id, env)) << "the dialog stayed";
    const QRect counter = platform::forms::twipsRect(120, 2600, 1740, 300, 15, 15)
                              .translated(platform::forms::twipsRect(120, 6700, 1980, 3600, 15, 15).topLeft());
    const QImage want = xvfb::labelPicture("0/4", counter.size(), Qt::AlignCenter, "color: #000000;");
    std::string differs;
    EXPECT_TRUE(xvfb::waitForPicture(
        main->id, shotFile, env,
        [&](const QImage& img) {
            differs = xvfb::showsPicture(img, counter, want, (home / "counter").string());
            return differs.empty();
        },
        50))
        << "the demo template did not open: " << differs;

    // Importing a template: the file dialog takes its name, and the list is saved.
    click(main->id, at(1620, 120, 1380, 420));
    dialog = xvfb::waitForWindow(QString::fromUtf8("选择模板"), env, &app);
    ASSERT_TRUE(dialog) << "the template dialog did not open again";
    QThread::msleep(300);
    click(dialog->id, at(120, 4770, 1245, 495));
    auto files = xvfb::waitForWindow(shown(albix::resources::text::kImportTemplateFile), env, &app);
    ASSERT_TRUE(files) << "no file dialog";
    QThread::msleep(500);
    xvfb::run("xdotool", {"type", "--delay", "20", QString::fromStdString(mine.string())}, env);
    xvfb::run("xdotool", {"key", "Return"}, env);
    const fs::path userList = home / "data" / "albix" / "List.ini";
    ASSERT_TRUE(xvfb::waitUntil([&] { return fs::exists(userList); }, 100)) << "the user's list was not written";
    const std::string demo = fs::canonical(prefix / "share" / "albix" / "templates" / "demo.tpe").string();
    EXPECT_EQ(slurp(userList), "Demo," + demo + "\r\nmine," + mine.string() + "\r\n");
    EXPECT_EQ(slurp(shippedList), shipped) << "the shipped list is never written";
    EXPECT_FALSE(fs::exists(prefix / "bin" / "List.ini")) << "nothing is written among the programs";
    EXPECT_FALSE(fs::exists(prefix / "bin" / "MusicList.ini"));
    ASSERT_TRUE(xvfb::askToEnd(app, 15000));
}
