// The run command's example maker: six photos that decode, differ and show their number, a photo
// list and a demo template, all without ImageMagick (a `convert` or `magick` on PATH that is
// run marks the test failed).
#include "platform/system/file_util.h"
#include "platform/system/process.h"
#include "tests/support/tempdir/temp_dir.h"

#include <vips/vips8>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::system::readFile;

namespace {

// A folder of stand-ins for ImageMagick's programs that leave a mark when run.
fs::path trapFolder(const fs::path& root) {
    fs::path bin = root / "trap-bin";
    fs::create_directories(bin);
    for (const char* name : {"convert", "magick"}) {
        fs::path p = bin / name;
        std::ofstream(p) << "#!/bin/sh\necho used > \"" << (root / "imagemagick-used").string() << "\"\nexit 97\n";
        ::chmod(p.c_str(), 0755);
    }
    return bin;
}

platform::system::RunResult runMaker(const fs::path& root, const std::vector<std::string>& args) {
    std::vector<std::string> all{"PATH=" + trapFolder(root).string() + ":/usr/bin:/bin", "bash", MAKE_EXAMPLE_SCRIPT};
    all.insert(all.end(), args.begin(), args.end());
    platform::system::ProcessOptions o;
    // The maker's output goes to maker.log, so a failed run can print it as the reason.
    o.outputFile = root / "maker.log";
    return platform::system::runAndWait("/usr/bin/env", all, {}, {}, std::chrono::milliseconds(20), o);
}

// Reads the seven-segment number on a photo: the white strokes are found, cut into digit cells
// by empty columns, and each cell's segments sampled at their middles.
std::string readNumber(const vips::VImage& img) {
    const int w = img.width(), h = img.height();
    // A picture with other than three bands is cut to its first three, so the pixel stride below
    // is always 3.
    vips::VImage rgb = img.bands() == 3 ? img : img.extract_band(0, vips::VImage::option()->set("n", 3));
    size_t size = 0;
    // write_to_memory hands back a buffer that the caller owns; it is freed with g_free just
    // before returning.
    auto* px = static_cast<uint8_t*>(rgb.cast(VIPS_FORMAT_UCHAR).write_to_memory(&size));
    auto white = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h) return false;
        const uint8_t* p = px + (size_t(y) * size_t(w) + size_t(x)) * 3;
        // A pixel counts as white only when every channel is above 225. The bounds check makes
        // samples outside the picture read as not white.
        return p[0] > 225 && p[1] > 225 && p[2] > 225;
    };
    std::vector<int> colCount(size_t(w), 0);
    int top = h, bottom = -1;
    // One pass counts white pixels per column and finds the topmost and bottommost white rows,
    // which give the shared digit height ch.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (white(x, y)) {
                ++colCount[size_t(x)];
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    std::string digits;
    const int ch = bottom - top + 1;
    // With no white pixel, bottom stays -1, the loop never runs and an empty string comes back. A
    // column with fewer than 3 white pixels separates cells.
    for (int x = 0; x < w && bottom >= 0;) {
        if (colCount[size_t(x)] < 3) {
            ++x;
            continue;
        }
        int x0 = x;
        while (x < w && colCount[size_t(x)] >= 3) ++x;
        int x1 = x - 1, cw = x1 - x0 + 1;
        // A cell narrower than a quarter of the digit height holds only the right-hand strokes, so
        // it is read as 1 without sampling; with ch 200, any cell under 50 columns wide is a 1.
        if (cw < ch / 4) {
            digits += '1';
            continue;
        }
        // Samples sit ch/16 in from the cell edges, and the side segments are tried at a quarter
        // and three quarters of the height; for ch 160 that is 10 pixels in, at rows top+40 and
        // top+120.
        const int in = ch / 16, mx = (x0 + x1) / 2, my = top + ch / 2;
        std::string lit;
        if (white(mx, top + in)) lit += 'a';
        if (white(x1 - in, top + ch / 4)) lit += 'b';
        if (white(x1 - in, top + 3 * ch / 4)) lit += 'c';
        if (white(mx, bottom - in)) lit += 'd';
        if (white(x0 + in, top + 3 * ch / 4)) lit += 'e';
        if (white(x0 + in, top + ch / 4)) lit += 'f';
        if (white(mx, my)) lit += 'g';
        // Lit segments are gathered in a-to-g order, so each pattern must be spelled in that order
        // to match; any other set gives '?'.
        static const char* const kLit[10] = {"abcdef", "bc",     "abdeg", "abcdg",   "bcfg",
                                             "acdfg",  "acdefg", "abc",   "abcdefg", "abcdfg"};
        char d = '?';
        for (int k = 0; k < 10; ++k)
            if (lit == kLit[k]) d = char('0' + k);
        digits += d;
    }
    g_free(px);
    return digits;
}

}  // namespace

TEST(ExampleMaker, SixDistinctNumberedPhotosListAndTemplateWithoutImageMagick) {
    // VIPS_INIT returns 0 on success, and the decoding below depends on it.
    ASSERT_EQ(VIPS_INIT("example_photos_test"), 0);
    fs::path root = test_support::freshDir("whole");
    fs::path out = root / "example";
    // The maker gets the output folder, the photo program and the template program, in that order.
    auto r = runMaker(root, {out.string(), EXAMPLE_PHOTOS_PROGRAM, MAKE_TEMPLATE_PROGRAM});
    ASSERT_TRUE(r.succeeded()) << readFile(root / "maker.log").value_or("");
    EXPECT_FALSE(fs::exists(root / "imagemagick-used"));

    // Entry N-1 is the expected width and height of photoN.
    const std::pair<int, int> sizes[] = {{1024, 768}, {768, 1024}, {1280, 720}, {800, 800}, {1024, 683}, {600, 900}};
    std::set<std::string> contents;
    std::string expectedList;
    for (int i = 1; i <= 6; ++i) {
        SCOPED_TRACE(i);
        fs::path p = out / ("photo" + std::to_string(i) + ".jpg");
        // photos.txt must list the full paths from 1 to 6 in order, each ending in CR LF.
        expectedList += p.string() + "\r\n";
        auto bytes = readFile(p);
        ASSERT_TRUE(bytes);
        ASSERT_GE(bytes->size(), 3u);
        EXPECT_EQ(bytes->substr(0, 3), "\xFF\xD8\xFF");
        contents.insert(*bytes);
        // The fail option makes libvips treat a decode warning as an error, so a truncated JPEG
        // fails here and not just later.
        vips::VImage img = vips::VImage::new_from_file(p.c_str(), vips::VImage::option()->set("fail", true));
        EXPECT_EQ(img.width(), sizes[i - 1].first);
        EXPECT_EQ(img.height(), sizes[i - 1].second);
        EXPECT_EQ(readNumber(img), std::to_string(i));
    }
    // Identical files merge in the set, so six entries prove that all six differ byte for byte.
    EXPECT_EQ(contents.size(), 6u);
    EXPECT_EQ(readFile(out / "photos.txt").value_or(""), expectedList);
    EXPECT_GT(fs::file_size(out / "demo.tpe"), 2048u);
}

TEST(ExampleMaker, PhotoMakerDrawsLongerNumbersAndRefusesBadArguments) {
    ASSERT_EQ(VIPS_INIT("example_photos_test"), 0);
    fs::path root = test_support::freshDir("tool");
    fs::path p = root / "n.jpg";
    // The arguments are the path, a WIDTHxHEIGHT size, two #-prefixed colours and the number to
    // draw.
    auto ok =
        platform::system::runAndWait(EXAMPLE_PHOTOS_PROGRAM, {p.string(), "640x480", "#102030", "#405060", "2468"});
    ASSERT_TRUE(ok.succeeded());
    EXPECT_EQ(readNumber(vips::VImage::new_from_file(p.c_str())), "2468");
    // Each case breaks one argument: a size with no x, a colour with no #, a number that is not
    // digits, and a path inside a folder that does not exist.
    const std::vector<std::vector<std::string>> bad = {
        {p.string(), "640", "#102030", "#405060", "1"},
        {p.string(), "640x480", "102030", "#405060", "1"},
        {p.string(), "640x480", "#102030", "#405060", "x"},
        {(root / "missing" / "n.jpg").string(), "640x480", "#102030", "#405060", "1"},
    };
    for (const auto& args : bad) {
        auto r = platform::system::runAndWait(EXAMPLE_PHOTOS_PROGRAM, args);
        // Exit code 1 has to come from a normal exit, not from a signal or a start that failed.
        EXPECT_TRUE(r.started && r.exitedNormally && r.exitCode == 1) << args[1] << " " << args[2] << " " << args[4];
    }
}

TEST(ExampleMaker, MissingToolIsNamedInItsOwnMessage) {
    fs::path root = test_support::freshDir("missing");
    // The photo-maker argument names a file that does not exist, and no template program is
    // passed.
    auto r = runMaker(root, {(root / "example").string(), (root / "no-such-tool").string()});
    EXPECT_TRUE(r.exitedNormally && r.exitCode == 1);
    std::string log = readFile(root / "maker.log").value_or("");
    EXPECT_NE(log.find("make-example: the photo maker"), std::string::npos) << log;
    // The maker stops before it writes the photo list.
    EXPECT_FALSE(fs::exists(root / "example" / "photos.txt"));
}
