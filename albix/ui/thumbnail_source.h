#pragma once
// Where the photo lists get the thumbnail of a photo fitted into the template box.

#include <QPixmap>
#include <string>

namespace albix::ui {

// A thumbnail and its size text, as a photo is shown in a box.
struct Thumbnail {
    QPixmap picture;
    std::string sizeText;  // "<w>x<h>", "0x0" when the photo cannot be read
};

class ThumbnailSource {
public:
    virtual ~ThumbnailSource() = default;
    virtual Thumbnail loadThumbnail(const std::string& path) const = 0;
};

}  // namespace albix::ui
