#pragma once
// The movie model: what a movie defines (shapes, bitmaps; their types live in platform/swf/format),
// what each frame does to the display list, and the display list itself with seeking to any frame.
// Plain C++ over bytes: the drawing lives in platform/swf/render.
//
// Movies are outside input. Every record is read with its length checked, sizes are capped by
// Limits, unknown tags are skipped, and a damaged movie keeps what could be read (see warnings()).

#include "platform/swf/format/bitmaps.h"
#include "platform/swf/format/buttons.h"
#include "platform/swf/format/exports.h"
#include "platform/swf/format/fonts_text.h"
#include "platform/swf/format/frames.h"
#include "platform/swf/format/shapes.h"
#include "platform/swf/format/sounds.h"
#include "platform/swf/format/tag_bodies.h"
#include "platform/swf/format/types.h"
#include "platform/swf/format/video.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::swf {

// Caps on what a movie may make us allocate.
struct Limits {
    size_t maxMovieBytes = size_t(512) << 20;       // inflated movie image
    uint32_t maxBitmapDimension = 8192;             // width or height in pixels
    uint64_t maxBitmapPixels = uint64_t(40) << 20;  // width * height
    uint32_t maxEdgesPerShape = 1u << 20;
    uint32_t maxFrames = 1u << 20;
    uint32_t maxOpsPerFrame = 1u << 16;
    uint32_t maxSpriteNesting = 8;
    uint32_t maxGlyphs = 1u << 16;           // per font and per text
    uint32_t maxDisplayObjects = 1u << 16;   // sprite children started or moved per frame
    uint32_t maxStageObjects = 100'000;      // display objects on the stage at once, nested ones included
    uint64_t maxMovieEdges = 1u << 20;       // edges of all shapes, morphs and glyphs together
    uint32_t maxActionsPerFrame = 1u << 16;  // script actions run per frame, all timelines
    uint32_t maxEngineActionsPerFrame =
        5'000'000;  // the same for movies run by the full script engine (a bitmap filled pixel by pixel takes millions)
    uint32_t maxJumpsPerFrame = 8;  // script jumps followed in a row per timeline
    // Wall-clock time the scripts of one frame may take before they are stopped for good; a
    // movie's ScriptLimits tag sets its own (1 to kMaxScriptSeconds seconds).
    uint32_t scriptMillisecondsPerFrame = 15'000;
    uint32_t maxVideoDimension = 4096;  // a video's width or height
    // A drawn frame, as large as the biggest bitmap a movie may make (8191 a side, 16777215
    // pixels); a larger stage or picture is drawn shrunk to fit.
    uint32_t maxFrameDimension = 8191;
    uint64_t maxFramePixels = 16'777'215;
    uint32_t maxVideoFrames = 1u << 16;
};

// `width` x `height` shrunk, keeping its shape, to the largest frame the limits allow (at least
// 1x1); as it is when it fits.
std::pair<uint32_t, uint32_t> boundedFrameSize(uint64_t width, uint64_t height, const Limits& limits);

// Unpacks a lossless bitmap. nullopt (and `error`) when it is damaged or exceeds the limits.
std::optional<DecodedPixels> decodeLossless(const Bitmap& bitmap, const Limits& limits, std::string* error = nullptr);
// The alpha plane of a JPEG bitmap for an image of `pixels` pixels; nullopt when it is missing or
// damaged (the image is then drawn opaque).
std::optional<std::vector<uint8_t>> decodeAlphaPlane(const Bitmap& bitmap, size_t pixels);
// The format's JPEG reassembly (tag_bodies.h), said here as the model always said it.
using format::assembleJpeg;

// How loud a script wants a sound: its volume (1 full) and the share of the sound's left and
// right channels heard on each side (ll: left on the left, lr: right on the left, rr, rl).
struct SoundLevels {
    double volume = 1;
    double ll = 1, lr = 0, rr = 1, rl = 0;
    bool mixesChannels() const { return ll != 1 || lr != 0 || rr != 1 || rl != 0; }
    bool operator==(const SoundLevels&) const = default;
};

// A sound a timeline starts or stops, and what a script's Sound object adds to it: started by a
// script, `voice` (from 1) is the voice playing it, heard at `levels`; a start's `inPoint` is its
// offset. With `levelsOnly` the voice only changes its levels. `stopAll` stops every sound (a
// stream goes on with its next frames).
struct SoundStart : FrameSound {
    SoundStart() = default;
    SoundStart(const FrameSound& sound) : FrameSound(sound) {}  // implicit: a frame's starts as they are
    uint32_t voice = 0;
    SoundLevels levels;
    bool levelsOnly = false;
    bool stopAll = false;
};

struct DisplayState;
class Movie;

struct ScrollArea {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScrollArea&) const = default;
};

struct DisplayObject {
    uint16_t characterId = 0;
    Matrix matrix;
    ColorTransform colorTransform;
    uint16_t ratio = 0;
    uint16_t clipDepth = 0;
    uint8_t blendMode = 0;  // 0 and 1 normal, 2 layer, 3 multiply ... 14 hard light
    bool cacheAsBitmap = false;
    std::shared_ptr<const FilterList> filters;  // null or empty: none
    // Movies of version 5 and earlier keep a second object placed on a taken depth, drawn beneath
    // the one that holds the depth (the latest placed lowest).
    std::vector<DisplayObject> beneath;
    bool visible = true;  // a script may hide it
    // A colour the object's bounds are filled with beneath it.
    std::optional<Rgba> opaqueBackground;
    // A script's scroll rectangle (twips, in the object's own space): its content moved by the
    // rectangle's corner and shown only inside its size.
    std::optional<ScrollArea> scrollRect;
    // A shape a script drew (shown instead of a character), a field's text a script set, and a
    // clip given by a script as this one's mask (placed in the space this object is placed in).
    std::shared_ptr<const Shape> drawing;
    std::shared_ptr<const std::u32string> text;
    bool textHtml = false;  // `text` is markup
    std::shared_ptr<const DisplayObject> mask;
    std::shared_ptr<const EditText> field;  // a text field a script made or changed, shown as this
    // A field in system fonts is drawn opaque: colour transforms above it leave its alpha alone.
    bool keepsAlpha = false;
    // A placed sprite runs its own timeline: the frame it shows and its display list. Shared
    // between kept states and never changed in place (a change makes a new one).
    uint32_t spriteFrame = 0;
    std::shared_ptr<const DisplayState> children;
    // A movie loaded into a level: `children` are its display list, drawn with its characters.
    std::shared_ptr<const Movie> movie;
    bool operator==(const DisplayObject& o) const;
};

// The display list after some frame: objects by depth, drawn from the lowest depth up.
struct DisplayState {
    std::map<uint16_t, DisplayObject> objects;
    Rgba background{255, 255, 255, 255};
    // Whether this timeline moves on by itself: scripts' Stop and Play set it.
    bool playing = true;
    bool operator==(const DisplayState&) const = default;
};

// Combined transform: `outer` applied after `inner`.
ColorTransform compose(const ColorTransform& outer, const ColorTransform& inner);

// A button shows the characters of its "up" state unless a script engine follows the pointer.
// What a record of the button places.
DisplayObject buttonObject(const Button::Object& object);
// The "up" state's objects by depth.
std::map<uint16_t, DisplayObject> buttonUpState(const Button& button);

// A file a media service can play for an event sound: the MP3 as it is, raw and ADPCM samples
// as a WAV file; empty for formats not carried.
std::vector<uint8_t> playableSoundFile(const EventSound& sound);
// The same as started once: cut to its in and out points and shaped by its envelope (for the
// formats decoded here; an MP3 plays as it is). See sound_shape.h for MP3 and loops.
std::vector<uint8_t> playableSoundFile(const EventSound& sound, const SoundStart& start);
// The same for the stream sound (its ADPCM blocks each decoded on their own).
std::vector<uint8_t> playableStreamFile(const StreamSound& stream);
// Samples a channel decoded from one sound at most (about 25 minutes at 44.1 kHz).
constexpr size_t kMaxDecodedSoundSamples = size_t(64) << 20;

class Movie {
public:
    // Reads a "FWS" or "CWS" movie. nullopt (and `error`) only when not even the header can be read;
    // a movie damaged further on loads with what came before the damage and a warning.
    static std::shared_ptr<const Movie> load(std::span<const uint8_t> file, const Limits& limits = {},
                                             std::string* error = nullptr);

    const Header& header() const { return header_; }
    const Limits& limits() const { return limits_; }
    const Rect& stage() const { return header_.frameSize; }
    double frameRate() const { return header_.frameRate(); }
    // At least 1: a movie without any ShowFrame still has the picture its tags make.
    uint32_t frameCount() const { return uint32_t(frames_.size()); }
    const Frame& frame(uint32_t index) const { return frames_.at(index); }
    const std::vector<Frame>& frames() const { return frames_; }
    const std::vector<std::string>& warnings() const { return warnings_; }

    const Shape* shape(uint16_t id) const;
    const Bitmap* bitmap(uint16_t id) const;
    const Sprite* sprite(uint16_t id) const;
    const MorphShape* morph(uint16_t id) const;
    const Font* font(uint16_t id) const;
    const Button* button(uint16_t id) const;
    const Text* text(uint16_t id) const;
    const EditText* editText(uint16_t id) const;
    // The field's paragraphs in its embedded fonts (nullopt when it has none to use); `fitted`
    // receives the area the text needs.
    std::optional<Text> layOutEmbedded(const EditText& field, Rect* fitted) const;
    const EventSound* sound(uint16_t id) const;
    const VideoStream* video(uint16_t id) const;
    const StreamSound& streamSound() const { return stream_; }
    // The shape a morph shows at `ratio` (0: start, 65535: end).
    std::optional<Shape> morphAt(uint16_t id, uint16_t ratio) const;
    // Index of the frame that carries `label`, nullopt when none does.
    std::optional<uint32_t> frameOfLabel(const std::string& label) const;
    // The character exported under `name` (ExportAssets), 0 when none is.
    uint16_t exportedId(const std::string& name) const;
    // Whether any timeline, button or placement carries actions.
    bool hasScripts() const { return hasScripts_; }
    // Whether the movie is made for the bytecode engine (its attributes say so, from version 9 on),
    // whose scripts are not run; any other movie's actions run whatever its version.
    bool forBytecode() const { return forBytecode_; }
    // Whether the movie's attributes ask, when it runs from a file, for the network rather than files.
    bool usesNetwork() const { return useNetwork_; }
    // The time its scripts may take a frame as the movie's ScriptLimits tag sets it (seconds,
    // 1..kMaxScriptSeconds), 0 when it sets none.
    uint32_t scriptTimeoutSeconds() const { return scriptTimeoutSeconds_; }
    static constexpr uint32_t kMaxScriptSeconds = 60;

    // Applies frame `index`'s changes to `state` and runs its scripts. Returns the frame of the
    // main timeline a script asks to jump to (applied by the caller; seeking ignores it).
    // `started` receives the sounds the frame starts or stops, its sprites' included.
    std::optional<uint32_t> applyFrame(DisplayState& state, uint32_t index,
                                       std::vector<SoundStart>* started = nullptr) const;
    // The display list after frame `index` (clamped to the last frame), replayed from the nearest
    // kept state at or before it, so any frame comes out the same whatever was shown before.
    // Scripts on the way run (sprites follow their own jumps); jumps of the main timeline are not
    // followed. `playingBefore` replaces the main timeline's playing state just before the last
    // frame's scripts run; `jump` receives what that frame's scripts ask for.
    DisplayState stateAt(uint32_t index, std::optional<bool> playingBefore = std::nullopt,
                         std::optional<uint32_t>* jump = nullptr) const;

    // The sprites shown in `state` move one frame on, as they do while the main timeline stands
    // on its only frame.
    void advanceInstances(DisplayState& state, std::vector<SoundStart>* started = nullptr) const;

    static constexpr uint32_t kKeepEvery = 16;

private:
    Movie() = default;
    void parse(std::span<const uint8_t> image);
    // Reads control tags into frames until the End tag (a sprite's body, or the movie's tags).
    void parseTimeline(std::span<const uint8_t> data, size_t start, std::vector<Frame>& frames, bool sprite,
                       StreamSound& stream);
    struct PendingFrame;
    // A control tag into the frame being gathered (or the stream); false for any other tag.
    bool parseControl(const Tag& tag, PendingFrame& pending, size_t frame, bool sprite, StreamSound& stream);
    // A definition (or a tag of the movie's own) into the dictionaries.
    void parseDefinition(const Tag& tag, PendingFrame& pending);
    void addStreamBlock(const Tag& tag, size_t frame, StreamSound& stream);
    void parsePlace(const Tag& tag, PendingFrame& pending);
    struct Budget {
        uint32_t objects;
        uint32_t actions;
        std::vector<SoundStart>* sounds = nullptr;  // collects the sounds frames start
        uint32_t stage = 0;                         // objects the stage may still hold
        bool cut = false;                           // placements were left out for want of it
        void holds(size_t n) { stage -= uint32_t(std::min<size_t>(n, stage)); }
    };
    std::optional<uint32_t> applyFrame(DisplayState& state, uint32_t index, std::vector<SoundStart>* started,
                                       bool& cut) const;
    std::optional<uint32_t> applyTimelineFrame(DisplayState& state, const std::vector<Frame>& frames, uint32_t index,
                                               int nesting, Budget& budget) const;
    std::optional<uint32_t> runScripts(DisplayState& state, const std::vector<Frame>& frames, uint32_t index,
                                       Budget& budget) const;
    void startInstance(DisplayObject& obj, int nesting, Budget& budget) const;
    void advanceInstance(DisplayObject& obj, int nesting, Budget& budget) const;
    void jumpInstance(DisplayObject& obj, uint32_t target, int nesting, Budget& budget) const;
    // Edges the next outline may have: its own cap, or less once the movie's total runs short.
    uint32_t edgeRoom() const { return uint32_t(std::min<uint64_t>(limits_.maxEdgesPerShape, edgesLeft_)); }
    // Counts an outline's `n` edges; true when the total (not the outline's own cap or damage)
    // stopped its walk, and then the movie says once that outlines were left out.
    bool spendEdges(uint64_t n, bool walked);
    void edgesOver();
    class Edges;  // the edge total as the outline readers spend it
    void parseShape(const Tag& tag);
    void parseMorph(const Tag& tag);
    void parseFont(const Tag& tag);
    void parseButton(const Tag& tag);
    void parseText(const Tag& tag);
    void parseFontInfo(const Tag& tag);
    void parseSound(const Tag& tag);
    void parseEditText(const Tag& tag);
    void parseVideo(const Tag& tag);
    void parseVideoFrame(const Tag& tag);
    void parseBitmap(const Tag& tag, std::span<const uint8_t> jpegTables);

    Header header_;
    Limits limits_;
    std::vector<Frame> frames_;
    std::unordered_map<uint16_t, Shape> shapes_;
    std::unordered_map<uint16_t, Bitmap> bitmaps_;
    std::unordered_map<uint16_t, Sprite> sprites_;
    std::unordered_map<uint16_t, MorphShape> morphs_;
    std::unordered_map<uint16_t, Font> fonts_;
    std::unordered_map<uint16_t, Button> buttons_;
    std::unordered_map<uint16_t, Text> texts_;
    std::unordered_map<uint16_t, EditText> editTexts_;
    std::unordered_map<uint16_t, EventSound> sounds_;
    std::unordered_map<uint16_t, VideoStream> videos_;
    uint64_t videoBytes_ = 0;
    uint64_t edgesLeft_ = 0;  // of the movie's total
    bool edgesWarned_ = false;
    StreamSound stream_;

    static constexpr size_t kMaxBeneath = 64;  // objects kept beneath one depth
    bool backgroundSet_ = false;
    std::vector<uint8_t> jpegTables_;
    std::map<std::string, uint16_t> exports_;
    bool hasScripts_ = false;
    bool forBytecode_ = false;
    bool useNetwork_ = false;
    uint32_t scriptTimeoutSeconds_ = 0;
    std::vector<DisplayState> kept_;  // state after frame k * kKeepEvery
    std::vector<std::string> warnings_;
};

}  // namespace platform::swf
