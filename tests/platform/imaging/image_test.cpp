#include "platform/imaging/image.h"

#include "tests/support/jpeg/jpeg_fixture.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using platform::imaging::Image;
using namespace testsupport::jpeg;

namespace {

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = test_support::freshDir("albix-imaging"); }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path write(const std::string& name, const Picture& p, std::optional<double> dpi = 72.0) {
        fs::path path = dir_ / name;
        EXPECT_TRUE(writeJpeg(path, p, 95, dpi));
        return path;
    }
    Picture pixels(const Image& im) {
        Picture p;
        p.width = im.width();
        p.height = im.height();
        p.rgb = im.rgbPixels();
        return p;
    }
    fs::path dir_;
};

// 60 x 40, gray, with a red block in the top-left corner and a blue block top-right: every
// turn and reflection puts the pair somewhere else.
Picture asymmetric() {
    Picture p(60, 40, kGray);
    p.fillRect(0, 0, 12, 10, kRed);
    p.fillRect(48, 0, 12, 10, kBlue);
    return p;
}

}  // namespace

TEST_F(ImageTest, FileInfoReadsSizeAndRecordedResolution) {
    Picture p(123, 45, kGreen);
    auto with = platform::imaging::readFileInfo(write("dpi.jpg", p, 300.0));
    ASSERT_TRUE(with);
    EXPECT_EQ(with->width, 123);
    EXPECT_EQ(with->height, 45);
    EXPECT_NEAR(with->xDpi, 300.0, 0.5);
    EXPECT_EQ(with->format, "jpeg");

    auto without = platform::imaging::readFileInfo(write("nodpi.jpg", p, std::nullopt));
    ASSERT_TRUE(without);
    EXPECT_EQ(without->width, 123);
    EXPECT_EQ(without->xDpi, 0.0);
}

TEST_F(ImageTest, FileInfoNeedsOnlyTheHeaderButLoadNeedsTheWholeFile) {
    auto bytes = encodeJpeg(Picture(200, 150, kBlue));
    bytes.resize(bytes.size() / 2);
    fs::path cut = dir_ / "cut.jpg";
    ASSERT_TRUE(writeBytes(cut, bytes));
    auto info = platform::imaging::readFileInfo(cut);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 200);
    Image im;
    EXPECT_FALSE(im.load(cut));
    EXPECT_FALSE(im.error().empty());
    EXPECT_TRUE(im.empty());
}

// A cut-off JPEG is refused in our words (the error), never with the library's warnings on the
// terminal, unless ALBIX_LOG asks for them.
TEST_F(ImageTest, TheLibraryKeepsQuietOnTheTerminal) {
    auto bytes = encodeJpeg(Picture(200, 150, kBlue));
    bytes.resize(bytes.size() * 2 / 3);
    fs::path cut = dir_ / "cut.jpg";
    ASSERT_TRUE(writeBytes(cut, bytes));
    const fs::path log = dir_ / "stderr.txt";
    auto terminal = [&](bool verbose) {
        if (verbose) ::setenv("ALBIX_LOG", "1", 1);
        std::fflush(stderr);
        const int saved = ::dup(2);
        FILE* f = std::fopen(log.c_str(), "w");
        ::dup2(::fileno(f), 2);
        for (int i = 0; i < 2; ++i) {
            Image im;
            EXPECT_FALSE(im.load(cut));
            EXPECT_FALSE(im.error().empty());
            Image resized;
            resized.loadResized(cut, 50, 40);
        }
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        std::fclose(f);
        ::unsetenv("ALBIX_LOG");
        std::ifstream in(log);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const char* before = std::getenv("ALBIX_LOG");
    ASSERT_EQ(before, nullptr) << "the test runs without ALBIX_LOG";
    EXPECT_EQ(terminal(false), "");
    EXPECT_NE(terminal(true), "") << "asked for, the library's words show";
}

TEST_F(ImageTest, RefusesWhatIsNotAPhoto) {
    fs::path text = dir_ / "notes.jpg";
    ASSERT_TRUE(writeBytes(text, {'h', 'e', 'l', 'l', 'o'}));
    fs::path svg = dir_ / "drawing.svg";
    std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>";
    ASSERT_TRUE(writeBytes(svg, std::vector<uint8_t>(doc.begin(), doc.end())));
    for (const fs::path& path : {text, svg, dir_ / "missing.jpg", dir_}) {
        SCOPED_TRACE(path.string());
        Image im;
        EXPECT_FALSE(im.load(path));
        EXPECT_FALSE(im.loadResized(path, 10, 10));
        EXPECT_FALSE(platform::imaging::readFileInfo(path));
    }
}

TEST_F(ImageTest, FileNameIsNeverReadAsLoaderOptions) {
    // A name with libvips' option syntax must name a file, not switch options on.
    for (std::string name : {"photo[shrink=8].jpg", "photo.jpg[shrink=8]", "[fail_on=none]"}) {
        SCOPED_TRACE(name);
        fs::path odd = write(name, Picture(80, 64, kRed));
        Image im;
        ASSERT_TRUE(im.load(odd)) << im.error();
        EXPECT_EQ(im.width(), 80);
        EXPECT_EQ(im.height(), 64);
        ASSERT_TRUE(im.loadResized(odd, 40, 30)) << im.error();
        EXPECT_EQ(im.width(), 40);
        auto info = platform::imaging::readFileInfo(odd);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->width, 80);
    }
    // Without its brackets the name is a different, missing file.
    Image im;
    EXPECT_FALSE(im.loadResized(dir_ / "photo.jpg", 40, 30));
}

TEST_F(ImageTest, PixelCapRefusesLargeImagesBeforeDecoding) {
    fs::path path = write("big.jpg", Picture(200, 100));
    Image im{{19'999}};
    EXPECT_FALSE(im.load(path));
    EXPECT_NE(im.error().find("too large"), std::string::npos);
    EXPECT_FALSE(im.loadResized(path, 20, 10));
    Image copy = im;  // the cap goes with the copy
    EXPECT_FALSE(copy.load(path));
    // The header alone is still readable.
    EXPECT_TRUE(platform::imaging::readFileInfo(path));
    im = Image{{20'000}};
    EXPECT_TRUE(im.load(path)) << im.error();
    // Operations that would grow past the cap are refused too.
    EXPECT_FALSE(im.resize(400, 200));
    EXPECT_EQ(im.width(), 200);
}

// A camera's photo of each orientation (the array stored as the camera lays it, the tag saying
// how to stand it up) is read upright by every way in: its header size, a full load, a load at a
// size, a screen load; what is saved again is upright and carries no tag.
TEST_F(ImageTest, PhotosStandAsTheCameraMeant) {
    const Picture upright = cornerPicture(60, 40, 10);
    struct Corner {
        double x, y;  // fractions of the width and height: a point well inside a corner block
        Rgb colour;
    } corners[] = {{0.08, 0.12, kRed}, {0.92, 0.12, kGreen}, {0.08, 0.88, kBlue}, {0.92, 0.88, kYellow}};
    auto expectUpright = [&](const Picture& got, int width, int height, int tolerance) {
        ASSERT_EQ(got.width, width);
        ASSERT_EQ(got.height, height);
        for (const Corner& c : corners) {
            const Rgb at = got.at(int(c.x * width), int(c.y * height));
            EXPECT_TRUE(near(at, c.colour, tolerance))
                << "corner " << c.x << "," << c.y << ": " << int(at.r) << " " << int(at.g) << " " << int(at.b);
        }
    };
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const fs::path path = dir_ / ("camera" + std::to_string(orientation) + ".jpg");
        ASSERT_TRUE(writeBytes(path, encodeCameraJpeg(upright, orientation)));
        ASSERT_EQ(orientationTag(path), orientation) << "the fixture carries its tag";
        const auto stored = decode(path);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->width, orientation >= 5 ? 40 : 60) << "stored as the camera lays it";

        auto info = platform::imaging::readFileInfo(path);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->width, 60);
        EXPECT_EQ(info->height, 40);
        EXPECT_EQ(info->orientation, orientation);

        Image full;
        ASSERT_TRUE(full.load(path)) << full.error();
        expectUpright(pixels(full), 60, 40, 40);
        Image small;
        platform::imaging::FileInfo seen;
        ASSERT_TRUE(small.loadResized(
            path,
            [](const platform::imaging::FileInfo& i) {
                return std::pair{i.width / 2, i.height / 2};
            },
            &seen))
            << small.error();
        EXPECT_EQ(seen.width, 60);
        expectUpright(pixels(small), 30, 20, 50);
        Image exact;
        ASSERT_TRUE(exact.loadResized(path, 45, 20)) << exact.error();
        expectUpright(pixels(exact), 45, 20, 50);
        Image screen;
        ASSERT_TRUE(screen.loadForScreen(path, [](const platform::imaging::FileInfo&) {
            return std::pair{15, 10};
        })) << screen.error();
        expectUpright(pixels(screen), 15, 10, 60);

        const fs::path copy = dir_ / ("copy" + std::to_string(orientation) + ".jpg");
        ASSERT_TRUE(full.saveJpeg(copy)) << full.error();
        EXPECT_EQ(orientationTag(copy), 0) << "a copy says nothing about orientation";
        const auto saved = decode(copy);
        ASSERT_TRUE(saved);
        expectUpright(*saved, 60, 40, 40);
    }
    // The user's file is only read.
    EXPECT_EQ(orientationTag(dir_ / "camera6.jpg"), 6);
}

TEST_F(ImageTest, QuarterTurnsAreExactTranspositionsClockwiseForPositive) {
    fs::path path = write("a.jpg", asymmetric());
    struct Case {
        int32_t hundredths;
        int width, height;
        int redX, redY;  // where the red corner block ends up (a point well inside it)
    } cases[] = {
        {9000, 40, 60, 34, 5},                             // clockwise quarter: top-left goes to top-right
        {-27000, 40, 60, 34, 5},                           // the same turn
        {-9000, 40, 60, 5, 54},                            // counter-clockwise: top-left goes to bottom-left
        {27000, 40, 60, 5, 54},  {18000, 60, 40, 54, 34},  // half turn: bottom-right
        {36000, 60, 40, 5, 5},                             // a full turn changes nothing
        {0, 60, 40, 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hundredths);
        Image im;
        ASSERT_TRUE(im.load(path));
        ASSERT_TRUE(im.rotate(c.hundredths)) << im.error();
        EXPECT_EQ(im.width(), c.width);
        EXPECT_EQ(im.height(), c.height);
        Picture p = pixels(im);
        EXPECT_TRUE(near(p.at(c.redX, c.redY), kRed, 40));
    }
}

TEST_F(ImageTest, OtherAnglesGrowTheCanvasWithBlackCorners) {
    fs::path path = write("a.jpg", Picture(100, 60, kWhite));
    Image im;
    ASSERT_TRUE(im.load(path));
    ASSERT_TRUE(im.rotate(4500)) << im.error();
    // Bounding box of a 100 x 60 rectangle turned by 45 degrees: (100 + 60) / sqrt(2).
    EXPECT_NEAR(im.width(), 113, 2);
    EXPECT_NEAR(im.height(), 113, 2);
    Picture p = pixels(im);
    EXPECT_TRUE(near(p.at(2, 2), kBlack, 10));
    EXPECT_TRUE(near(p.at(p.width - 3, p.height - 3), kBlack, 10));
    EXPECT_TRUE(near(p.at(p.width / 2, p.height / 2), kWhite, 10));
}

TEST_F(ImageTest, SmallAnglesTurnTheSameWayAsQuarterTurns) {
    fs::path path = write("a.jpg", asymmetric());
    Image exact, general;
    ASSERT_TRUE(exact.load(path));
    ASSERT_TRUE(general.load(path));
    ASSERT_TRUE(exact.rotate(9000));
    ASSERT_TRUE(general.rotate(8950));  // 89.5 degrees goes through the general path
    Picture e = pixels(exact), g = pixels(general);
    // The red block sits near the top-right in both.
    int ox = (g.width - e.width) / 2, oy = (g.height - e.height) / 2;
    EXPECT_TRUE(near(g.at(34 + ox, 5 + oy), kRed, 60));
}

TEST_F(ImageTest, MirrorFlipAndGrayscale) {
    fs::path path = write("a.jpg", asymmetric());
    Image im;
    ASSERT_TRUE(im.load(path));
    ASSERT_TRUE(im.mirror());
    EXPECT_TRUE(near(pixels(im).at(54, 5), kRed, 40));
    EXPECT_TRUE(near(pixels(im).at(5, 5), kBlue, 40));
    ASSERT_TRUE(im.flip());
    EXPECT_TRUE(near(pixels(im).at(54, 34), kRed, 40));
    ASSERT_TRUE(im.grayscale());
    EXPECT_TRUE(im.isGray());
    Picture p = pixels(im);
    Rgb c = p.at(54, 34);
    EXPECT_EQ(c.r, c.g);
    EXPECT_EQ(c.g, c.b);
    EXPECT_LT(c.r, 128);  // red is darker than the gray around it
}

TEST_F(ImageTest, LoadResizedGivesExactlyTheAskedSize) {
    Picture p(1600, 1200, kGray);
    p.fillRect(700, 500, 200, 200, kRed);
    fs::path path = write("big.jpg", p);
    for (auto [w, h] : {std::pair{123, 77}, std::pair{400, 300}, std::pair{1, 1}, std::pair{2000, 900}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Image im;
        ASSERT_TRUE(im.loadResized(path, w, h)) << im.error();
        EXPECT_EQ(im.width(), w);
        EXPECT_EQ(im.height(), h);
        if (w > 50) {
            EXPECT_TRUE(near(pixels(im).at(w / 2, h / 2), kRed, 40));
        }
    }
    Image im;
    EXPECT_FALSE(im.loadResized(path, 0, 10));

    // The size may be chosen from the header, which comes back too.
    platform::imaging::FileInfo info;
    ASSERT_TRUE(im.loadResized(
        path,
        [](const platform::imaging::FileInfo& i) {
            return std::pair{i.width / 8, i.height / 4};
        },
        &info));
    EXPECT_EQ(info.width, 1600);
    EXPECT_EQ(info.format, "jpeg");
    EXPECT_EQ(im.width(), 200);
    EXPECT_EQ(im.height(), 300);
    Image capped{{1'000'000}};  // the file is past the cap, whatever size is asked
    EXPECT_FALSE(capped.loadResized(path, [](const platform::imaging::FileInfo&) { return std::pair{10, 10}; }));
}

TEST_F(ImageTest, LoadForScreenMatchesTheCarefulLoadAtEveryReduction) {
    // Four quadrants and a block: any shift, turn or smear of the reduced decode shows.
    Picture p(1600, 1200, kRed);
    p.fillRect(800, 0, 800, 600, kGreen);
    p.fillRect(0, 600, 800, 600, kBlue);
    p.fillRect(800, 600, 800, 600, kYellow);
    p.fillRect(1000, 200, 200, 200, kMagenta);
    fs::path path = write("big.jpg", p);
    // Sizes that take no reduction, 2, 4 and 8, and larger than the photo.
    for (auto size : {std::pair{1600, 1200}, std::pair{1200, 700}, std::pair{698, 523}, std::pair{400, 300},
                      std::pair{150, 100}, std::pair{1, 1}, std::pair{2000, 900}}) {
        const int w = size.first, h = size.second;  // plain names, so the lambdas below may capture them
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Image quick, careful;
        platform::imaging::FileInfo info;
        ASSERT_TRUE(quick.loadForScreen(
            path,
            [&](const platform::imaging::FileInfo&) {
                return std::pair{w, h};
            },
            &info))
            << quick.error();
        EXPECT_EQ(info.width, 1600);
        EXPECT_EQ(info.height, 1200);
        EXPECT_EQ(info.format, "jpeg");
        ASSERT_EQ(quick.width(), w);
        ASSERT_EQ(quick.height(), h);
        EXPECT_FALSE(quick.isGray());
        if (w < 50) continue;
        ASSERT_TRUE(careful.loadResized(path, w, h));
        const Picture a = pixels(quick), b = pixels(careful);
        ASSERT_EQ(a.rgb.size(), b.rgb.size());
        double diff = 0;
        for (size_t i = 0; i < a.rgb.size(); ++i) diff += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
        EXPECT_LT(diff / double(a.rgb.size()), 4.0) << "mean difference per channel";
        auto at = [&](double fx, double fy) { return a.at(int(fx * w), int(fy * h)); };
        EXPECT_TRUE(near(at(0.25, 0.25), kRed, 40));
        EXPECT_TRUE(near(at(0.9, 0.1), kGreen, 40));
        EXPECT_TRUE(near(at(0.25, 0.75), kBlue, 40));
        EXPECT_TRUE(near(at(0.75, 0.75), kYellow, 40));
        EXPECT_TRUE(near(at(0.6875, 0.25), kMagenta, 40));
    }
}

TEST_F(ImageTest, LoadForScreenTakesEveryShapeAndRefusesWhatTheCarefulLoadRefuses) {
    Picture p(400, 200, kGreen);
    for (const char* kind : {"cmyk-jpeg", "gray-jpeg", "rgba-png"}) {
        SCOPED_TRACE(kind);
        fs::path path = dir_ / (std::string("v-") + kind);
        ASSERT_TRUE(writeBytes(path, encodeVariant(p, kind)));
        Image im;
        ASSERT_TRUE(im.loadForScreen(path, [](const platform::imaging::FileInfo&) {
            return std::pair{50, 25};
        })) << im.error();
        EXPECT_EQ(im.width(), 50);
        EXPECT_EQ(im.height(), 25);
        EXPECT_EQ(im.isGray(), std::string(kind) == "gray-jpeg");
        const Rgb c = pixels(im).at(40, 12);
        if (std::string(kind) == "gray-jpeg") {
            EXPECT_EQ(c.r, c.g);
        } else {
            EXPECT_GT(c.g, c.r + 30) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        }
    }
    // A name in the loader's option syntax names a file.
    fs::path odd = write("photo.jpg[shrink=2]", Picture(800, 640, kRed));
    Image im;
    ASSERT_TRUE(im.loadForScreen(odd, [](const platform::imaging::FileInfo&) {
        return std::pair{100, 80};
    })) << im.error();
    EXPECT_EQ(im.width(), 100);
    // A cut file, a size of nothing and a file past the cap fail and leave the image as it was.
    auto bytes = encodeJpeg(Picture(1600, 1200, kBlue));
    bytes.resize(bytes.size() / 2);
    fs::path cut = dir_ / "cut.jpg";
    ASSERT_TRUE(writeBytes(cut, bytes));
    EXPECT_FALSE(im.loadForScreen(cut, [](const platform::imaging::FileInfo&) { return std::pair{100, 75}; }));
    EXPECT_FALSE(im.error().empty());
    EXPECT_FALSE(im.loadForScreen(odd, [](const platform::imaging::FileInfo&) { return std::pair{0, 10}; }));
    Image capped{{800 * 640 - 1}};
    ASSERT_TRUE(capped.setRgbPixels(im.width(), im.height(), im.rgbPixels())) << capped.error();
    EXPECT_FALSE(capped.loadForScreen(odd, [](const platform::imaging::FileInfo&) { return std::pair{10, 8}; }));
    EXPECT_EQ(capped.width(), 100);
    EXPECT_EQ(im.width(), 100);
    EXPECT_EQ(pixels(im).at(50, 40), pixels(im).at(10, 10));
}

TEST_F(ImageTest, ResizeAndCropRoundAndStayInsideTheImage) {
    fs::path path = write("a.jpg", Picture(100, 80, kGreen));
    Image im;
    ASSERT_TRUE(im.load(path));
    ASSERT_TRUE(im.resize(133.5, 40.5));  // halves go to the even neighbour
    EXPECT_EQ(im.width(), 134);
    EXPECT_EQ(im.height(), 40);
    ASSERT_TRUE(im.crop(12.5, 13.5, 100, 80));  // left 12, top 14, clamped to what is left
    EXPECT_EQ(im.width(), 100);
    EXPECT_EQ(im.height(), 26);
    ASSERT_TRUE(im.crop(-10, -10, 1000, 1000));
    EXPECT_EQ(im.width(), 100);
    EXPECT_FALSE(im.crop(500, 0, 10, 10));
    EXPECT_FALSE(im.crop(0, 0, 0, 10));
    EXPECT_FALSE(im.crop(0, 0, std::nan(""), 10));
    EXPECT_EQ(im.width(), 100);  // a refused crop leaves the image as it was
    EXPECT_EQ(im.height(), 26);
}

TEST_F(ImageTest, SavesABaselineRgbJpegOfHighQualityThroughATemporary) {
    Picture p(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) p.set(x, y, Rgb{uint8_t(x * 4), uint8_t(y * 5), uint8_t((x + y) * 2)});
    fs::path path = write("src.jpg", p);
    Image im;
    ASSERT_TRUE(im.load(path));
    ASSERT_TRUE(im.grayscale());
    fs::path out = dir_ / "out.jpg";
    ASSERT_TRUE(writeBytes(out, {'o', 'l', 'd'}));
    ASSERT_TRUE(im.saveJpeg(out)) << im.error();
    auto bytes = readBytes(out);
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    // Find the frame header: SOF0 (baseline), three components (24-bit even for gray).
    bool found = false;
    for (size_t i = 2; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
            EXPECT_EQ(bytes[i + 1], 0xC0);
            EXPECT_EQ(bytes[i + 9], 3);
            found = true;
            break;
        }
    }
    EXPECT_TRUE(found);
    // Only the target is left in the folder.
    int files = 0;
    for (auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2);

    Image colour;
    ASSERT_TRUE(colour.load(path));
    ASSERT_TRUE(colour.saveJpeg(out));
    auto again = decode(out);
    Picture before = pixels(colour);
    ASSERT_TRUE(again);
    EXPECT_GT(psnr(*again, before), 40.0);
}

TEST_F(ImageTest, EveryInputShapeBecomesEightBitRgbOrGray) {
    Picture p(40, 20, kGreen);
    struct Case {
        std::string kind;
        bool gray;
    } cases[] = {{"cmyk-jpeg", false}, {"gray-jpeg", true},  {"rgba-png", false},
                 {"gray16-png", true}, {"rgb16-png", false}, {"graya-png", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        fs::path path = dir_ / ("v-" + c.kind);
        ASSERT_TRUE(writeBytes(path, encodeVariant(p, c.kind)));
        Image im;
        ASSERT_TRUE(im.load(path)) << im.error();
        EXPECT_EQ(im.width(), 40);
        EXPECT_EQ(im.isGray(), c.gray);
        Picture px = pixels(im);
        ASSERT_EQ(px.rgb.size(), 40u * 20u * 3u);
        if (c.kind == "rgba-png") {
            EXPECT_TRUE(near(px.at(5, 10), kWhite, 2));  // transparent half shows white
            EXPECT_TRUE(near(px.at(35, 10), kGreen, 2));
        } else if (c.kind == "cmyk-jpeg") {
            // Through a print profile and back bright green loses saturation, but stays green.
            Rgb g = px.at(20, 10);
            EXPECT_GT(g.g, g.r + 30) << int(g.r) << "," << int(g.g) << "," << int(g.b);
            EXPECT_GT(g.g, g.b + 30);
        } else if (!c.gray) {
            EXPECT_TRUE(near(px.at(20, 10), kGreen, 30));
        }
        ASSERT_TRUE(im.loadResized(path, 10, 5)) << im.error();
        EXPECT_TRUE(im.encodeJpeg().has_value());
    }
}

TEST_F(ImageTest, RgbPixelsRoundTrip) {
    Picture p = asymmetric();
    Image im;
    ASSERT_TRUE(im.setRgbPixels(p.width, p.height, p.rgb));
    EXPECT_EQ(im.rgbPixels(), p.rgb);
    EXPECT_FALSE(im.setRgbPixels(10, 10, p.rgb));
    EXPECT_EQ(im.width(), 60);
    Image copy = im;
    ASSERT_TRUE(copy.mirror());
    EXPECT_EQ(im.rgbPixels(), p.rgb);  // copies are independent
}
