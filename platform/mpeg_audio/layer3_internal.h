// Layer III building blocks, reachable for tests.
#pragma once

#include "platform/mpeg_audio/decoder.h"

namespace platform::mpeg_audio {

// One big-value pair of `table` (linbits and signs included); tables 0, 4 and 14 read nothing.
void decodeHuffmanPair(BitReader& br, int table, int& x, int& y);
// One count1 quadruple (v, w, x, y) of table A (0) or B (1), signs included.
void decodeCount1Quad(BitReader& br, int table, int q[4]);
// Inverse MDCT, windowing and overlap-add of one subband: 18 lines (interleaved windows for a
// short block) into 18 time samples; `overlap` is read and replaced.
void hybridSubband(const float* lines, float* overlap, float* out, int windowType, bool shortBlock);
// The hybrid filter over one channel's granule as the decoder runs it: 576 lines (frequency
// order) of which the first `count` may be non-zero, `overlap` [time sample][subband] (18 x 32)
// read and replaced, `out` the 18 time slots of 32 subbands, odd subbands frequency-inverted.
void hybridGranule(const float* lines, int count, int blockType, bool mixed, float* overlap, float* out);

}  // namespace platform::mpeg_audio
