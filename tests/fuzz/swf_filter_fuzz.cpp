// Any bytes as a placement's filter list, then drawn on a small picture at its margins.
#include "platform/swf/render/filters.h"

#include <algorithm>

using namespace platform::swf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t used = 0;
    auto list = parseFilterList(std::span<const uint8_t>(data, size), &used);
    if (!list || used > size) return 0;
    QMargins m = render::filterMargins(*list);
    int w = 12 + std::min(200, m.left() + m.right()), h = 8 + std::min(200, m.top() + m.bottom());
    QImage layer(w, h, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            layer.setPixel(std::min(w - 1, m.left() + x), std::min(h - 1, m.top() + y), 0x80402010u + uint32_t(x * y));
    render::applyFilters(layer, *list);
    return 0;
}
