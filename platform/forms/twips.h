#pragma once
// Layout arithmetic stays in twips (1/1440 inch); pixels appear only at the widget edge.

#include <QRect>

class QWidget;

namespace platform::forms {

constexpr int kTwipsPerInch = 1440;

// Rounds to the nearest whole number, halves to the even neighbour; never fails: values past
// the int range are clamped and NaN gives 0.
int roundHalfEven(double value);

// The same, into the 16-bit range the window arithmetic uses.
int roundHalfEven16(double value);

// Twips per pixel for a screen of `dpi` dots per inch, a whole number (15 at 96 dpi).
int twipsPerPixelForDpi(double dpi);

// The twips per pixel of the screen `widget` is on (or the primary screen).
int twipsPerPixelX(const QWidget* widget = nullptr);
int twipsPerPixelY(const QWidget* widget = nullptr);

// Twips to whole pixels.
int toPixels(double twips, int twipsPerPixel);
double toTwips(int pixels, int twipsPerPixel);

// A rectangle given in twips, in pixels.
QRect twipsRect(double left, double top, double width, double height, int tppX, int tppY);

// Places a widget by twips.
void placeTwips(QWidget* widget, double left, double top, double width, double height, int tppX, int tppY);

// Places the widgets of one form, whose layout is designed at tppX by tppY twips a pixel.
struct TwipsPlacer {
    int tppX = 15, tppY = 15;
    void operator()(QWidget* widget, double left, double top, double width, double height) const {
        placeTwips(widget, left, top, width, height, tppX, tppY);
    }
};

}  // namespace platform::forms
