#pragma once
// Every format header at once, each with the names it re-exports into platform::swf (the model
// is built of the format's values, so they keep one spelling on both sides). Code that needs only
// some of them includes those headers instead.

#include "platform/swf/format/bit_reader.h"
#include "platform/swf/format/bitmaps.h"
#include "platform/swf/format/buttons.h"
#include "platform/swf/format/file_tag_reader.h"
#include "platform/swf/format/fonts_text.h"
#include "platform/swf/format/frames.h"
#include "platform/swf/format/records.h"
#include "platform/swf/format/shapes.h"
#include "platform/swf/format/sound_head.h"
#include "platform/swf/format/sounds.h"
#include "platform/swf/format/tag_reader.h"
#include "platform/swf/format/types.h"
#include "platform/swf/format/video.h"
#include "platform/swf/format/writer.h"
