/*
 * Moves pictures between Image and QImage by way of packed 8-bit RGB rows: toQImage fills an
 * RGB888 QImage from rgbPixels and converts it to RGB32, and fromQImage converts any picture to
 * RGB888 and hands its rows to setRgbPixels.
 */
#include "platform/imaging/qt/qimage_convert.h"

#include <cstring>

namespace platform::imaging {

QImage toQImage(const Image& image) {
    if (image.empty()) return {};
    std::vector<uint8_t> rgb = image.rgbPixels();
    const int w = image.width(), h = image.height();
    if (rgb.size() != size_t(w) * size_t(h) * 3) return {};
    QImage out(w, h, QImage::Format_RGB888);
    if (out.isNull()) return {};
    for (int y = 0; y < h; ++y) {
        // Copied row by row because QImage scan lines may be padded beyond w*3 bytes.
        std::memcpy(out.scanLine(y), rgb.data() + size_t(y) * size_t(w) * 3, size_t(w) * 3);
    }
    return out.convertToFormat(QImage::Format_RGB32);
}

bool fromQImage(const QImage& picture, Image& image) {
    if (picture.isNull()) return false;
    QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const int w = rgb.width(), h = rgb.height();
    std::vector<uint8_t> packed(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y) {
        std::memcpy(packed.data() + size_t(y) * size_t(w) * 3, rgb.constScanLine(y), size_t(w) * 3);
    }
    return image.setRgbPixels(w, h, packed);
}

}  // namespace platform::imaging
