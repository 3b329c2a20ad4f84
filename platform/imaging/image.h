#pragma once
// The photo engine every window and job shares: one image per instance, loaded from a file,
// changed in place by the operations below and saved as JPEG. Built on libvips; no widget
// types here (the Qt edge lives in qt/).
//
// Photos stand as the camera meant: a file's orientation tag (EXIF, 2 to 8 turn or mirror the
// stored picture) is applied as it is read, so every size here is the upright one, and no image
// keeps the tag (what is saved is upright and says nothing about orientation).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform::imaging {

namespace fs = std::filesystem;

// The old kit's "quality factor 2" was the best on its scale; it maps to the encoder's best.
inline constexpr int kBestJpegQuality = 100;

// Images with more pixels than this are refused before any decoding (decompression bombs).
// 120 megapixels covers every camera photo while keeping a decoded RGB image under 400 MB.
inline constexpr uint64_t kDefaultMaxPixels = 120'000'000;

// Starts libvips once for the whole process; safe to call from any thread, any number of
// times. Every operation below calls it, so callers need not.
bool initialise(std::string* error = nullptr);

// While one lives, the operations below run on the calling thread alone instead of also on the
// image library's own pool: for callers that work on several photos side by side, one per core.
// Scoped to the thread that made it; scopes nest.
class OneThreadPerPhoto {
public:
    OneThreadPerPhoto();
    ~OneThreadPerPhoto();
    OneThreadPerPhoto(const OneThreadPerPhoto&) = delete;
    OneThreadPerPhoto& operator=(const OneThreadPerPhoto&) = delete;
};

// What an image may hold: a file with more pixels is refused before any decoding, and no
// operation makes an image larger. Callers that know the user's setting pass it in.
struct Limits {
    uint64_t maxPixels = kDefaultMaxPixels;  // 0 counts as 1
};

struct FileInfo {
    int width = 0;  // upright: the orientation tag applied
    int height = 0;
    int orientation = 0;  // the file's orientation tag (1 to 8), 0 when it has none
    double xDpi = 0;      // horizontal dots per inch; 0 when the file records none
    std::string format;   // "jpeg", "png", "webp", "tiff" or "gif"
};

// Reads size, resolution and format from the header without decoding the pixels (so the pixel
// cap does not apply).
std::optional<FileInfo> readFileInfo(const fs::path& path, std::string* error = nullptr);

class Image {
public:
    Image();  // the default limits
    explicit Image(Limits limits);
    ~Image();
    Image(const Image& other);
    Image& operator=(const Image& other);
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;

    bool empty() const;
    int width() const;    // 0 when empty
    int height() const;   // 0 when empty
    bool isGray() const;  // 8-bit grayscale (one channel); otherwise 8-bit RGB
    // The limits given at construction; copies take them along.
    const Limits& limits() const { return limits_; }

    // Every operation returns false and sets error() on failure, leaving the image as it was.
    const std::string& error() const { return error_; }

    // The photo at full size.
    bool load(const fs::path& path);
    // The photo scaled to exactly width x height (aspect not kept), decoding at a reduced size
    // where the format allows it.
    bool loadResized(const fs::path& path, int width, int height);
    // The same with the size chosen from the file's header (read once for both), which is also
    // handed back in `info`. The pixel cap applies to the file and to the chosen size.
    bool loadResized(const fs::path& path, const std::function<std::pair<int, int>(const FileInfo&)>& sizeFor,
                     FileInfo* info = nullptr);

    // The same for a picture that is only looked at on screen: a JPEG is decoded at up to the
    // whole reduction (DCT scaling by 2, 4 or 8) before the last resampling, a little softer
    // than loadResized and much quicker on big photos.
    bool loadForScreen(const fs::path& path, const std::function<std::pair<int, int>(const FileInfo&)>& sizeFor,
                       FileInfo* info = nullptr);

    // Resamples to the given size; fractions are rounded, half to even, and at least 1 pixel.
    bool resize(double width, double height);
    // Keeps only the rectangle. Fractions are rounded (half to even); the rectangle is clamped
    // to the image, and one that holds no pixel of the image is refused.
    bool crop(double left, double top, double width, double height);
    // Turns by hundredths of a degree, clockwise for a positive angle. The canvas grows to hold
    // the whole turned image and the new corners are black; multiples of 90 degrees are exact
    // pixel transpositions.
    bool rotate(int32_t hundredths);
    bool mirror();     // left and right exchanged
    bool flip();       // top and bottom exchanged
    bool grayscale();  // 8-bit grayscale

    // Baseline 24-bit JPEG at kBestJpegQuality, no chroma subsampling, no metadata but the
    // resolution. saveJpeg writes through a temporary and renames it over path.
    std::optional<std::vector<uint8_t>> encodeJpeg();
    bool saveJpeg(const fs::path& path);

    void release();

    // Packed 8-bit RGB rows (gray is expanded); empty when the image is.
    std::vector<uint8_t> rgbPixels() const;
    // Replaces the image with packed 8-bit RGB rows of width x height.
    bool setRgbPixels(int width, int height, std::span<const uint8_t> rgb);

private:
    struct Impl;
    bool fail(const std::string& what);
    uint64_t maxPixels() const { return limits_.maxPixels; }
    std::unique_ptr<Impl> impl_;
    Limits limits_;
    std::string error_;
};

}  // namespace platform::imaging
