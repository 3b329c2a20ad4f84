// Layer III: stream set-up, the bit reservoir and each granule's run through the stages
// (layer3_stages.h), ending in the synthesis.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/mpeg_audio/layer3_stages.h"

namespace platform::mpeg_audio {

namespace {

// The furthest a frame can refer back (9 bits of main_data_begin).
constexpr int kMaxLookBack = 511;

}  // namespace

// Builds every shared Layer III table on the first call. The function-local static makes sure this
// runs once, and the tables are never freed.
const Tables& tables() {
    static const Tables* t = [] {
        auto* tb = new Tables();
        const double pi = 4.0 * std::atan(1.0);
        for (int i = 0; i < 32; ++i) {
            HuffmanCode c = huffmanCode(i);
            // Decoders are built only for tables 0 to 16 and 24, and only where the code has a
            // nonzero dimension. Tables 17 to 23 reuse table 16, and 25 to 31 reuse table 24; each
            // table keeps its own linbits.
            if (c.dim && (i == 16 || i == 24 || i < 16)) buildHuffman(tb->huffman[i], c);
        }
        for (int i = 17; i < 24; ++i) tb->huffman[i] = tb->huffman[16];
        for (int i = 25; i < 32; ++i) tb->huffman[i] = tb->huffman[24];
        // Gain 2^((i - 156) / 4): index 156 gives 1 and index 160 gives 2.
        for (int i = 0; i < 262; ++i) tb->gain[i] = float(std::pow(2.0, (i - 156) / 4.0));
        for (int s = 0; s < 2; ++s)
            for (int p = 0; p < 4; ++p)
                for (int k = 0; k < 32; ++k) tb->attenuation[s][p][k] = float(std::pow(2.0, -0.5 * (s + 1) * (p + k)));
        // |v|^(4/3) for each magnitude, so 8 gives 16.
        for (int i = 0; i < Tables::kPowSize; ++i) tb->pow43[i] = float(std::pow(double(i), 4.0 / 3.0));
        for (int j = 0; j < 8; ++j) tb->subblock[j] = float(std::pow(2.0, -2.0 * j));
        // The alias butterfly pair: cs is 1/sqrt(1 + c²) and ca is c/sqrt(1 + c²).
        const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
        for (int i = 0; i < 8; ++i) {
            double sq = std::sqrt(1.0 + c[i] * c[i]);
            tb->cs[i] = float(1.0 / sq);
            tb->ca[i] = float(c[i] / sq);
        }
        // Row 0 is the long sine window. Row 1 starts long, holds 1 for samples 18 to 23, falls on
        // a short sine for 24 to 29, and is zero after that. Row 3 is its mirror. Row 2 stays zero
        // because short blocks use shortWindow.
        for (int i = 0; i < 36; ++i) {
            double longWin = std::sin(pi / 36 * (i + 0.5));
            tb->window[0][i] = float(longWin);
            tb->window[1][i] = float(i < 18   ? longWin
                                     : i < 24 ? 1.0
                                     : i < 30 ? std::sin(pi / 12 * (i - 18 + 0.5))
                                              : 0.0);
            tb->window[3][i] = float(i < 6 ? 0.0 : i < 12 ? std::sin(pi / 12 * (i - 6 + 0.5)) : i < 18 ? 1.0 : longWin);
            tb->window[2][i] = 0;
        }
        for (int i = 0; i < 12; ++i) tb->shortWindow[i] = float(std::sin(pi / 12 * (i + 0.5)));
        for (int r = 0; r < 18; ++r) {
            // Only 18 of the 36 outputs are kept: rows 0 to 8 map to i = 0 to 8 and rows 9 to 17
            // to i = 18 to 26. The long-block step rebuilds the others by symmetry.
            int i = r < 9 ? r : r + 9;
            for (int k = 0; k < 18; ++k) tb->cos36[k][r] = float(std::cos(pi / 72 * (2 * i + 1 + 18) * (2 * k + 1)));
        }
        for (int r = 0; r < 6; ++r) {
            // Likewise, 6 of 12: rows 0 to 2 map to i = 0 to 2 and rows 3 to 5 to i = 6 to 8.
            int i = r < 3 ? r : r + 3;
            for (int k = 0; k < 6; ++k) tb->cos12[k][r] = float(std::cos(pi / 24 * (2 * i + 1 + 6) * (2 * k + 1)));
        }
        // Intensity ratios tan/(1 + tan) and 1/(1 + tan). Position 0 gives 0 and 1, and position 3
        // gives 0.5 and 0.5.
        for (int p = 0; p < 7; ++p) {
            double tn = std::tan(p * pi / 12);
            tb->isRatio[p][0] = float(tn / (1 + tn));
            tb->isRatio[p][1] = float(1 / (1 + tn));
        }
        // Odd positions scale the left side by dd^((p + 1) / 2), even positions above 0 scale the
        // right side by dd^(p / 2), and position 0 leaves both at 1. With s = 1, position 3 gives
        // a left factor of 0.5.
        for (int s = 0; s < 2; ++s) {
            double dd = std::pow(2.0, s == 0 ? -0.25 : -0.5);
            for (int p = 0; p < 32; ++p) {
                double l = 1, r = 1;
                if (p % 2) l = std::pow(dd, (p + 1) / 2);
                else if (p > 0) r = std::pow(dd, p / 2);
                tb->lsfIs[s][p][0] = float(l);
                tb->lsfIs[s][p][1] = float(r);
            }
        }
        return tb;
    }();
    return *t;
}

namespace {

// Decodes one granule. Each channel reads its scale factors and spectrum from the reservoir at
// bitPos and is dequantised. Then come stereo processing, reordering, alias reduction, the hybrid
// filter and the synthesis chosen by the channel selection.
void decodeGranule(Decoder& d, Layer3State& s, int granule, int64_t& bitPos, uint8_t* out) {
    // An lsf frame has a single granule, kept in slot 0.
    const int slot = s.lsf ? 0 : granule;
    int counts[2] = {0, 0};
    for (int ch = 0; ch < s.nch; ++ch) {
        GranuleInfo& gi = s.gr[slot][ch];
        BitReader br;
        // The reader ends at the bytes held, so a part23Length longer than the data shows up as an
        // overrun.
        br.start(s.reservoir + bitPos / 8, s.reservoir + s.held);
        br.skip(int(bitPos % 8));
        const int64_t base = br.used();
        const int64_t end = base + gi.part23Length;
        // The position moves on before decoding, so a damaged channel cannot shift where the next
        // one starts.
        bitPos += gi.part23Length;
        if (s.lsf) readLsfScaleFactors(s, br, gi, ch);
        else readScaleFactors(s, br, gi, ch, granule);
        if (d.equalizer && d.equalizer->enabled) gi.globalGain = int(float(gi.globalGain) + d.equalizer->layer3Offset);
        float* xr = s.xr[ch];
        int count = decodeSpectrum(s, br, gi, end, xr);
        if (count < 0 || br.overrun()) count = 0;  // damaged: this channel is silent for the granule
        const int limit = gi.blockType == 2 ? s.shortLimit : s.longLimit;
        count = std::min(count, limit);
        std::memset(xr + count, 0, size_t(576 - count) * sizeof(float));
        dequantize(s, ch, gi, count);
        counts[ch] = count;
    }
    if (s.nch == 2 && (s.ms || s.intensity)) {
        stereo(s, slot);
        // After stereo processing both channels are carried to the larger count.
        counts[0] = counts[1] = std::max(counts[0], counts[1]);
    }
    for (int ch = 0; ch < s.nch; ++ch) {
        const GranuleInfo& gi = s.gr[slot][ch];
        reorder(s, ch, gi, counts[ch]);
        aliasReduction(s, ch, gi, counts[ch]);
        counts[ch] = std::min(counts[ch], s.lineLimit);
    }
    // Channel output.
    if (s.nch == 1) {
        hybrid(s, 0, s.gr[slot][0], counts[0]);
        d.synthL3(d, s.hybrid[0], out, 0);
        // A single-channel stream with two output channels writes the same data into both.
        if (s.outChannels == 2) d.synthL3(d, s.hybrid[0], out, 1);  // one channel into both
        return;
    }
    // Selection 0 outputs both channels, 1 sums them into one, 2 takes channel 0, and any other
    // value takes channel 1.
    switch (s.selection) {
    case 0:
        for (int ch = 0; ch < 2; ++ch) {
            hybrid(s, ch, s.gr[slot][ch], counts[ch]);
            d.synthL3(d, s.hybrid[ch], out, ch);
        }
        break;
    case 1:
        hybrid(s, 0, s.gr[slot][0], counts[0]);
        hybrid(s, 1, s.gr[slot][1], counts[1]);
        for (int i = 0; i < 18 * 32; ++i) s.hybrid[0][i] += s.hybrid[1][i];
        d.synthL3(d, s.hybrid[0], out, 0);
        break;
    default: {
        const int ch = s.selection == 2 ? 0 : 1;
        hybrid(s, ch, s.gr[slot][ch], counts[ch]);
        d.synthL3(d, s.hybrid[ch], out, 0);
        break;
    }
    }
}

}  // namespace

// Prepares Layer III decoding. The state is allocated with nothrow on first use, and a failed
// allocation returns 0. After that the state is rebuilt in place and the tables, limits, synthesis
// routine and output sizes are set from the header.
int InitLayerIII(Decoder& d, const MpegHeader& h, int, int, int, int) {
    if (h.layerCode != 1) return 0;
    if (!d.l3) d.l3 = new (std::nothrow) Layer3State();
    if (!d.l3) return 0;
    tables();
    Layer3State& s = *d.l3;
    s.~Layer3State();
    // Destroying and constructing in place resets every field while keeping the allocation.
    new (&s) Layer3State();
    s.lsf = h.id == 0;
    s.mixedLongBands = h.id == 1 ? 8 : 6;
    int rate = kRateHz[h.id][h.rateIndex];
    // When h.sync is 2, the table rate is halved and band row 2 is used.
    if (h.sync == 2) rate /= 2;
    int subbandLimit = entryLimitFor(d.freqLimit, rate, d.reduction);
    s.versionRow = h.sync == 2 ? 2 : h.id;
    s.bands = &kBandTables[s.versionRow][h.rateIndex];
    // Every rate decodes its whole spectrum, the last long band (lines 522 to 575 at the lower
    // rates) included.
    s.lineLimit = 576;
    s.shortLimit = 576;
    s.longLimit = s.lineLimit;
    // The line limit is at most 584, or subbandLimit * 18 if smaller: a limit of 16 subbands gives
    // 288 lines, hence 16 subbands again.
    s.lineLimit = std::min(s.lineLimit + 8, subbandLimit * 18);
    s.longLimit = std::min(s.longLimit, s.lineLimit);
    s.shortLimit = std::min(s.shortLimit, s.lineLimit);
    s.subbands = (s.lineLimit + 17) / 18;
    // A stream that starts with one channel keeps one: later two-channel frames give the left.
    s.selection = h.mode == 3 ? 2 : d.selection;
    // An lsf frame has one granule, so 1152 samples at reduction 1 with id 0 become 288.
    d.samplesPerChannel = (1152 >> d.reduction) >> (h.id == 0 ? 1 : 0);
    s.outChannels = (h.mode == 3 || d.selection != 0) ? 1 : 2;
    s.nch = h.mode == 3 ? 1 : 2;
    // The synthesis index is (reduction + 3 for 8-bit output) * 2 + output channels - 1.
    d.synthL3 = kSynthesisL3[(d.reduction + 3 * (d.eightBit ? 1 : 0)) * 2 + s.outChannels - 1];
    d.outputSamples = s.outChannels * d.samplesPerChannel;
    d.outputBytes = d.outputSamples * (d.eightBit ? 1 : 2);
    // 128 is the silent value of unsigned 8-bit samples.
    s.fill = d.eightBit ? 128 : 0;
    // The second granule writes its output from this offset on.
    s.halfOutputBytes = d.outputBytes / 2;
    d.info.channels = s.outChannels;
    d.info.samplesPerFrame = d.outputSamples;
    d.info.rate = rate >> d.reduction;
    d.info.bits = d.eightBit ? 8 : 16;
    d.info.frameBytes = d.frameBytes;
    d.info.type = 0;
    ResetSynthesis(d);
    return 1;
}

// Decodes one Layer III frame. It reads the header fields and side info, appends the main data to
// the reservoir, then decodes from mainDataBegin bytes before this frame's data.
FrameResult DecodeLayerIIIFrame(Decoder& d, const uint8_t* frame, size_t available, uint8_t* out) {
    if (!d.l3) return {0, 0};
    Layer3State& s = *d.l3;
    const int size = NextFrameSize(d, frame, available);
    if (size <= 4 || size_t(size) > available) return {0, 0};
    BitReader br;
    br.start(frame, frame + size);
    br.skip(12);
    br.skip(3);
    const int protection = int(br.read(1));
    br.skip(8);  // bitrate, rate, padding, private
    const int mode = int(br.read(2));
    const int ext = int(br.read(2));
    br.skip(4);
    if (protection == 0) br.skip(16);
    s.nch = mode == 3 ? 1 : 2;
    // Mid/side and intensity apply only in joint stereo (mode 1), taken from extension bits 2 and
    // 1.
    s.ms = mode == 1 && (ext & 2);
    s.intensity = mode == 1 && (ext & 1);
    // Mixing halves both channels before they are summed.
    const int gainAdjust = (s.nch == 2 && s.selection == 1) ? -4 : 0;
    if (readSideInfo(s, br, gainAdjust) < 0) return {0, 0};
    // Side info takes 9 or 17 bytes in lsf frames and 17 or 32 bytes otherwise.
    const int sideBytes = s.lsf ? (s.nch == 1 ? 9 : 17) : (s.nch == 1 ? 17 : 32);
    const int headerBytes = 4 + (protection == 0 ? 2 : 0) + sideBytes;
    const int mainBytes = size - headerBytes;
    if (mainBytes < 0) return {0, 0};

    // Silence still reports the frame as consumed, so the caller moves on to the next frame.
    auto silence = [&]() -> FrameResult {
        std::memset(out, s.fill, size_t(d.outputBytes));
        return {size, d.outputBytes};
    };
    // Keep only what a later frame can still refer back to when the new bytes would not fit.
    if (s.held + mainBytes > kReservoirBytes) {
        // The newest bytes, up to 511 of them, move to the front of the reservoir.
        int keep = std::min(s.held, kMaxLookBack);
        std::memmove(s.reservoir, s.reservoir + s.held - keep, size_t(keep));
        s.held = keep;
    }
    if (s.held + mainBytes > kReservoirBytes) {  // larger than the whole reservoir: damaged
        s.held = 0;
        return silence();
    }
    // The start is measured before the append: with 300 bytes held and mainDataBegin 100, it is
    // 200.
    const int start = s.held - s.mainDataBegin;
    std::memcpy(s.reservoir + s.held, frame + headerBytes, size_t(mainBytes));
    s.held += mainBytes;
    // Bytes no longer held cannot be decoded. This frame's data is kept anyway, so later frames
    // can refer back to it.
    if (start < 0) return silence();

    int64_t bitPos = int64_t(start) * 8;
    const int granules = s.lsf ? 1 : 2;
    // Granule g writes at g * halfOutputBytes.
    for (int g = 0; g < granules; ++g) decodeGranule(d, s, g, bitPos, out + g * s.halfOutputBytes);
    return {size, d.outputBytes};
}

void releaseLayerIII(Decoder& d) {
    delete d.l3;
    d.l3 = nullptr;
}

}  // namespace platform::mpeg_audio
