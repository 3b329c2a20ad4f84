/*
 * Checks rounding of doubles to int and to 16-bit values, and the conversion of twips to pixels
 * from a screen's dpi. Also checks openAddress, which passes an address to the given opener only
 * when it is a web or mail address.
 */
#include "platform/forms/external_open.h"
#include "platform/forms/twips.h"

#include <QUrl>
#include <gtest/gtest.h>
#include <limits>

using namespace platform::forms;

TEST(Twips, RoundsHalfToEvenAndNeverOverflows) {
    struct Case {
        double in;
        int out;
    } cases[] = {{2.5, 2},
                 {3.5, 4},
                 {-2.5, -2},
                 {0.49, 0},
                 {1e300, std::numeric_limits<int>::max()},
                 {-1e300, std::numeric_limits<int>::min()},
                 {std::numeric_limits<double>::quiet_NaN(), 0}};
    // Halves go to the even neighbour, out-of-range values clamp to the int limits, and NaN gives
    // 0.
    for (const Case& c : cases) EXPECT_EQ(roundHalfEven(c.in), c.out) << c.in;
    EXPECT_EQ(roundHalfEven16(40000.0), 32767);
    EXPECT_EQ(roundHalfEven16(-40000.0), -32768);
}

TEST(Twips, FifteenPerPixelAt96Dpi) {
    // An inch is 1440 twips, so 1440 / 96 = 15, 1440 / 120 = 12 and 1440 / 144 = 10.
    EXPECT_EQ(twipsPerPixelForDpi(96), 15);
    EXPECT_EQ(twipsPerPixelForDpi(120), 12);
    EXPECT_EQ(twipsPerPixelForDpi(144), 10);
    EXPECT_EQ(twipsPerPixelForDpi(0), 15);  // a screen that reports nothing
    // The designed client area of the main window is 1024 x 724 pixels at 96 dpi.
    EXPECT_EQ(toPixels(15360, 15), 1024);
    EXPECT_EQ(toPixels(10860, 15), 724);
    // Each value is divided by 15 and rounded: 50 → 3, 100 → 7, 1245 → 83 and 225 → 15.
    EXPECT_EQ(twipsRect(50, 100, 1245, 225, 15, 15), QRect(3, 7, 83, 15));
}

TEST(ExternalOpen, OnlyWebAndMailAddressesOpen) {
    struct Case {
        const char* address;
        bool opens;
    } cases[] = {{"https://example.org/albix/", true},
                 {"http://example.org", true},
                 {"mailto:albix@example.org", true},
                 {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false},
                 {"/usr/bin/xterm", false},
                 {"", false},
                 {"https://", false}};
    std::vector<QString> opened;
    // Records each call, so the test can show that a refused address never reaches the opener and
    // an accepted one reaches it exactly once.
    const AddressOpener record = [&](const QUrl& u) {
        opened.push_back(u.toString());
        return true;
    };
    for (const Case& c : cases) {
        opened.clear();
        EXPECT_EQ(openAddress(c.address, record), c.opens) << c.address;
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.address;
    }
}
