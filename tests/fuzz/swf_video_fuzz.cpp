// Any bytes as the frames of an embedded video of each codec, decoded in order and by seeking.
#include "platform/swf/render/video_decoder.h"

#include <QGuiApplication>

using namespace platform::swf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    VideoStream v;
    v.id = 1;
    const uint8_t codecs[] = {2, 3, 4, 5, 6};
    v.codec = codecs[data[0] % 5];
    v.width = uint16_t(16 + (data[1] & 63));
    v.height = uint16_t(16 + (data[1] >> 2));
    // Frames split at 0xFF 0xFE pairs.
    std::vector<uint8_t> cur;
    for (size_t i = 2; i < size; ++i) {
        if (i + 1 < size && data[i] == 0xFF && data[i + 1] == 0xFE && v.frames.size() < 16) {
            v.frames.push_back(cur);
            cur.clear();
            ++i;
            continue;
        }
        cur.push_back(data[i]);
    }
    v.frames.push_back(cur);
    render::VideoDecoder dec(v);
    for (uint32_t i = 0; i < v.frames.size(); ++i) (void)dec.frame(i);
    (void)dec.frame(0);
    (void)dec.frame(uint32_t(v.frames.size() / 2));
    return 0;
}
