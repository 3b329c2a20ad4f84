#pragma once
// What the program that plays a movie gives its scripts from outside the engine. The engine
// keeps no process-wide hooks: each timeline or engine is made with the host it runs under, and
// movies loaded into levels run under the same one.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::swf {

class Movie;
class PictureDrawer;

// Makes the drawer a movie's scripts draw with (picture_drawer.h).
using PictureDrawerMaker = std::function<std::unique_ptr<PictureDrawer>(std::shared_ptr<const Movie> movie)>;
// Reads the movie file at `path` (in the folder of the movie whose script asks) for a level;
// nullopt when it is no movie file that may be read, or larger than `maxBytes`.
using MovieReader = std::function<std::optional<std::vector<uint8_t>>(const std::string& path, uint64_t maxBytes)>;

struct ScriptHost {
    // BitmapData.draw and loadBitmap (the renderer's is render::makeScriptDrawer). Empty: those
    // calls leave the bitmaps as they are.
    PictureDrawerMaker drawer = {};
    // loadMovieNum and the like of a movie beside the movie (readMovieBeside reads the file
    // system). Empty: nothing is loaded.
    MovieReader readMovie = {};
    // Each line the movie's trace calls print, in order. Empty: they are dropped.
    std::function<void(const std::string& line)> trace = {};
    // The screen the movie is shown on, as the scripts see it: its size in device pixels and the
    // device pixels to one of the screen's own. Empty: a 720 by 576 screen the movie fills at its
    // own size.
    struct Screen {
        double width = 0, height = 0, scale = 1;
    };
    std::optional<Screen> screen = {};
};

// A regular file at `path`, not a link, of at most `maxBytes`, read whole.
std::optional<std::vector<uint8_t>> readMovieBeside(const std::string& path, uint64_t maxBytes);

}  // namespace platform::swf
