/*
 * Compares colours in a drawn QImage with expected ones, channel by channel, ignoring alpha.
 * checkPixels collects every mismatch into one message instead of stopping at the first.
 */
#include "tests/support/pixels/pixel_probe.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace test_support {

bool near(QRgb pixel, const QColor& want, int tolerance) {
    return std::abs(qRed(pixel) - want.red()) <= tolerance && std::abs(qGreen(pixel) - want.green()) <= tolerance &&
           std::abs(qBlue(pixel) - want.blue()) <= tolerance;
}

std::string checkPixels(const QImage& img, const std::vector<PixelExpect>& points) {
    std::ostringstream out;
    for (const auto& e : points) {
        const QColor c = img.pixelColor(e.x, e.y);
        // The largest of the three channel differences decides: (100,200,50) against (110,190,50)
        // gives 10, which passes a tolerance of 10.
        const int d = std::max({std::abs(c.red() - e.color.red()), std::abs(c.green() - e.color.green()),
                                std::abs(c.blue() - e.color.blue())});
        if (d > e.tolerance)
            out << "(" << e.x << "," << e.y << ") is " << c.name().toStdString() << " want "
                << e.color.name().toStdString() << "; ";
    }
    return out.str();
}

}  // namespace test_support
