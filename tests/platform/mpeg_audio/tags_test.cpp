// The sound between an MPEG audio file's tags: every kind of tag in front and behind, in the
// orders players write them, and size fields that do not fit taken for sound.
#include "platform/mpeg_audio/tags.h"

#include "tests/support/swf/mp3_builder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sup = support::swf;

namespace {

using Bytes = std::vector<uint8_t>;

platform::mpeg_audio::AudioSpan spanOf(const Bytes& file) {
    return platform::mpeg_audio::audioSpan(file.size(), [&](uint64_t offset, uint8_t* out, size_t n) {
        if (offset > file.size() || n > file.size() - offset) return false;
        std::memcpy(out, file.data() + offset, n);
        return true;
    });
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(AudioSpan, TagsInFrontAndBehindAreLeftOut) {
    const Bytes sound = sup::syntheticFrames(sup::Mp3Header{}, 20);
    const Bytes front = sup::id3v2Tag(5000), second = sup::id3v2Tag(30);
    struct Case {
        const char* label;
        Bytes before, after;
    } cases[] = {
        {"none", {}, {}},
        {"ID3v2 in front", front, {}},
        {"two ID3v2 in front", join({front, second}), {}},
        {"ID3v1", {}, sup::id3v1Tag()},
        {"APEv2 with its header", {}, sup::apeTag(600000)},
        {"APEv2 without a header", {}, sup::apeTag(100, false)},
        {"APEv2 then ID3v1", {}, join({sup::apeTag(2000), sup::id3v1Tag()})},
        {"Lyrics3 then ID3v1", {}, join({sup::lyrics3Tag(300), sup::id3v1Tag()})},
        {"APEv2, Lyrics3, ID3v1", front, join({sup::apeTag(10), sup::lyrics3Tag(40), sup::id3v1Tag()})},
        {"ID3v2 with a footer behind", {}, sup::id3v2Tag(700, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes file = join({c.before, sound, c.after});
        const platform::mpeg_audio::AudioSpan s = spanOf(file);
        EXPECT_EQ(s.begin, c.before.size());
        EXPECT_EQ(s.end, c.before.size() + sound.size());
        EXPECT_EQ(s.bytes(), sound.size());
    }
}

TEST(AudioSpan, SizesThatDoNotFitAreSound) {
    const Bytes sound = sup::syntheticFrames(sup::Mp3Header{}, 4);
    // An APEv2 footer claiming more than the file holds; an ID3v2 header whose size has a high
    // bit; a file that is a tag and nothing else.
    Bytes ape = sup::apeTag(50, false);
    ape[ape.size() - 32 + 12] = 0xFF, ape[ape.size() - 32 + 13] = 0xFF, ape[ape.size() - 32 + 14] = 0xFF;
    Bytes file = join({sound, ape});
    EXPECT_EQ(spanOf(file).bytes(), file.size());
    Bytes badFront = sup::id3v2Tag(10);
    badFront[6] = 0x80;
    file = join({badFront, sound});
    EXPECT_EQ(spanOf(file).begin, 0u);
    EXPECT_EQ(spanOf(sup::id3v1Tag()).bytes(), 0u);
    EXPECT_EQ(spanOf({}).bytes(), 0u);
}
