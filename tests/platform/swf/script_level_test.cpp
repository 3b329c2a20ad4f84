// Movies loaded into levels: only a movie file directly beside the movie is read (no folders,
// addresses or links), it is drawn above with its own characters and background, loads asked
// for before the folder is known wait for it, and an empty address empties the level.

#include "platform/swf/model/movie.h"
#include "platform/swf/render/renderer.h"
#include "platform/swf/script/engine.h"
#include "script_asm.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/swfbuild/test_movies.h"
#include "tests/support/tempdir/temp_dir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

using namespace platform::swf;
using namespace platform::swf::script;
using script_test::Asm;
namespace sb = swfbuild;
using swfbuild::loadMovie;
namespace fs = std::filesystem;

namespace {

// Levels are read from the movie's folder, as in the player.
const ScriptHost kBeside{.readMovie = readMovieBeside};

// GetURL url, target
Asm getURL(const std::string& url, const std::string& target) {
    Asm::Bytes body;
    Asm::str(body, url);
    Asm::str(body, target);
    return Asm().rec(Action::GetURL, body);
}

std::vector<uint8_t> mainMovie(const Asm& code, std::optional<sb::Rgba> background) {
    sb::MovieBuilder mb(40, 40, 12, 6);
    if (background) mb.background(*background);
    mb.tag(12, code.end());
    mb.showFrame();
    mb.showFrame();
    return mb.finish();
}

// A movie with a blue background and a red square (10..20 px) of its own character 1.
std::vector<uint8_t> levelMovie() {
    sb::MovieBuilder mb(40, 40, 12, 6);
    mb.background({0, 0, 255, 255});
    mb.rectangle(1, 200, 200, 200, 200, sb::solid(255, 0, 0));
    mb.place(1, 1);
    mb.showFrame();
    return mb.finish();
}

struct Folder {
    test_support::TempDir base{"albix-level"};
    fs::path dir = base / "movies", outside = base / "elsewhere";
    Folder() {
        fs::create_directories(dir / "sub");
        fs::create_directories(outside);
        EXPECT_TRUE(swfbuild::writeBytes((dir / "beside.swf").string(), levelMovie()));
        EXPECT_TRUE(swfbuild::writeBytes((dir / "sub" / "inner.swf").string(), levelMovie()));
        EXPECT_TRUE(swfbuild::writeBytes((outside / "far.swf").string(), levelMovie()));
        EXPECT_TRUE(swfbuild::writeBytes((dir / "broken.swf").string(), std::vector<uint8_t>{'F', 'W', 'S'}));
        fs::create_symlink(outside / "far.swf", dir / "link.swf");
    }
};

const DisplayObject* levelObject(Engine& e, int level) {
    const DisplayState& s = e.state();
    auto it = s.objects.find(uint16_t(65400 + level));
    return it == s.objects.end() || !it->second.movie ? nullptr : &it->second;
}
bool warnedAbout(Engine& e, const std::string& what) {
    for (auto& w : e.warnings())
        if (w.find(what) != std::string::npos) return true;
    return false;
}
}  // namespace

// Which addresses load: a plain file name beside the movie only.
TEST(ScriptLevels, OnlyAMovieBesideTheMovieIsLoaded) {
    Folder f;
    struct Case {
        std::string url, target;
        bool loads;
    };
    const Case cases[] = {
        {"beside.swf", "_level1", true},
        {"beside.swf", "_level7", true},
        {"sub/inner.swf", "_level1", false},
        {"../elsewhere/far.swf", "_level1", false},
        {(f.outside / "far.swf").string(), "_level1", false},
        {"file:///" + (f.outside / "far.swf").string(), "_level1", false},
        {"http://example.org/beside.swf", "_level1", false},
        {"link.swf", "_level1", false},
        {"missing.swf", "_level1", false},
        {"broken.swf", "_level1", false},
        {"..", "_level1", false},
        {"beside.swf", "_level0", false},
        {"beside.swf", "_level101", false},
        {"beside.swf", "_levelx", false},
        {"beside.swf", "_blank", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.url + " into " + c.target);
        auto m = loadMovie(mainMovie(getURL(c.url, c.target), std::nullopt));
        Engine e(m, {}, kBeside);
        e.setMovieFolder(f.dir.string());
        e.start();
        bool any = false;
        for (auto& [k, o] : e.state().objects) any |= o.movie != nullptr;
        EXPECT_EQ(any, c.loads);
        if (c.loads) {
            int level = std::stoi(c.target.substr(6));
            EXPECT_NE(levelObject(e, level), nullptr);
        } else {
            EXPECT_FALSE(e.warnings().empty());
        }
    }
}

// The level is drawn above with its own characters (character 1 of the main movie is another
// shape), and its background counts only when the main movie sets none.
TEST(ScriptLevels, LevelsDrawAboveWithTheirOwnCharactersAndBackground) {
    Folder f;
    struct Case {
        const char* name;
        std::optional<sb::Rgba> background;
        QRgb stage;
    };
    const Case cases[] = {
        {"no background of its own", std::nullopt, qRgb(0, 0, 255)},
        {"a background of its own", sb::Rgba{0, 255, 0, 255}, qRgb(0, 255, 0)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Character 1 of the main movie: a green square at 0..10 px, beneath the level.
        sb::MovieBuilder mb(40, 40, 12, 6);
        if (c.background) mb.background(*c.background);
        mb.rectangle(1, 0, 0, 200, 200, sb::solid(0, 128, 0));
        mb.place(1, 1);
        mb.tag(12, getURL("beside.swf", "_level1").end());
        mb.showFrame();
        mb.showFrame();
        auto m = loadMovie(mb.finish());
        Engine e(m, {}, kBeside);
        e.setMovieFolder(f.dir.string());
        e.start();
        e.tick();
        render::Renderer r(m);
        QImage img = r.render(e.state(), QSize(40, 40), QImage::Format_ARGB32);
        EXPECT_EQ(img.pixel(5, 5), qRgb(0, 128, 0));
        EXPECT_EQ(img.pixel(15, 15), qRgb(255, 0, 0));
        EXPECT_EQ(img.pixel(30, 30), c.stage);
    }
}

// Loads asked for before the folder is known wait for it; an empty address empties the level.
TEST(ScriptLevels, PendingLoadsAndEmptying) {
    Folder f;
    Asm code = getURL("beside.swf", "_level2");
    sb::MovieBuilder mb(40, 40, 12, 6);
    mb.tag(12, code.end());
    mb.showFrame();
    mb.showFrame();
    mb.tag(12, getURL("", "_level2").op(Action::Stop).end());
    mb.showFrame();
    auto m = loadMovie(mb.finish());
    Engine e(m, {}, kBeside);
    e.start();
    EXPECT_EQ(levelObject(e, 2), nullptr);
    EXPECT_TRUE(warnedAbout(e, "beside.swf"));
    e.setMovieFolder(f.dir.string());
    EXPECT_EQ(levelObject(e, 2), nullptr) << "shown from the end of the next frame on";
    e.tick();
    EXPECT_NE(levelObject(e, 2), nullptr);
    // The third frame empties the level again.
    e.tick();
    EXPECT_EQ(levelObject(e, 2), nullptr);
    Engine never(m);
    never.start();
    never.tick();
    EXPECT_EQ(levelObject(never, 2), nullptr);
}

// A level keeps playing with the main timeline.
TEST(ScriptLevels, LevelsPlayWithTheMainTimeline) {
    Folder f;
    // A level movie whose second frame moves its square.
    sb::MovieBuilder lv(40, 40, 12, 6);
    lv.rectangle(1, 0, 0, 200, 200, sb::solid(255, 0, 0));
    lv.place(1, 1);
    lv.showFrame();
    sb::Matrix moved;
    moved.tx = 400;
    lv.move(1, moved);
    lv.showFrame();
    lv.tag(12, Asm().op(Action::Stop).end());
    lv.showFrame();
    ASSERT_TRUE(swfbuild::writeBytes((f.dir / "moving.swf").string(), lv.finish()));
    auto m = loadMovie(mainMovie(getURL("moving.swf", "_level1"), std::nullopt));
    Engine e(m, {}, kBeside);
    e.setMovieFolder(f.dir.string());
    e.start();
    ASSERT_NE(levelObject(e, 1), nullptr);
    EXPECT_EQ(levelObject(e, 1)->children->objects.at(1).matrix.tx, 0);
    e.tick();
    EXPECT_EQ(levelObject(e, 1)->children->objects.at(1).matrix.tx, 400);
}

// A script loading again and again reads only a few movies a frame.
TEST(ScriptLevels, LoadsPerFrameAreCapped) {
    Folder f;
    Asm code;
    for (int i = 1; i <= 10; ++i) code.code(getURL("beside.swf", "_level" + std::to_string(i)));
    auto m = loadMovie(mainMovie(code, std::nullopt));
    Engine e(m, {}, kBeside);
    e.setMovieFolder(f.dir.string());
    e.start();
    int levels = 0;
    for (auto& [k, o] : e.state().objects) levels += o.movie != nullptr;
    EXPECT_EQ(levels, 4);
    EXPECT_TRUE(warnedAbout(e, "four loads"));
}
