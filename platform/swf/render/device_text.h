#pragma once
// Device text drawn from the system faces' glyph masks, each cut for where its pen stands.

#include "platform/swf/text/text_layout.h"

#include <QPainter>
#include <QPainterPath>

namespace platform::swf::render {

// Draws `layout` with its top left corner at device point `origin`, through the painter's clip
// and without its transform; `aliased` glyphs take the pixels their outlines hold the centres of
// (low quality), the others their coverage. Lines below the first show only when they end within
// `height` pixels. Colour transforms change the colour but not the alpha of device text.
void drawDeviceText(QPainter& p, const DeviceTextLayout& layout, QPointF origin, double height,
                    const ColorTransform& cx, bool aliased);

// The area the glyphs of `layout` cover, placed as drawDeviceText places them, in device
// coordinates; `aliased`: the pixels whose centres their outlines hold.
QPainterPath deviceTextOutline(const DeviceTextLayout& layout, QPointF origin, double height, bool aliased);

// The colour transform without its alpha part, as device text takes it.
ColorTransform withoutAlpha(ColorTransform cx);

}  // namespace platform::swf::render
