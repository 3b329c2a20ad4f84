// swf-render on the shared scripted cases that load the movie beside them into a level: drawn as
// the player draws them, which needs the file beside the movie.

#include "tests/support/run/run.h"
#include "tests/support/tempdir/temp_dir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
namespace ts = test_support;

namespace {

// The shared set of rendering cases: the folder under fixtures/swf that holds a MANIFEST.tsv.
fs::path casesDir() {
    std::error_code ec;
    for (auto& e : fs::directory_iterator(fs::path(ALBIX_SHARED_DIR) / "fixtures/swf", ec))
        if (e.is_directory() && fs::exists(e.path() / "MANIFEST.tsv")) return e.path();
    return {};
}

// Pixels of which some channel differs from the expected picture by more than 3.
long pixelsOff(const QImage& got, const QImage& expected) {
    if (got.size() != expected.size()) return long(expected.width()) * expected.height();
    const QImage a = got.convertToFormat(QImage::Format_ARGB32), b = expected.convertToFormat(QImage::Format_ARGB32);
    long bad = 0;
    for (int y = 0; y < a.height(); ++y) {
        auto* p = reinterpret_cast<const uint32_t*>(a.constScanLine(y));
        auto* q = reinterpret_cast<const uint32_t*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            int d = 0;
            for (int s = 0; s < 32; s += 8) d = std::max(d, std::abs(int((p[x] >> s) & 255) - int((q[x] >> s) & 255)));
            bad += d > 3;
        }
    }
    return bad;
}

QImage render(const fs::path& movie, const fs::path& png) {
    ts::RunOutput run = ts::runCapture({SWF_RENDER_PROGRAM, movie.string(), png.string(), "--frames", "10"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return QImage(QString::fromStdString(png.string()));
}

const char* const kLoadingCases[] = {
    "background-load-5.swf",         "background-load-6.swf",         "background-load-7.swf",
    "background-load-8.swf",         "background-set-and-load-5.swf", "background-set-and-load-6.swf",
    "background-set-and-load-7.swf", "background-set-and-load-8.swf",
};

}  // namespace

TEST(SwfRenderBeside, CasesThatLoadTheMovieBesideMatchTheirPictures) {
    const fs::path dir = casesDir();
    ASSERT_FALSE(dir.empty()) << "no rendering cases under " << ALBIX_SHARED_DIR;
    ts::TempDir out{"swf-render-beside"};
    ASSERT_FALSE(out.path().empty());
    for (const char* name : kLoadingCases) {
        SCOPED_TRACE(name);
        const QImage expected(QString::fromStdString((dir / (std::string(name) + ".png")).string()));
        ASSERT_FALSE(expected.isNull());
        const QImage got = render(dir / name, out.path() / "beside.png");
        ASSERT_FALSE(got.isNull());
        EXPECT_EQ(pixelsOff(got, expected), 0);
        // Alone in a folder the movie has nothing to load, and the picture is not the expected one:
        // the match above comes from the file beside it.
        fs::copy_file(dir / name, out.path() / name, fs::copy_options::overwrite_existing);
        const QImage alone = render(out.path() / name, out.path() / "alone.png");
        ASSERT_FALSE(alone.isNull());
        EXPECT_GT(pixelsOff(alone, expected), 0);
        fs::remove(out.path() / name);
    }
}
