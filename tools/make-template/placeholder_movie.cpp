#include "platform/swf/format/exports.h"
#include "platform/swf/format/writer.h"
#include "template_maker.h"

namespace make_template {

namespace fmt = platform::swf;

TemplateMovie placeholderMovie(const std::vector<std::string>& slotSizes, uint32_t placeholderBytes) {
    TemplateMovie t;
    // Stage 640 x 480 pixels in 15-bit fields, 12 frames a second, one frame.
    fmt::MovieFields fields;
    fields.frameSize = {0, 12800, 0, 9600};
    fields.rectBits = 15;
    fields.frameRateFixed = 12 << 8;
    fields.frameCount = 1;
    fmt::MovieWriter m(fields);
    m.tag(fmt::tag::SetBackgroundColor, std::vector<uint8_t>{0xFF, 0xFF, 0xFF});
    uint16_t id = 1;
    for (const std::string& size : slotSizes) {
        Bytes data(placeholderBytes, 0);
        if (placeholderBytes >= 4) {
            data[0] = 0xFF, data[1] = 0xD8;
            data[placeholderBytes - 2] = 0xFF, data[placeholderBytes - 1] = 0xD9;
        }
        // DefineBitsJPEG2 in the long form: character id and the FF D9 FF D8 pair, then the photo.
        const Bytes body = fmt::defineBitsJpeg2Body(id++, data, true);
        const size_t at = m.tag(fmt::tag::DefineBitsJPEG2, body, true);
        Slot s;
        s.position = uint32_t(at + 6 + body.size() - data.size()) + 1;
        s.placeholderLength = placeholderBytes;
        s.size = size;
        t.slots.push_back(s);
    }
    m.tag(fmt::tag::ShowFrame, {});
    m.tag(fmt::tag::End, {});
    t.movie = m.bytes();
    return t;
}

}  // namespace make_template
