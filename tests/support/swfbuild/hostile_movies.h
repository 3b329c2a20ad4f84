#pragma once
// Movies that cost a player much more than their size suggests, for the tests of its bounds.

#include <cstdint>
#include <vector>

namespace swfbuild {

// A movie whose scripts spend every frame on costly work: the first frame makes `clips` named
// clips and a text of `textBytes` bytes, then each frame runs a loop without end that looks up
// the last clip by name and searches the text, counting its rounds in the root's `k`. `timeoutSeconds` (0: none) goes
// into a ScriptLimits tag.
std::vector<uint8_t> costlyScriptMovie(int clips, uint32_t textBytes, int frames, uint16_t timeoutSeconds);

}  // namespace swfbuild
