#pragma once
// Small photos drawn in code and written as JPEG, and a decoder straight on libvips (not on
// the engine under test) for reading results back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport::jpeg {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kRed{220, 30, 30};
inline constexpr Rgb kGreen{30, 200, 40};
inline constexpr Rgb kBlue{30, 40, 210};
inline constexpr Rgb kGray{128, 128, 128};
inline constexpr Rgb kMagenta{230, 20, 230};
inline constexpr Rgb kYellow{235, 220, 20};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // packed rows

    Picture() = default;
    Picture(int w, int h, Rgb colour = kGray);
    Rgb at(int x, int y) const;
    void set(int x, int y, Rgb c);
    void fillRect(int x, int y, int w, int h, Rgb c);  // clipped to the picture
};

// True when every channel differs by at most `tolerance`.
bool near(Rgb a, Rgb b, int tolerance);

// Encodes with the given quality. dpi: the resolution to record; nullopt records none.
std::vector<uint8_t> encodeJpeg(const Picture& picture, int quality = 95, std::optional<double> dpi = 72.0);
// The same with an EXIF orientation tag (1 to 8) that asks viewers to turn the picture.
std::vector<uint8_t> encodeJpegWithOrientation(const Picture& picture, int orientation);
// How a camera stores an upright picture under EXIF orientation `orientation` (1 to 8): the
// pixel array that, turned and mirrored as the tag says, shows `upright`. Worked out from the tag's
// meaning (where row 0 and column 0 of the stored array lie in the upright picture), not with the
// image library.
Picture storedForOrientation(const Picture& upright, int orientation);
// A camera's photo: storedForOrientation(upright, orientation) saved with the tag.
std::vector<uint8_t> encodeCameraJpeg(const Picture& upright, int orientation);
// The orientation tag a file carries (1 to 8), 0 when it has none; nullopt when it cannot be read.
std::optional<int> orientationTag(const std::filesystem::path& path);
std::optional<int> orientationTag(const std::vector<uint8_t>& bytes);
// Upright pictures with a different colour in each corner block of `block` pixels: red top left,
// green top right, blue bottom left, yellow bottom right, gray elsewhere.
Picture cornerPicture(int width, int height, int block);
// An upright picture that shows which way it stands however it is trimmed: gray, a band along
// the top a fifth of the height (red left half, green right half) and one along the bottom
// (blue left, yellow right).
Picture bandedPicture(int width, int height);
// What is wrong with a picture that should show bandedPicture upright (whole, scaled or trimmed
// to its middle): the colours at a quarter and three quarters of the width, near the top and the
// bottom. Empty when all four are right.
std::string bandedProblems(const Picture& picture, int tolerance = 50);
// The picture turned a quarter clockwise (pixel for pixel, no image library).
Picture turnedClockwise(const Picture& picture);
// A lossless PNG of the picture, for inputs that are not JPEG.
std::vector<uint8_t> encodePng(const Picture& picture);
// The picture in a less common shape: "cmyk-jpeg", "gray-jpeg", "rgba-png" (left half fully
// transparent), "gray16-png", "rgb16-png" or "graya-png".
std::vector<uint8_t> encodeVariant(const Picture& picture, const std::string& kind);
bool writeJpeg(const std::filesystem::path& path, const Picture& picture, int quality = 95,
               std::optional<double> dpi = 72.0);
bool writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readBytes(const std::filesystem::path& path);

// Decodes any image file to RGB (gray expanded); nullopt when it cannot.
std::optional<Picture> decode(const std::filesystem::path& path);
// The file's format as the loader names it (its type name, "VipsForeignLoadJpegFile" for a JPEG), empty when unknown.
std::string loaderOf(const std::filesystem::path& path);

// Peak signal-to-noise ratio in dB over all channels; +inf for equal pictures.
double psnr(const Picture& a, const Picture& b);

}  // namespace testsupport::jpeg
