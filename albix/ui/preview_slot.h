#pragma once
// What a window part needs of the movie preview: the control (absent until one is set), play and
// stop, and the movie it shows.

#include <string>

namespace albix::ui {

class PreviewControl;

class PreviewSlot {
public:
    virtual ~PreviewSlot() = default;
    virtual PreviewControl* moviePreview() = 0;
    virtual void previewPlay() = 0;
    virtual void previewStop() = 0;
    virtual std::string previewMovie() const = 0;
    virtual void setPreviewMovie(const std::string& path) = 0;
};

}  // namespace albix::ui
