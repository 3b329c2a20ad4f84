#pragma once
// Checks a drawn picture at chosen points: each one's colour within a tolerance per channel.

#include <QColor>
#include <QImage>

#include <string>
#include <vector>

namespace test_support {

struct PixelExpect {
    int x, y;
    QColor color;
    int tolerance;  // the largest difference allowed in any of red, green and blue
};

// Whether `pixel` is within `tolerance` of `want` in each of red, green and blue.
bool near(QRgb pixel, const QColor& want, int tolerance);

// Empty when every point matches; otherwise "(x,y) is #rrggbb want #rrggbb; " for each one that
// does not.
std::string checkPixels(const QImage& img, const std::vector<PixelExpect>& points);

}  // namespace test_support
