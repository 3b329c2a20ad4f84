#include "platform/swf/render/device_text.h"

#include <QImage>

#include <algorithm>

namespace platform::swf::render {

ColorTransform withoutAlpha(ColorTransform cx) {
    cx.ma = 256;
    cx.aa = 0;
    return cx;
}

void drawDeviceText(QPainter& p, const DeviceTextLayout& layout, QPoint origin, int height, const ColorTransform& cx) {
    const ColorTransform colour = withoutAlpha(cx);
    // The ink's extent, so the text is composed once and drawn in one go.
    struct Placed {
        DeviceFace::Mask mask;
        int x, y;
        Rgba color;
    };
    std::vector<Placed> placed;
    QRect area;
    for (size_t i = 0; i < layout.lines.size(); ++i) {
        const auto& line = layout.lines[i];
        if (i > 0 && line.bottom > height) break;
        for (const auto& g : line.glyphs) {
            if (!g.face) continue;
            if (g.underline && g.advance > 0) {
                // A line one pixel (more for large sizes) under the baseline, as wide as the advance.
                const int thick = std::max(1, g.px / 16);
                DeviceFace::Mask bar{0, 0, g.advance, thick,
                                     std::vector<uint8_t>(size_t(g.advance) * size_t(thick), 255)};
                const int x = g.x, y = line.baseline + std::max(1, g.px / 12);
                area |= QRect(x, y, bar.width, bar.height);
                placed.push_back({std::move(bar), x, y, colour.apply(g.color)});
            }
            if (g.code == U' ' || g.code == 0xA0) continue;
            DeviceFace::Mask m = g.face->mask(g.code, g.px);
            if (m.width <= 0 || m.height <= 0) continue;
            const int x = g.x + m.left, y = line.baseline - m.top;
            area |= QRect(x, y, m.width, m.height);
            placed.push_back({std::move(m), x, y, colour.apply(g.color)});
            if (placed.size() >= 100000) break;
        }
    }
    if (placed.empty()) return;
    // Only what can show: the part inside the painter's clip (or its device).
    QRect visible(0, 0, p.device()->width(), p.device()->height());
    if (p.hasClipping()) visible &= p.transform().mapRect(p.clipBoundingRect()).toAlignedRect();
    area = area.translated(origin) & visible;
    if (area.isEmpty()) return;
    QImage ink(area.size(), QImage::Format_ARGB32_Premultiplied);
    ink.fill(Qt::transparent);
    for (const Placed& g : placed) {
        const int gx = g.x + origin.x() - area.x(), gy = g.y + origin.y() - area.y();
        for (int row = std::max(0, -gy); row < g.mask.height && gy + row < ink.height(); ++row) {
            auto* out = reinterpret_cast<uint32_t*>(ink.scanLine(gy + row));
            const uint8_t* cov = &g.mask.coverage[size_t(row) * size_t(g.mask.width)];
            for (int col = std::max(0, -gx); col < g.mask.width && gx + col < ink.width(); ++col) {
                const int a = cov[col] * g.color.a / 255;
                if (a == 0) continue;
                // Glyphs that touch add their coverage, as one mask would.
                uint32_t& px = out[gx + col];
                const int have = int(px >> 24), total = std::min(255, have + a);
                auto premul = [&](int channel) { return (channel * total + 127) / 255; };
                px = (uint32_t(total) << 24) | (uint32_t(premul(g.color.r)) << 16) |
                     (uint32_t(premul(g.color.g)) << 8) | uint32_t(premul(g.color.b));
            }
        }
    }
    p.save();
    p.resetTransform();
    p.setOpacity(1);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(area.topLeft(), ink);
    p.restore();
}

}  // namespace platform::swf::render
