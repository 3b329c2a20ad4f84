// Scripted movies with the lines another player's trace calls printed (fixtures/swf/trace-cases):
// each run in-process as swf-render runs it for the case's frames, its trace lines compared whole
// with the case's output.txt. Cases listed below are known to differ; every other case must match,
// and a listed case that matches fails so the list only shrinks. ALBIX_TRACE_OUTPUT=1 writes our
// lines per case to build/test-artifacts/trace-cases (or to the folder it names).

#include "platform/swf/render/renderer.h"
#include "platform/swf/script/script_host.h"
#include "platform/swf/script/timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace platform::swf;
namespace fs = std::filesystem;

namespace {

// Cases whose output differs, each with the reason.
const std::map<std::string, std::string> kDiffering = {
    {"array_enumerate", "an array's elements are properties listed newest set first and holes are none; we list every "
                        "index from the last"},
    {"array_properties",
     "a hole in an array is no property of it (hasOwnProperty); we keep holes as undefined elements"},
    {"array_reverse",
     "reverse sets elements as properties in its own order, which for-in then lists newest first; holes are none"},
    {"array_sort", "sort with a non-function first argument (undefined, true, null) should give undefined; left to the "
                   "work on sort's budget"},
    {"array_unshift", "as array_reverse: elements are properties listed in the order they were set"},
    {"as2_super_and_this_v6", "not examined yet: line 4 prints \"false\" for \"true\""},
    {"asnew", "ASnative(2, 0) (is the call a construction) is not built: there is no table of native functions"},
    {"assetnative_ids", "ASSetNative and its table of native functions are not built"},
    {"assetnativeaccessor", "ASSetNativeAccessor and its table of native functions are not built"},
    {"clone_sprite_edittext", "not examined yet: line 1 prints \"text1._x: 0 -> 0;\" for \"text1._x: 6 -> 6;\""},
    {"coerce_to_object_monkeypatch",
     "not examined yet: line 5 prints \"  coerced: true\" for \"Boolean getter called!\""},
    {"edittext_html_condensewhite_swf7", "not examined yet: line 7 prints \"  HTML get:    <P ALIGN=\"LEFT\"><FONT "
                                         "FACE=\"Noto Sa\" for \"  HTML get:    \""},
    {"edittext_html_swf6", "not examined yet: line 3 from column 113 prints \" line 2 <FONT COLOR=\"#AAAAAA\" "
                           "KERNING=\"1\" for \"</FONT></P><P ALIGN=\"LEFT\"><FONT FACE=\"N\""},
    {"edittext_html_swf7", "not examined yet: line 3 from column 113 prints \" line 2 <FONT COLOR=\"#AAAAAA\" "
                           "KERNING=\"1\" for \"line 2<FONT COLOR=\"#AAAAAA\"><B>text</B><\""},
    {"edittext_scroll", "not examined yet: line 46 prints \"4\" for \"5\""},
    {"equals2_swf5", "two boxed numbers of equal value compare equal in version 5 movies"},
    {"external_interface_toxml_basic", "an array's elements set out of order enumerate as properties (only those set, "
                                       "newest first); ours enumerate every index"},
    {"file_reference_download_httperror_dns_error", "the reference's test player picks a file for browse; here no "
                                                    "dialog is shown, nothing is picked, read, fetched or sent"},
    {"file_reference_list_browse_select",
     "the reference's test player picks files for browse; here no dialog is shown and nothing is picked"},
    {"file_reference_upload_httperror_status_code", "the reference's test player picks a file for browse; here no "
                                                    "dialog is shown, nothing is picked, read, fetched or sent"},
    {"form_loader_encoding_1", "loads variables from a file that is not in the case's folder"},
    {"form_loader_encoding_2", "loads variables from a file that is not in the case's folder"},
    {"function_base_clip_readded", "not examined yet: line 2 prints \"this == NaN\" for \"this == undefined\""},
    {"globals_swf8", "not examined yet: line 194 prints \"undefined\" for \"[type Function]\""},
    {"goto_frame2", "gotoAndStop with a fraction, undefined or false: the player's choice of frame not worked out"},
    {"issue_3522", "a markup field bound to a variable does not show the variable's text without its tags"},
    {"load_vars",
     "the later lines come from testvars.txt, which is not in the case's folder; a load never arrives here"},
    {"loadvars_tostring", "a getter that reads its own property recurses to the call depth cap, where the reference "
                          "reads undefined and goes on; ours stops the script"},
    {"looping_child_swf32", "not examined yet: line 39 prints \"sprite 24, frame 1\" for \"sprite 21, frame 1\""},
    {"movieclip_gettextsnapshot", "not examined yet: line 2 prints \"this.getTextSnapshot=undefined (undefined)\" for "
                                  "\"this.getTextSnapshot=[type Function] (function)\""},
    {"movieclip_hittest",
     "hitTest under a turned main timeline: in which space the point and the boxes meet is not settled"},
    {"native_subclasses", "not examined yet: line 11 prints \"\" for \"obj: 123.4\""},
    {"object_string_coerce_swf5",
     "conversion to a primitive when valueOf or toString is set to undefined or gives an object: rule not found"},
    {"object_string_coerce_swf6", "as object_string_coerce_swf5"},
    {"parse_float", "parseFloat rounds its digits correctly where the player's result differs in the last place"},
    {"place_and_lookup", "not examined yet: line 1 prints \"prop: instanceXX\" for \"prop: doPrint\""},
    {"placeobject_all_event_flags",
     "not examined yet: line 3 prints \"mc1.on(initialize,construct)\" for \"mc2.on(initialize,construct)\""},
    {"register_and_init_order", "not examined yet: line 17 prints \"aaclass constructor\" for \"a constructor()\""},
    {"sound_owner_tostring_fail", "a sprite placed before the frame's actions runs its first frame first, and the "
                                  "error thrown converting new Sound's target is reported as uncaught"},
    {"string_methods",
     "texts are counted in code points, not in UTF-16 units (a character outside the basic plane is one, not two)"},
    {"string_paths_hidden", "not examined yet: line 18 prints \"_level0.clip1.clip2.clip3\" for \"undefined\""},
    {"stylesheet",
     "not examined yet: line 4 prints \"transform NOT FOUND\" for \"transform: DONT_ENUM | DONT_DELETE | READ_ONLY\""},
    {"stylesheet_transform", "not examined yet: line 2 prints \"  undefined\" for \"  null\""},
    {"swf4_actions_coercion_order",
     "StartDrag reads no box when its constrain flag's primitive is the text \"7\" but does for \"1\": rule not found"},
    {"timer_run_actions", "not examined yet: line 2 prints \"\" for \"// First tick, attachMovie (0)\""},
    {"unload",
     "unload events wait for the frame's end and the clip stays (at a depth below the timeline's) until they ran"},
};

fs::path casesDir() { return fs::path(ALBIX_SHARED_DIR) / "fixtures" / "swf" / "trace-cases"; }

std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    // Passing an error_code means a missing fixtures folder does not throw while the suite is
    // being built. The loop then sees no entries, and MatchingCount reports the empty list against
    // its expected 234.
    std::error_code ec;
    for (auto& e : fs::directory_iterator(casesDir(), ec))
        if (e.is_directory() && fs::exists(e.path() / "test.swf")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A file whose every line ends in CR LF was stored with those line ends: its lines end in LF.
std::string withLineFeeds(const std::string& text) {
    size_t lines = 0, crlf = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') ++lines, crlf += i > 0 && text[i - 1] == '\r';
    if (!lines || crlf != lines) return text;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// The frames the case runs, the first counted as one: `num_frames`, else `num_ticks`, else 1.
uint32_t framesOf(const fs::path& toml) {
    std::ifstream in(toml);
    std::string line;
    // Both values start at 0. A missing or non-positive num_frames falls back to num_ticks, and
    // with neither the clamp below gives 1.
    double frames = 0, ticks = 0;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        // Stripping spaces and tabs from the key lets "num_frames = 20" and "num_frames=20" both
        // match. strtod then skips leading blanks in the value and stops at the first character
        // that is not part of a number.
        key.erase(std::remove_if(key.begin(), key.end(), [](char c) { return c == ' ' || c == '\t'; }), key.end());
        if (key == "num_frames") frames = std::strtod(line.c_str() + eq + 1, nullptr);
        if (key == "num_ticks") ticks = std::strtod(line.c_str() + eq + 1, nullptr);
    }
    // Clamping to 1..10000 before the cast keeps a huge or non-positive value from producing a bad
    // uint32_t. Example: num_frames = 0 and num_ticks = 2.5 give 2.5, which the cast truncates to
    // 2.
    return uint32_t(std::clamp(frames > 0 ? frames : ticks, 1.0, 10000.0));
}

// The screen the case's player showed the movie on (`viewport_dimensions`), if it names one.
std::optional<ScriptHost::Screen> screenOf(const fs::path& toml) {
    std::ifstream in(toml);
    std::string line;
    while (std::getline(in, line)) {
        // A line whose width or height comes out missing or zero is passed over, and the search
        // goes on to the next line that mentions viewport_dimensions.
        if (line.find("viewport_dimensions") == std::string::npos) continue;
        // Looks for the key anywhere in the line and parses the number after the next '=', giving
        // 0 when either is absent. Example: "viewport_dimensions = { width = 640, height = 480 }"
        // yields 640, 480 and a scale_factor of 0.
        auto field = [&](const char* name) {
            const size_t at = line.find(name);
            if (at == std::string::npos) return 0.0;
            const size_t eq = line.find('=', at);
            return eq == std::string::npos ? 0.0 : std::strtod(line.c_str() + eq + 1, nullptr);
        };
        ScriptHost::Screen screen{field("width"), field("height"), field("scale_factor")};
        // A missing or non-positive scale_factor becomes 1, as in the example above.
        if (screen.scale <= 0) screen.scale = 1;
        if (screen.width > 0 && screen.height > 0) return screen;
    }
    return std::nullopt;
}

// The subject of a case: the first word of its name.
std::string subjectOf(const std::string& name) { return name.substr(0, name.find('_')); }

// An unset or empty ALBIX_TRACE_OUTPUT returns an empty path, which turns writing off. A value
// containing '/' is used as the folder itself. Any other value, such as 1, picks the default
// folder under the build directory.
fs::path outputDir() {
    const char* env = std::getenv("ALBIX_TRACE_OUTPUT");
    if (!env || !*env) return {};
    if (std::string(env).find('/') != std::string::npos) return env;
    return fs::path(ALBIX_BINARY_DIR) / "test-artifacts" / "trace-cases";
}

// The lines the movie traces in `frames` frames, each ended by a newline.
std::string traceOf(const std::string& bytes, uint32_t frames, std::optional<ScriptHost::Screen> screen,
                    std::string* error) {
    Limits limits;
    // A case that loops for ever is stopped well before the reference player's own 15 s.
    limits.scriptMillisecondsPerFrame = 3000;
    auto movie = Movie::load(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                             limits, error);
    // A movie that fails to load gives no lines. The test then reports whatever text the load left
    // in error, in place of a line difference.
    if (!movie) return {};
    std::string out;
    Timeline timeline(movie, {.drawer = render::makeScriptDrawer,
                              .trace =
                                  [&](const std::string& line) {
                                      // A line is appended only while the text is under 16 MiB, so
                                      // a script that traces in a loop cannot use unbounded
                                      // memory. Output cut short this way simply fails to match.
                                      if (out.size() < (16u << 20)) out += line + "\n";
                                  },
                              .screen = screen});
    // The frame the Timeline starts on counts as frame one, so N frames take N-1 advances.
    // framesOf never returns less than 1, so frames = 1 advances nothing.
    for (uint32_t i = 1; i < frames; ++i) timeline.advance();
    return out;
}

// The first line where two outputs part, for the message.
std::string firstDifference(const std::string& got, const std::string& expected) {
    // getline reads a final line the same whether or not it ends in a newline. So when every line
    // pair agrees, the texts can differ only in a missing or extra final newline, which the first
    // return reports. A stray CR still shows up as a line difference.
    std::istringstream a(got), b(expected);
    std::string la, lb;
    for (int n = 1;; ++n) {
        const bool ha = bool(std::getline(a, la)), hb = bool(std::getline(b, lb));
        if (!ha && !hb) return "same lines, different line ends";
        if (!ha || !hb || la != lb)
            return "line " + std::to_string(n) + ": got \"" + (ha ? la.substr(0, 200) : "<end>") + "\", expected \"" +
                   (hb ? lb.substr(0, 200) : "<end>") + "\"";
    }
}

// The fixture holds no state; each parameter is the name of a case folder.
class TraceCase : public testing::TestWithParam<std::string> {};

// gtest test names may contain only letters, digits and underscores, so every other character
// becomes '_'. The cast to uint8_t keeps isalnum defined for bytes above 127.
std::string testName(const testing::TestParamInfo<std::string>& info) {
    std::string n = info.param;
    for (char& c : n)
        if (!isalnum(uint8_t(c))) c = '_';
    return n;
}

}  // namespace

TEST_P(TraceCase, PrintsTheRecordedLines) {
    const std::string name = GetParam();
    const fs::path dir = casesDir() / name;
    const std::string bytes = readAll(dir / "test.swf");
    // caseNames saw test.swf exist, so an empty read here means the file could not be read, and
    // the case stops.
    ASSERT_FALSE(bytes.empty()) << name;
    const std::string expected = withLineFeeds(readAll(dir / "output.txt"));
    std::string error;
    // test.toml is read twice, once for each setting. A missing toml gives one frame and no
    // screen.
    const std::string got = traceOf(bytes, framesOf(dir / "test.toml"), screenOf(dir / "test.toml"), &error);
    // Our lines are written before the comparison, so they are on disk even when an expectation
    // below fails.
    if (const fs::path out = outputDir(); !out.empty()) {
        fs::create_directories(out);
        std::ofstream(out / (name + ".txt"), std::ios::binary) << got;
    }
    const bool same = got == expected;
    // A listed case that now matches fails and shows its stored reason, so the entry gets removed.
    // An unlisted case that differs fails with the load error if there was one, otherwise with the
    // first line that differs.
    auto listed = kDiffering.find(name);
    if (listed == kDiffering.end())
        EXPECT_TRUE(same) << name << ": " << (error.empty() ? firstDifference(got, expected) : error);
    else EXPECT_FALSE(same) << name << " matches now: take it off the list (it was: " << listed->second << ")";
}

// caseNames runs when the suite is instantiated. An empty list yields no TraceCase tests at all,
// which is why MatchingCount checks the exact count.
INSTANTIATE_TEST_SUITE_P(Set, TraceCase, testing::ValuesIn(caseNames()), testName);

// The whole set is there, the list names only cases of it, and the counts by subject.
TEST(TraceCases, MatchingCount) {
    const std::vector<std::string> names = caseNames();
    // The fixed total makes a case added to or lost from the folder fail here. The failure ends
    // the test before the per-subject table is printed.
    ASSERT_EQ(names.size(), 234u) << "cases under " << casesDir();
    // Every listed name must be an existing case, so a renamed or deleted case cannot leave a
    // stale entry behind.
    for (auto& [name, reason] : kDiffering)
        EXPECT_TRUE(std::find(names.begin(), names.end(), name) != names.end()) << name << " is not in the set";
    // For each subject, first counts the cases not in kDiffering and second counts all of them.
    // Example: "array_sort" falls under "array".
    std::map<std::string, std::pair<int, int>> bySubject;  // matching, all
    for (auto& n : names) {
        auto& k = bySubject[subjectOf(n)];
        k.first += !kDiffering.count(n);
        ++k.second;
    }
    for (auto& [subject, counts] : bySubject)
        if (counts.second >= 3) std::printf("%-12s %2d of %2d match\n", subject.c_str(), counts.first, counts.second);
    // Subtracting the list size from the total is exact only because the check above requires
    // every listed name to be in the set.
    std::printf("all          %zu of %zu match\n", names.size() - kDiffering.size(), names.size());
}
