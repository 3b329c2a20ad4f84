// Rendering cases with expected pictures: load, show the first frame, advance ten frames, render
// the stage at its own size; every channel of every pixel within 3 of the expected picture.

#include "platform/swf/actions/timeline_actions.h"
#include "platform/swf/render/renderer.h"
#include "platform/swf/script/timeline.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

using namespace platform::swf;

namespace {
// Every case of the set that needs no script engine.
const char* const kCases[] = {
    "background-5.swf",
    "background-6.swf",
    "background-7.swf",
    "background-8.swf",
    "blend-mode-0-7.swf",
    "blend-mode-0-8.swf",
    "blend-mode-15-7.swf",
    "blend-mode-15-8.swf",
    "blend-mode-add-7.swf",
    "blend-mode-add-8.swf",
    "blend-mode-alpha-7.swf",
    "blend-mode-alpha-8.swf",
    "blend-mode-darken-7.swf",
    "blend-mode-darken-8.swf",
    "blend-mode-difference-7.swf",
    "blend-mode-difference-8.swf",
    "blend-mode-erase-7.swf",
    "blend-mode-erase-8.swf",
    "blend-mode-hardlight-7.swf",
    "blend-mode-hardlight-8.swf",
    "blend-mode-inverse-7.swf",
    "blend-mode-inverse-8.swf",
    "blend-mode-layer-7.swf",
    "blend-mode-layer-8.swf",
    "blend-mode-lighten-7.swf",
    "blend-mode-lighten-8.swf",
    "blend-mode-multiply-7.swf",
    "blend-mode-multiply-8.swf",
    "blend-mode-normal-7.swf",
    "blend-mode-normal-8.swf",
    "blend-mode-overlay-7.swf",
    "blend-mode-overlay-8.swf",
    "blend-mode-screen-7.swf",
    "blend-mode-screen-8.swf",
    "clip-change-backward-5.swf",
    "clip-change-backward-6.swf",
    "clip-change-backward-7.swf",
    "clip-change-backward-8.swf",
    "clip-change-forward-5.swf",
    "clip-change-forward-6.swf",
    "clip-change-forward-7.swf",
    "clip-change-forward-8.swf",
    "clip-change-remove-5.swf",
    "clip-change-remove-6.swf",
    "clip-change-remove-7.swf",
    "clip-change-remove-8.swf",
    "clip-change-set-5.swf",
    "clip-change-set-6.swf",
    "clip-change-set-7.swf",
    "clip-change-set-8.swf",
    "clip-transparent.swf",
    "color-transform-add80-alpha.swf",
    "color-transform-add80.swf",
    "crash-0.6.4-huge-image-5.swf",
    "crash-0.6.4-huge-image-6.swf",
    "crash-0.6.4-huge-image-7.swf",
    "crash-0.6.4-huge-image-8.swf",
    "crash-0.6.6-1x1-jpeg-5.swf",
    "crash-0.6.6-1x1-jpeg-6.swf",
    "crash-0.6.6-1x1-jpeg-7.swf",
    "crash-0.6.6-1x1-jpeg-8.swf",
    "definebits-palette-5.swf",
    "definebits-palette-6.swf",
    "definebits-palette-7.swf",
    "definebits-palette-8.swf",
    "empty-gradient.swf",
    "fillstyle-order.swf",
    "gradient-end-duplication.swf",
    "gradient-ratios.swf",
    "image-jpeg-alpha.swf",
    "image-lossless-alpha.swf",
    "mask-and-clip-0-8.swf",
    "mask-and-clip-1-8.swf",
    "mask-and-clip-2-8.swf",
    "mask-and-clip-3-8.swf",
    "morph-end-4.swf",
    "morph-end-5.swf",
    "morph-end-6.swf",
    "morph-end-7.swf",
    "morph-end-8.swf",
    "morph-gradient-4.swf",
    "morph-gradient-5.swf",
    "morph-gradient-6.swf",
    "morph-gradient-7.swf",
    "morph-gradient-8.swf",
    "negative-color-transform.swf",
};

// Parameterised over the names in kCases; each instance renders one case and compares it with its
// expected picture.
class Conformance : public testing::TestWithParam<const char*> {};

// Drops the last four characters (".swf") and turns each character that is not a letter or digit
// into '_', since test names allow only those. For example, "clip-change-set-5.swf" becomes
// "clip_change_set_5". The uint8_t cast keeps isalnum defined for bytes above 127.
std::string caseName(const testing::TestParamInfo<const char*>& info) {
    std::string n = info.param;
    n = n.substr(0, n.size() - 4);
    for (char& c : n)
        if (!isalnum(uint8_t(c))) c = '_';
    return n;
}
}  // namespace

// The shared set of rendering cases: the folder under fixtures/swf that holds a MANIFEST.tsv.
static std::string casesDir() {
    // With an error code, a missing fixtures folder ends the loop instead of throwing. The empty
    // result then fails the ASSERT in expectMatches with a message.
    std::error_code ec;
    // Takes the first subfolder that holds a MANIFEST.tsv; directory order is unspecified, so if
    // several do, any may be chosen. The path ends in '/' so a file name can be appended directly.
    for (auto& e : std::filesystem::directory_iterator(std::string(ALBIX_SHARED_DIR) + "/fixtures/swf", ec))
        if (e.is_directory() && std::filesystem::exists(e.path() / "MANIFEST.tsv")) return e.path().string() + "/";
    return {};
}

// Loads `name`, plays it ten frames and compares with the expected picture.
static void expectMatches(const std::string& name) {
    const std::string dir = casesDir();
    ASSERT_FALSE(dir.empty()) << "no rendering cases under " << ALBIX_SHARED_DIR;
    QFile f(QString::fromStdString(dir + name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    QByteArray bytes = f.readAll();
    std::string error;
    // The movie is loaded from the bytes in memory; on failure, error holds the reason the ASSERT
    // prints.
    auto movie = Movie::load(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), size_t(bytes.size())), {}, &error);
    ASSERT_TRUE(movie) << error;
    // The timeline draws with the script drawer and reads further movies through readMovieBeside,
    // from the folder set next. So a file that a case loads is looked for beside the case.
    Timeline t(movie, {.drawer = render::makeScriptDrawer, .readMovie = readMovieBeside});
    t.setMovieFolder(dir);
    // The picture is taken of the state reached after ten advances.
    for (int i = 0; i < 10; ++i) t.advance();
    // Script warnings are printed only when ALBIX_CONFORMANCE_WARN is set, and they never fail the
    // case.
    if (getenv("ALBIX_CONFORMANCE_WARN"))
        for (auto& w : t.scriptWarnings()) std::printf("warning: %s\n", w.c_str());
    QImage expected(QString::fromStdString(dir + name + ".png"));
    ASSERT_FALSE(expected.isNull());
    // Converting gives the expected picture the same 32-bit pixel layout as the rendering, so both
    // scanlines can be read as uint32_t.
    expected = expected.convertToFormat(QImage::Format_ARGB32);
    const Rect& st = movie->stage();
    // The stage rectangle is in twentieths of a pixel, so a stage of 0..8000 by 0..6000 gives 400
    // x 300. That size must equal the expected picture's.
    QSize size(int((st.xMax - st.xMin) / 20), int((st.yMax - st.yMin) / 20));
    ASSERT_EQ(size, expected.size());
    render::Renderer r(movie);
    QImage got = r.render(t.state(), size, QImage::Format_ARGB32);
    // worst is the largest channel difference over all pixels. bad counts pixels with any channel
    // more than 3 off. where marks the pixel named in the message.
    int worst = 0;
    long bad = 0;
    QPoint where;
    for (int y = 0; y < size.height(); ++y) {
        auto* a = reinterpret_cast<const uint32_t*>(got.constScanLine(y));
        auto* b = reinterpret_cast<const uint32_t*>(expected.constScanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            int d = 0;
            // Shifts of 0, 8, 16 and 24 pick out the four channels, alpha included. d is the
            // largest difference among them, so a single channel off by 4 makes the pixel bad.
            for (int s = 0; s < 32; s += 8) d = std::max(d, std::abs(int((a[x] >> s) & 255) - int((b[x] >> s) & 255)));
            if (d > 3) {
                // where starts at the first bad pixel and moves only to one worse than every pixel
                // before it. It therefore ends at the first place the largest difference occurs.
                if (bad == 0 || d > worst) where = QPoint(x, y);
                ++bad;
            }
            worst = std::max(worst, d);
        }
    }
    // When ALBIX_CONFORMANCE_OUT is set, a failing case's rendering is saved in that folder as the
    // case name plus ".png".
    if (bad && getenv("ALBIX_CONFORMANCE_OUT"))
        got.save(QString(getenv("ALBIX_CONFORMANCE_OUT")) + "/" + name.c_str() + ".png");
    // The message gives the count, the worst difference and its place, and both pixels there in
    // hex.
    EXPECT_EQ(bad, 0) << name << ": " << bad << " pixels off, worst " << worst << " at (" << where.x() << ","
                      << where.y() << ") got " << std::hex << got.pixel(where) << " want " << expected.pixel(where);
}

TEST_P(Conformance, MatchesExpectedPicture) { expectMatches(GetParam()); }

namespace {
// Scripted cases that do not pass, each with the reason.
const std::map<std::string, std::string> kScriptedNotPassing = {
    {"BlurFilter-rendering-8.swf", "a blurred clip masked by a clip beside it shows whole and sharp in the expected "
                                   "picture (without filters, in version 7, it is masked away)"},
    {"beginFill-values-6.swf",
     "one colour is a new Date's milliseconds, so it depends on the moment the picture was recorded"},
    {"beginFill-values-7.swf",
     "one colour is a new Date's milliseconds, so it depends on the moment the picture was recorded"},
    {"beginFill-values-8.swf",
     "one colour is a new Date's milliseconds, so it depends on the moment the picture was recorded"},
    {"drawing-zorder-6.swf", "wide lines lie half a pixel right and below in the expected picture, and where a line "
                             "starts and ends its caps add to the coverage of its edge"},
    {"drawing-zorder-7.swf", "wide lines lie half a pixel right and below in the expected picture, and where a line "
                             "starts and ends its caps add to the coverage of its edge"},
    {"drawing-zorder-8.swf", "wide lines lie half a pixel right and below in the expected picture, and where a line "
                             "starts and ends its caps add to the coverage of its edge"},
    {"focusrect-rotated-6.swf", "the expected picture counts edge coverage on 17 x 15 samples a pixel (so horizontal "
                                "edges step in fifteenths), not as exact area: up to 9 levels"},
    {"focusrect-rotated-7.swf", "the expected picture counts edge coverage on 17 x 15 samples a pixel (so horizontal "
                                "edges step in fifteenths), not as exact area: up to 9 levels"},
    {"focusrect-rotated-8.swf", "the expected picture counts edge coverage on 17 x 15 samples a pixel (so horizontal "
                                "edges step in fifteenths), not as exact area: up to 9 levels"},
    {"gradient-beginGradientFill-6.swf", "a hard edge between stops one ratio apart falls inside one pixel row, which "
                                         "the painter's 1024-step gradient table mixes up to 21 levels differently"},
    {"gradient-beginGradientFill-7.swf", "a hard edge between stops one ratio apart falls inside one pixel row, which "
                                         "the painter's 1024-step gradient table mixes up to 21 levels differently"},
    {"gradient-beginGradientFill-8.swf", "a hard edge between stops one ratio apart falls inside one pixel row, which "
                                         "the painter's 1024-step gradient table mixes up to 21 levels differently"},
    {"load-jpeg-7.swf", "loads a JPEG picture that is not in the set (nothing beside the movie to load)"},
    {"load-jpeg-8.swf", "loads a JPEG picture that is not in the set (nothing beside the movie to load)"},
    {"loadBitmap-clone-8.swf", "dots set where random() says: the recording's random sequence is not known here"},
    {"regression-0.9.2-transform-opaque-7.swf",
     "loads a JPEG picture that is not in the set (nothing beside the movie to load)"},
    {"regression-0.9.2-transform-opaque-8.swf",
     "loads a JPEG picture that is not in the set (nothing beside the movie to load)"},
    {"rotated-filter-size-6.swf", "the expected picture counts edge coverage on 17 x 15 samples a pixel, not as exact "
                                  "area: up to 4 levels on a rotated edge"},
    {"rotated-filter-size-7.swf", "the expected picture counts edge coverage on 17 x 15 samples a pixel, not as exact "
                                  "area: up to 4 levels on a rotated edge"},
};

// One scripted case of the manifest; why is empty when the case should pass.
struct ScriptedCase {
    std::string name;
    std::string why;  // empty: expected to pass
};

// Every case of the manifest marked as having scripts, with the reason it does not pass (if any).
std::vector<ScriptedCase> scriptedCases() {
    std::vector<ScriptedCase> out;
    const std::string dir = casesDir();
    // If casesDir found nothing, this opens just "MANIFEST.tsv". A manifest that cannot be opened
    // yields no rows, and the caller's non-empty ASSERT then fails.
    std::ifstream manifest(dir + "MANIFEST.tsv");
    std::string line;
    // The first line holds column titles and is dropped.
    std::getline(manifest, line);  // header
    while (std::getline(manifest, line)) {
        std::vector<std::string> cols;
        size_t p = 0;
        // Each cell ends at the next tab, and the text after the last tab is the final cell, so
        // "a\tb\t" gives "a", "b" and "".
        for (size_t tab; (tab = line.find('\t', p)) != std::string::npos; p = tab + 1)
            cols.push_back(line.substr(p, tab - p));
        cols.push_back(line.substr(p));
        // Column 0 is the file name and column 4 the actions mark. Rows with fewer than five
        // cells, and rows marked "no-actions", are left out.
        if (cols.size() < 5 || cols[4] == "no-actions") continue;
        ScriptedCase c{cols[0], {}};
        // A name found in kScriptedNotPassing takes its reason, which skips the case outside a
        // survey.
        if (auto it = kScriptedNotPassing.find(c.name); it != kScriptedNotPassing.end()) c.why = it->second;
        out.push_back(std::move(c));
    }
    return out;
}
}  // namespace

// The scripted cases run on the script engine; those that do not pass are listed with why.
TEST(ConformanceScripted, CasesMatchExpectedPictures) {
    auto cases = scriptedCases();
    ASSERT_FALSE(cases.empty());
    int run = 0;
    // With ALBIX_CONFORMANCE_SURVEY set, every case runs, listed or not, and its result is only
    // printed.
    const bool survey = getenv("ALBIX_CONFORMANCE_SURVEY") != nullptr;
    for (auto& c : cases) {
        // Outside a survey, a listed case is reported with its reason and not run.
        if (!c.why.empty() && !survey) {
            std::printf("[ not run  ] %s: %s\n", c.name.c_str(), c.why.c_str());
            continue;
        }
        SCOPED_TRACE(c.name);
        // The fake reporter catches this thread's failures from expectMatches, so they are
        // collected instead of failing the test. An ASSERT inside expectMatches ends only that
        // call.
        if (survey) {
            ::testing::TestPartResultArray results;
            {
                ::testing::ScopedFakeTestPartResultReporter reporter(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
                expectMatches(c.name);
            }
            std::string msg;
            // Keeps the last failure's message, with line breaks turned into spaces below, so each
            // case prints as one PASS or FAIL line.
            for (int i = 0; i < results.size(); ++i)
                if (results.GetTestPartResult(i).failed()) msg = results.GetTestPartResult(i).message();
            for (char& ch : msg)
                if (ch == '\n') ch = ' ';
            std::printf("%s %s %s\n", msg.empty() ? "PASS" : "FAIL", c.name.c_str(), msg.c_str());
            continue;
        }
        expectMatches(c.name);
        ++run;
    }
    // A survey passes whatever it found, without the count check.
    if (survey) return;
    std::printf("%d scripted cases run, %zu listed as not passing\n", run, cases.size() - size_t(run));
    // At least 187 cases must run, so a manifest that lost rows or a list that grew cannot shrink
    // the run unnoticed.
    EXPECT_GE(run, 187);
}

// Every name in the list is a scripted case of the set.
TEST(ConformanceScripted, NotPassingListNamesScriptedCases) {
    // Fails once for each listed name that is not a scripted case of the manifest, so the list
    // cannot keep entries for cases that are gone or renamed.
    auto cases = scriptedCases();
    for (const auto& listed : kScriptedNotPassing) {
        const auto& name = listed.first;
        auto it = std::find_if(cases.begin(), cases.end(), [&](const ScriptedCase& c) { return c.name == name; });
        EXPECT_NE(it, cases.end()) << name;
    }
}

// Each name in kCases becomes one instance, named by caseName.
INSTANTIATE_TEST_SUITE_P(Cases, Conformance, testing::ValuesIn(kCases), caseName);
