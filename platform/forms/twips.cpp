/*
 * Converts between twips and pixels through a whole twips-per-pixel factor taken from a logical
 * DPI, rounding through numeric::roundClamped.
 */
#include "platform/forms/twips.h"

#include "platform/numeric/rounding.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <limits>

namespace platform::forms {

int roundHalfEven(double value) { return numeric::roundClamped<int>(value); }

int roundHalfEven16(double value) { return numeric::roundClamped<int16_t>(value); }

int twipsPerPixelForDpi(double dpi) {
    // The negated test also sends NaN, zero and negative values to 15.
    if (!(dpi > 0)) return 15;
    // 96 dpi gives 15 and 144 gives 10; 2000 dpi gives 0.72, rounded to 1, and the floor of 1
    // keeps later divisions away from zero.
    int t = roundHalfEven(kTwipsPerInch / dpi);
    return t < 1 ? 1 : t;
}

namespace {
QScreen* screenOf(const QWidget* widget) {
    if (widget && widget->screen()) return widget->screen();
    return QGuiApplication::primaryScreen();
}
}  // namespace

int twipsPerPixelX(const QWidget* widget) {
    // A widget given uses its own logical DPI; the screen lookup below serves only a null widget.
    if (widget) return twipsPerPixelForDpi(widget->logicalDpiX());
    QScreen* s = screenOf(widget);
    return twipsPerPixelForDpi(s ? s->logicalDotsPerInchX() : 96.0);
}

int twipsPerPixelY(const QWidget* widget) {
    if (widget) return twipsPerPixelForDpi(widget->logicalDpiY());
    QScreen* s = screenOf(widget);
    return twipsPerPixelForDpi(s ? s->logicalDotsPerInchY() : 96.0);
}

int toPixels(double twips, int twipsPerPixel) {
    // A non-positive factor counts as 15: 1500 twips at 15 give 100 pixels, and 22.5 twips give
    // 1.5, rounded to 2.
    return roundHalfEven(twips / double(twipsPerPixel > 0 ? twipsPerPixel : 15));
}

double toTwips(int pixels, int twipsPerPixel) { return double(pixels) * double(twipsPerPixel); }

QRect twipsRect(double left, double top, double width, double height, int tppX, int tppY) {
    int w = toPixels(width, tppX), h = toPixels(height, tppY);
    // Negative sizes give an empty rectangle, while the position may stay negative.
    return QRect(toPixels(left, tppX), toPixels(top, tppY), w < 0 ? 0 : w, h < 0 ? 0 : h);
}

void placeTwips(QWidget* widget, double left, double top, double width, double height, int tppX, int tppY) {
    widget->setGeometry(twipsRect(left, top, width, height, tppX, tppY));
}

}  // namespace platform::forms
