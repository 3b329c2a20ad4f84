// Layer III (placeholder until the Layer III decoder lands).
#include "sonify/decoder.h"

namespace sonify {
struct Layer3State {};
int InitLayerIII(Decoder&, const MpegHeader&, int, int, int, int) { return 0; }
FrameResult DecodeLayerIIIFrame(Decoder&, const uint8_t*, size_t, uint8_t*) { return {0, 0}; }
void releaseLayerIII(Decoder& d) {
    delete d.l3;
    d.l3 = nullptr;
}
}  // namespace sonify
