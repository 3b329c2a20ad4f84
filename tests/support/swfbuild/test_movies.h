#pragma once
// Small movies for the tests of the movie model, the renderer and the script engine, shared so
// that no test file keeps its own copy. A movie that does not load fails the calling test.

#include "platform/swf/model/movie.h"
#include "tests/support/swfbuild/swfbuild.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace swfbuild {

// The movie of `bytes`.
inline std::shared_ptr<const platform::swf::Movie> loadMovie(const std::vector<uint8_t>& bytes,
                                                             const platform::swf::Limits& limits = {}) {
    std::string error;
    auto m = platform::swf::Movie::load(bytes, limits, &error);
    EXPECT_TRUE(m) << error;
    return m;
}

// A square stage whose first frame runs an action list.
struct ScriptStage {
    int side = 100;  // pixels
    uint8_t version = 8;
    int frames = 1;                         // frames in all, besides the second one when it is given
    std::vector<uint8_t> secondFrame = {};  // actions of a second frame, when not empty
};
inline std::shared_ptr<const platform::swf::Movie> scriptMovie(const std::vector<uint8_t>& actions,
                                                               const ScriptStage& stage) {
    MovieBuilder mb(stage.side, stage.side, 12, stage.version);
    mb.tag(12, actions);
    mb.showFrame();
    if (!stage.secondFrame.empty()) {
        mb.tag(12, stage.secondFrame);
        mb.showFrame();
    }
    for (int f = 1; f < stage.frames; ++f) mb.showFrame();
    return loadMovie(mb.finish());
}

}  // namespace swfbuild
