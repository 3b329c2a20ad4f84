// Rendering cases with expected pictures: load, show the first frame, advance ten frames, render
// the stage at its own size; every channel of every pixel within 3 of the expected picture.

#include "platform/swf/render/renderer.h"
#include "qt_app.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

using namespace platform::swf;

namespace {
// Every case of the set that needs no script engine.
const char* const kCases[] = {
    "background-5.swf", "background-6.swf", "background-7.swf", "background-8.swf", "blend-mode-0-7.swf",
    "blend-mode-0-8.swf", "blend-mode-15-7.swf", "blend-mode-15-8.swf", "blend-mode-add-7.swf",
    "blend-mode-add-8.swf", "blend-mode-alpha-7.swf", "blend-mode-alpha-8.swf", "blend-mode-darken-7.swf",
    "blend-mode-darken-8.swf", "blend-mode-difference-7.swf", "blend-mode-difference-8.swf",
    "blend-mode-erase-7.swf", "blend-mode-erase-8.swf", "blend-mode-hardlight-7.swf",
    "blend-mode-hardlight-8.swf", "blend-mode-inverse-7.swf", "blend-mode-inverse-8.swf",
    "blend-mode-layer-7.swf", "blend-mode-layer-8.swf", "blend-mode-lighten-7.swf",
    "blend-mode-lighten-8.swf", "blend-mode-multiply-7.swf", "blend-mode-multiply-8.swf",
    "blend-mode-normal-7.swf", "blend-mode-normal-8.swf", "blend-mode-overlay-7.swf",
    "blend-mode-overlay-8.swf", "blend-mode-screen-7.swf", "blend-mode-screen-8.swf",
    "clip-change-backward-5.swf", "clip-change-backward-6.swf", "clip-change-backward-7.swf",
    "clip-change-backward-8.swf", "clip-change-forward-5.swf", "clip-change-forward-6.swf",
    "clip-change-forward-7.swf", "clip-change-forward-8.swf", "clip-change-remove-5.swf",
    "clip-change-remove-6.swf", "clip-change-remove-7.swf", "clip-change-remove-8.swf",
    "clip-change-set-5.swf", "clip-change-set-6.swf", "clip-change-set-7.swf", "clip-change-set-8.swf",
    "clip-transparent.swf", "color-transform-add80-alpha.swf", "color-transform-add80.swf",
    "crash-0.6.4-huge-image-5.swf", "crash-0.6.4-huge-image-6.swf", "crash-0.6.4-huge-image-7.swf",
    "crash-0.6.4-huge-image-8.swf", "crash-0.6.6-1x1-jpeg-5.swf", "crash-0.6.6-1x1-jpeg-6.swf",
    "crash-0.6.6-1x1-jpeg-7.swf", "crash-0.6.6-1x1-jpeg-8.swf", "definebits-palette-5.swf",
    "definebits-palette-6.swf", "definebits-palette-7.swf", "definebits-palette-8.swf", "empty-gradient.swf",
    "fillstyle-order.swf", "gradient-end-duplication.swf", "gradient-ratios.swf", "image-jpeg-alpha.swf",
    "image-lossless-alpha.swf", "mask-and-clip-0-8.swf", "mask-and-clip-1-8.swf", "mask-and-clip-2-8.swf",
    "mask-and-clip-3-8.swf", "morph-end-4.swf", "morph-end-5.swf", "morph-end-6.swf", "morph-end-7.swf",
    "morph-end-8.swf", "morph-gradient-4.swf", "morph-gradient-5.swf", "morph-gradient-6.swf",
    "morph-gradient-7.swf", "morph-gradient-8.swf", "negative-color-transform.swf",
};

class Conformance : public testing::TestWithParam<const char*> {};

std::string caseName(const testing::TestParamInfo<const char*>& info) {
    std::string n = info.param;
    n = n.substr(0, n.size() - 4);
    for (char& c : n)
        if (!isalnum(uint8_t(c))) c = '_';
    return n;
}
} // namespace

// The shared set of rendering cases: the folder under fixtures/swf that holds a MANIFEST.tsv.
static std::string casesDir() {
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(std::string(ALBIX_SHARED_DIR) + "/fixtures/swf", ec))
        if (e.is_directory() && std::filesystem::exists(e.path() / "MANIFEST.tsv")) return e.path().string() + "/";
    return {};
}

TEST_P(Conformance, MatchesExpectedPicture) {
    ensureQtApp();
    const std::string dir = casesDir();
    ASSERT_FALSE(dir.empty()) << "no rendering cases under " << ALBIX_SHARED_DIR;
    const std::string name = GetParam();
    QFile f(QString::fromStdString(dir + name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    QByteArray bytes = f.readAll();
    std::string error;
    auto movie = Movie::load(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), size_t(bytes.size())),
                             {}, &error);
    ASSERT_TRUE(movie) << error;
    Timeline t(movie);
    for (int i = 0; i < 10; ++i) t.advance();
    QImage expected(QString::fromStdString(dir + name + ".png"));
    ASSERT_FALSE(expected.isNull());
    expected = expected.convertToFormat(QImage::Format_ARGB32);
    const Rect& st = movie->stage();
    QSize size(int((st.xMax - st.xMin) / 20), int((st.yMax - st.yMin) / 20));
    ASSERT_EQ(size, expected.size());
    render::Renderer r(movie);
    QImage got = r.render(t.state(), size, QImage::Format_ARGB32);
    int worst = 0;
    long bad = 0;
    QPoint where;
    for (int y = 0; y < size.height(); ++y) {
        auto* a = reinterpret_cast<const uint32_t*>(got.constScanLine(y));
        auto* b = reinterpret_cast<const uint32_t*>(expected.constScanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            int d = 0;
            for (int s = 0; s < 32; s += 8) d = std::max(d, std::abs(int((a[x] >> s) & 255) - int((b[x] >> s) & 255)));
            if (d > 3) {
                if (bad == 0 || d > worst) where = QPoint(x, y);
                ++bad;
            }
            worst = std::max(worst, d);
        }
    }
    if (bad && getenv("ALBIX_CONFORMANCE_OUT")) got.save(QString(getenv("ALBIX_CONFORMANCE_OUT")) + "/" + name.c_str() + ".png");
    EXPECT_EQ(bad, 0) << name << ": " << bad << " pixels off, worst " << worst << " at (" << where.x() << ","
                      << where.y() << ") got " << std::hex << got.pixel(where) << " want " << expected.pixel(where);
}

INSTANTIATE_TEST_SUITE_P(Cases, Conformance, testing::ValuesIn(kCases), caseName);
