// The movie model: loading, the dictionaries and the tag dispatch of timelines.
#include "platform/swf/model/movie.h"
#include "platform/swf/format/records.h"

#include "platform/swf/format/sound_head.h"
#include "platform/swf/format/tag_bodies.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace platform::swf {

// Scales width and height by one factor, the smallest of 1, side/width, side/height and
// sqrt(most/area), so that the aspect ratio is kept. For 4000 x 2000 with side 2048 and most
// 1,000,000, the factor is sqrt(1e6 / 8e6) ≈ 0.3536. That gives 1414 x 707 = 999,698 pixels, which
// is within the limit.
std::pair<uint32_t, uint32_t> boundedFrameSize(uint64_t width, uint64_t height, const Limits& limits) {
    // Raising zero limits to 1 keeps the divisions and clamps below well defined.
    uint64_t side = std::max<uint32_t>(1, limits.maxFrameDimension),
             most = std::max<uint64_t>(1, limits.maxFramePixels);
    width = std::max<uint64_t>(1, width);
    height = std::max<uint64_t>(1, height);
    double scale = std::min({1.0, double(side) / double(width), double(side) / double(height),
                             std::sqrt(double(most) / (double(width) * double(height)))});
    // A frame that fits both limits is returned unchanged.
    if (scale >= 1.0 && width * height <= most) return {uint32_t(width), uint32_t(height)};
    uint64_t w = std::clamp<uint64_t>(uint64_t(double(width) * scale), 1, side);
    uint64_t h = std::clamp<uint64_t>(uint64_t(double(height) * scale), 1, side);
    while (w * h > most) (w > h ? w : h) -= 1;  // rounding may leave it just over
    return {uint32_t(w), uint32_t(h)};
}

// Inflates the file up to `maxMovieBytes` and reads the header from the inflated image. For a
// compressed file, the signature is taken from the original bytes. Returns null, with `error`
// filled by the readers, when either step fails. The edge budget starts from the limits before
// parsing uses it.
std::shared_ptr<const Movie> Movie::load(std::span<const uint8_t> file, const Limits& limits, std::string* error) {
    auto image = inflateMovie(file, limits.maxMovieBytes, error);
    if (!image) return nullptr;
    auto header = readHeader(*image, error);
    if (!header) return nullptr;
    std::shared_ptr<Movie> m(new Movie());
    m->limits_ = limits;
    m->edgesLeft_ = limits.maxMovieEdges;
    m->header_ = *header;
    if (header->signature != Signature::Plain) m->header_.signature = readSignature(file)->signature;
    m->parse(*image);
    return m;
}

namespace {
// The entry for `id` in one of the dictionaries, or null.
template <class Map> const typename Map::mapped_type* lookup(const Map& map, uint16_t id) {
    auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}
}  // namespace

const Shape* Movie::shape(uint16_t id) const { return lookup(shapes_, id); }

const Sprite* Movie::sprite(uint16_t id) const { return lookup(sprites_, id); }

const Button* Movie::button(uint16_t id) const { return lookup(buttons_, id); }

const Font* Movie::font(uint16_t id) const { return lookup(fonts_, id); }

const Text* Movie::text(uint16_t id) const { return lookup(texts_, id); }

const EditText* Movie::editText(uint16_t id) const { return lookup(editTexts_, id); }

const EventSound* Movie::sound(uint16_t id) const { return lookup(sounds_, id); }
const VideoStream* Movie::video(uint16_t id) const { return lookup(videos_, id); }

const MorphShape* Movie::morph(uint16_t id) const { return lookup(morphs_, id); }

const Bitmap* Movie::bitmap(uint16_t id) const { return lookup(bitmaps_, id); }

// Tries an exact match first. It then scans every export for a case-insensitive match, and the
// first one in map order wins. Returns 0 when no name matches.
uint16_t Movie::exportedId(const std::string& name) const {
    auto it = exports_.find(name);
    if (it != exports_.end()) return it->second;
    for (auto& [n, id] : exports_)  // older movies name them without regard to case
        if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b));
            }))
            return id;
    return 0;
}

// Returns the first frame, counted from 0, that holds the label.
std::optional<uint32_t> Movie::frameOfLabel(const std::string& label) const {
    for (uint32_t i = 0; i < frames_.size(); ++i)
        for (auto& l : frames_[i].labels)
            if (l == label) return i;
    return std::nullopt;
}

// Parses the main timeline into `frames_` and `stream_`, then sizes `frameOffsets` so that every
// frame has an entry. It then replays each frame into one running state. The state after frame i
// is kept when i is a multiple of `kKeepEvery`, so kept_[k] is the state after frame k *
// kKeepEvery. Stage overflow in any frame gives a single warning.
void Movie::parse(std::span<const uint8_t> image) {
    parseTimeline(image, header_.firstTagOffset, frames_, false, stream_);
    stream_.frameOffsets.resize(frames_.size());
    // Kept states for seeking.
    DisplayState s;
    bool cut = false;
    for (uint32_t i = 0; i < frames_.size(); ++i) {
        bool frameCut = false;
        applyFrame(s, i, nullptr, frameCut);
        cut |= frameCut;
        if (i % kKeepEvery == 0) kept_.push_back(s);
    }
    if (cut)
        warnings_.push_back("the stage would hold more than " + std::to_string(limits_.maxStageObjects) +
                            " objects: the rest are left out");
}

namespace {
// A sprite's stream is heard from each frame that begins a run of its blocks: the sprite's
// timeline reports the start there, as it reports its event sounds.
void markSpriteStream(Sprite& sp) {
    // Adds a stream start at each frame that has a nonzero block offset where the frame before has
    // none. The start names the sprite's own id and that frame.
    StreamSound& st = sp.stream;
    if (st.empty()) return;
    st.frameOffsets.resize(sp.frames.size());
    for (uint32_t f = 0; f < sp.frames.size(); ++f) {
        if (!st.frameOffsets[f] || (f > 0 && st.frameOffsets[f - 1])) continue;
        FrameSound start;
        start.soundId = sp.id;
        start.stream = true;
        start.streamFrame = f;
        sp.frames[f].sounds.push_back(start);
    }
}
}  // namespace

// A frame being gathered: what the tags before the next ShowFrame do, and whether any did.
struct Movie::PendingFrame {
    Frame frame;
    bool used = false;
};

// Reads tags until End or the end of the data. ShowFrame closes the pending frame, which is
// dropped once `maxFrames` is reached. The warning is added only if it is not already the last
// one, so a run of extra frames gives one warning. Control tags are tried first. Definitions are
// read only for the top-level timeline.
void Movie::parseTimeline(std::span<const uint8_t> data, size_t start, std::vector<Frame>& frames, bool sprite,
                          StreamSound& stream) {
    TagReader reader(data, start);
    Tag tag;
    PendingFrame pending;
    while (reader.next(tag)) {
        if (tag.code == tag::End) break;
        if (tag.code == tag::ShowFrame) {
            if (frames.size() < limits_.maxFrames) frames.push_back(std::move(pending.frame));
            else if (warnings_.empty() || warnings_.back() != "too many frames") warnings_.push_back("too many frames");
            // Resetting also clears `used`, so tags after the last ShowFrame are tracked on their
            // own.
            pending = {};
        } else if (!parseControl(tag, pending, frames.size(), sprite, stream) && !sprite) {
            parseDefinition(tag, pending);  // a sprite holds control tags only
        }
    }
    if (reader.failed()) warnings_.push_back(std::string(sprite ? "sprite" : "movie") + " damaged: " + reader.error());
    // Changes after the last ShowFrame (a cut-off movie) still make a picture.
    if (pending.used || frames.empty()) frames.push_back(std::move(pending.frame));
}

// Adds a block's samples only when it parses, when the stream would stay within `maxMovieBytes`
// (measured by the tag body size) and when the frame is below `maxFrames`. Only the first block of
// a frame records an offset, so several blocks in one frame play as one run from there.
void Movie::addStreamBlock(const Tag& tag, size_t frame, StreamSound& stream) {
    auto block = format::readStreamBlock(tag.body, stream.format == StreamSound::Mp3);
    if (block && stream.data.size() + tag.body.size() <= limits_.maxMovieBytes && frame < limits_.maxFrames) {
        if (stream.frameOffsets.size() < frame + 1) stream.frameOffsets.resize(frame + 1);
        if (!stream.frameOffsets[frame]) stream.frameOffsets[frame] = uint32_t(stream.data.size());
        stream.data.insert(stream.data.end(), block->samples.begin(), block->samples.end());
    }
}

// Returns true for every control tag, even one that ends up ignored, so that parseTimeline does
// not try it as a definition. `frame` is the number of frames already closed, which is the pending
// frame's index.
bool Movie::parseControl(const Tag& tag, PendingFrame& pending, size_t frame, bool sprite, StreamSound& stream) {
    Frame& f = pending.frame;
    switch (tag.code) {
    case tag::DoAction:
        // Actions beyond the cap are dropped without a warning.
        if (f.actions.size() < limits_.maxOpsPerFrame) {
            f.actions.emplace_back(tag.body.begin(), tag.body.end());
            pending.used = hasScripts_ = true;
        }
        return true;
    case tag::DoInitAction:
        if (f.initActions.size() < limits_.maxOpsPerFrame)
            if (auto init = format::readInitAction(tag.body)) {
                f.initActions.push_back(std::move(*init));
                pending.used = hasScripts_ = true;
            }
        return true;
    case tag::ExportAssets:
        // Only the top-level timeline exports. A later export of the same name replaces the
        // earlier id.
        if (!sprite)
            for (auto& [name, id] : format::readExports(tag.body)) exports_[name] = id;
        return true;
    case tag::SoundStreamHead:
    case tag::SoundStreamHead2:
        // A head that fails to parse leaves the stream's earlier format in place.
        if (auto head = format::readSoundStreamHead(tag.body)) {
            SoundFormat sf = decodeSoundFormat(head->streamFormat);
            stream.format = sf.compression;
            stream.rate = sf.rate;
            stream.is16 = sf.is16;
            stream.stereo = sf.stereo;
        }
        return true;
    case tag::SoundStreamBlock: addStreamBlock(tag, frame, stream); return true;
    case tag::VideoFrame: parseVideoFrame(tag); return true;  // frames of a video come in the timeline, sprites' too
    case tag::StartSound:
        if (f.sounds.size() < limits_.maxOpsPerFrame) {
            bool damaged = false;
            if (auto st = format::readStartSound(tag.body, damaged)) {
                // What the record holds up to the damage stands.
                if (damaged) warnings_.push_back("damaged sound start at offset " + std::to_string(tag.offset));
                f.sounds.push_back(std::move(*st));
                pending.used = true;
            }
        }
        return true;
    case tag::FrameLabel: f.labels.push_back(format::readFrameLabel(tag.body)); return true;
    case tag::PlaceObject:
    case tag::PlaceObject2:
    case tag::PlaceObject3:
    case tag::RemoveObject:
    case tag::RemoveObject2: parsePlace(tag, pending); return true;
    default: return false;
    }
}

// A damaged placement is dropped with a warning. A damaged filter list only warns and keeps the
// placement. Clip actions mark the movie as scripted even when the cap then drops the op.
void Movie::parsePlace(const Tag& tag, PendingFrame& pending) {
    PlaceOp op;
    format::PlaceRead read = format::readPlace(tag, header_.version, limits_.maxOpsPerFrame, op);
    if (read == format::PlaceRead::Damaged) {
        warnings_.push_back("damaged placement at offset " + std::to_string(tag.offset));
        return;
    }
    if (read == format::PlaceRead::FiltersDamaged)
        warnings_.push_back("damaged filter list at offset " + std::to_string(tag.offset));
    if (op.clipActions) hasScripts_ = true;
    if (pending.frame.ops.size() < limits_.maxOpsPerFrame) {
        pending.frame.ops.push_back(std::move(op));
        pending.used = true;
    }
}

void Movie::parseDefinition(const Tag& tag, PendingFrame& pending) {
    switch (tag.code) {
    case tag::DefineShape:
    case tag::DefineShape2:
    case tag::DefineShape3:
    case tag::DefineShape4: parseShape(tag); break;
    case tag::FileAttributes:
        if (auto attributes = format::readFileAttributes(tag.body)) {
            // The bytecode flag counts only from version 9 on. `useNetwork_` is taken from every
            // attributes tag that parses.
            if (header_.version >= 9 && attributes->bytecode) forBytecode_ = true;
            useNetwork_ = attributes->useNetwork;
        }
        break;
    case tag::DoABC:
        if (header_.version >= 9) forBytecode_ = true;
        break;
    // Each JPEGTables replaces the previous one, so a DefineBits uses the tables seen last before
    // it.
    case tag::JPEGTables: jpegTables_.assign(tag.body.begin(), tag.body.end()); break;
    case tag::DefineBits:
    case tag::DefineBitsJPEG2:
    case tag::DefineBitsJPEG3:
    case tag::DefineBitsJPEG4:
    case tag::DefineBitsLossless:
    case tag::DefineBitsLossless2: parseBitmap(tag, jpegTables_); break;
    // The colour goes into the frame being gathered, so it takes effect at that frame.
    case tag::SetBackgroundColor:
        // Later ones do not change the colour.
        if (auto c = format::readBackground(tag.body); c && !backgroundSet_) {
            backgroundSet_ = true;
            pending.frame.background = *c;
            pending.used = true;
        }
        break;
    case tag::DefineFont:
    case tag::DefineFont2:
    case tag::DefineFont3: parseFont(tag); break;
    case tag::DefineButton:
    case tag::DefineButton2: parseButton(tag); break;
    case tag::DefineText:
    case tag::DefineText2: parseText(tag); break;
    case tag::DefineFontInfo:
    case tag::DefineFontInfo2: parseFontInfo(tag); break;
    case tag::DefineEditText: parseEditText(tag); break;
    case tag::DefineSound: parseSound(tag); break;
    case tag::DefineVideoStream: parseVideo(tag); break;
    case tag::DefineMorphShape:
    case tag::DefineMorphShape2: parseMorph(tag); break;
    case tag::ScriptLimits:
        // A timeout of 0 keeps the player's own.
        if (auto seconds = format::readScriptTimeout(tag.body); seconds && *seconds)
            scriptTimeoutSeconds_ = std::min<uint32_t>(*seconds, kMaxScriptSeconds);
        break;
    case tag::DefineSprite:
        // The sprite's own tags start at `tagsOffset` inside the body and are parsed with the
        // sprite flag set. A later sprite with the same id replaces the earlier one.
        if (auto head = format::readSpriteHead(tag.body)) {
            Sprite sp;
            sp.id = head->id;
            parseTimeline(tag.body, head->tagsOffset, sp.frames, true, sp.stream);
            markSpriteStream(sp);
            sprites_[sp.id] = std::move(sp);
        }
        break;
    default: break;  // not drawn here: sounds, scripts, fonts and the rest
    }
}

// A damaged button is still stored with what was read, and a warning names its id.
void Movie::parseButton(const Tag& tag) {
    bool damaged = false;
    Button button = format::readButton(tag, limits_.maxOpsPerFrame, limits_.maxOpsPerFrame, damaged);
    if (!button.actions.empty()) hasScripts_ = true;
    if (damaged) warnings_.push_back("button " + std::to_string(button.id) + " damaged");
    buttons_[button.id] = std::move(button);
}

// Rejects a zero width or height, a side above `maxVideoDimension` and an area above
// `maxBitmapPixels`. The area is multiplied in 64 bits so that it cannot overflow.
void Movie::parseVideo(const Tag& tag) {
    auto v = format::readVideoStream(tag.body);
    if (!v) {
        warnings_.push_back("damaged video");
        return;
    }
    if (v->width == 0 || v->height == 0 || v->width > limits_.maxVideoDimension ||
        v->height > limits_.maxVideoDimension || uint64_t(v->width) * v->height > limits_.maxBitmapPixels) {
        warnings_.push_back("video " + std::to_string(v->id) + " too large");
        return;
    }
    videos_[v->id] = std::move(*v);
}

// Frames for a stream not yet defined are ignored without a warning. The size check uses the bytes
// of all videos together. The frame list grows to the frame number plus one, so frames that arrive
// out of order leave empty entries between them. A repeated number replaces that frame's data, but
// its bytes are counted again.
void Movie::parseVideoFrame(const Tag& tag) {
    auto rec = format::readVideoFrame(tag.body);
    if (!rec) return;
    auto it = videos_.find(rec->streamId);
    if (it == videos_.end()) return;
    VideoStream& v = it->second;
    size_t n = rec->data.size();
    if (rec->number >= limits_.maxVideoFrames || videoBytes_ + n > limits_.maxMovieBytes) {
        warnings_.push_back("video " + std::to_string(rec->streamId) + " frame " + std::to_string(rec->number) +
                            " dropped");
        return;
    }
    if (v.frames.size() <= rec->number) v.frames.resize(size_t(rec->number) + 1);
    videoBytes_ += n;
    v.frames[rec->number].assign(rec->data.begin(), rec->data.end());
}

}  // namespace platform::swf
