#pragma once
// Device text drawn on whole device pixels from the system faces' coverage masks.

#include "platform/swf/text/text_layout.h"

#include <QPainter>

namespace platform::swf::render {

// Draws `layout` with its top left corner on device pixel `origin`, through the painter's clip
// and without its transform. Lines below the first show only when they end within `height`
// pixels. Colour transforms change the colour but not the alpha of device text.
void drawDeviceText(QPainter& p, const DeviceTextLayout& layout, QPoint origin, int height, const ColorTransform& cx);

// The colour transform without its alpha part, as device text takes it.
ColorTransform withoutAlpha(ColorTransform cx);

}  // namespace platform::swf::render
