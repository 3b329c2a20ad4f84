/*
 * Decodes the format's ADPCM sound records into 16-bit samples. A 2-bit field sets the code width,
 * and then packets follow. Each packet gives every channel a 16-bit sample and a 6-bit step index,
 * which are emitted as they are, and then up to 4095 frames of codes, each fed through `step`.
 * Channel state carries from one code to the next and is reset by each packet header. A running
 * bit count is checked against the data length before every read, so decoding stops at the last
 * whole frame.
 */
#include "platform/swf/model/adpcm.h"

#include "platform/swf/format/bit_reader.h"
#include "platform/swf/format/exports.h"

#include <algorithm>

namespace platform::swf {

namespace {
constexpr int kSteps[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
                            25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
                            88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
                            307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
                            1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
                            3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
                            12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int kIndex2[2] = {-1, 2};
constexpr int kIndex3[4] = {-1, -1, 2, 4};
constexpr int kIndex4[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kIndex5[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};

struct Channel {
    int sample = 0;
    int index = 0;
};

// Builds the difference from the step size, halving the step for each magnitude bit from the
// highest down. For 4 bits, step 16 and code 5: bit 4 is set, so add 16; bit 2 is clear; bit 1 is
// set, so add 4; then add the final 2, giving 22. The sign bit is clear, so the sample rises by 22
// and the index moves by kIndex4[5] = 4.
inline void step(Channel& c, unsigned code, unsigned bits, const int* indexTable) {
    const unsigned sign = 1u << (bits - 1);
    int s = kSteps[c.index];
    int diff = 0;
    for (unsigned k = sign >> 1; k; k >>= 1) {
        if (code & k) diff += s;
        s >>= 1;
    }
    diff += s;
    c.sample = std::clamp(code & sign ? c.sample - diff : c.sample + diff, -32768, 32767);
    // Clamping to 0..88 keeps the next kSteps lookup inside its 89 entries.
    c.index = std::clamp(c.index + indexTable[code & (sign - 1)], 0, 88);
}
}  // namespace

std::vector<int16_t> decodeAdpcm(std::span<const uint8_t> data, bool stereo, size_t maxSamples) {
    std::vector<int16_t> out;
    BitReader b(data);
    // The field holds 0..3, so codes are 2 to 5 bits wide. Each table has 2^(bits-1) entries,
    // matching `code & (sign - 1)`.
    const unsigned bits = b.ub(2) + 2;
    const int* table = bits == 2 ? kIndex2 : bits == 3 ? kIndex3 : bits == 4 ? kIndex4 : kIndex5;
    const int channels = stereo ? 2 : 1;
    const uint64_t totalBits = uint64_t(data.size()) * 8;
    // The 2-bit width field is already read. `frames` counts samples per channel, so `maxSamples`
    // caps each channel, not the total.
    uint64_t used = 2;
    size_t frames = 0;
    Channel ch[2];
    // A packet header: 22 bits a channel.
    while (used + 22u * channels <= totalBits && frames < maxSamples) {
        for (int c = 0; c < channels; ++c) {
            // Casting to int16_t sign-extends the stored 16 bits.
            ch[c].sample = int16_t(b.ub(16));
            ch[c].index = int(b.ub(6));
            if (ch[c].index > 88) ch[c].index = 88;
            out.push_back(int16_t(ch[c].sample));
        }
        used += 22u * channels;
        ++frames;
        // With the header sample, this gives 4096 samples per channel in a packet.
        for (int i = 0; i < 4095 && frames < maxSamples; ++i) {
            // A code frame never needs more bits than a packet header, so once it fails to fit,
            // the outer loop ends too.
            if (used + uint64_t(bits) * channels > totalBits) break;
            for (int c = 0; c < channels; ++c) {
                step(ch[c], b.ub(bits), bits, table);
                out.push_back(int16_t(ch[c].sample));
            }
            used += uint64_t(bits) * channels;
            ++frames;
        }
    }
    return out;
}

}  // namespace platform::swf
