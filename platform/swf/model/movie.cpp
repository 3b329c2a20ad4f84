// The movie model: loading, the dictionaries and the tag dispatch of timelines.
#include "platform/swf/model/movie.h"
#include "platform/swf/format/records.h"

#include "platform/bytes/little_endian.h"
#include "platform/swf/format/bit_reader.h"
#include "platform/swf/format/sound_head.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace platform::swf {

using platform::bytes::readU16;

std::pair<uint32_t, uint32_t> boundedFrameSize(uint64_t width, uint64_t height, const Limits& limits) {
    uint64_t side = std::max<uint32_t>(1, limits.maxFrameDimension),
             most = std::max<uint64_t>(1, limits.maxFramePixels);
    width = std::max<uint64_t>(1, width);
    height = std::max<uint64_t>(1, height);
    double scale = std::min({1.0, double(side) / double(width), double(side) / double(height),
                             std::sqrt(double(most) / (double(width) * double(height)))});
    if (scale >= 1.0 && width * height <= most) return {uint32_t(width), uint32_t(height)};
    uint64_t w = std::clamp<uint64_t>(uint64_t(double(width) * scale), 1, side);
    uint64_t h = std::clamp<uint64_t>(uint64_t(double(height) * scale), 1, side);
    while (w * h > most) (w > h ? w : h) -= 1;  // rounding may leave it just over
    return {uint32_t(w), uint32_t(h)};
}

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

std::optional<uint32_t> Movie::frameOfLabel(const std::string& label) const {
    for (uint32_t i = 0; i < frames_.size(); ++i)
        for (auto& l : frames_[i].labels)
            if (l == label) return i;
    return std::nullopt;
}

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

void Movie::parseTimeline(std::span<const uint8_t> data, size_t start, std::vector<Frame>& frames, bool sprite,
                          StreamSound& stream) {
    TagReader reader(data, start);
    Tag tag;
    Frame pending;
    bool pendingUsed = false;
    while (reader.next(tag)) {
        if (tag.code == tag::End) break;
        switch (tag.code) {
        case tag::ShowFrame:
            if (frames.size() < limits_.maxFrames) frames.push_back(std::move(pending));
            else if (warnings_.empty() || warnings_.back() != "too many frames") warnings_.push_back("too many frames");
            pending = {};
            pendingUsed = false;
            break;
        case tag::DoAction:
            if (pending.actions.size() < limits_.maxOpsPerFrame) {
                pending.actions.emplace_back(tag.body.begin(), tag.body.end());
                pendingUsed = true;
                hasScripts_ = true;
            }
            break;
        case tag::DoInitAction:
            if (tag.body.size() >= 2 && pending.initActions.size() < limits_.maxOpsPerFrame) {
                pending.initActions.emplace_back(readU16(tag.body.data()),
                                                 std::vector<uint8_t>(tag.body.begin() + 2, tag.body.end()));
                pendingUsed = true;
                hasScripts_ = true;
            }
            break;
        case tag::ExportAssets:
            if (!sprite && tag.body.size() >= 2) {
                size_t count = size_t(readU16(tag.body.data())), p = 2;
                for (size_t i = 0; i < count && p + 2 <= tag.body.size(); ++i) {
                    uint16_t id = readU16(tag.body.data() + p);
                    size_t e = p + 2;
                    while (e < tag.body.size() && tag.body[e] != 0) ++e;
                    exports_[std::string(reinterpret_cast<const char*>(tag.body.data()) + p + 2, e - p - 2)] = id;
                    p = e + 1;
                }
            }
            break;
        case tag::SoundStreamHead:
        case tag::SoundStreamHead2:
            if (tag.body.size() >= 4) {
                SoundFormat f = decodeSoundFormat(tag.body[1]);
                stream.format = f.compression;
                stream.rate = f.rate;
                stream.is16 = f.is16;
                stream.stereo = f.stereo;
            }
            break;
        case tag::SoundStreamBlock: {
            // MP3 blocks start with a sample count and a seek offset; other formats carry
            // samples only.
            size_t skip = stream.format == StreamSound::Mp3 ? 4 : 0;
            if (tag.body.size() > skip && stream.data.size() + tag.body.size() <= limits_.maxMovieBytes &&
                frames.size() < limits_.maxFrames) {
                if (stream.frameOffsets.size() < frames.size() + 1) stream.frameOffsets.resize(frames.size() + 1);
                if (!stream.frameOffsets[frames.size()])
                    stream.frameOffsets[frames.size()] = uint32_t(stream.data.size());
                stream.data.insert(stream.data.end(), tag.body.begin() + skip, tag.body.end());
            }
        } break;
        case tag::VideoFrame:
            parseVideoFrame(tag);  // frames of a video come in the timeline, sprites' too
            break;
        case tag::StartSound:
            if (tag.body.size() >= 3 && pending.sounds.size() < limits_.maxOpsPerFrame) {
                FrameSound st;
                st.soundId = readU16(tag.body.data());
                uint8_t f = tag.body[2];
                st.stop = f & 0x20;
                st.noMultiple = f & 0x10;
                ByteReader info(tag.body, 3);
                if (f & 0x01) st.inPoint = info.u32();
                if (f & 0x02) st.outPoint = info.u32();
                if (f & 0x04) st.loops = std::max<uint16_t>(1, info.u16());
                if (f & 0x08) {
                    unsigned n = info.u8();
                    for (unsigned k = 0; k < n && !info.overrun(); ++k) {
                        FrameSound::EnvelopePoint pt;
                        pt.pos44 = info.u32();
                        pt.left = info.u16();
                        pt.right = info.u16();
                        if (!info.overrun()) st.envelope.push_back(pt);
                    }
                }
                if (info.overrun()) {
                    // What the record holds up to the damage stands.
                    warnings_.push_back("damaged sound start at offset " + std::to_string(tag.offset));
                }
                pending.sounds.push_back(st);
                pendingUsed = true;
            }
            break;
        case tag::FrameLabel: {
            size_t n = 0;
            while (n < tag.body.size() && tag.body[n] != 0) ++n;
            pending.labels.emplace_back(reinterpret_cast<const char*>(tag.body.data()), n);
            break;
        }
        case tag::PlaceObject:
        case tag::PlaceObject2:
        case tag::PlaceObject3:
        case tag::RemoveObject:
        case tag::RemoveObject2: {
            PlaceOp op;
            if (!parsePlace(tag, op)) {
                warnings_.push_back("damaged placement at offset " + std::to_string(tag.offset));
                break;
            }
            if (pending.ops.size() < limits_.maxOpsPerFrame) {
                pending.ops.push_back(op);
                pendingUsed = true;
            }
            break;
        }
        default:
            if (sprite) break;  // a sprite holds control tags only
            switch (tag.code) {
            case tag::DefineShape:
            case tag::DefineShape2:
            case tag::DefineShape3:
            case tag::DefineShape4: parseShape(tag); break;
            case tag::FileAttributes:
                if (header_.version >= 9 && !tag.body.empty() && (tag.body[0] & 0x08)) forBytecode_ = true;
                break;
            case tag::DoABC:
                if (header_.version >= 9) forBytecode_ = true;
                break;
            case tag::JPEGTables: jpegTables_.assign(tag.body.begin(), tag.body.end()); break;
            case tag::DefineBits:
            case tag::DefineBitsJPEG2:
            case tag::DefineBitsJPEG3:
            case tag::DefineBitsJPEG4:
            case tag::DefineBitsLossless:
            case tag::DefineBitsLossless2: parseBitmap(tag, jpegTables_); break;
            case tag::SetBackgroundColor:
                // Later ones do not change the colour.
                if (tag.body.size() >= 3 && !backgroundSet_) {
                    backgroundSet_ = true;
                    pending.background = Rgba{tag.body[0], tag.body[1], tag.body[2], 255};
                    pendingUsed = true;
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
                // Recursion depth, then the timeout; a timeout of 0 keeps the player's own.
                if (tag.body.size() >= 4)
                    if (uint32_t s = readU16(tag.body.data() + 2))
                        scriptTimeoutSeconds_ = std::min(s, kMaxScriptSeconds);
                break;
            case tag::DefineSprite:
                if (tag.body.size() >= 4) {
                    Sprite sp;
                    sp.id = readU16(tag.body.data());
                    parseTimeline(tag.body, 4, sp.frames, true, sp.stream);
                    markSpriteStream(sp);
                    sprites_[sp.id] = std::move(sp);
                }
                break;
            default: break;  // not drawn here: sounds, scripts, fonts and the rest
            }
        }
    }
    if (reader.failed()) warnings_.push_back(std::string(sprite ? "sprite" : "movie") + " damaged: " + reader.error());
    // Changes after the last ShowFrame (a cut-off movie) still make a picture.
    if (pendingUsed || frames.empty()) frames.push_back(std::move(pending));
}

void Movie::parseButton(const Tag& tag) {
    bool v2 = tag.code == tag::DefineButton2;
    auto body = tag.body;
    BitReader b(body);
    Button button;
    button.id = u16(b);
    size_t actionOffset = 0;
    if (v2) {
        button.trackAsMenu = u8(b) & 1;
        actionOffset = u16(b);
        if (actionOffset) actionOffset += 3;
    }
    bool damaged = false;
    for (;;) {
        uint8_t flags = u8(b);
        if (b.overrun()) {
            damaged = true;
            break;
        }
        if (flags == 0) break;
        Button::Object obj;
        obj.characterId = u16(b);
        uint16_t depth = u16(b);
        obj.matrix = readMatrix(b);
        if (v2) {
            obj.colorTransform = readCxform(b, true);
            if ((flags & 0x10) && !skipFilters(b, body, &obj.filters)) damaged = true;
            if (flags & 0x20) obj.blendMode = u8(b);
        }
        if (damaged || b.overrun()) {
            damaged = true;
            break;
        }
        if ((flags & 0x0F) && obj.characterId != button.id)
            button.records.push_back({uint8_t(flags & 0x0F), depth, obj});
        if (button.records.size() > limits_.maxOpsPerFrame) {
            damaged = true;
            break;
        }
    }
    if (!damaged && !v2) {
        // One action list on release follows the records.
        size_t at = b.bytePos();
        if (at < body.size()) {
            button.actions.push_back({0x0008, std::vector<uint8_t>(body.begin() + at, body.end())});
            hasScripts_ = true;
        }
    } else if (!damaged && actionOffset) {
        for (size_t p = actionOffset; p + 4 <= body.size();) {
            size_t next = size_t(readU16(body.data() + p));
            size_t end = next ? std::min(body.size(), p + next) : body.size();
            if (end < p + 4) break;
            button.actions.push_back(
                {readU16(body.data() + p + 2), std::vector<uint8_t>(body.begin() + p + 4, body.begin() + end)});
            hasScripts_ = true;
            if (!next || button.actions.size() > limits_.maxOpsPerFrame) break;
            p += next;
        }
    }
    if (damaged) warnings_.push_back("button " + std::to_string(button.id) + " damaged");
    buttons_[button.id] = std::move(button);
}

void Movie::parseVideo(const Tag& tag) {
    ByteReader r(tag.body);
    VideoStream v;
    v.id = r.u16();
    v.frameCount = r.u16();
    v.width = r.u16();
    v.height = r.u16();
    uint8_t flags = r.u8();
    v.codec = r.u8();
    if (r.overrun()) {
        warnings_.push_back("damaged video");
        return;
    }
    v.deblocking = (flags >> 1) & 7;
    v.smoothing = flags & 1;
    if (v.width == 0 || v.height == 0 || v.width > limits_.maxVideoDimension || v.height > limits_.maxVideoDimension ||
        uint64_t(v.width) * v.height > limits_.maxBitmapPixels) {
        warnings_.push_back("video " + std::to_string(v.id) + " too large");
        return;
    }
    videos_[v.id] = std::move(v);
}

void Movie::parseVideoFrame(const Tag& tag) {
    ByteReader r(tag.body);
    uint16_t id = r.u16(), number = r.u16();
    auto it = videos_.find(id);
    if (r.overrun() || it == videos_.end()) return;
    VideoStream& v = it->second;
    size_t n = r.remaining();
    if (number >= limits_.maxVideoFrames || videoBytes_ + n > limits_.maxMovieBytes) {
        warnings_.push_back("video " + std::to_string(id) + " frame " + std::to_string(number) + " dropped");
        return;
    }
    if (v.frames.size() <= number) v.frames.resize(size_t(number) + 1);
    auto bytes = r.bytes(n);
    videoBytes_ += n;
    v.frames[number].assign(bytes.begin(), bytes.end());
}

}  // namespace platform::swf
