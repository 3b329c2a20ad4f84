#pragma once
// Scripts draw display objects into their bitmaps (BitmapData.draw), make bitmaps of the movie's
// pictures (loadBitmap) and filter bitmaps (applyFilter). All need the renderer, which lives in a
// library above this one: the program hands the engine a maker of drawers (ScriptHost::drawer), and
// the engine makes one when a script first needs it. Without one those calls leave the bitmaps as
// they are.

#include "platform/swf/model/movie.h"
#include "platform/swf/script/script_host.h"

#include <memory>
#include <optional>

namespace platform::swf {

class PictureDrawer {
public:
    virtual ~PictureDrawer() = default;
    // Draws `content`, placed by its own matrix (one pixel of `target` is 20 twips), over the
    // premultiplied pixels of `target`, inside columns [x0, x1) and rows [y0, y1) only.
    virtual void draw(const DisplayObject& content, DecodedPixels& target, int x0, int y0, int x1, int y1,
                      bool smooth) = 0;
    // The premultiplied pixels of bitmap character `id`; nullopt when it is none or cannot be decoded.
    virtual std::optional<DecodedPixels> bitmap(uint16_t id) = 0;
    // How far `filter`'s result reaches beyond its input, in pixels.
    struct Reach {
        int left = 0, top = 0, right = 0, bottom = 0;
    };
    virtual Reach filterReach(const Filter& filter) = 0;
    // Applies `filter` (sizes in pixels) in place to the premultiplied `layer`, which already holds
    // the reach around its input.
    virtual void applyFilter(const Filter& filter, DecodedPixels& layer) = 0;
};

}  // namespace platform::swf
