#pragma once
// The one reader of movie headers and tag streams; the compiler, the converter and the player all
// walk movies through it. Every length is checked against what is left and the walk always moves
// forward, so damaged input ends in an error, never in a read outside the bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::swf::format {

struct Rect {
    int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;  // twips
};

enum class Signature { Plain, Zlib, Lzma };  // "FWS", "CWS", "ZWS"

struct Header {
    Signature signature = Signature::Plain;
    uint8_t version = 0;
    uint32_t fileLength = 0;  // as stored: the uncompressed length for every signature
    Rect frameSize;
    uint16_t frameRateFixed = 0;  // 8.8 fixed point as stored
    uint16_t frameCount = 0;
    size_t rectOffset = 8;      // where the frame size starts
    size_t firstTagOffset = 0;  // in the uncompressed bytes

    double frameRate() const { return frameRateFixed / 256.0; }
};

// Bytes the frame-size record takes, from its first byte (the top five bits give the field width).
size_t rectByteSize(uint8_t firstByte);

// Reads a rectangle at `pos`; returns the offset just past it, or nullopt when it runs past the end.
std::optional<size_t> readRect(std::span<const uint8_t> data, size_t pos, Rect& out);

// Parses the header of an uncompressed movie image (for "CWS" and "ZWS" pass the inflated image, see
// inflateMovie). `error` receives a short reason on failure.
std::optional<Header> readHeader(std::span<const uint8_t> data, std::string* error = nullptr);

// Only the signature, version and stored length (the first 8 bytes), for callers that refuse
// compressed movies before looking further.
std::optional<Header> readSignature(std::span<const uint8_t> data, std::string* error = nullptr);

// Turns a "CWS" (zlib) or "ZWS" (LZMA) file into the image a "FWS" file would hold (same header
// bytes, "FWS" signature, body decompressed). A "FWS" file is returned as it is. Refuses images larger than `maxBytes`.
std::optional<std::vector<uint8_t>> inflateMovie(std::span<const uint8_t> file, size_t maxBytes,
                                                 std::string* error = nullptr);

struct Tag {
    uint16_t code = 0;
    uint32_t length = 0;    // body length
    size_t offset = 0;      // where the tag header starts
    size_t bodyOffset = 0;  // where the body starts
    bool longForm = false;  // header carried a 32-bit length
    std::span<const uint8_t> body;

    size_t headerSize() const { return bodyOffset - offset; }
    size_t end() const { return bodyOffset + length; }
};

// Tag codes used by more than one reader.
namespace tag {
constexpr uint16_t End = 0, ShowFrame = 1, DefineShape = 2, PlaceObject = 4, RemoveObject = 5, DefineBits = 6,
                   DefineButton = 7, JPEGTables = 8, SetBackgroundColor = 9, DefineFont = 10, DefineText = 11,
                   DoAction = 12, DefineFontInfo = 13, DefineSound = 14, StartSound = 15, DefineButtonSound = 17,
                   SoundStreamHead = 18, SoundStreamBlock = 19, DefineBitsLossless = 20, DefineBitsJPEG2 = 21,
                   DefineShape2 = 22, DefineButtonCxform = 23, Protect = 24, PlaceObject2 = 26, RemoveObject2 = 28,
                   DefineShape3 = 32, DefineText2 = 33, DefineButton2 = 34, DefineBitsJPEG3 = 35,
                   DefineBitsLossless2 = 36, DefineEditText = 37, DefineSprite = 39, FrameLabel = 43,
                   SoundStreamHead2 = 45, DefineMorphShape = 46, DefineFont2 = 48, ExportAssets = 56, DoInitAction = 59,
                   DefineFontInfo2 = 62, FileAttributes = 69, PlaceObject3 = 70, DefineFontAlignZones = 73,
                   DefineFont3 = 75, SymbolClass = 76, Metadata = 77, DefineScalingGrid = 78, DoABC = 82,
                   DefineShape4 = 83, DefineMorphShape2 = 84, DefineSceneAndFrameLabelData = 86, DefineBitsJPEG4 = 90,
                   DefineVideoStream = 60, VideoFrame = 61, ScriptLimits = 65;
}

// Walks the tags of a stream (the main timeline, or a sprite's body).
class TagReader {
public:
    TagReader(std::span<const uint8_t> data, size_t start) : data_(data), pos_(start) {}

    // Reads the next tag. Returns false at the end of the data, after an End tag (which is
    // returned once, with true), or on an error (see error()).
    bool next(Tag& out);

    size_t pos() const { return pos_; }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // True when the walk stopped on an End tag or exactly at the end of the data.
    bool finished() const { return done_ && error_.empty(); }

private:
    std::span<const uint8_t> data_;
    size_t pos_;
    bool done_ = false;
    std::string error_;
};

// Decodes the tag header at the start of `bytes` (2 bytes, or 6 for the long form) without
// looking at the body; `offset` is where those bytes lie in the movie. The result's body is
// empty. nullopt when the header itself is cut off.
std::optional<Tag> decodeTagHeader(std::span<const uint8_t> bytes, size_t offset);

// Reads one tag header at `pos` without a reader object; nullopt when it is cut off or its body
// runs past the end of the data.
std::optional<Tag> readTagAt(std::span<const uint8_t> data, size_t pos, std::string* error = nullptr);

// Appends a tag header for `code` and `length` to `out`: the short form when the length allows
// it and `forceLong` is false.
void writeTagHeader(std::vector<uint8_t>& out, uint16_t code, uint32_t length, bool forceLong = false);

}  // namespace platform::swf::format

// The names the movie model and its users say as platform::swf names (see exports.h).
namespace platform::swf {

namespace tag = format::tag;

using format::Header;
using format::inflateMovie;
using format::readHeader;
using format::readRect;
using format::readSignature;
using format::readTagAt;
using format::Rect;
using format::rectByteSize;
using format::Signature;
using format::Tag;
using format::TagReader;
using format::writeTagHeader;

}  // namespace platform::swf
