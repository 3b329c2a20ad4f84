// Rendering cases with expected pictures: load, show the first frame, advance ten frames, render
// the stage at its own size; every channel of every pixel within 3 of the expected picture.

#include "platform/swf/render/renderer.h"
#include "platform/swf/script.h"
#include "qt_app.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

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

// Loads `name`, plays it ten frames and compares with the expected picture.
static void expectMatches(const std::string& name) {
    ensureQtApp();
    const std::string dir = casesDir();
    ASSERT_FALSE(dir.empty()) << "no rendering cases under " << ALBIX_SHARED_DIR;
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

TEST_P(Conformance, MatchesExpectedPicture) { expectMatches(GetParam()); }

namespace {
// Scripted cases whose actions are all in the interpreter's subset but which cannot pass, each
// with the reason.
const std::map<std::string, std::string> kScriptedNotPassing = {};

// Scripted cases with actions outside the subset whose pictures do not depend on them (their
// scripts draw nothing, or nothing in the movie's version): they check that the other actions
// are stepped over without harm.
const char* const kSkippedActionsHarmless[] = {
    "BitmapData-copyPixels-5.swf", "BitmapData-copyPixels-6.swf", "BitmapData-copyPixels-7.swf",
    "BitmapData-creation-5.swf", "BitmapData-creation-6.swf", "BitmapData-creation-7.swf",
    "BitmapData-draw-5.swf", "BitmapData-draw-movie-transformed-5.swf",
    "BitmapData-draw-movie-transformed-6.swf", "BitmapData-draw-movie-transformed-7.swf",
    "BlurFilter-rendering-5.swf", "BlurFilter-rendering-6.swf", "beginBitmapFill-5.swf",
    "beginBitmapFill-6.swf", "beginBitmapFill-7.swf", "beginFill-values-5.swf", "bitmap-data-fillRect-5.swf",
    "bitmap-data-fillRect-6.swf", "bitmap-data-fillRect-7.swf", "bitmapFill-update-5.swf",
    "bitmapFill-update-6.swf", "bitmapFill-update-7.swf", "drawing-zorder-5.swf",
    "duplicateMovieClip-drawingstate-5.swf", "focusrect-rotated-5.swf", "focusrect-simple-5.swf",
    "gradient-beginGradientFill-5.swf", "load-jpeg-5.swf", "load-jpeg-6.swf", "loadBitmap-clone-5.swf",
    "loadBitmap-clone-6.swf", "loadBitmap-clone-7.swf", "mask-affected-by-clip-5.swf", "mask-and-clip-4-8.swf",
    "mask-clip-mask-5.swf", "mask-clip-maskee-5.swf", "mask-different-parent-5.swf", "mask-remove-clip-5.swf",
    "mask-terminates-clip-mask-5.swf", "mask-terminates-clip-maskee-5.swf", "mask-textfield-5.swf",
    "mask-with-textfield-5.swf", "mask-with-textfield-6.swf", "mask-with-textfield-7.swf",
    "mask-with-textfield-8.swf", "placeobject-ratio.swf", "regression-0.9.2-transform-opaque-5.swf",
    "rotated-filter-size-5.swf", "setMask-matrices-5.swf", "setPixel-5.swf", "setPixel-6.swf",
    "setPixel-7.swf", "text-field-align-5.swf", "text-field-autoSize-5.swf", "text-field-background-5.swf",
    "text-field-border-5.swf", "text-field-border-6.swf", "text-field-border-7.swf",
    "text-field-border-scale-5.swf", "text-field-scale-negative-5.swf", "text-field-scale-parents-5.swf",
    "text-field-wordWrap-5.swf",
};

struct ScriptedCase {
    std::string name;
    std::string why;  // empty: selected to run
};

// Every case of the manifest marked as having scripts, with the reason it is not run (if any).
std::vector<ScriptedCase> scriptedCases() {
    std::vector<ScriptedCase> out;
    const std::string dir = casesDir();
    std::ifstream manifest(dir + "MANIFEST.tsv");
    std::string line;
    std::getline(manifest, line);  // header
    while (std::getline(manifest, line)) {
        std::vector<std::string> cols;
        size_t p = 0;
        for (size_t tab; (tab = line.find('\t', p)) != std::string::npos; p = tab + 1) cols.push_back(line.substr(p, tab - p));
        cols.push_back(line.substr(p));
        if (cols.size() < 5 || cols[4] == "no-actions") continue;
        std::ifstream in(dir + cols[0], std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto image = inflateMovie(file, size_t(512) << 20);
        ScriptedCase c{cols[0], {}};
        if (!image) {
            c.why = "cannot be inflated";
        } else {
            auto s = script::summarizeScripts(*image);
            if (s.bytecode) c.why = "bytecode (DoABC)";
            else if (s.initActions) c.why = "DoInitAction";
            else if (!s.timelineSubsetOnly() &&
                     std::find(std::begin(kSkippedActionsHarmless), std::end(kSkippedActionsHarmless), c.name) ==
                         std::end(kSkippedActionsHarmless))
                c.why = "actions outside the timeline subset";
        }
        if (c.why.empty())
            if (auto it = kScriptedNotPassing.find(c.name); it != kScriptedNotPassing.end()) c.why = it->second;
        out.push_back(std::move(c));
    }
    return out;
}
} // namespace

// The scripted cases that use only the timeline actions pass too; the rest are listed with why.
TEST(ConformanceScripted, SubsetCasesMatchExpectedPictures) {
    ensureQtApp();
    auto cases = scriptedCases();
    ASSERT_FALSE(cases.empty());
    int run = 0;
    std::map<std::string, int> reasons;
    for (auto& c : cases) {
        if (!c.why.empty()) {
            ++reasons[c.why];
            if (kScriptedNotPassing.count(c.name)) std::printf("[ not run  ] %s: %s\n", c.name.c_str(), c.why.c_str());
            continue;
        }
        SCOPED_TRACE(c.name);
        expectMatches(c.name);
        ++run;
        std::printf("[ scripted ] %s\n", c.name.c_str());
    }
    std::printf("%d scripted cases run, %zu not run\n", run, cases.size() - size_t(run));
    for (auto& [why, n] : reasons) std::printf("  not run: %d: %s\n", n, why.c_str());
    // The set holds movies whose scripts are only Stop; they must be selected, and so must every
    // case of the harmless list.
    EXPECT_GE(run, int(std::size(kSkippedActionsHarmless)) + 1);
}

// Every name in the explicit list is a scripted case of the set that the subset would select.
TEST(ConformanceScripted, NotPassingListNamesSelectableCases) {
    auto cases = scriptedCases();
    for (auto& [name, why] : kScriptedNotPassing) {
        auto it = std::find_if(cases.begin(), cases.end(), [&](const ScriptedCase& c) { return c.name == name; });
        ASSERT_NE(it, cases.end()) << name;
        EXPECT_EQ(it->why, why) << name << " is excluded for another reason";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Conformance, testing::ValuesIn(kCases), caseName);
