#pragma once
// Tag bodies decoded into the typed records, the way the writer (writer.h) lays them out. Each
// reader checks every length; what a damaged body held up to the damage is kept where a record
// can stand without the rest, and the caller is told. Caps on counts are the caller's.

#include "platform/swf/format/bitmaps.h"
#include "platform/swf/format/buttons.h"
#include "platform/swf/format/fonts_text.h"
#include "platform/swf/format/frames.h"
#include "platform/swf/format/sounds.h"
#include "platform/swf/format/tag_reader.h"
#include "platform/swf/format/types.h"
#include "platform/swf/format/video.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform::swf::format {

// PlaceObject, PlaceObject2, PlaceObject3, RemoveObject and RemoveObject2. Clip actions are laid
// out by the movie's `version`; at most `maxClipActions` + 1 are kept.
enum class PlaceRead {
    Placed,
    Damaged,         // nothing usable: the placement is dropped
    FiltersDamaged,  // the placement stands without its filter list and what follows it
};
PlaceRead readPlace(const Tag& tag, uint8_t version, size_t maxClipActions, PlaceOp& op);

// StartSound; nullopt when the body is too short for a sound id and flags. `damaged` says when
// its optional fields ran past the end (what was read up to there stands).
std::optional<FrameSound> readStartSound(std::span<const uint8_t> body, bool& damaged);

// FrameLabel: the name up to its zero (or the end).
std::string readFrameLabel(std::span<const uint8_t> body);

// ExportAssets: names and the ids they export, in the order stored.
std::vector<std::pair<std::string, uint16_t>> readExports(std::span<const uint8_t> body);

// DoInitAction: the sprite and its actions; nullopt when there is no sprite id.
std::optional<std::pair<uint16_t, std::vector<uint8_t>>> readInitAction(std::span<const uint8_t> body);

// FileAttributes: whether the movie's scripts are bytecode for the later engine (the flag counts
// from version 9 on, which is the caller's to check) and whether a movie run from a file asks for
// the network instead of local files; nullopt when the body is empty.
struct FileAttributesRecord {
    bool bytecode = false;
    bool useNetwork = false;  // a local movie may reach the network (and not local files)
};
std::optional<FileAttributesRecord> readFileAttributes(std::span<const uint8_t> body);

// SetBackgroundColor; nullopt when cut short.
std::optional<Rgba> readBackground(std::span<const uint8_t> body);

// ScriptLimits: the script timeout in seconds (0: none set); nullopt when cut short.
std::optional<uint16_t> readScriptTimeout(std::span<const uint8_t> body);

// DefineVideoStream; nullopt when cut short.
std::optional<VideoStream> readVideoStream(std::span<const uint8_t> body);
// VideoFrame: which stream, which frame, and the frame's bytes (a view into `body`).
struct VideoFrameRecord {
    uint16_t streamId = 0;
    uint16_t number = 0;
    std::span<const uint8_t> data;
};
std::optional<VideoFrameRecord> readVideoFrame(std::span<const uint8_t> body);

// DefineButton and DefineButton2: records up to `maxRecords` + 1 and action lists up to
// `maxActions` + 1. `damaged` says when the records ran past the end or over the cap (the
// records read stand, the actions are then left out).
Button readButton(const Tag& tag, size_t maxRecords, size_t maxActions, bool& damaged);

// DefineSound: the sound's head and its data as stored; nullopt when the head is cut short.
std::optional<EventSound> readSound(std::span<const uint8_t> body);

// DefineFontInfo (`v2` false) or DefineFontInfo2; nullopt when cut short before the codes.
std::optional<FontInfo> readFontInfo(std::span<const uint8_t> body, bool v2);

// The character id a definition's body starts with (0 when it is too short for one).
uint16_t characterIdOf(std::span<const uint8_t> body);

// Reassembles a JPEG stream: optional tables stream first, then the image; drops the EOI+SOI pairs
// some writers put between the parts (and the FF D9 FF D8 prefix of older writers).
std::vector<uint8_t> assembleJpeg(std::span<const uint8_t> tables, std::span<const uint8_t> image);

// DefineBits (with the movie's JPEGTables), DefineBitsJPEG2/3/4 and DefineBitsLossless(2), kept as
// stored; nullopt when there is not even an id, or a lossless head is cut short. `damaged` says
// when the body was damaged (a JPEG's image length past the end: the rest is taken as the image).
std::optional<Bitmap> readBitmap(const Tag& tag, std::span<const uint8_t> jpegTables, bool& damaged);

// DefineText and DefineText2: glyphs placed along their records, at most `maxGlyphs` kept.
// `damaged` says when the records ran past the end or were not glyph records (those read stand).
// nullopt when the bounds are cut short.
std::optional<Text> readText(const Tag& tag, size_t maxGlyphs, bool& damaged);

// DefineEditText as stored: the field's own values in `field` (its text left to the caller), the
// initial text's bytes as they are, and the flags the caller applies to that text.
struct EditTextRecord {
    EditText field;
    std::string initialText;  // bytes up to their zero, empty without text
    bool password = false;
    bool damaged = false;  // the fields ran past the end (those read stand)
};
// nullopt when the bounds are cut short.
std::optional<EditTextRecord> readEditText(std::span<const uint8_t> body);

// SoundStreamHead and SoundStreamHead2: the formats (see decodeSoundFormat) and the samples of a
// block; the latency seek only for an MP3 stream that holds it. nullopt when cut short.
struct SoundStreamHeadRecord {
    uint8_t playbackFormat = 0, streamFormat = 0;
    uint16_t samplesPerBlock = 0;
    int16_t latencySeek = 0;
};
std::optional<SoundStreamHeadRecord> readSoundStreamHead(std::span<const uint8_t> body);

// SoundStreamBlock: an MP3 block starts with its sample count and seek offset, other formats carry
// samples only. nullopt when nothing follows the head.
struct StreamBlockRecord {
    uint16_t sampleCount = 0;
    int16_t seek = 0;
    std::span<const uint8_t> samples;  // a view into the body
};
std::optional<StreamBlockRecord> readStreamBlock(std::span<const uint8_t> body, bool mp3);

// DefineSprite: its id and frame count; its tags begin at `tagsOffset`. nullopt when cut short.
struct SpriteHead {
    uint16_t id = 0;
    uint16_t frameCount = 0;
    size_t tagsOffset = 4;
};
std::optional<SpriteHead> readSpriteHead(std::span<const uint8_t> body);

}  // namespace platform::swf::format
