/*
 * Reads a photo's pixel size and resolution, and shows a photo shrunk to fit a box. ShowPhotoInBox
 * joins folder and file name, gets the size from GetImageInfo, fits it to the box with FitSize and
 * loads the image at the fitted size, returning the size text.
 */
#include "albix/compiler/image_procedures.h"

#include "albix/startup/shared_procedures.h"
#include "platform/numeric/rounding.h"

#include <cmath>
#include <filesystem>
#include <limits>

namespace albix::compiler {

// An empty or missing path is not an error: it returns true with 0x0 at 72 dpi, so callers see no
// size; only a file that cannot be read returns false.
bool GetImageInfo(const std::string& path, int32_t& width, int32_t& height, double& resolution, std::string* error) {
    width = 0;
    height = 0;
    resolution = 72;
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec)) return true;
    auto info = platform::imaging::readFileInfo(path, error);
    if (!info) return false;
    width = info->width;
    height = info->height;
    double dpi = platform::numeric::roundHalfEven(info->xDpi);
    // A negative, NaN or too large dpi counts as 0, which then becomes 72.
    if (!(dpi >= 0 && dpi <= double(std::numeric_limits<int32_t>::max()))) dpi = 0;
    resolution = dpi == 0 ? 72 : dpi;
    return true;
}

std::string ShowPhotoInBox(PhotoBox& box, std::string& folder, const std::string& fileName, BoxSize boxSize,
                           const platform::imaging::Limits& limits) {
    std::string path = startup::TrimPathSlash(folder);
    if (!fileName.empty()) path += "/" + fileName;

    int32_t w = 0, h = 0;
    double resolution = 0;
    if (!GetImageInfo(path, w, h, resolution) || w <= 0 || h <= 0) {
        box.clear();
        return "0x0";
    }
    // Sizes beyond the 16-bit range of the fitting are scaled down with their ratio kept.
    double scale = std::min(1.0, 32767.0 / double(std::max(w, h)));
    // For 65534x1000 the scale is exactly 0.5, giving 32767x500; the floor of 1 keeps a very thin
    // side from rounding to 0.
    auto w16 = int16_t(std::max(1.0, std::round(w * scale)));
    auto h16 = int16_t(std::max(1.0, std::round(h * scale)));
    int16_t fitW = 0, fitH = 0;
    const std::string text = std::to_string(w) + "x" + std::to_string(h);
    if (!startup::FitSize(w16, h16, boxSize.width, boxSize.height, fitW, fitH) || fitW < 1 || fitH < 1) {
        box.clear();  // no box size to fit into; the photo itself is fine
        return text;
    }
    platform::imaging::Image picture(limits);
    if (!picture.loadResized(path, fitW, fitH)) {
        box.clear();
        return "0x0";
    }
    box.setPicture(picture);
    return text;
}

}  // namespace albix::compiler
