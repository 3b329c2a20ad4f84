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

// A movie of `frames` frames whose first frame's script keeps adding arrays of `elements`
// elements to the root's array `a` (`k` counts them) without end, until memory or its budget runs
// out.
std::vector<uint8_t> memoryHungryScriptMovie(int32_t elements, int frames);

// `shapes` shapes (ids 1 up), each of `edges` straight edges (a staircase of one-twip steps),
// all placed.
std::vector<uint8_t> manyEdgesMovie(int shapes, uint32_t edges);

// A sprite placing `inner` squares, placed `outer` times by a second sprite that the movie places:
// about outer * inner objects on the stage.
std::vector<uint8_t> manyObjectsMovie(int outer, int inner);

// A movie of a square stage `twips` a side showing one square.
std::vector<uint8_t> hugeStageMovie(int32_t twips);

}  // namespace swfbuild
