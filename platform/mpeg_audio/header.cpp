// Frame header parsing, free-format search and the decoder record's life cycle.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/mpeg_audio/decoder.h"

namespace platform::mpeg_audio {

const int kOutputChannels[5] = {1, 2, 1, 1, 1};

namespace {

// Reads the four header bytes; false when they cannot start a frame of any stream.
bool readHeader(const uint8_t* b, int64_t length, MpegHeader& h) {
    h = MpegHeader{};
    if (length < 4 || b[0] != 0xFF) return false;
    h = ReadHeaderFields(b);
    if (h.sync == 0) return false;
    // Layer code 0 and rate index 3 are rejected for every stream. Bitrate index 15 passes here.
    if (h.layerCode == 0 || h.rateIndex == 3) return false;
    // The 2.5 extension exists only at the lower rates and only for Layer III.
    if (h.sync == 2 && (h.id != 0 || h.layerCode != 1)) return false;
    return true;
}

// Without the padding slot: that belongs to each frame, not to the stream.
int64_t sizeFromBitrate(const MpegHeader& h) {
    MpegHeader unpadded = h;
    unpadded.padding = 0;
    return FrameBytes(unpadded);
}

// Walks the frames after the first, advancing each by size plus its own padding slot, and compares
// their first two bytes with buf's. It returns minus the matches so far on the first mismatch and
// the count when the data ends. Only a positive result means at least one match and no mismatch.
int matchingFrames(const uint8_t* buf, int64_t length, int64_t size, int unit, int padding) {
    int count = 0;
    int64_t pos = size + unit * padding;
    while (pos <= length - 3) {
        if (buf[pos] != buf[0] || buf[pos + 1] != buf[1]) return -count;
        ++count;
        pos += size + unit * ((buf[pos + 2] >> 1) & 1);
    }
    return count;
}

}  // namespace

int FindFreeFormatSize(const uint8_t* buf, int64_t length, const MpegHeader& h) {
    // Looks at most 10000 bytes ahead. From byte 24 on, each position whose first two bytes equal
    // the first header's is tried as the next frame, and its distance minus the first frame's
    // padding is the candidate size. Gives up with 0 once a candidate at byte 1999 or later fails.
    length = std::min<int64_t>(length, 10000);
    int unit = h.layerCode == 3 ? 4 : 1;
    int64_t i = 24;
    while (true) {
        while (i < length - 3 && (buf[i] != buf[0] || buf[i + 1] != buf[1])) ++i;
        if (i >= length - 3) return 0;
        int64_t size = i - h.padding;
        if (size <= 0) return 0;
        if (matchingFrames(buf, length, size, unit, h.padding) > 0) return int(size);
        if (i + 1 >= 2000) return 0;
        ++i;
    }
}

int ParseHeader(const uint8_t* buf, int64_t length, MpegHeader& h) {
    if (length > 10000) length = 10000;
    if (!readHeader(buf, length, h)) return 0;
    if (h.bitrateIndex == 0) return FindFreeFormatSize(buf, length, h);
    return int(sizeFromBitrate(h));
}

int ParseHeaderAndBitrate(const uint8_t* buf, int64_t length, MpegHeader& h, int& bitrate) {
    bitrate = 0;
    int size = ParseHeader(buf, length, h);
    if (size == 0) return 0;
    // A free-format bitrate comes from the size and the rate in 50 Hz units. An MPEG-1 Layer III
    // frame of 417 bytes at 44100 Hz gives 417 * 882 * 1000 / 2880 = 127706 bit/s.
    int64_t r = kRate50[h.id][h.rateIndex];
    int64_t f = size;
    if (h.bitrateIndex > 0) {
        bitrate = kBitrates[h.id][3 - h.layerCode][h.bitrateIndex] * 1000;
    } else if (h.layerCode == 3) {
        bitrate = int(f * r * 1000 / 960);
    } else if (h.layerCode == 2 || h.id == 1) {
        bitrate = int(f * r * 1000 / 2880);
    } else {
        bitrate = int(h.sync == 1 ? f * r * 1000 / 1440 : f * r * 500 / 1440);
    }
    return size;
}

// Full rate decodes every subband; the 16-point half-rate transform has no room for subband 15.
int subbandCap(int reduction) {
    static const int kCap[3] = {32, 15, 8};
    return kCap[reduction < 0 ? 0 : reduction > 2 ? 2 : reduction];
}

// Converts the frequency limit to a subband count rounded to nearest, then caps it. freqLimit
// 11025 at 44100 Hz gives 16, cut to 15 at reduction 1.
int entryLimitFor(int freqLimit, int rate, int reduction) {
    int64_t limit = (int64_t(freqLimit) * 64 + rate / 2) / rate;
    return int(std::min<int64_t>(limit, subbandCap(reduction)));
}

void ResetDecoder(Decoder& d, int allocateEqualizer) {
    Equalizer* eq = d.equalizer;
    Layer3State* l3 = d.l3;
    // Rebuilds the record with default member values but keeps the l3 and equalizer pointers. With
    // allocateEqualizer the old equalizer is deleted and replaced, and a failed allocation leaves
    // it null. tablesPending is set again, so the next InitDecoder rebuilds the Layer I/II tables.
    d.~Decoder();
    new (&d) Decoder();
    d.l3 = l3;
    if (allocateEqualizer) {
        delete eq;
        eq = new (std::nothrow) Equalizer();
        if (eq) {
            eq->enabled = 0;
            std::fill(eq->gains, eq->gains + 32, 1.0f);
            eq->layer3Offset = 1.0f;
        }
    }
    d.equalizer = eq;
    d.frameRoutine = DecodeLayerIIFrame;
    d.synthL12 = kSynthesisL12[0];
    d.synthL3 = kSynthesisL3[1];
}

void ReleaseDecoder(Decoder& d) {
    delete d.equalizer;
    d.equalizer = nullptr;
    releaseLayerIII(d);
}

int InitDecoder(Decoder& d, const MpegHeader& h, int frameBytes, int reduction, int /*transform*/, int convert,
                int freqLimit) {
    if (d.l12.tablesPending) {
        BuildLayerIITables(d);
        d.l12.tablesPending = 0;
    }
    // The frame routine is chosen before the checks below, so it is set even when InitDecoder
    // returns 0.
    switch (h.layerCode) {
    case 3: d.frameRoutine = DecodeLayerIFrame; break;
    case 1: d.frameRoutine = DecodeLayerIIIFrame; break;
    default: d.frameRoutine = DecodeLayerIIFrame; break;
    }
    if (h.rateIndex == 3 || h.sync == 0 || frameBytes <= 0) return 0;
    d.first = h;
    d.eightBit = (convert & 8) != 0;
    d.selection = convert & 3;
    d.reduction = std::clamp(reduction, 0, 2);
    d.freqLimit = std::max(freqLimit, 1000);
    d.frameBytes = frameBytes;
    d.channels = h.mode == 3 ? 1 : 2;
    switch (h.layerCode) {
    case 3: return InitLayerI(d, h, frameBytes, reduction, convert, freqLimit);
    case 2: return InitLayerII(d, h, frameBytes, reduction, convert, freqLimit);
    case 1: return InitLayerIII(d, h, frameBytes, reduction, convert, freqLimit);
    default: return 0;
    }
}

void GetStreamInfo(const Decoder& d, StreamInfo& info) { info = d.info; }

// The header at `frame` if it continues the stream: same sync kind, version, layer, rate and
// channel count as the first frame. Anything else is lost sync.
static bool continuesStream(const Decoder& d, const uint8_t* frame, size_t available, MpegHeader& h) {
    if (!readHeader(frame, int64_t(available), h)) return false;
    const MpegHeader& f = d.first;
    // Layer III frames may switch between mono and stereo. A free-format stream must stay free
    // format, and bitrate index 15 ends the stream.
    return h.sync == f.sync && h.id == f.id && h.layerCode == f.layerCode && h.rateIndex == f.rateIndex &&
           h.bitrateIndex != 15 &&
           // Layers I and II set their entries up for the first frame's channel count.
           (h.layerCode == 1 || (h.mode == 3) == (f.mode == 3)) && (h.bitrateIndex == 0) == (f.bitrateIndex == 0);
}

int NextFrameSize(const Decoder& d, const uint8_t* frame, size_t available) {
    MpegHeader h;
    if (!continuesStream(d, frame, available, h)) return 0;
    int64_t size = h.bitrateIndex == 0 ? d.frameBytes : sizeFromBitrate(h);
    size += h.padding * (h.layerCode == 3 ? 4 : 1);
    return int(size);
}

FrameResult DecodeFrame(Decoder& d, const uint8_t* frame, size_t available, uint8_t* output) {
    int size = NextFrameSize(d, frame, available);
    // A size of 4 bytes or less, a size beyond the bytes available, or a missing routine yields
    // zero input and output.
    if (size <= 4 || size_t(size) > available || !d.frameRoutine) return {0, 0};
    return d.frameRoutine(d, frame, available, output);
}

}  // namespace platform::mpeg_audio
