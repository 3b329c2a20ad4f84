#include "platform/bytes/little_endian.h"
#include "platform/swf/tag_reader.h"
#include "template_maker.h"

namespace make_template {

namespace {

using platform::bytes::appendU16;

void longTagHeader(Bytes& b, uint16_t code, uint32_t length) { platform::swf::writeTagHeader(b, code, length, true); }

}  // namespace

TemplateMovie placeholderMovie(const std::vector<std::string>& slotSizes, uint32_t placeholderBytes) {
    TemplateMovie t;
    Bytes& m = t.movie;
    m = {'F', 'W', 'S', 6, 0, 0, 0, 0};
    // Stage 640 x 480 pixels: a rectangle of 15-bit fields (0, 12800, 0, 9600 twips).
    {
        const int nbits = 15;
        const uint32_t fields[4] = {0, 12800, 0, 9600};
        uint64_t acc = nbits;
        int bits = 5;
        Bytes rect;
        for (uint32_t f : fields) {
            acc = acc << nbits | f;
            bits += nbits;
            while (bits >= 8) {
                rect.push_back(uint8_t(acc >> (bits - 8)));
                bits -= 8;
            }
        }
        if (bits > 0) rect.push_back(uint8_t(acc << (8 - bits)));
        m.insert(m.end(), rect.begin(), rect.end());
    }
    appendU16(m, 12 << 8);  // 12 frames a second
    appendU16(m, 1);        // one frame
    // SetBackgroundColor, white.
    appendU16(m, 9u << 6 | 3);
    m.insert(m.end(), {0xFF, 0xFF, 0xFF});
    uint16_t id = 1;
    for (const std::string& size : slotSizes) {
        // DefineBitsJPEG2: character id and the FF D9 FF D8 marker pair, then the photo data.
        longTagHeader(m, 21, 6 + placeholderBytes);
        appendU16(m, id++);
        m.insert(m.end(), {0xFF, 0xD9, 0xFF, 0xD8});
        Slot s;
        s.position = uint32_t(m.size()) + 1;
        s.placeholderLength = placeholderBytes;
        s.size = size;
        Bytes data(placeholderBytes, 0);
        if (placeholderBytes >= 4) {
            data[0] = 0xFF, data[1] = 0xD8;
            data[placeholderBytes - 2] = 0xFF, data[placeholderBytes - 1] = 0xD9;
        }
        m.insert(m.end(), data.begin(), data.end());
        t.slots.push_back(s);
    }
    appendU16(m, 1u << 6);  // ShowFrame
    appendU16(m, 0);        // End
    uint32_t len = uint32_t(m.size());
    for (int i = 0; i < 4; ++i) m[4 + size_t(i)] = uint8_t(len >> (8 * i));
    return t;
}

}  // namespace make_template
