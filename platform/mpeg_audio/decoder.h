// MPEG audio decoder (Layers I, II and III) over caller-owned state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bytes/bit_reader.h"
#include "platform/mpeg_audio/frame_header.h"

// Hot loops built twice on x86-64 Linux: for the baseline and for AVX2 processors, chosen when
// the library loads. Both do the same single-precision operations in the same order (no fused
// multiply-add: ISO C++ mode leaves contraction off), so their output is identical.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) &&                           \
    !defined(__SANITIZE_ADDRESS__)
#define SONIFY_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SONIFY_VECTOR_CLONES
#endif

namespace platform::mpeg_audio {

struct StreamInfo {
    int32_t channels = 0;
    int32_t samplesPerFrame = 0;  // all channels
    int32_t rate = 0;
    int32_t bits = 0;
    int32_t frameBytes = 0;
    int32_t type = 0;
};

struct FrameResult {
    int32_t inputBytes = 0;
    int32_t outputBytes = 0;
};

struct Equalizer {
    int32_t enabled = 0;
    float gains[32];
    float layer3Offset = 1.0f;
};

struct Decoder;
using FrameRoutine = FrameResult (*)(Decoder&, const uint8_t*, size_t, uint8_t*);
using SynthesisRoutineL12 = void (*)(Decoder&, const float*, uint8_t*, int);
using SynthesisRoutineL3 = void (*)(Decoder&, const float*, uint8_t*, int);
using ChannelOutputRoutine = void (*)(Decoder&, uint8_t*, int);

using platform::bytes::BitReader;

struct Layer12State {
    float multipliers[18];   // requantisation 2/steps by class
    float layer1Mult[16];    // 2/(2^(c+1)-1) by allocation code
    float scaleFactors[64];  // 65536 * 2^(-i/3)
    int8_t group3[32][3];
    int8_t group5[128][3];
    int16_t group9[1024][3];
    int tablesPending = 1;
    int layer1Pending = 1;
    int entries = 0;     // subbands of the table (per channel)
    int entryLimit = 0;  // subbands decoded (per channel)
    int table = 0;       // Layer II allocation table number
    int groupSizes[4] = {};
    int groupClass[4][16] = {};
    float samples[36][64];
};

struct Layer3State;

struct SynthesisState {
    // Per channel 16 slots of 64 values, each stored twice (p and p + 16), so a window over
    // 16 consecutive slots never wraps.
    alignas(32) float ring[2][32][64];
    int position[2] = {0, 0};
};

struct Decoder {
    MpegHeader first;  // header of the stream's first frame
    int frameBytes = 0;
    int outputBytes = 0;
    int outputSamples = 0;
    int samplesPerChannel = 0;
    int reduction = 0;
    int selection = 0;  // convert & 3
    bool eightBit = false;
    int channelIndex = 0;
    int freqLimit = 1000;
    int channels = 1;  // coded channels
    StreamInfo info;
    FrameRoutine frameRoutine = nullptr;
    SynthesisRoutineL12 synthL12 = nullptr;
    SynthesisRoutineL3 synthL3 = nullptr;
    ChannelOutputRoutine channelOutput = nullptr;
    BitReader bits;
    Layer12State l12;
    SynthesisState synth;
    Layer3State* l3 = nullptr;
    Equalizer* equalizer = nullptr;
};

// Clears the record; a non-zero flag allocates a new Equalizer, 0 keeps the existing pointer.
void ResetDecoder(Decoder& d, int allocateEqualizer);
void ReleaseDecoder(Decoder& d);

// Frame size in bytes without padding, 0 when `buf` does not start with a usable header.
int ParseHeader(const uint8_t* buf, int64_t length, MpegHeader& h);
int ParseHeaderAndBitrate(const uint8_t* buf, int64_t length, MpegHeader& h, int& bitrate);
int FindFreeFormatSize(const uint8_t* buf, int64_t length, const MpegHeader& h);

int InitDecoder(Decoder& d, const MpegHeader& h, int frameBytes, int reduction, int transform, int convert,
                int freqLimit);
void GetStreamInfo(const Decoder& d, StreamInfo& info);
// `available` bytes can be read at `frame`; nothing beyond them is touched.
FrameResult DecodeFrame(Decoder& d, const uint8_t* frame, size_t available, uint8_t* output);
// Size in bytes (with padding) of the frame at `frame` as this decoder will consume it,
// 0 when it does not start with a frame header of this stream.
int NextFrameSize(const Decoder& d, const uint8_t* frame, size_t available);

// Tables and limits shared by the layers.
extern const int kOutputChannels[5];
int subbandCap(int reduction);
int entryLimitFor(int freqLimit, int rate, int reduction);

// Layer I/II.
void BuildLayerIITables(Decoder& d);
int InitLayerI(Decoder& d, const MpegHeader& h, int frameBytes, int reduction, int convert, int freqLimit);
int InitLayerII(Decoder& d, const MpegHeader& h, int frameBytes, int reduction, int convert, int freqLimit);
// Allocation table for MPEG-1 Layer II, -1 for a forbidden combination.
int layerIIAllocationTable(int id, int mode, int rateIndex, int bitrateIndex);
struct AllocationTable {
    int groupSizes[4];
    int8_t classes[4][16];  // code -> class
};
extern const AllocationTable kAllocationTables[5];
extern const int kClassSteps[18];
FrameResult DecodeLayerIFrame(Decoder& d, const uint8_t* frame, size_t available, uint8_t* out);
FrameResult DecodeLayerIIFrame(Decoder& d, const uint8_t* frame, size_t available, uint8_t* out);

// Layer III.
int InitLayerIII(Decoder& d, const MpegHeader& h, int frameBytes, int reduction, int convert, int freqLimit);
FrameResult DecodeLayerIIIFrame(Decoder& d, const uint8_t* frame, size_t available, uint8_t* out);
void releaseLayerIII(Decoder& d);

// Synthesis.
extern const float kSynthesisWindow[512];  // D[i] of the standard
void ResetSynthesis(Decoder& d);
extern const SynthesisRoutineL12 kSynthesisL12[30];
extern const SynthesisRoutineL3 kSynthesisL3[12];
// 32-point DCT-II: y[m] = sum x[n] cos((2n+1) m pi / 64).
void Dct32(const float* x, float* y);
// PCM conversion of one window sum.
inline int32_t pcmClip(double s) {
    if (s >= 32767.0) return 32767;
    if (s <= -32768.0) return -32768;
    return int32_t(s);  // truncation toward zero
}
inline int32_t pcmClip(float s) {
    if (s >= 32767.0f) return 32767;
    if (s <= -32768.0f) return -32768;
    return int32_t(s);
}
inline uint8_t pcm8(int32_t v) { return uint8_t((v >> 8) ^ 0x80); }

}  // namespace platform::mpeg_audio
