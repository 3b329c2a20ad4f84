// Appends a movie to a copy of the projector and runs it (offscreen): it must find and load it.

#include "platform/projector/appended_movie.h"
#include "tests/support/swfbuild/swfbuild.h"

#include "platform/system/file_util.h"
#include "platform/system/process.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <filesystem>

#include <gtest/gtest.h>

using namespace platform::projector;

namespace {
// The exit code, and the child's standard output and error, each read back from its file.
struct RunResult {
    int code;
    QString out, err;
};

// Runs the program under Qt's offscreen platform with the probe variable set, sending output and
// errors to out.txt and err.txt beside the program. It waits up to 60 seconds, then returns the
// code with both texts. A file that cannot be read gives an empty text. Start and wait failures
// are EXPECTs, so a result is returned either way.
RunResult runProjector(const QString& exe) {
    const std::filesystem::path dir = QFileInfo(exe).absolutePath().toStdString();
    platform::system::ProcessOptions options;
    options.extraEnvironment = {"QT_QPA_PLATFORM=offscreen", "ALBIX_PROJECTOR_PROBE=1"};
    options.outputFile = dir / "out.txt";
    options.errorFile = dir / "err.txt";
    platform::system::ChildProcess p;
    EXPECT_TRUE(p.start(exe.toStdString(), {}, options)) << p.error();
    EXPECT_TRUE(p.waitFor(std::chrono::seconds(60)));
    auto text = [](const std::filesystem::path& f) {
        return QString::fromLatin1(QByteArray::fromStdString(platform::system::readFile(f).value_or("")));
    };
    return {p.exitCode(), text(options.outputFile), text(options.errorFile)};
}

// Copies the projector to "album" in dir, appends tail and makes the copy executable by its owner.
// QFile::copy does not overwrite an existing file, so each call needs its own directory.
QString copyOfProjector(const QTemporaryDir& dir, const std::vector<uint8_t>& tail) {
    QString exe = dir.filePath("album");
    EXPECT_TRUE(QFile::copy(PROJECTOR_PATH, exe));
    QFile f(exe);
    EXPECT_TRUE(f.open(QIODevice::Append));
    f.write(reinterpret_cast<const char*>(tail.data()), qint64(tail.size()));
    f.close();
    f.setPermissions(f.permissions() | QFile::ExeOwner);
    return exe;
}
}  // namespace

TEST(Projector, PlaysTheMovieAppendedToIt) {
    swfbuild::MovieBuilder mb(320, 240, 25);
    mb.background({0, 128, 255});
    for (int i = 0; i < 5; ++i) mb.showFrame();
    auto movie = mb.finish(true);
    auto tail = movie;
    auto trailer = trailerFor(uint32_t(movie.size()));
    tail.insert(tail.end(), trailer.begin(), trailer.end());
    QTemporaryDir dir;
    RunResult r = runProjector(copyOfProjector(dir, tail));
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // The background (0, 128, 255) is #0080ff, and the five showFrame calls give five frames.
    EXPECT_EQ(r.out.trimmed().toStdString(), "frames=5 size=320x240 centre=#0080ff");
}

TEST(Projector, RefusesWithoutAMovie) {
    QTemporaryDir dir;
    RunResult bare = runProjector(copyOfProjector(dir, {}));
    EXPECT_NE(bare.code, 0);
    EXPECT_TRUE(bare.err.contains("no movie appended")) << bare.err.toStdString();
    // A second directory is needed because the first already holds an album.
    QTemporaryDir dir2;
    std::vector<uint8_t> junk = {'n', 'o', 't', 'a', 'm', 'o', 'v', 'i', 'e'};
    // A valid trailer around bytes that are not a movie: the program must still fail and write
    // something to standard error.
    auto trailer = trailerFor(uint32_t(junk.size()));
    junk.insert(junk.end(), trailer.begin(), trailer.end());
    RunResult bad = runProjector(copyOfProjector(dir2, junk));
    EXPECT_NE(bad.code, 0);
    EXPECT_FALSE(bad.err.isEmpty());
}
