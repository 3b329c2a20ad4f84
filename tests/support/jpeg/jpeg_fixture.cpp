/*
 * Picture is a packed top-down RGB buffer of 3 bytes per pixel. The helpers build known test
 * pictures, encode them to JPEG, PNG and other variants through libvips, decode files back to
 * 8-bit RGB, and compare results by per-channel tolerance or PSNR. Each function that uses vips
 * first calls platform::imaging::initialise. Camera JPEGs are made by pre-rotating the upright
 * picture with storedForOrientation, so that a reader applying the EXIF orientation sees it
 * upright again.
 */
#include "tests/support/jpeg/jpeg_fixture.h"

#include "platform/imaging/image.h"

#include <vips/vips8>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

namespace testsupport::jpeg {

// Sized to width × height × 3 and then filled with one colour.
Picture::Picture(int w, int h, Rgb colour) : width(w), height(h), rgb(size_t(w) * size_t(h) * 3) {
    fillRect(0, 0, w, h, colour);
}

Rgb Picture::at(int x, int y) const {
    // No bounds check. In a picture 10 pixels wide, (2, 1) starts at byte (1×10+2)×3 = 36.
    const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return {p[0], p[1], p[2]};
}

void Picture::set(int x, int y, Rgb c) {
    uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
}

void Picture::fillRect(int x, int y, int w, int h, Rgb c) {
    // Clipped to the picture, so parts of the rectangle outside it are skipped.
    for (int yy = std::max(0, y); yy < std::min(height, y + h); ++yy)
        for (int xx = std::max(0, x); xx < std::min(width, x + w); ++xx) set(xx, yy, c);
}

bool near(Rgb a, Rgb b, int tolerance) {
    // All three channels must lie within the tolerance; a single channel off is enough to fail.
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::vector<uint8_t> encodeJpeg(const Picture& picture, int quality, std::optional<double> dpi) {
    platform::imaging::initialise();
    // The vips image reads picture.rgb in place, so the picture must outlive the write below.
    vips::VImage im = vips::VImage::new_from_memory(const_cast<uint8_t*>(picture.rgb.data()), picture.rgb.size(),
                                                    picture.width, picture.height, 3, VIPS_FORMAT_UCHAR)
                          .copy(vips::VImage::option()
                                    ->set("interpretation", VIPS_INTERPRETATION_sRGB)
                                    ->set("xres", dpi.value_or(72.0) / 25.4)
                                    ->set("yres", dpi.value_or(72.0) / 25.4));
    void* buf = nullptr;
    size_t size = 0;
    // A recorded resolution travels in the JFIF and EXIF headers, which stripping drops.
    im.write_to_buffer(".jpg", &buf, &size,
                       vips::VImage::option()
                           ->set("Q", quality)
                           ->set("strip", !dpi)
                           ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF));
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + size);
    g_free(buf);
    if (!dpi && bytes.size() > 2) {
        // A JFIF header with units 0 and a 1:1 density: the usual way of recording no resolution.
        const uint8_t jfif[] = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                                0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
        // Inserted right after the 2-byte start-of-image marker.
        bytes.insert(bytes.begin() + 2, std::begin(jfif), std::end(jfif));
    }
    return bytes;
}

std::vector<uint8_t> encodeJpegWithOrientation(const Picture& picture, int orientation) {
    platform::imaging::initialise();
    vips::VImage im = vips::VImage::new_from_memory(const_cast<uint8_t*>(picture.rgb.data()), picture.rgb.size(),
                                                    picture.width, picture.height, 3, VIPS_FORMAT_UCHAR)
                          .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                          .copy_memory();
    im.set(VIPS_META_ORIENTATION, orientation);
    void* buf = nullptr;
    size_t size = 0;
    // The orientation is written into the file's EXIF with the image, at quality 95.
    im.write_to_buffer(".jpg", &buf, &size, vips::VImage::option()->set("Q", 95));
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + size);
    g_free(buf);
    return bytes;
}

// Maps every stored pixel back to an upright one; orientations 5 to 8 swap width and height. With
// orientation 6 and an upright picture 4×2, the stored picture is 2×4 and stored (0,0) takes
// upright (3,0). Values outside 2 to 8 copy the picture unchanged.
Picture storedForOrientation(const Picture& upright, int orientation) {
    const int uw = upright.width, uh = upright.height;
    const bool side = orientation >= 5 && orientation <= 8;
    Picture stored(side ? uh : uw, side ? uw : uh);
    for (int sy = 0; sy < stored.height; ++sy) {
        for (int sx = 0; sx < stored.width; ++sx) {
            int x = sx, y = sy;
            switch (orientation) {
            case 2: x = uw - 1 - sx; break;                   // row 0 top, column 0 right
            case 3: x = uw - 1 - sx, y = uh - 1 - sy; break;  // row 0 bottom, column 0 right
            case 4: y = uh - 1 - sy; break;                   // row 0 bottom, column 0 left
            case 5: x = sy, y = sx; break;                    // row 0 left, column 0 top
            case 6: x = uw - 1 - sy, y = sx; break;           // row 0 right, column 0 top
            case 7: x = uw - 1 - sy, y = uh - 1 - sx; break;  // row 0 right, column 0 bottom
            case 8: x = sy, y = uh - 1 - sx; break;           // row 0 left, column 0 bottom
            default: break;
            }
            stored.set(sx, sy, upright.at(x, y));
        }
    }
    return stored;
}

std::vector<uint8_t> encodeCameraJpeg(const Picture& upright, int orientation) {
    return encodeJpegWithOrientation(storedForOrientation(upright, orientation), orientation);
}

std::optional<int> orientationTag(const std::vector<uint8_t>& bytes) {
    platform::imaging::initialise();
    try {
        vips::VImage im = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
        // A readable image without the field reports 0, while unreadable bytes give nullopt.
        if (vips_image_get_typeof(im.get_image(), VIPS_META_ORIENTATION) == 0) return 0;
        return im.get_int(VIPS_META_ORIENTATION);
    } catch (const vips::VError&) {
        // Clears the vips error buffer so later failures are not mixed with this one.
        vips_error_clear();
        return std::nullopt;
    }
}

std::optional<int> orientationTag(const std::filesystem::path& path) { return orientationTag(readBytes(path)); }

Picture cornerPicture(int width, int height, int block) {
    Picture p(width, height, kGray);
    // The four corner blocks are filled in order, so when blocks overlap, the later colours
    // (yellow last) cover the earlier ones.
    p.fillRect(0, 0, block, block, kRed);
    p.fillRect(width - block, 0, block, block, kGreen);
    p.fillRect(0, height - block, block, block, kBlue);
    p.fillRect(width - block, height - block, block, block, kYellow);
    return p;
}

Picture bandedPicture(int width, int height) {
    Picture p(width, height, kGray);
    // Bands are height/5 rows deep. The right half takes the odd column, so a width of 101 splits
    // into 50 and 51.
    const int band = height / 5, half = width / 2;
    p.fillRect(0, 0, half, band, kRed);
    p.fillRect(half, 0, width - half, band, kGreen);
    p.fillRect(0, height - band, half, band, kBlue);
    p.fillRect(half, height - band, width - half, band, kYellow);
    return p;
}

std::string bandedProblems(const Picture& picture, int tolerance) {
    if (picture.width < 4 || picture.height < 10) return "too small to tell";
    struct Point {
        int x, y;
        Rgb colour;
        const char* name;
    } points[] = {
        {picture.width / 4, picture.height / 14, kRed, "top left"},
        {picture.width * 3 / 4, picture.height / 14, kGreen, "top right"},
        {picture.width / 4, picture.height - 1 - picture.height / 14, kBlue, "bottom left"},
        {picture.width * 3 / 4, picture.height - 1 - picture.height / 14, kYellow, "bottom right"},
    };
    std::string out;
    for (const Point& p : points) {
        const Rgb at = picture.at(p.x, p.y);
        if (!near(at, p.colour, tolerance))
            out += std::string(p.name) + " is " + std::to_string(at.r) + "," + std::to_string(at.g) + "," +
                   std::to_string(at.b) + "; ";
    }
    return out;
}

Picture turnedClockwise(const Picture& picture) {
    Picture out(picture.height, picture.width);
    // The left column becomes the top row.
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.set(x, y, picture.at(y, picture.height - 1 - x));
    return out;
}

std::vector<uint8_t> encodePng(const Picture& picture) {
    platform::imaging::initialise();
    vips::VImage im = vips::VImage::new_from_memory(const_cast<uint8_t*>(picture.rgb.data()), picture.rgb.size(),
                                                    picture.width, picture.height, 3, VIPS_FORMAT_UCHAR)
                          .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    void* buf = nullptr;
    size_t size = 0;
    im.write_to_buffer(".png", &buf, &size);
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + size);
    g_free(buf);
    return bytes;
}

// An unknown kind gives a plain RGB PNG. "rgba-png" makes the left width/2 columns transparent and
// the rest opaque, so a width of 9 gives 4 clear columns and 5 opaque ones. "graya-png" adds a
// fully opaque alpha.
std::vector<uint8_t> encodeVariant(const Picture& picture, const std::string& kind) {
    platform::imaging::initialise();
    vips::VImage im = vips::VImage::new_from_memory(const_cast<uint8_t*>(picture.rgb.data()), picture.rgb.size(),
                                                    picture.width, picture.height, 3, VIPS_FORMAT_UCHAR)
                          .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                          .copy_memory();
    std::string suffix = ".png";
    if (kind == "cmyk-jpeg") {
        im = im.colourspace(VIPS_INTERPRETATION_CMYK);
        suffix = ".jpg";
    } else if (kind == "gray-jpeg") {
        im = im.colourspace(VIPS_INTERPRETATION_B_W);
        suffix = ".jpg";
    } else if (kind == "rgba-png") {
        vips::VImage alpha = vips::VImage::black(picture.width, picture.height).cast(VIPS_FORMAT_UCHAR);
        alpha = alpha.insert(alpha.new_from_image(std::vector<double>{255.0})
                                 .extract_area(0, 0, picture.width - picture.width / 2, picture.height),
                             picture.width / 2, 0);
        im = im.bandjoin(alpha);
    } else if (kind == "gray16-png") {
        im = im.colourspace(VIPS_INTERPRETATION_GREY16);
    } else if (kind == "rgb16-png") {
        im = im.colourspace(VIPS_INTERPRETATION_RGB16);
    } else if (kind == "graya-png") {
        vips::VImage g = im.colourspace(VIPS_INTERPRETATION_B_W);
        im = g.bandjoin(g.new_from_image(std::vector<double>{255.0}));
    }
    void* buf = nullptr;
    size_t size = 0;
    im.write_to_buffer(suffix.c_str(), &buf, &size);
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + size);
    g_free(buf);
    return bytes;
}

bool writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // True only if the write left the stream good.
    return bool(out);
}

std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool writeJpeg(const std::filesystem::path& path, const Picture& picture, int quality, std::optional<double> dpi) {
    return writeBytes(path, encodeJpeg(picture, quality, dpi));
}

std::optional<Picture> decode(const std::filesystem::path& path) {
    platform::imaging::initialise();
    try {
        auto bytes = readBytes(path);
        // An empty or unreadable file gives nullopt without calling vips.
        if (bytes.empty()) return std::nullopt;
        vips::VImage im = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
        // One band is repeated into three; extra bands beyond three are dropped, and samples are
        // cast to 8 bits.
        if (im.bands() == 1) im = vips::VImage::bandjoin(std::vector<vips::VImage>{im, im, im});
        if (im.bands() > 3) im = im.extract_band(0, vips::VImage::option()->set("n", 3));
        im = im.cast(VIPS_FORMAT_UCHAR);
        Picture p;
        p.width = im.width();
        p.height = im.height();
        size_t size = 0;
        void* mem = im.write_to_memory(&size);
        p.rgb.assign(static_cast<uint8_t*>(mem), static_cast<uint8_t*>(mem) + size);
        g_free(mem);
        return p;
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

std::string loaderOf(const std::filesystem::path& path) {
    platform::imaging::initialise();
    const char* name = vips_foreign_find_load(path.c_str());
    // A failed lookup sets a vips error, which is cleared here; an empty name means no loader
    // matched.
    vips_error_clear();
    return name ? name : "";
}

double psnr(const Picture& a, const Picture& b) {
    // Pictures of different sizes or empty pictures give 0, and identical ones give infinity.
    if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        double d = double(a.rgb[i]) - double(b.rgb[i]);
        sum += d * d;
    }
    if (sum == 0) return std::numeric_limits<double>::infinity();
    double mse = sum / double(a.rgb.size());
    // If every byte is off by 1, mse is 1 and the result is 10·log10(65025) ≈ 48.13 dB.
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace testsupport::jpeg
