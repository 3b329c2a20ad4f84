#pragma once
// The widget edge of the photo engine: images cross into and out of Qt here only.

#include "platform/imaging/image.h"

#include <QImage>

namespace platform::imaging {

// An RGB32 copy of the image; a null QImage when the image is empty.
QImage toQImage(const Image& image);

// Replaces `image` with the pixels of `picture` (alpha is dropped); false for a null picture.
bool fromQImage(const QImage& picture, Image& image);

}  // namespace platform::imaging
