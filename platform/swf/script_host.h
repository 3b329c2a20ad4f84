#pragma once
// What the program that plays a movie gives its scripts from outside the engine. The engine
// keeps no process-wide hooks: each timeline or engine is made with the host it runs under, and
// movies loaded into levels run under the same one.

#include <functional>
#include <memory>

namespace platform::swf {

class Movie;
class PictureDrawer;

// Makes the drawer a movie's scripts draw with (picture_drawer.h).
using PictureDrawerMaker = std::function<std::unique_ptr<PictureDrawer>(std::shared_ptr<const Movie> movie)>;

struct ScriptHost {
    // BitmapData.draw and loadBitmap (the renderer's is render::makeScriptDrawer). Empty: those
    // calls leave the bitmaps as they are.
    PictureDrawerMaker drawer;
};

}  // namespace platform::swf
