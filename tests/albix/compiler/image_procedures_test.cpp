/*
 * Tests two photo helpers. GetImageInfo reports a photo's width, height and resolution.
 * ShowPhotoInBox scales a photo into a box while keeping its aspect ratio, returns the photo's own
 * size as "WxH" text, and clears the box whenever it cannot draw. A recording box captures what
 * each call did to the box.
 */
#include "albix/compiler/image_procedures.h"

#include "photo_fakes.h"

using namespace photo_test;
using namespace testsupport::jpeg;
using albix::compiler::GetImageInfo;
using albix::compiler::ShowPhotoInBox;

namespace {

struct RecordingBox : albix::compiler::PhotoBox {
    // Width and height stay at -1 until setPicture runs, so a test can tell a drawn box from an
    // untouched one. Each clear call adds to clears and resets both sizes to 0.
    int width = -1, height = -1, clears = 0;
    void setPicture(const platform::imaging::Image& p) override {
        width = p.width();
        height = p.height();
    }
    void clear() override {
        ++clears;
        width = height = 0;
    }
};

using ImageProcedures = ScratchTest;

}  // namespace

TEST_F(ImageProcedures, GetImageInfoReportsSizeAndResolutionWith72ForNone) {
    fs::path dpi = root_ / "photos" / "dpi.jpg";
    ASSERT_TRUE(writeJpeg(dpi, Picture(40, 30), 90, 300.0));
    fs::path none = root_ / "photos" / "none.jpg";
    ASSERT_TRUE(writeJpeg(none, Picture(40, 30), 90, std::nullopt));
    fs::path junk = root_ / "photos" / "junk.jpg";
    ASSERT_TRUE(writeBytes(junk, {1, 2, 3}));
    // ok is the expected return value of GetImageInfo, and w, h and res are the outputs it is
    // expected to write.
    struct Case {
        fs::path path;
        bool ok;
        int w, h;
        double res;
    } cases[] = {
        {dpi, true, 40, 30, 300},
        {none, true, 40, 30, 72},
        {root_ / "photos" / "missing.jpg", true, 0, 0, 72},
        {junk, false, 0, 0, 72},
    };
    // The outputs start at -1, so every case shows they are overwritten. A missing file returns
    // true with 0x0 and 72. Unreadable bytes return false with the same defaults. A JPEG without a
    // stored resolution reports 72.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        int32_t w = -1, h = -1;
        double res = -1;
        EXPECT_EQ(GetImageInfo(c.path.string(), w, h, res), c.ok);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(res, c.res);
    }
}

TEST_F(ImageProcedures, ShowPhotoInBoxFitsKeepingTheAspect) {
    photo("wide.jpg", Picture(400, 300));
    photo("tall.jpg", Picture(300, 400));
    struct Case {
        std::string file;
        albix::compiler::BoxSize box;
        int w, h;
        std::string text;
    } cases[] = {
        {"wide.jpg", {100, 100}, 100, 75, "400x300"},
        {"wide.jpg", {200, 100}, 133, 100, "400x300"},
        {"tall.jpg", {100, 100}, 75, 100, "300x400"},
        {"tall.jpg", {1000, 1000}, 750, 1000, "300x400"},  // a small photo is enlarged
    };
    // The photo is scaled by the smaller of the box-to-photo ratios. For 400x300 in a 200x100 box
    // the ratios are 0.5 and 0.333, which gives 133x100. The returned text is always the photo's
    // own size, whatever the box.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        RecordingBox box;
        std::string folder = (root_ / "photos").string();
        EXPECT_EQ(ShowPhotoInBox(box, folder, c.file, c.box), c.text);
        EXPECT_EQ(box.width, c.w);
        EXPECT_EQ(box.height, c.h);
    }
}

TEST_F(ImageProcedures, ShowPhotoInBoxTakesAFullPathAndNeverFails) {
    fs::path p = photo("one.jpg", Picture(64, 48));
    RecordingBox box;
    // The folder argument is taken by reference. With an empty file name it is the photo's full
    // path, and its trailing slash is stripped in the caller's string. 64x48 in 32x32 scales by
    // 0.5 to 32x24.
    std::string full = p.string() + "/";
    EXPECT_EQ(ShowPhotoInBox(box, full, "", {32, 32}), "64x48");
    EXPECT_EQ(full, p.string());  // the caller's trailing slash is gone
    EXPECT_EQ(box.width, 32);
    EXPECT_EQ(box.height, 24);

    std::string folder = (root_ / "photos").string();
    // The same box is reused, so clears rises by one for each failing or sizeless call.
    EXPECT_EQ(ShowPhotoInBox(box, folder, "missing.jpg", {32, 32}), "0x0");
    EXPECT_EQ(box.clears, 1);
    // Only a JPEG start marker, with no image data after it.
    ASSERT_TRUE(writeBytes(root_ / "photos" / "junk.jpg", {0xFF, 0xD8, 0xFF}));
    EXPECT_EQ(ShowPhotoInBox(box, folder, "junk.jpg", {32, 32}), "0x0");
    EXPECT_EQ(box.clears, 2);
    // The first half of a valid encoding, which cuts the image data short.
    auto cut = encodeJpeg(Picture(64, 48));
    cut.resize(cut.size() / 2);
    ASSERT_TRUE(writeBytes(root_ / "photos" / "cut.jpg", cut));
    EXPECT_EQ(ShowPhotoInBox(box, folder, "cut.jpg", {32, 32}), "0x0");
    EXPECT_EQ(box.clears, 3);
    // Without a box size the box stays empty but the photo's size is still known.
    EXPECT_EQ(ShowPhotoInBox(box, folder, "one.jpg", {0, 0}), "64x48");
    EXPECT_EQ(box.clears, 4);
    // A photo past the caller's pixel cap is drawn like an unreadable one.
    EXPECT_EQ(ShowPhotoInBox(box, folder, "one.jpg", {32, 32}, {64 * 48 - 1}), "0x0");
    EXPECT_EQ(box.clears, 5);
}
