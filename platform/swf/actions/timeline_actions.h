#pragma once
// The engine's timeline subset: what the movie model's display-list replay (seeking, kept states)
// runs of DoAction bytes without a live engine, in the interpreter's timeline-only mode (the
// engine's loop and record reader, action_loop.h and action_record.h). It knows Stop, Play,
// GotoFrame, GotoFrame2, GoToLabel, NextFrame, PreviousFrame and the stack operations they need
// (Push with all its value types, Pop, ConstantPool); every other action is stepped over by its
// length. Scripts are outside input: every record's length is checked, and the caller gives a
// budget of actions so that no script runs on for ever.

#include "platform/swf/actions/action_code.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::swf::script {

// True for the action codes the interpreter carries out (the rest are stepped over).
bool isSupported(uint8_t code);

// The codes of every action record in `actions`, in order, up to the End action or the end of the
// bytes. `damaged` (when given) says whether a record ran past the end.
std::vector<uint8_t> actionCodes(std::span<const uint8_t> actions, bool* damaged = nullptr);

// What a script asks of the timeline it belongs to.
struct Effects {
    std::optional<bool> playing;  // the last Stop/Play (or the play flag of GotoFrame2)
    // The last jump: a frame number (0-based) or a label, applied after the script ends.
    std::optional<uint32_t> gotoFrame;
    std::optional<std::string> gotoLabel;
    std::optional<int32_t> gotoRelative;  // NextFrame +1, PreviousFrame -1
    bool truncated = false;               // the budget ran out
};

// Runs one action list. `budget` is decreased by every record read and stops the run at 0.
void run(std::span<const uint8_t> actions, Effects& effects, uint32_t& budget);

}  // namespace platform::swf::script

namespace platform::swf::script {

// Which scripts a movie holds: the action codes of its DoAction and DoInitAction bodies (main
// timeline and sprites) and of its buttons, and whether it has bytecode for the later engine.
struct ScriptSummary {
    std::vector<uint8_t> codes;        // sorted, each once
    std::vector<uint8_t> buttonCodes;  // from button actions, sorted, each once
    bool initActions = false;          // DoInitAction present
    bool bytecode = false;             // DoABC present
    bool damaged = false;              // a tag or an action record ran past its end
    // True when every timeline action is one the interpreter carries out and nothing else needs a
    // script engine (button actions only run on pointer events, which nothing here sends).
    bool timelineSubsetOnly() const;
};

// Walks an uncompressed movie image (see inflateMovie).
ScriptSummary summarizeScripts(std::span<const uint8_t> image);

}  // namespace platform::swf::script
