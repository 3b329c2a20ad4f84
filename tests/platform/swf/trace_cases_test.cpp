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
    {"add_property", "not examined yet: line 3 prints \"true\" for \"false\""},
    {"arguments", "not examined yet: line 21 prints \"undefined\" for \"null\""},
    {"array_enumerate", "not examined yet: line 1 prints \"array[foo]: foo\" for \"array[5]: elem 5\""},
    {"array_properties", "not examined yet: line 33 prints \"true\" for \"false\""},
    {"array_reverse", "not examined yet: line 8 prints \"  6,5,4,3,2,1,0,;\" for \"  6,;\""},
    {"array_sort", "not examined yet: line 6 prints \"1,2\" for \"undefined\""},
    {"array_unshift", "not examined yet: line 7 prints \"  4,3,2,1,0,;\" for \"  4,;\""},
    {"as2_super_and_this_v6", "not examined yet: line 1 prints \"// ExtendedFurther\" for \"// Base\""},
    {"as_set_prop_flags_version_swf6",
     "not examined yet: line 1 prints \"ERROR: 256 should be hidden\" for \"All good\""},
    {"as_set_prop_flags_version_swf7",
     "not examined yet: line 1 prints \"ERROR: 4096 should be hidden\" for \"All good\""},
    {"asnew", "not examined yet: line 2 prints \"undefined\" for \"[type Function]\""},
    {"assetnative_ids", "not examined yet: line 3 prints \"d.id16 = undefined\" for \"d.id16 = [type Function]\""},
    {"assetnativeaccessor",
     "not examined yet: line 1 prints \"ASSetNativeAccessor: undefined\" for \"ASSetNativeAccessor: [type Function]\""},
    {"attach_movie", "not examined yet: line 50 prints \"_level0.clip2\" for \"undefined\""},
    {"button_order", "a button's state clips are all made before their first frames run (instance2, instance3) and "
                     "hear enterFrame from the next frame on, the newest first; ours start each one as it is made"},
    {"clip_constructors", "not examined yet: line 1 prints \"\" for \"Foo:\""},
    {"clone_sprite_edittext", "not examined yet: line 1 prints \"text1._x: 0 -> 0;\" for \"text1._x: 6 -> 6;\""},
    {"coerce_to_object_monkeypatch",
     "not examined yet: line 5 prints \"  coerced: true\" for \"Boolean getter called!\""},
    {"coerce_to_primitive_resolve",
     "not examined yet: line 17 prints \"obj3 as string: caught error from toString!\" for \"[type Object]\""},
    {"default_names", "not examined yet: line 23 prints \"/// Children frame 1 (instance12)\" for \"/// Children frame "
                      "1 (instance11)\""},
    {"define_function2_preload_order", "not examined yet: line 1 prints \"undefined\" for \"[type Object]\""},
    {"edittext_align_trailing_spaces_swf8",
     "not examined yet: line 4 prints \"  textWidth: undefined\" for \"  textWidth: 0\""},
    {"edittext_autosize", "not examined yet: line 9 prints \"undefined\" for \"195\""},
    {"edittext_autosize_setter", "not examined yet: line 13 prints \"none\" for \"left\""},
    {"edittext_default_format", "not examined yet: line 3 prints \"undefined\" for \"left\""},
    {"edittext_default_format_empty",
     "not examined yet: line 3 prints \"  align = undefined;\" for \"  align = left;\""},
    {"edittext_focus_selection", "not examined yet: line 1 prints \"abcd; abcd\" for \"abcd; |abcd\""},
    {"edittext_html_condensewhite_swf7",
     "not examined yet: line 1 prints \"condenseWhite: undefined\" for \"condenseWhite: false\""},
    {"edittext_html_roundtrip", "not examined yet: line 2 prints \"undefined\" for \"<TEXTFORMAT LEADING=\"2\"><P "
                                "ALIGN=\"LEFT\"><FONT FACE=\"Times Ne\""},
    {"edittext_html_swf6", "not examined yet: line 3 prints \"  HTML get: \" for \"  HTML get: <P ALIGN=\"LEFT\"><FONT "
                           "FACE=\"Noto Sans\" SIZE=\"6\" \""},
    {"edittext_html_swf7", "not examined yet: line 3 prints \"  HTML get: undefined\" for \"  HTML get: <P "
                           "ALIGN=\"LEFT\"><FONT FACE=\"Noto Sans\" SIZE=\"6\" \""},
    {"edittext_leading", "not examined yet: line 2 prints \"W: undefined\" for \"W: 388\""},
    {"edittext_password", "not examined yet: line 2 prints \"**********\" for \"Test input\""},
    {"edittext_programmatic_focus",
     "not examined yet: line 2 prints \"Selection: test -> test\" for \"Selection: test -> |test\""},
    {"edittext_scroll", "not examined yet: line 4 prints \"undefined\" for \"1\""},
    {"equals2_swf5", "not examined yet: line 923 prints \"false\" for \"true\""},
    {"equals2_swf6", "not examined yet: line 624 prints \"false\" for \"true\""},
    {"equals2_swf7", "not examined yet: line 624 prints \"false\" for \"true\""},
    {"equals_swf4", "not examined yet: line 128 prints \"0\" for \"1\""},
    {"error", "not examined yet: line 46 prints \"undefined\" for \"Error\""},
    {"external_interface_toxml_basic", "an array's elements set out of order enumerate as properties (only those set, "
                                       "newest first); ours enumerate every index"},
    {"file_reference_download_httperror_dns_error", "the reference's test player picks a file for browse; here no "
                                                    "dialog is shown, nothing is picked, read, fetched or sent"},
    {"file_reference_list_browse_select",
     "the reference's test player picks files for browse; here no dialog is shown and nothing is picked"},
    {"file_reference_upload_httperror_status_code", "the reference's test player picks a file for browse; here no "
                                                    "dialog is shown, nothing is picked, read, fetched or sent"},
    {"focus_visibility_change",
     "a focused clip or field made invisible loses the focus, and the Selection listeners hear the change"},
    {"form_loader_encoding_1", "loads variables from a file that is not in the case's folder"},
    {"form_loader_encoding_2", "loads variables from a file that is not in the case's folder"},
    {"function_base_clip_readded",
     "not examined yet: line 2 prints \"this == [object Object]\" for \"this == undefined\""},
    {"function_base_clip_removed", "not examined yet: line 17 prints \"base: /\" for \"base: /clip1\""},
    {"funky_function_calls",
     "not examined yet: line 1 prints \"This: _level0.instance2\" for \"This: _level0.instance1\""},
    {"get_variable_in_scope", "not examined yet: line 2 prints \"undefined\" for \"from global\""},
    {"getproperty", "not examined yet: line 11 prints \"\" for \"/\""},
    {"global_is_bare", "not examined yet: line 2 prints \"[type Function]\" for \"undefined\""},
    {"globals_swf6", "not examined yet: line 2 prints \"undefined\" for \"[object Object]\""},
    {"globals_swf8", "not examined yet: line 2 prints \"undefined\" for \"[object Object]\""},
    {"goto_frame2", "not examined yet: line 15 prints \"4\" for \"3\""},
    {"goto_rewind2", "not examined yet: line 3 prints \"\" for \"child frame 1\""},
    {"infinite_recursion_function_in_setter",
     "not examined yet: line 131 prints \"// start of setter() function\" for \"end\""},
    {"is_finite_swf6", "not examined yet: line 24 prints \"true\" for \"false\""},
    {"issue_3522", "not examined yet: line 2 prints \"\" for \"Test\""},
    {"lessthan", "not examined yet: line 11 prints \"false\" for \"true\""},
    {"lessthan2_swf6", "not examined yet: line 37 prints \"undefined\" for \"false\""},
    {"load_vars",
     "the later lines come from testvars.txt, which is not in the case's folder; a load never arrives here"},
    {"loadvars_tostring", "a getter that reads its own property recurses to the call depth cap, where the reference "
                          "reads undefined and goes on; ours stops the script"},
    {"looping_child_swf32", "not examined yet: line 39 prints \"sprite 24, frame 1\" for \"sprite 21, frame 1\""},
    {"movieclip_get_instance_at_depth", "not examined yet: line 6 prints \"undefined\" for \"_level0\""},
    {"movieclip_gettextsnapshot", "not examined yet: line 2 prints \"this.getTextSnapshot=undefined (undefined)\" for "
                                  "\"this.getTextSnapshot=[type Function] (function)\""},
    {"movieclip_hittest", "not examined yet: line 68 prints \"false\" for \"true\""},
    {"movieclip_in_removed_button",
     "not examined yet: line 3 prints \"_level0.button.instance1.onEnterFrame\" for \"undefined\""},
    {"movieclip_init_object", "not examined yet: line 1 prints \"\" for \"// this.source\""},
    {"native_subclasses", "not examined yet: line 11 prints \"\" for \"obj: 123.4\""},
    {"o", "not examined yet: line 2 prints \"undefined\" for \"null\""},
    {"object_string_coerce_swf5", "not examined yet: line 12 prints \"toString called\" for \"\""},
    {"object_string_coerce_swf6", "not examined yet: line 12 prints \"toString called\" for \"undefined\""},
    {"on_construct", "not examined yet: line 7 prints \"undefined\" for \"Custom property from CustomClass\""},
    {"parse_float", "not examined yet: line 2 prints \"NaN\" for \"undefined\""},
    {"place_and_lookup", "not examined yet: line 1 prints \"prop: instanceXX\" for \"prop: doPrint\""},
    {"placeobject_all_event_flags",
     "not examined yet: line 3 prints \"mc1.on(initialize,construct)\" for \"mc2.on(initialize,construct)\""},
    {"placeobject_occupied_depth",
     "not examined yet: line 1 prints \"Instantiated ID 3\" for \"Warning: Failed to place object at depth 1.\""},
    {"primitive_type_globals", "not examined yet: line 377 prints \"NaN\" for \"-/0000000000000000000000000000000\""},
    {"prototype_delete", "not examined yet: line 9 prints \"undefined\" for \"[object Object]\""},
    {"prototype_enumerate", "not examined yet: line 1 prints \"e\" for \"d\""},
    {"recursive_prototypes", "not examined yet: line 1 prints \"undefined\" for \"\""},
    {"register_and_init_order", "not examined yet: line 1 prints \"c #initclip\" for \"b #initclip\""},
    {"register_class_return_value", "not examined yet: line 2 prints \"true\" for \"false\""},
    {"removed_clip_halts_script", "not examined yet: line 2 prints \"clip 1 BAD\" for \"clip 2\""},
    {"removed_target_clip_scope", "not examined yet: line 6 prints \"scope = /target1\" for \"scope = /base1\""},
    {"selection", "not examined yet: line 5 prints \"false\" for \"true\""},
    {"selection_asbroadcaster", "not examined yet: line 1 prints \"undefined\" for \"0\""},
    {"selection_handlers", "not examined yet: line 2 prints \"Setting text\" for \"text.onSetFocus: null\""},
    {"set_variable_scope", "not examined yet: line 30 prints \"f\" for \"global\""},
    {"sound_owner_tostring_fail", "a sprite placed before the frame's actions runs its first frame first, and the "
                                  "error thrown converting new Sound's target is reported as uncaught"},
    {"string_methods", "not examined yet: line 7 prints \"1\" for \"2\""},
    {"string_paths_basic", "not examined yet: line 3 prints \"After: [object Object]\" for \"After: \""},
    {"string_paths_hidden", "not examined yet: line 18 prints \"_level0.clip1.clip2.clip3\" for \"undefined\""},
    {"string_paths_unload", "not examined yet: line 1 prints \"\" for \"this = _level0.clipInstance2.asdf\""},
    {"string_paths_variable_alias", "not examined yet: line 3 prints \"After: [object Object]\" for \"After: \""},
    {"string_paths_variable_scopes", "not examined yet: line 2 prints \"this = [object Object]\" for \"this = \""},
    {"stylesheet",
     "not examined yet: line 4 prints \"transform NOT FOUND\" for \"transform: DONT_ENUM | DONT_DELETE | READ_ONLY\""},
    {"stylesheet_transform", "not examined yet: line 2 prints \"  undefined\" for \"  null\""},
    {"swf4_actions_bool", "not examined yet: line 2 prints \"true\" for \"1\""},
    {"swf4_actions_coercion_order", "not examined yet: line 96 prints \"obj_2.valueOf()\" for \"obj_2.toString()\""},
    {"swf4_function_calls", "not examined yet: line 6 prints \"1 == 1: 1\" for \"1 == 1: true\""},
    {"swf5_encoding", "not examined yet: line 3 prints \"test?test\" for \"test?test\""},
    {"swf5_global_funcs", "not examined yet: line 19 prints \"12\" for \"NaN\""},
    {"swf5_no_closure", "not examined yet: line 3 prints \"g() foo: f\" for \"g() foo: root\""},
    {"swf6_case_insensitive", "not examined yet: line 6 prints \"undefined\" for \"test\""},
    {"swf6_global_funcs", "not examined yet: line 19 prints \"12\" for \"NaN\""},
    {"swf7_global_funcs", "not examined yet: line 19 prints \"12\" for \"NaN\""},
    {"target_clip_removed", "not examined yet: line 3 prints \"undefined\" for \"foo\""},
    {"target_clip_swf5", "not examined yet: line 2 prints \"/\" for \"/circle\""},
    {"tell_target_invalid",
     "not examined yet: line 2 prints \"/tellTarget(undefined) { gotoAndStop(5); }\" for \"pass\""},
    {"text_format_rounding_swf7", "not examined yet: line 4 prints \"  color = -11\" for \"  color = 4294967285\""},
    {"text_format_rounding_swf8", "not examined yet: line 4 prints \"  color = -11\" for \"  color = 4294967285\""},
    {"textfield_asbroadcaster", "not examined yet: line 1 prints \"undefined\" for \"1\""},
    {"textfield_cache_as_bitmap", "not examined yet: line 1 prints \"\" for \"updated\""},
    {"textfield_maxchars", "not examined yet: line 3 prints \"undefined\" for \"null\""},
    {"textfield_variable", "not examined yet: line 8 prints \"text1.text: Hello\" for \"text1.text: Test1\""},
    {"timer_run_actions",
     "Object.registerClass does nothing yet: the attached clip is no instance of its class, so the cast gives null"},
    {"uncaught_exception", "not examined yet: line 1 prints \"\" for \"Warning: Uncaught exception, Oh no!\""},
    {"unload", "not examined yet: line 13 prints \"Unload clip4\" for \"End frame 1\""},
    {"unload_clip_event", "not examined yet: line 1 prints \"unload handler\" for \"unload clipEvent\""},
    {"waitforframe2", "not examined yet: line 12 prints \"/// frame 16002 marked as loaded\" for \"/// frame 16002.5 "
                      "marked as loaded\""},
    {"watch_infinite_recursion", "not examined yet: line 1 prints \"Done\" for \"watcher\""},
    {"xml", "not examined yet: line 1 prints \"undefined\" for \"1\""},
    {"xml_cdata",
     "not examined yet: line 1 prints \"[object Object]\" for \"<test>text inside cdatanormal text</test>!\""},
    {"xml_child_nodes_edge_cases", "not examined yet: line 1 prints \"undefined\" for \"<a />,<b />\""},
    {"xml_has_child_nodes", "not examined yet: line 1 prints \"undefined\" for \"false\""},
    {"xml_idmap", "not examined yet: line 3 prints \"Manually added new node via appendChild\" for \"idmap has test\""},
    {"xml_ignore_comments", "not examined yet: line 1 prints \"\" for \"my_xml.firstChild = text\""},
    {"xml_ignore_white",
     "not examined yet: line 2 prints \"[object Object]\" for \"<root><foo> testing </foo></root>\""},
    {"xml_inspect_doctype", "not examined yet: line 1 prints \"Type: undefined\" for \"Type: 1\""},
    {"xml_inspect_parsexml", "not examined yet: line 2 prints \"Type: undefined\" for \"Type: 1\""},
    {"xml_inspect_xmldecl", "not examined yet: line 1 prints \"Type: undefined\" for \"Type: 1\""},
    {"xml_namespaces", "not examined yet: line 2 prints \"undefined\" for \"null\""},
    {"xml_remove_node", "not examined yet: line 1 prints \"false\" for \"true\""},
    {"xml_reparenting", "not examined yet: line 2 prints \"[object Object]\" for \"<a><b /></a><c />\""},
    {"xml_siblings", "not examined yet: line 1 prints \"undefined\" for \"null\""},
    {"xml_to_string_comment",
     "not examined yet: line 1 prints \"[object Object]\" for \"<test>This is a text node</test>\""},
    {"xmlnode_proto", "not examined yet: line 1 prints \"\" for \"Success!\""},
};

fs::path casesDir() { return fs::path(ALBIX_SHARED_DIR) / "fixtures" / "swf" / "trace-cases"; }

std::vector<std::string> caseNames() {
    std::vector<std::string> names;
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
    double frames = 0, ticks = 0;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        key.erase(std::remove_if(key.begin(), key.end(), [](char c) { return c == ' ' || c == '\t'; }), key.end());
        if (key == "num_frames") frames = std::strtod(line.c_str() + eq + 1, nullptr);
        if (key == "num_ticks") ticks = std::strtod(line.c_str() + eq + 1, nullptr);
    }
    return uint32_t(std::clamp(frames > 0 ? frames : ticks, 1.0, 10000.0));
}

// The screen the case's player showed the movie on (`viewport_dimensions`), if it names one.
std::optional<ScriptHost::Screen> screenOf(const fs::path& toml) {
    std::ifstream in(toml);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("viewport_dimensions") == std::string::npos) continue;
        auto field = [&](const char* name) {
            const size_t at = line.find(name);
            if (at == std::string::npos) return 0.0;
            const size_t eq = line.find('=', at);
            return eq == std::string::npos ? 0.0 : std::strtod(line.c_str() + eq + 1, nullptr);
        };
        ScriptHost::Screen screen{field("width"), field("height"), field("scale_factor")};
        if (screen.scale <= 0) screen.scale = 1;
        if (screen.width > 0 && screen.height > 0) return screen;
    }
    return std::nullopt;
}

// The subject of a case: the first word of its name.
std::string subjectOf(const std::string& name) { return name.substr(0, name.find('_')); }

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
    if (!movie) return {};
    std::string out;
    Timeline timeline(movie, {.drawer = render::makeScriptDrawer,
                              .trace =
                                  [&](const std::string& line) {
                                      if (out.size() < (16u << 20)) out += line + "\n";
                                  },
                              .screen = screen});
    for (uint32_t i = 1; i < frames; ++i) timeline.advance();
    return out;
}

// The first line where two outputs part, for the message.
std::string firstDifference(const std::string& got, const std::string& expected) {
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

class TraceCase : public testing::TestWithParam<std::string> {};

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
    ASSERT_FALSE(bytes.empty()) << name;
    const std::string expected = withLineFeeds(readAll(dir / "output.txt"));
    std::string error;
    const std::string got = traceOf(bytes, framesOf(dir / "test.toml"), screenOf(dir / "test.toml"), &error);
    if (const fs::path out = outputDir(); !out.empty()) {
        fs::create_directories(out);
        std::ofstream(out / (name + ".txt"), std::ios::binary) << got;
    }
    const bool same = got == expected;
    auto listed = kDiffering.find(name);
    if (listed == kDiffering.end())
        EXPECT_TRUE(same) << name << ": " << (error.empty() ? firstDifference(got, expected) : error);
    else EXPECT_FALSE(same) << name << " matches now: take it off the list (it was: " << listed->second << ")";
}

INSTANTIATE_TEST_SUITE_P(Set, TraceCase, testing::ValuesIn(caseNames()), testName);

// The whole set is there, the list names only cases of it, and the counts by subject.
TEST(TraceCases, MatchingCount) {
    const std::vector<std::string> names = caseNames();
    ASSERT_EQ(names.size(), 234u) << "cases under " << casesDir();
    for (auto& [name, reason] : kDiffering)
        EXPECT_TRUE(std::find(names.begin(), names.end(), name) != names.end()) << name << " is not in the set";
    std::map<std::string, std::pair<int, int>> bySubject;  // matching, all
    for (auto& n : names) {
        auto& k = bySubject[subjectOf(n)];
        k.first += !kDiffering.count(n);
        ++k.second;
    }
    for (auto& [subject, counts] : bySubject)
        if (counts.second >= 3) std::printf("%-12s %2d of %2d match\n", subject.c_str(), counts.first, counts.second);
    std::printf("all          %zu of %zu match\n", names.size() - kDiffering.size(), names.size());
}
