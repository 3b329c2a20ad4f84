/*
 * Keeps one process-wide drawer maker in an atomic. It is null until registered, and each
 * registration replaces the last.
 */
#include "platform/swf/picture_drawer.h"

#include <atomic>

namespace platform::swf {

namespace {
std::atomic<PictureDrawerMaker> maker{nullptr};
}

void registerPictureDrawer(PictureDrawerMaker m) { maker.store(m); }
PictureDrawerMaker pictureDrawerMaker() { return maker.load(); }

}  // namespace platform::swf
