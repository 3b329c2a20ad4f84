// Constant tables of Layer III.
#pragma once

#include <cstdint>

namespace platform::mpeg_audio {

struct HuffmanCode {
    int dim;               // values per axis (x, y in 0..dim-1)
    const uint8_t* hlen;   // code length by x * dim + y
    const uint16_t* hcod;  // code bits by x * dim + y
};

// Big-value code of table 0..31 (the code table it shares for 16..31); dim 0 for tables 0, 4, 14.
HuffmanCode huffmanCode(int table);
extern const int kLinbits[32];
// Count1 table A by vwxy.
extern const uint8_t kCount1Len[16];
extern const uint8_t kCount1Code[16];

// Scale-factor band boundaries: [version row 0 lower MPEG-2, 1 MPEG-1, 2 MPEG-2.5][rateIndex].
struct BandTable {
    int16_t longBands[23];
    int16_t shortBands[14];
};
extern const BandTable kBandTables[3][3];

extern const uint8_t kSlen[16][2];
extern const uint8_t kLsfBandCounts[6][3][4];  // [row][long, short, mixed][group], in values
extern const uint8_t kPretab[22];

}  // namespace platform::mpeg_audio
