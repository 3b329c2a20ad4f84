// Movies with pictures recorded from another player (fixtures/swf/reference-movies): each drawn as
// swf-render draws it, after the case's frames, at its stage size, quality and viewport, and judged
// by the case's own thresholds from its test.toml. Cases listed below are known not to pass; every
// other case must. ALBIX_REFERENCE_PICTURES=1 writes our picture and a difference picture per case
// to build/test-artifacts/reference-movies (or to the folder it names, when it names one).

#include "platform/swf/render/movie_frame.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace platform::swf;
namespace fs = std::filesystem;

namespace {

// Cases that do not pass their checks, each with the reason.
const std::map<std::string, std::string> kNotPassing = {
    {"misc_BeginBitmapFill",
     "the skewed copy that transform.matrix places shows now, in the second bitmap's colours; 490 pixels off (100 "
     "allowed): single pixels along the skewed bitmap's edges at low quality, and the caption (embedded glyphs) the "
     "reference cuts short"},
    {"misc_shape_test",
     "the script's checks pass now (a named shape stands for its clip); the green shapes' fills that stop short of "
     "closing run on right of their last edge to their bounds' right side, where the reference runs the first across "
     "the next shape to the right side of the area it redrew (about 2300 pixels; 3861 off in the shapes, 7604 before "
     "the fills followed their edges and hairlines took the pixels their points lie in); and the captions' small "
     "embedded glyphs at low quality differ (about 360 pixels)"},
    {"acid_scale",
     "scaled lines at low quality: 2 pixels on the ring's edges, their centres within a 2000th of a pixel of our "
     "outline (none allowed)"},
    {"misc_gradientTransform", "the outlines lie where the reference player's do; the two corner pixels where "
                               "the half-transparent inner outline's last side meets its first (and the outer "
                               "outline's corner below it) differ by up to 10 levels (3 allowed)"},
    {"visual_simple_shapes_strokes_scale",
     "the no-scale lines are as wide as the reference's now, and the skewed outline's 2-pixel line is 3 pixels wide "
     "all round, its placement's lesser axis scale (6461 pixels off at first, 4423 with the stretched pen, 3990 now, "
     "none allowed; the independent player fails it too): the rest is edge coverage on the reference's 2 x 2 sample "
     "grid, where we take exact areas (1627 pixels along the three boxes' one-pixel diagonals and round caps, 1366 "
     "along the ring, 980 along the skewed outline, whose long sides the reference draws 3.16 pixels wide and short "
     "sides 2.8)"},
    {"visual_video_colorconversion_h263",
     "with a floating-point inverse transform the luma matches but for one pixel a level high (1 pixel off, none "
     "allowed); the colour conversion matches"},
};

// The reading of the few TOML forms the cases use: tables, arrays of tables, dotted and quoted
// keys, inline tables, strings, numbers and booleans. Every value lands under its full dotted
// key; the n-th table of an array of tables is the key with ".n".
class TomlValues {
public:
    // Reads line by line, tracking the current table's dotted name; each `[[name]]` starts the
    // next numbered table, so two `[[a.b]]` headers give tables `a.b.0` and `a.b.1`.
    explicit TomlValues(std::istream& in) {
        std::string line, table;
        std::map<std::string, int> arrays;
        while (std::getline(in, line)) {
            line = trim(withoutComment(line));
            if (line.empty()) continue;
            // The counter is per array name, so interleaved arrays of tables each count from 0
            // independently.
            if (line.rfind("[[", 0) == 0) {
                std::string name = joinKey(line.substr(2, line.find("]]") - 2));
                table = name + "." + std::to_string(arrays[name]++);
            } else if (line[0] == '[') {
                table = joinKey(line.substr(1, line.find(']') - 1));
            } else {
                // Any other non-empty line is a key assignment; before any header the table is
                // empty and keys stay unprefixed.
                assign(table, line);
            }
        }
    }

    const std::string* find(const std::string& key) const {
        auto it = values_.find(key);
        return it == values_.end() ? nullptr : &it->second;
    }
    // The stored text is parsed with strtod, so a value that is not a number (a named trigger,
    // say) reads as 0 rather than the fallback.
    double number(const std::string& key, double fallback) const {
        const std::string* v = find(key);
        return v ? std::strtod(v->c_str(), nullptr) : fallback;
    }
    std::string text(const std::string& key, const std::string& fallback) const {
        const std::string* v = find(key);
        return v ? *v : fallback;
    }
    // Only the exact text "true" counts; a missing key or any other value is false.
    bool flag(const std::string& key) const { return text(key, "false") == "true"; }

private:
    // A line of only spaces, tabs or carriage returns gives the empty string, which the
    // constructor then skips.
    static std::string trim(const std::string& s) {
        size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
        return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    }
    // A '#' inside double quotes is kept as text; the first unquoted '#' cuts the rest of the
    // line.
    static std::string withoutComment(const std::string& s) {
        bool quoted = false;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '"') quoted = !quoted;
            else if (s[i] == '#' && !quoted) return s.substr(0, i);
        }
        return s;
    }
    // `a."b".c` as a.b.c.
    static std::string joinKey(const std::string& s) {
        std::string out, part;
        std::istringstream parts(s);
        while (std::getline(parts, part, '.')) {
            part = trim(part);
            // Only a part both starting and ending with a quote is unquoted, so `a."b".c` becomes
            // `a.b.c`.
            if (part.size() >= 2 && part.front() == '"' && part.back() == '"') part = part.substr(1, part.size() - 2);
            out += (out.empty() ? "" : ".") + part;
        }
        return out;
    }
    // `key = value` under `table`, an inline table's keys under the key.
    void assign(const std::string& table, const std::string& line) {
        size_t eq = line.find('=');
        // A line with no '=' (a stray value or a malformed header) is ignored.
        if (eq == std::string::npos) return;
        std::string key = joinKey(line.substr(0, eq));
        if (!table.empty()) key = table + "." + key;
        std::string value = trim(line.substr(eq + 1));
        // An inline table is split on commas outside quotes and each `k = v` item is assigned
        // recursively under this key, so `out = { tolerance = 3 }` stores `out.tolerance`.
        if (!value.empty() && value.front() == '{') {
            std::string inner = value.substr(1, value.rfind('}') - 1);
            std::string item;
            bool quoted = false;
            // Running to one past the end flushes the last item, which has no trailing comma.
            for (size_t i = 0; i <= inner.size(); ++i) {
                if (i < inner.size() && inner[i] == '"') quoted = !quoted;
                if (i == inner.size() || (inner[i] == ',' && !quoted)) {
                    if (!trim(item).empty()) assign(key, trim(item));
                    item.clear();
                } else {
                    item += inner[i];
                }
            }
            return;
        }
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // A key assigned twice keeps its last value.
        values_[key] = value;
    }

    std::map<std::string, std::string> values_;
};

// One pixel check: a pixel counts as off when its largest channel difference exceeds `tolerance`,
// and the check fails when more than `maxOutliers` pixels are off.
struct Check {
    int tolerance = 0;
    long maxOutliers = 0;
};

struct Case {
    uint32_t frames = 1;
    std::vector<Check> checks;
    bool knownFailure = false;
    render::Quality quality = render::Quality::High;
    QSize viewport;  // empty: the stage's size
};

// A missing or unreadable file reads as no values, giving one frame, one check with zero tolerance
// and outliers, high quality and the stage's size.
Case readCase(const fs::path& toml) {
    std::ifstream in(toml);
    TomlValues v(in);
    Case c;
    // `num_frames` wins over `num_ticks`, and anything below 1 becomes 1; for example `num_ticks =
    // 0` gives one frame.
    c.frames = uint32_t(std::max(1.0, v.number("num_frames", v.number("num_ticks", 1))));
    const std::string out = "image_comparisons.output";
    // A numbered trigger takes the picture at that tick; the movie may run on after it. A named
    // one reads as 0 and leaves the last tick.
    if (const double trigger = v.number(out + ".trigger", 0); trigger >= 1)
        c.frames = std::min(c.frames, uint32_t(trigger));
    // Checks are read from index 0 up to the first index that has neither key, so a gap in the
    // numbering ends the list.
    for (int i = 0; v.find(out + ".checks." + std::to_string(i) + ".tolerance") ||
                    v.find(out + ".checks." + std::to_string(i) + ".max_outliers");
         ++i) {
        const std::string k = out + ".checks." + std::to_string(i);
        c.checks.push_back({int(v.number(k + ".tolerance", 0)), long(v.number(k + ".max_outliers", 0))});
    }
    // Without a checks array the thresholds sit directly on the output table; either way every
    // case ends up with at least one check.
    if (c.checks.empty())
        c.checks.push_back({int(v.number(out + ".tolerance", 0)), long(v.number(out + ".max_outliers", 0))});
    c.knownFailure = v.flag(out + ".known_failure");
    const std::string q = v.text("player_options.with_renderer.quality", "high");
    // Any quality text other than "low" or "medium" draws at high quality.
    c.quality = q == "low" ? render::Quality::Low : q == "medium" ? render::Quality::Medium : render::Quality::High;
    const std::string vp = "player_options.viewport_dimensions";
    // The viewport is taken only when a width is given; a missing height then reads as 0.
    if (v.find(vp + ".width")) c.viewport = QSize(int(v.number(vp + ".width", 0)), int(v.number(vp + ".height", 0)));
    return c;
}

fs::path casesDir() { return fs::path(ALBIX_SHARED_DIR) / "fixtures" / "swf" / "reference-movies"; }

// A missing cases folder gives an empty list rather than an error; sorting keeps the order of the
// parameterised tests fixed.
std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(casesDir(), ec))
        if (e.is_directory() && fs::exists(e.path() / "test.toml")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What a case is about, for the counts by kind.
std::string kindOf(const std::string& name) {
    // Groups are tried in this order and the first word found anywhere in the name decides, so
    // "begin_gradient_fill" counts as drawing API, not gradients, and "misc_gradientTransform" as
    // gradients.
    static const std::vector<std::pair<std::vector<const char*>, const char*>> kinds = {
        {{"filters", "bevel", "glow", "shadow"}, "filters"},
        {{"blend"}, "blend modes"},
        {{"cache_as_bitmap", "opaque_background"}, "cached bitmaps"},
        {{"drawing_api", "begin_gradient_fill", "line_gradient_style", "BeginBitmapFill"}, "drawing API"},
        {{"mask", "clip"}, "masks"},
        {{"gradient"}, "gradients"},
        {{"bitmap_data", "bmd", "bitmap-fill"}, "bitmaps"},
        {{"text"}, "text"},
        {{"video", "Video"}, "video"},
    };
    for (auto& [words, kind] : kinds)
        for (const char* w : words)
            if (name.find(w) != std::string::npos) return kind;
    return "other";
}

// Unset or empty means no pictures are written; a value with a '/' is used as the folder, and any
// other value, such as "1", picks the default folder under the build directory.
fs::path picturesDir() {
    const char* env = std::getenv("ALBIX_REFERENCE_PICTURES");
    if (!env || !*env) return {};
    if (std::string(env).find('/') != std::string::npos) return env;
    return fs::path(ALBIX_BINARY_DIR) / "test-artifacts" / "reference-movies";
}

// Largest difference of any channel, alpha included, of two ARGB32 pixels.
int difference(uint32_t a, uint32_t b) {
    int d = 0;
    for (int s = 0; s < 32; s += 8) d = std::max(d, std::abs(int((a >> s) & 255) - int((b >> s) & 255)));
    return d;
}

class ReferenceMovie : public testing::TestWithParam<std::string> {};

// Test names may hold only letters, digits and underscores, so "a-b.c" becomes "a_b_c"; the cast
// keeps isalnum from seeing a negative char.
std::string testName(const testing::TestParamInfo<std::string>& info) {
    std::string n = info.param;
    for (char& c : n)
        if (!isalnum(uint8_t(c))) c = '_';
    return n;
}

}  // namespace

TEST_P(ReferenceMovie, PassesItsChecks) {
    const std::string name = GetParam();
    const fs::path dir = casesDir() / name;
    const Case c = readCase(dir / "test.toml");
    QFile f(QString::fromStdString((dir / "test.swf").string()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    const QByteArray bytes = f.readAll();
    QImage expected(QString::fromStdString((dir / "expected.png").string()));
    ASSERT_FALSE(expected.isNull()) << name;
    // Both pictures are compared as ARGB32 so each scan line can be read as 32-bit pixels.
    expected = expected.convertToFormat(QImage::Format_ARGB32);

    render::FrameRequest request;
    // The first frame is drawn without advancing, so a one-frame case makes no advances; `frames`
    // is at least 1, so this never wraps.
    request.advances = c.frames - 1;
    request.size = c.viewport;
    request.quality = c.quality;
    std::string error;
    QImage got = render::drawMovieFrame(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), size_t(bytes.size())), request, {},
        &error);
    // A movie that fails to draw fails the case at once, with the renderer's message.
    ASSERT_FALSE(got.isNull()) << name << ": " << error;

    std::ostringstream failed;
    QImage diff(expected.size(), QImage::Format_ARGB32);
    // Pictures of different sizes are reported as a failure without comparing any pixels.
    if (got.size() != expected.size()) {
        failed << "drawn " << got.width() << "x" << got.height() << ", recorded " << expected.width() << "x"
               << expected.height();
    } else {
        std::vector<long> over(c.checks.size(), 0);
        int worst = 0;
        QPoint worstAt;
        for (int y = 0; y < got.height(); ++y) {
            auto* a = reinterpret_cast<const uint32_t*>(got.constScanLine(y));
            auto* b = reinterpret_cast<const uint32_t*>(expected.constScanLine(y));
            auto* out = reinterpret_cast<uint32_t*>(diff.scanLine(y));
            for (int x = 0; x < got.width(); ++x) {
                const int d = difference(a[x], b[x]);
                if (d > worst) worst = d, worstAt = QPoint(x, y);
                // Each check keeps its own count of pixels over its tolerance, so one pixel can
                // count against several checks.
                for (size_t i = 0; i < c.checks.size(); ++i) over[i] += d > c.checks[i].tolerance;
                // Off pixels in red by how far off; the rest as the recorded picture, faint.
                const uint32_t grey = (qGray(b[x]) / 4 + 160) & 255;
                // Only the first check's tolerance colours the difference picture; a difference of
                // 10 gives red 138, and 127 or more gives full red.
                out[x] = d > c.checks[0].tolerance ? qRgb(128 + std::min(127, d), 0, 0) : qRgb(grey, grey, grey);
            }
        }
        for (size_t i = 0; i < c.checks.size(); ++i)
            if (over[i] > c.checks[i].maxOutliers)
                failed << over[i] << " pixels off by more than " << c.checks[i].tolerance << " (at most "
                       << c.checks[i].maxOutliers << "); ";
        // The worst pixel is added only to a failing report, printed in hex as drawn against
        // recorded.
        if (!failed.str().empty())
            failed << "worst " << worst << " at (" << worstAt.x() << "," << worstAt.y() << "): " << std::hex
                   << got.pixel(worstAt) << " for " << expected.pixel(worstAt) << std::dec;
    }
    if (const fs::path out = picturesDir(); !out.empty()) {
        fs::create_directories(out);
        got.save(QString::fromStdString((out / (name + ".png")).string()));
        diff.save(QString::fromStdString((out / (name + ".diff.png")).string()));
    }

    // Every failing case is printed, listed or not, so known failures still show how far off they
    // are.
    if (!failed.str().empty()) std::printf("%s (%s): %s\n", name.c_str(), kindOf(name).c_str(), failed.str().c_str());
    // A listed case must still fail, so once it starts passing the test fails until it is taken
    // off the list.
    auto listed = kNotPassing.find(name);
    if (listed == kNotPassing.end())
        EXPECT_TRUE(failed.str().empty()) << name << " (" << kindOf(name) << "): " << failed.str();
    else
        EXPECT_FALSE(failed.str().empty())
            << name << " passes now: take it off the list (it was: " << listed->second << ")";
}

// The case names are read when tests are registered; an empty or missing folder registers no cases
// here, and PassingCount then reports the missing set.
INSTANTIATE_TEST_SUITE_P(Set, ReferenceMovie, testing::ValuesIn(caseNames()), testName);

// The whole set is there, the list names only cases of it, and so many pass (every case not listed
// passes, as the cases above require).
TEST(ReferenceMovies, PassingCount) {
    const std::vector<std::string> names = caseNames();
    // The set must hold exactly 71 cases, so adding or removing a case folder means updating this
    // count.
    ASSERT_EQ(names.size(), 71u) << "cases under " << casesDir();
    // Every listed case must name a folder in the set, so a renamed or removed case cannot hide on
    // the list.
    for (auto& [name, reason] : kNotPassing)
        EXPECT_TRUE(std::find(names.begin(), names.end(), name) != names.end()) << name << " is not in the set";
    std::map<std::string, std::pair<int, int>> byKind;  // passing, all
    for (auto& n : names) {
        auto& k = byKind[kindOf(n)];
        // A case counts as passing exactly when it is not on the list, which the parameterised
        // test enforces.
        k.first += !kNotPassing.count(n);
        ++k.second;
    }
    for (auto& [kind, counts] : byKind)
        std::printf("%-16s %2d of %2d pass\n", kind.c_str(), counts.first, counts.second);
    const size_t passing = names.size() - kNotPassing.size();
    // With 71 cases and six listed, 65 pass; growing or shrinking the list changes this count too.
    EXPECT_EQ(passing, 65u);
}
