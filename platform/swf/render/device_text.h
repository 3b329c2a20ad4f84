#pragma once
// Device text drawn on whole device pixels from the system faces' coverage masks.

#include "platform/swf/text_layout.h"

#include <QPainter>

namespace platform::swf::render {

// Draws `layout` with its top left corner on device pixel `origin`, through the painter's clip
// and without its transform. Lines below the first that do not end `boxHeight` - 2 pixels down
// or higher are not shown. Colour transforms change the colour but not the alpha of device text.
void drawDeviceText(QPainter& p, const DeviceTextLayout& layout, QPoint origin, int boxHeight, const ColorTransform& cx);

// The colour transform without its alpha part, as device text takes it.
ColorTransform withoutAlpha(ColorTransform cx);

} // namespace platform::swf::render
