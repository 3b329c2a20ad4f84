#pragma once
// The shared image helpers of the windows and jobs: file information and thumbnails.

#include "platform/imaging/image.h"

#include <cstdint>
#include <string>

namespace albix::compiler {

// Pixel width and height and horizontal resolution (dots per inch, whole, 72 when the file
// records none) of an image file, read from its header. A missing file gives 0, 0 and 72 and
// counts as success; a file that exists but is no readable image gives the same values and
// false, with the reason in `error`.
bool GetImageInfo(const std::string& path, int32_t& width, int32_t& height, double& resolution,
                  std::string* error = nullptr);

// Where a thumbnail goes. The widget side implements it with a picture box.
class PhotoBox {
public:
    virtual ~PhotoBox() = default;
    // Shows the picture (already fitted to the box size), flat with a single-line border.
    virtual void setPicture(const platform::imaging::Image& picture) = 0;
    // Shows an empty box.
    virtual void clear() = 0;
};

// The thumbnail size every box shares, in pixels (the grid's template box).
struct BoxSize {
    int16_t width = 0;
    int16_t height = 0;
};

// Draws the photo `folder`/`fileName` (or `folder` alone when fileName is empty) into the box,
// fitted to boxSize with its aspect kept, and returns its size text (width "x" height). Never
// fails: a missing or unreadable photo gives "0x0" and an empty box. `folder` loses a trailing
// "/" as the path is built. The photo is loaded under `limits`.
std::string ShowPhotoInBox(PhotoBox& box, std::string& folder, const std::string& fileName, BoxSize boxSize,
                           const platform::imaging::Limits& limits = {});

}  // namespace albix::compiler
