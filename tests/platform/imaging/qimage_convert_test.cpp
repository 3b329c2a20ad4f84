/*
 * Checks that pixels survive conversion to QImage and back. The size and two recolored corners
 * keep their places, and the RGB bytes return unchanged. A grayscaled image converts with equal
 * red and blue, and empty images convert to nothing in either direction.
 */
#include "platform/imaging/qt/qimage_convert.h"

#include "tests/support/jpeg/jpeg_fixture.h"

#include <gtest/gtest.h>

using namespace testsupport::jpeg;

TEST(QImageConvert, PixelsCrossTheEdgeUnchanged) {
    Picture p(7, 5, kGray);
    // Marking opposite corners shows whether rows and columns keep their order across the
    // conversion.
    p.set(0, 0, kRed);
    p.set(6, 4, kBlue);
    platform::imaging::Image im;
    ASSERT_TRUE(im.setRgbPixels(p.width, p.height, p.rgb));
    QImage q = platform::imaging::toQImage(im);
    ASSERT_FALSE(q.isNull());
    EXPECT_EQ(q.size(), QSize(7, 5));
    EXPECT_EQ(q.pixel(0, 0), qRgb(kRed.r, kRed.g, kRed.b));
    EXPECT_EQ(q.pixel(6, 4), qRgb(kBlue.r, kBlue.g, kBlue.b));

    platform::imaging::Image back;
    ASSERT_TRUE(platform::imaging::fromQImage(q, back));
    EXPECT_EQ(back.rgbPixels(), p.rgb);

    ASSERT_TRUE(im.grayscale());
    QImage g = platform::imaging::toQImage(im);
    EXPECT_EQ(qRed(g.pixel(6, 4)), qBlue(g.pixel(6, 4)));

    EXPECT_TRUE(platform::imaging::toQImage(platform::imaging::Image()).isNull());
    EXPECT_FALSE(platform::imaging::fromQImage(QImage(), back));
}
