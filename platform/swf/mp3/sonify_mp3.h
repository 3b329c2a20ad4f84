#pragma once
// MP3 event sounds decoded by our own MPEG audio decoder, for the programs that play movies with
// sound (the converter captures pictures only and does without it).

#include "platform/swf/model/sound_shape.h"

namespace platform::swf {

Mp3Decoder sonifyMp3Decoder();

}  // namespace platform::swf
