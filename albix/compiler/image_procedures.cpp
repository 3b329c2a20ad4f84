#include "albix/compiler/image_procedures.h"

#include <cmath>
#include <filesystem>
#include <limits>

namespace albix::compiler {

namespace {

// Local copies of two start-up helpers, kept until the shared ones are merged.
std::string nzTrimLocal(const std::string& v) {
    size_t b = v.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    size_t e = v.find_last_not_of(' ');
    return v.substr(b, e - b + 1);
}

std::string trimPathSlashLocal(std::string& path) {
    std::string t = nzTrimLocal(path);
    if (!t.empty() && t.back() == '/') path = t.substr(0, t.size() - 1);
    return path;
}

bool toInt16(float v, int16_t& out) {
    float r = std::nearbyint(v);
    if (!(r >= -32768.0f && r <= 32767.0f)) return false;
    out = int16_t(r);
    return true;
}

bool fitSizeLocal(int16_t w, int16_t h, int16_t boxW, int16_t boxH, int16_t& fitW, int16_t& fitH) {
    if (w == 0 || h == 0) return true;
    if (boxH == 0) return false;
    float r1 = float(double(w) / double(h));
    float r2 = float(double(boxW) / double(boxH));
    if (r1 > r2) {
        int16_t fh;
        if (!toInt16(float(boxW / r1), fh)) return false;
        fitW = boxW;
        fitH = fh;
    } else {
        int16_t fw;
        if (!toInt16(float(boxH * r1), fw)) return false;
        fitH = boxH;
        fitW = fw;
    }
    return true;
}

} // namespace

bool GetImageInfo(const std::string& path, int32_t& width, int32_t& height, double& resolution,
                  std::string* error) {
    width = 0;
    height = 0;
    resolution = 72;
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec)) return true;
    auto info = platform::imaging::readFileInfo(path, error);
    if (!info) return false;
    width = info->width;
    height = info->height;
    double dpi = std::nearbyint(info->xDpi);
    if (!(dpi >= 0 && dpi <= double(std::numeric_limits<int32_t>::max()))) dpi = 0;
    resolution = dpi == 0 ? 72 : dpi;
    return true;
}

std::string ShowPhotoInBox(PhotoBox& box, std::string& folder, const std::string& fileName, BoxSize boxSize) {
    std::string path = trimPathSlashLocal(folder);
    if (!fileName.empty()) path += "/" + fileName;

    int32_t w = 0, h = 0;
    double resolution = 0;
    if (!GetImageInfo(path, w, h, resolution) || w <= 0 || h <= 0) {
        box.clear();
        return "0x0";
    }
    // Sizes beyond the 16-bit range of the fitting are scaled down with their ratio kept.
    double scale = std::min(1.0, 32767.0 / double(std::max(w, h)));
    auto w16 = int16_t(std::max(1.0, std::round(w * scale)));
    auto h16 = int16_t(std::max(1.0, std::round(h * scale)));
    int16_t fitW = 0, fitH = 0;
    const std::string text = std::to_string(w) + "x" + std::to_string(h);
    if (!fitSizeLocal(w16, h16, boxSize.width, boxSize.height, fitW, fitH) || fitW < 1 || fitH < 1) {
        box.clear();  // no box size to fit into; the photo itself is fine
        return text;
    }
    platform::imaging::Image picture;
    if (!picture.loadResized(path, fitW, fitH)) {
        box.clear();
        return "0x0";
    }
    box.setPicture(picture);
    return text;
}

} // namespace albix::compiler
