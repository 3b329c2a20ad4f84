// Appends a movie to a copy of the projector and runs it (offscreen): it must find and load it.

#include "platform/projector/appended_movie.h"
#include "tests/support/swfbuild/swfbuild.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace platform::projector;

namespace {
struct RunResult { int code; QString out, err; };

RunResult runProjector(const QString& exe) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ALBIX_PROJECTOR_PROBE", "1");
    p.setProcessEnvironment(env);
    p.start(exe, {});
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromLatin1(p.readAllStandardOutput()), QString::fromLatin1(p.readAllStandardError())};
}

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
} // namespace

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
    EXPECT_EQ(r.out.trimmed().toStdString(), "frames=5 size=320x240 centre=#0080ff");
}

TEST(Projector, RefusesWithoutAMovie) {
    QTemporaryDir dir;
    RunResult bare = runProjector(copyOfProjector(dir, {}));
    EXPECT_NE(bare.code, 0);
    EXPECT_TRUE(bare.err.contains("no movie appended")) << bare.err.toStdString();
    QTemporaryDir dir2;
    std::vector<uint8_t> junk = {'n', 'o', 't', 'a', 'm', 'o', 'v', 'i', 'e'};
    auto trailer = trailerFor(uint32_t(junk.size()));
    junk.insert(junk.end(), trailer.begin(), trailer.end());
    RunResult bad = runProjector(copyOfProjector(dir2, junk));
    EXPECT_NE(bad.code, 0);
    EXPECT_FALSE(bad.err.isEmpty());
}
