#include "platform/imaging/image.h"

#include "platform/system/file_util.h"
#include "platform/system/input_file.h"
#include "platform/system/processors.h"

#include <vips/vips8>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <numbers>

namespace platform::imaging {

namespace {

std::once_flag initOnce;
bool initOk = false;
std::string initError;

// Held while a resampling pipeline is built, not while it runs. Building one compiles its vector
// loops with the library's code generator (orc), whose code allocation is not safe on several
// threads at once: photos fitted side by side crashed in it now and then (the trim job's cancel
// test; the thread sanitizer reports the same place). The pixels are still made in parallel.
std::mutex pipelineBuild;

// Formats a photo may come in. Everything else libvips could read (PDF, SVG, raw matrices,
// its own formats) is outside input we have no reason to parse.
struct AllowedLoader {
    const char* prefix;
    const char* format;
};
constexpr AllowedLoader kLoaders[] = {
    {"VipsForeignLoadJpeg", "jpeg"}, {"VipsForeignLoadPng", "png"},   {"VipsForeignLoadSpng", "png"},
    {"VipsForeignLoadWebp", "webp"}, {"VipsForeignLoadTiff", "tiff"}, {"VipsForeignLoadGif", "gif"},
    {"VipsForeignLoadNsgif", "gif"},
};

const char* formatOfLoader(const char* loader) {
    if (!loader) return nullptr;
    for (const auto& l : kLoaders) {
        if (std::strncmp(loader, l.prefix, std::strlen(l.prefix)) == 0) return l.format;
    }
    return nullptr;
}

std::string vipsMessage(const vips::VError& e) {
    std::string text = e.what();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    vips_error_clear();
    return text;
}

int roundEven(double v) {
    double r = std::nearbyint(v);  // default rounding mode: half to even
    if (!(r >= std::numeric_limits<int>::min() && r <= std::numeric_limits<int>::max())) return 0;
    return int(r);
}

// An opened photo file: its source, loader and header, checked against the allow list and the
// pixel cap. The file is opened by name without libvips' "[options]" parsing, so a file name
// cannot smuggle loader options in.
struct OpenedFile {
    vips::VSource source{nullptr, vips::NOSTEAL};
    const char* format = nullptr;
    vips::VImage header;
    int orientation = 0;  // the file's orientation tag, 0 when it has none
};

// The orientation tag an image carries (1 to 8), 0 when it carries none or one out of range.
int orientationOf(const vips::VImage& im) {
    if (vips_image_get_typeof(im.get_image(), VIPS_META_ORIENTATION) == 0) return 0;
    int o = 0;
    if (vips_image_get_int(im.get_image(), VIPS_META_ORIENTATION, &o) != 0) {
        vips_error_clear();
        return 0;
    }
    return o >= 1 && o <= 8 ? o : 0;
}

// Tags 5 to 8 lay the picture on its side: its upright width is the stored height.
bool turnsOnItsSide(int orientation) { return orientation >= 5 && orientation <= 8; }

// The picture as the camera meant it to stand (the tag's turn and mirror applied), and no tag
// left on it. `im` must allow reads in any order (in memory).
vips::VImage upright(vips::VImage im, int orientation) {
    if (orientation > 1) {
        im = im.copy();
        im.set(VIPS_META_ORIENTATION, orientation);
        im = im.autorot();
    }
    if (vips_image_get_typeof(im.get_image(), VIPS_META_ORIENTATION) != 0) {
        im = im.copy();
        im.remove(VIPS_META_ORIENTATION);
    }
    return im;
}

// libvips reads "name[options]" as a name with loader options; only a name ending in "]" can
// be taken that way.
bool takesOptions(const fs::path& path) {
    const std::string& s = path.native();
    return !s.empty() && s.back() == ']';
}

// maxPixels 0: the header is all that is read, so no cap applies.
bool openPhoto(const fs::path& path, OpenedFile& out, std::string& error, uint64_t maxPixels) {
    if (!initialise(&error)) return false;
    if (!platform::system::regularFileExists(path.string())) {
        error = "not a file: " + path.string();
        return false;
    }
    try {
        out.source = vips::VSource::new_from_file(path.c_str());
        const char* loader = vips_foreign_find_load_source(out.source.get_source());
        out.format = formatOfLoader(loader);
        if (!out.format) {
            vips_error_clear();
            error = "not a supported image: " + path.string();
            return false;
        }
        out.header = vips::VImage::new_from_source(
            out.source, "",
            vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
    } catch (const vips::VError& e) {
        error = "cannot read " + path.string() + ": " + vipsMessage(e);
        return false;
    }
    uint64_t pixels = uint64_t(out.header.width()) * uint64_t(out.header.height());
    if (out.header.width() <= 0 || out.header.height() <= 0) {
        error = "image without pixels: " + path.string();
        return false;
    }
    out.orientation = orientationOf(out.header);
    if (maxPixels && pixels > maxPixels) {
        error = "image too large (" + std::to_string(out.header.width()) + "x" + std::to_string(out.header.height()) +
                " pixels): " + path.string();
        return false;
    }
    return true;
}

FileInfo infoOf(const OpenedFile& f) {
    FileInfo info;
    info.width = f.header.width();
    info.height = f.header.height();
    if (turnsOnItsSide(f.orientation)) std::swap(info.width, info.height);
    info.orientation = f.orientation;
    info.format = f.format;
    // libvips assumes 72 dpi when a file records none; only a recorded unit means a real value.
    if (vips_image_get_typeof(f.header.get_image(), VIPS_META_RESOLUTION_UNIT) != 0) {
        info.xDpi = f.header.xres() * 25.4;
    }
    return info;
}

// Brings any loaded image to the two shapes the engine works in: 8-bit sRGB or 8-bit gray,
// without alpha (transparent parts go on white, as a photo print would show them).
vips::VImage normalise(vips::VImage im) {
    if (im.interpretation() == VIPS_INTERPRETATION_CMYK) {
        im = im.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    if (im.has_alpha()) {
        im = im.flatten(vips::VImage::option()->set("background", std::vector<double>{255.0}));
    }
    bool gray = im.bands() < 3;
    if (gray) {
        if (im.bands() > 1) im = im.extract_band(0);
        if (im.format() != VIPS_FORMAT_UCHAR || im.interpretation() != VIPS_INTERPRETATION_B_W) {
            im = im.colourspace(VIPS_INTERPRETATION_B_W);
        }
    } else {
        if (im.bands() > 3) im = im.extract_band(0, vips::VImage::option()->set("n", 3));
        if (im.interpretation() != VIPS_INTERPRETATION_sRGB || im.format() != VIPS_FORMAT_UCHAR) {
            im = im.colourspace(VIPS_INTERPRETATION_sRGB);
        }
    }
    if (im.format() != VIPS_FORMAT_UCHAR) im = im.cast(VIPS_FORMAT_UCHAR);
    return im;
}

// Operations may come back a pixel off the asked size through rounding; this makes it exact.
vips::VImage exactSize(vips::VImage im, int width, int height) {
    if (im.width() == width && im.height() == height) return im;
    if (im.width() > width || im.height() > height) {
        im = im.extract_area(0, 0, std::min(width, im.width()), std::min(height, im.height()));
    }
    if (im.width() < width || im.height() < height) {
        im = im.embed(0, 0, width, height, vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
    }
    return im;
}

// Depth of OneThreadPerPhoto scopes on this thread.
thread_local int oneThreadDepth = 0;

// The image library runs every pixel pass on a pool of its own threads; callers that already
// keep the cores busy ask it to stay on their thread (the hint travels with the image).
vips::VImage hinted(vips::VImage im) {
    if (oneThreadDepth == 0) return im;
    im = im.copy();
    im.set(VIPS_META_CONCURRENCY, 1);
    return im;
}

vips::VImage inMemory(const vips::VImage& im) { return hinted(im).copy_memory(); }

}  // namespace

OneThreadPerPhoto::OneThreadPerPhoto() { ++oneThreadDepth; }
OneThreadPerPhoto::~OneThreadPerPhoto() { --oneThreadDepth; }

namespace {
void libraryLog(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) {
    if (std::getenv("ALBIX_LOG")) std::fprintf(stderr, "%s: %s\n", domain ? domain : "imaging", message);
}
}  // namespace

bool initialise(std::string* error) {
    std::call_once(initOnce, [] {
        if (VIPS_INIT("albix") != 0) {
            initError = vips_error_buffer();
            vips_error_clear();
            return;
        }
        // Loaders libvips marks as untrusted stay off whatever the allow list says.
        vips_block_untrusted_set(TRUE);
        // Cached operations could hand back the pixels of a file that has since been
        // rewritten under the same name (the jobs do that); nothing here repeats work anyway.
        vips_cache_set_max(0);
        vips_cache_set_max_mem(0);
        vips_cache_set_max_files(0);
        // Its pool takes a thread per processor it may use, four at the most: one photo's pass
        // gains little from more, and every thread costs address space.
        vips_concurrency_set(int(std::min(platform::system::usableProcessors(), 4u)));
        // Its warnings (five for a cut-off JPEG) would land on the terminal; the callers report
        // what a photo lacks in their own words. ALBIX_LOG shows them.
        g_log_set_handler(
            "VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
            libraryLog, nullptr);
        initOk = true;
    });
    if (!initOk && error) *error = "image library failed to start: " + initError;
    return initOk;
}

std::optional<FileInfo> readFileInfo(const fs::path& path, std::string* error) {
    OpenedFile f;
    std::string err;
    // Only the header is read here, so the pixel cap does not apply.
    if (!openPhoto(path, f, err, 0)) {
        if (error) *error = err;
        return std::nullopt;
    }
    FileInfo info = infoOf(f);
    return info;
}

struct Image::Impl {
    vips::VImage im;
};

Image::Image() = default;
Image::Image(Limits limits) : limits_(limits) {
    if (limits_.maxPixels == 0) limits_.maxPixels = 1;
}
Image::~Image() = default;
Image::Image(const Image& other) : limits_(other.limits_), error_(other.error_) {
    if (other.impl_) impl_ = std::make_unique<Impl>(*other.impl_);
}
Image& Image::operator=(const Image& other) {
    if (this != &other) {
        impl_ = other.impl_ ? std::make_unique<Impl>(*other.impl_) : nullptr;
        limits_ = other.limits_;
        error_ = other.error_;
    }
    return *this;
}
Image::Image(Image&& other) noexcept = default;
Image& Image::operator=(Image&& other) noexcept = default;

bool Image::empty() const { return !impl_; }
int Image::width() const { return impl_ ? impl_->im.width() : 0; }
int Image::height() const { return impl_ ? impl_->im.height() : 0; }
bool Image::isGray() const { return impl_ && impl_->im.bands() == 1; }

bool Image::fail(const std::string& what) {
    error_ = what;
    return false;
}

void Image::release() { impl_.reset(); }

bool Image::load(const fs::path& path) {
    OpenedFile f;
    std::string err;
    if (!openPhoto(path, f, err, maxPixels())) return fail(err);
    try {
        vips::VImage im = inMemory(normalise(f.header));
        if (f.orientation > 1) im = inMemory(upright(im, f.orientation));
        impl_ = std::make_unique<Impl>(Impl{upright(im, 0)});
    } catch (const vips::VError& e) {
        return fail("cannot decode " + path.string() + ": " + vipsMessage(e));
    }
    return true;
}

// Opens a photo and asks `sizeFor` its size from the header; false with the reason when either fails.
static bool openAtSize(const fs::path& path, const std::function<std::pair<int, int>(const FileInfo&)>& sizeFor,
                       uint64_t maxPixels, FileInfo* info, OpenedFile& f, FileInfo& header, int& width, int& height,
                       std::string& err) {
    if (!openPhoto(path, f, err, maxPixels)) return false;
    header = infoOf(f);
    if (info) *info = header;
    const auto asked = sizeFor(header);
    width = asked.first;
    height = asked.second;
    if (width <= 0 || height <= 0) err = "invalid size for " + path.string();
    else if (uint64_t(width) * uint64_t(height) > maxPixels) err = "requested size too large";
    else return true;
    return false;
}

bool Image::loadResized(const fs::path& path, int width, int height) {
    if (width <= 0 || height <= 0) return fail("invalid size for " + path.string());
    return loadResized(path, [&](const FileInfo&) { return std::pair{width, height}; });
}

bool Image::loadResized(const fs::path& path, const std::function<std::pair<int, int>(const FileInfo&)>& sizeFor,
                        FileInfo* info) {
    OpenedFile f;
    FileInfo header;
    int width = 0, height = 0;
    std::string err;
    if (!openAtSize(path, sizeFor, maxPixels(), info, f, header, width, height, err)) return fail(err);
    // The size asked is the upright one; the decoder works on the picture as stored.
    const int storedWidth = turnsOnItsSide(f.orientation) ? height : width;
    const int storedHeight = turnsOnItsSide(f.orientation) ? width : height;
    try {
        auto options = vips::VImage::option()
                           ->set("height", storedHeight)
                           ->set("size", VIPS_SIZE_FORCE)
                           ->set("no_rotate", true)
                           ->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
        vips::VImage im;
        {
            std::lock_guard built(pipelineBuild);
            if (takesOptions(path)) {
                im = vips::VImage::thumbnail_source(vips::VSource::new_from_file(path.c_str()), storedWidth, options);
            } else {
                // Reading by name lets the loader map the file; measurably quicker for big photos.
                im = vips::VImage::thumbnail(path.c_str(), storedWidth, options);
            }
            im = exactSize(normalise(im), storedWidth, storedHeight);
        }
        im = inMemory(im);
        if (f.orientation > 1) im = inMemory(upright(im, f.orientation));
        impl_ = std::make_unique<Impl>(Impl{upright(im, 0)});
    } catch (const vips::VError& e) {
        return fail("cannot decode " + path.string() + ": " + vipsMessage(e));
    }
    return true;
}

bool Image::loadForScreen(const fs::path& path, const std::function<std::pair<int, int>(const FileInfo&)>& sizeFor,
                          FileInfo* info) {
    OpenedFile f;
    FileInfo header;
    int width = 0, height = 0;
    std::string err;
    if (!openAtSize(path, sizeFor, maxPixels(), info, f, header, width, height, err)) return fail(err);
    // The largest DCT reduction that still leaves at least the asked size on both axes, so the
    // resampling after it only ever shrinks.
    int shrink = 1;
    if (std::strcmp(f.format, "jpeg") == 0)
        while (shrink < 8 && header.width / (shrink * 2) >= width && header.height / (shrink * 2) >= height)
            shrink *= 2;
    if (shrink == 1) return loadResized(path, [width, height](const FileInfo&) { return std::pair{width, height}; });
    try {
        // From the source already opened: the name is never parsed for loader options.
        vips::VImage im = vips::VImage::jpegload_source(f.source, vips::VImage::option()
                                                                      ->set("shrink", shrink)
                                                                      ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                                                      ->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
        // The decoder is one stream anyway; on the library's thread pool a cut-short file could
        // come back as a picture with a grey end instead of an error.
        im = normalise(im).copy();
        im.set(VIPS_META_CONCURRENCY, 1);
        im = im.copy_memory();
        if (f.orientation > 1) im = inMemory(upright(im, f.orientation));
        im = upright(im, 0);
        {
            std::lock_guard built(pipelineBuild);
            if (im.width() != width || im.height() != height)
                im = im.resize(double(width) / im.width(), vips::VImage::option()
                                                               ->set("vscale", double(height) / im.height())
                                                               ->set("kernel", VIPS_KERNEL_LANCZOS3));
            im = exactSize(im, width, height);
        }
        impl_ = std::make_unique<Impl>(Impl{inMemory(im)});
    } catch (const vips::VError& e) {
        return fail("cannot decode " + path.string() + ": " + vipsMessage(e));
    }
    return true;
}

bool Image::resize(double width, double height) {
    if (!impl_) return fail("no image");
    int w = roundEven(width), h = roundEven(height);
    if (!(std::isfinite(width) && std::isfinite(height)) || w < 1 || h < 1) {
        return fail("invalid size");
    }
    if (uint64_t(w) * uint64_t(h) > maxPixels()) return fail("requested size too large");
    if (w == this->width() && h == this->height()) return true;
    try {
        vips::VImage& im = impl_->im;
        double hs = double(w) / im.width(), vs = double(h) / im.height();
        vips::VImage out;
        {
            std::lock_guard built(pipelineBuild);
            out = exactSize(
                im.resize(hs, vips::VImage::option()->set("vscale", vs)->set("kernel", VIPS_KERNEL_LANCZOS3)), w, h);
        }
        impl_->im = inMemory(out);
    } catch (const vips::VError& e) {
        return fail("resize failed: " + vipsMessage(e));
    }
    return true;
}

bool Image::crop(double left, double top, double width, double height) {
    if (!impl_) return fail("no image");
    if (!(std::isfinite(left) && std::isfinite(top) && std::isfinite(width) && std::isfinite(height))) {
        return fail("invalid crop rectangle");
    }
    long long l = std::llround(std::nearbyint(left)), t = std::llround(std::nearbyint(top));
    long long r = l + std::llround(std::nearbyint(width)), b = t + std::llround(std::nearbyint(height));
    l = std::max(0LL, l);
    t = std::max(0LL, t);
    r = std::min<long long>(r, this->width());
    b = std::min<long long>(b, this->height());
    if (r <= l || b <= t) return fail("crop rectangle outside the image");
    try {
        impl_->im = inMemory(impl_->im.extract_area(int(l), int(t), int(r - l), int(b - t)));
    } catch (const vips::VError& e) {
        return fail("crop failed: " + vipsMessage(e));
    }
    return true;
}

bool Image::rotate(int32_t hundredths) {
    if (!impl_) return fail("no image");
    int32_t a = hundredths % 36000;
    if (a < 0) a += 36000;
    if (a == 0) return true;
    try {
        vips::VImage& im = impl_->im;
        vips::VImage out;
        if (a == 9000) {
            out = im.rot(VIPS_ANGLE_D90);
        } else if (a == 18000) {
            out = im.rot(VIPS_ANGLE_D180);
        } else if (a == 27000) {
            out = im.rot(VIPS_ANGLE_D270);
        } else {
            double degrees = a / 100.0;
            // The turned bounding box; refuse before libvips allocates it.
            double rad = degrees * std::numbers::pi / 180.0;
            double bw = std::fabs(im.width() * std::cos(rad)) + std::fabs(im.height() * std::sin(rad));
            double bh = std::fabs(im.width() * std::sin(rad)) + std::fabs(im.height() * std::cos(rad));
            if (bw * bh > double(maxPixels())) return fail("turned image too large");
            out = im.rotate(degrees, vips::VImage::option()->set("background", std::vector<double>{0.0}));
        }
        impl_->im = inMemory(out);
    } catch (const vips::VError& e) {
        return fail("rotate failed: " + vipsMessage(e));
    }
    return true;
}

bool Image::mirror() {
    if (!impl_) return fail("no image");
    try {
        impl_->im = inMemory(impl_->im.flip(VIPS_DIRECTION_HORIZONTAL));
    } catch (const vips::VError& e) {
        return fail("mirror failed: " + vipsMessage(e));
    }
    return true;
}

bool Image::flip() {
    if (!impl_) return fail("no image");
    try {
        impl_->im = inMemory(impl_->im.flip(VIPS_DIRECTION_VERTICAL));
    } catch (const vips::VError& e) {
        return fail("flip failed: " + vipsMessage(e));
    }
    return true;
}

bool Image::grayscale() {
    if (!impl_) return fail("no image");
    if (impl_->im.bands() == 1) return true;
    try {
        impl_->im = inMemory(impl_->im.colourspace(VIPS_INTERPRETATION_B_W).cast(VIPS_FORMAT_UCHAR));
    } catch (const vips::VError& e) {
        return fail("grayscale failed: " + vipsMessage(e));
    }
    return true;
}

std::optional<std::vector<uint8_t>> Image::encodeJpeg() {
    if (!impl_) {
        fail("no image");
        return std::nullopt;
    }
    void* buf = nullptr;
    size_t size = 0;
    try {
        vips::VImage im = impl_->im;
        if (im.bands() == 1) im = im.colourspace(VIPS_INTERPRETATION_sRGB);
        im = hinted(im);
        im.write_to_buffer(".jpg", &buf, &size,
                           vips::VImage::option()
                               ->set("Q", kBestJpegQuality)
                               ->set("strip", true)
                               ->set("interlace", false)
                               ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF));
    } catch (const vips::VError& e) {
        fail("JPEG encoding failed: " + vipsMessage(e));
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + size);
    g_free(buf);
    return bytes;
}

bool Image::saveJpeg(const fs::path& path) {
    auto bytes = encodeJpeg();
    if (!bytes) return false;
    std::string err;
    if (!platform::system::writeFileAtomic(path, *bytes, &err)) return fail(err);
    return true;
}

std::vector<uint8_t> Image::rgbPixels() const {
    if (!impl_) return {};
    try {
        vips::VImage im = impl_->im;
        if (im.bands() == 1) im = vips::VImage::bandjoin(std::vector<vips::VImage>{im, im, im});
        im = hinted(im);
        size_t size = 0;
        void* mem = im.write_to_memory(&size);
        std::vector<uint8_t> out(static_cast<uint8_t*>(mem), static_cast<uint8_t*>(mem) + size);
        g_free(mem);
        return out;
    } catch (const vips::VError& e) {
        vipsMessage(e);
        return {};
    }
}

bool Image::setRgbPixels(int width, int height, std::span<const uint8_t> rgb) {
    if (!initialise(&error_)) return false;
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > maxPixels()) {
        return fail("invalid size");
    }
    if (rgb.size() != size_t(width) * size_t(height) * 3) return fail("pixel buffer has the wrong size");
    try {
        vips::VImage im = vips::VImage::new_from_memory(const_cast<uint8_t*>(rgb.data()), rgb.size(), width, height, 3,
                                                        VIPS_FORMAT_UCHAR)
                              .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                              .copy_memory();
        impl_ = std::make_unique<Impl>(Impl{im});
    } catch (const vips::VError& e) {
        return fail("cannot take pixels: " + vipsMessage(e));
    }
    return true;
}

}  // namespace platform::imaging
