// Any bytes as a movie: load it, walk every frame, seek around, unpack its bitmaps; and any bytes
// as a script, run on its own and from the frames of a movie and of a sprite in it.
#include "platform/swf/actions/timeline_actions.h"
#include "platform/swf/model/sound_shape.h"
#include "platform/swf/mp3/sonify_mp3.h"
#include "platform/swf/script/timeline.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace platform::swf;

namespace {
// Small caps keep each run quick; the logic under test is the same.
Limits fuzzLimits() {
    Limits l;
    l.maxMovieBytes = 1 << 22;
    l.maxBitmapDimension = 512;
    l.maxBitmapPixels = 1 << 16;
    l.maxEdgesPerShape = 1 << 14;
    l.maxFrames = 1 << 12;
    l.maxEngineActionsPerFrame = 1 << 12;
    return l;
}

// The fuzzer mostly writes tag bodies; give it a plain header so they get read.
std::vector<uint8_t> withHeader(const uint8_t* data, size_t size) {
    std::vector<uint8_t> m = {'F', 'W', 'S', 8, 0, 0, 0, 0, 0x50, 0x00, 0x0F, 0xA0, 0x00, 0x00, 0x00, 0x0C, 0x01, 0x00};
    m.insert(m.end(), data, data + size);
    uint32_t n = uint32_t(m.size());
    for (int i = 0; i < 4; ++i) m[size_t(4 + i)] = uint8_t(n >> (8 * i));
    return m;
}

void exercise(std::span<const uint8_t> bytes) {
    Limits limits = fuzzLimits();
    auto movie = Movie::load(bytes, limits);
    if (!movie) return;
    Timeline t(movie);
    uint32_t n = movie->frameCount();
    for (uint32_t i = 0; i < n && i < 64; ++i) {
        t.advance();
        if (!t.playing() && i % 8 == 0) t.play();
        for (const SoundStart& st : t.startedSounds()) {
            if (st.stream) {
                if (const Sprite* sp = movie->sprite(st.soundId)) (void)playableStreamFile(sp->stream);
                continue;
            }
            const EventSound* snd = movie->sound(st.soundId);
            if (!snd) continue;
            (void)playableSoundFile(*snd);
            (void)walkMp3Frames(snd->data);
            // Shaped as started, with few loops and short sounds so each run stays quick.
            SoundStart few = st;
            few.loops = std::min<uint16_t>(few.loops, 3);
            EventSound small = *snd;
            small.sampleCount = std::min<uint32_t>(small.sampleCount ? small.sampleCount : 1u << 16, 1u << 16);
            static const Mp3Decoder mp3 = sonifyMp3Decoder();
            int loops = 0;
            (void)startedSoundFile(small, few, &mp3, &loops);
        }
    }
    // Pointer and keys for the script engine's buttons and events.
    t.pointerMove(400, 300);
    t.pointerDown();
    t.pointerMove(1200, 900);
    t.pointerUp();
    t.keyDown(37, 0);
    t.keyUp(37, 0);
    t.keyDown(65, 'a');
    t.advance();
    t.seek(n / 2);
    t.seek(0);
    t.seek(n - 1);
    for (const auto& [depth, obj] : t.state().objects) {
        (void)depth;
        if (const Bitmap* b = movie->bitmap(obj.characterId)) {
            if (b->kind == Bitmap::Kind::Lossless) (void)decodeLossless(*b, limits);
            else (void)decodeAlphaPlane(*b, 64);
        }
        if (const Shape* s = movie->shape(obj.characterId)) {
            for (auto& layer : s->layers)
                for (auto& f : layer.fills)
                    if (f.kind == FillKind::Bitmap)
                        if (const Bitmap* b = movie->bitmap(f.bitmapId); b && b->kind == Bitmap::Kind::Lossless)
                            (void)decodeLossless(*b, limits);
        }
    }
}
void tagHeader(std::vector<uint8_t>& m, uint16_t code, size_t length) {
    m.push_back(uint8_t((code << 6) | 0x3F));
    m.push_back(uint8_t(code >> 2));
    for (int i = 0; i < 4; ++i) m.push_back(uint8_t(length >> (8 * i)));
}

// The bytes as the DoAction of frames 1 and 2 of a movie, and of the second frame of a
// three-frame sprite placed in it, with labels to jump to.
std::vector<uint8_t> asScripts(const uint8_t* data, size_t size) {
    std::vector<uint8_t> m = withHeader(nullptr, 0);
    std::vector<uint8_t> sprite = {1, 0, 3, 0};
    auto frame = [&](std::vector<uint8_t>& into, bool script, const char* label) {
        if (label) {
            tagHeader(into, 43, std::strlen(label) + 1);
            into.insert(into.end(), label, label + std::strlen(label) + 1);
        }
        if (script) {
            tagHeader(into, 12, size);
            into.insert(into.end(), data, data + size);
        }
        tagHeader(into, 1, 0);
    };
    frame(sprite, false, "a");
    frame(sprite, true, nullptr);
    frame(sprite, false, "b");
    tagHeader(sprite, 0, 0);
    tagHeader(m, 39, sprite.size());
    m.insert(m.end(), sprite.begin(), sprite.end());
    const uint8_t place[] = {0x02, 1, 0, 1, 0};  // PlaceObject2: sprite 1 at depth 1
    tagHeader(m, 26, sizeof place);
    m.insert(m.end(), place, place + sizeof place);
    frame(m, false, "a");
    frame(m, true, "b");
    frame(m, true, nullptr);
    frame(m, false, "c");
    tagHeader(m, 0, 0);
    uint32_t n = uint32_t(m.size());
    for (int i = 0; i < 4; ++i) m[size_t(4 + i)] = uint8_t(n >> (8 * i));
    return m;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exercise(std::span<const uint8_t>(data, size));
    auto m = withHeader(data, size);
    exercise(m);
    script::Effects fx;
    uint32_t budget = 1 << 12;
    script::run(std::span<const uint8_t>(data, size), fx, budget);
    (void)script::summarizeScripts(m);
    exercise(asScripts(data, size));
    return 0;
}
