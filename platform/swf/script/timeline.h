#pragma once
// The timeline a player steps: the movie model's frames applied in order, or the script engine
// when the movie has scripts.

#include "platform/swf/model/movie.h"
#include "platform/swf/script/script_host.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::swf {

namespace script {
class Engine;
}

// Walks the frames of a movie one at a time (playing) or jumps (seeking), keeping the display list
// of the frame shown. Frames are counted from 0. A movie with scripts runs on the script engine
// (under `host`): its clips live between frames, so seeking back replays the movie from its first
// frame.
class Timeline {
public:
    explicit Timeline(std::shared_ptr<const Movie> movie, ScriptHost host = {});
    ~Timeline();
    Timeline(Timeline&&) noexcept;
    Timeline& operator=(Timeline&&) noexcept;

    const Movie& movie() const { return *movie_; }
    uint32_t current() const { return current_; }
    const DisplayState& state() const { return state_; }
    // Moves to frame `index` (clamped to the last frame).
    void seek(uint32_t index);
    // The next frame as playing shows it: after the last one, back to the first (the movie loops);
    // nothing while a script has stopped the main timeline (a scripted movie's clips and
    // scripts go on); a script's jump is followed.
    void advance();
    // Whether the main timeline moves on (false after a Stop script).
    bool playing() const { return state_.playing; }
    // Lets the main timeline move on again (the host's Play).
    void play();
    // The sounds the frames shown by the last move start or stop, those of sprites included
    // (after a jump: the target frame's own).
    const std::vector<SoundStart>& startedSounds() const { return started_; }
    // The volume the movie's scripts set for all its sounds (1 full).
    double soundVolume() const;

    // Whether the movie runs on the script engine (its scripts, buttons and events).
    bool scripted() const { return engine_ != nullptr; }
    // The folder the movie was read from: its scripts may load movies beside it into levels.
    // Empty (the default): nothing is loaded.
    void setMovieFolder(const std::string& folder);
    // Pointer (stage twips) and keys for the movie's buttons and scripts; nothing without scripts.
    void pointerMove(double x, double y);
    void pointerDown();
    void pointerUp();
    void keyDown(int code, int ascii);
    void keyUp(int code, int ascii);
    bool pointerOverButton() const;
    // The engine's warnings (capped scripts, loads refused); empty without scripts.
    std::vector<std::string> scriptWarnings() const;
    // Actions the scripts ran for the frame shown.
    uint64_t scriptActions() const;
    // Whether the scripts ran past a frame's time budget and were stopped for good (the
    // frames go on without them), and the one message that says so.
    bool scriptsStopped() const;
    std::string scriptStopMessage() const;

private:
    void follow(std::optional<uint32_t> jump);
    void restartEngine();
    void fromEngine();

    std::shared_ptr<const Movie> movie_;
    uint32_t current_ = 0;
    DisplayState state_;
    bool linear_ = true;  // state_ is what stateAt(current_) gives
    std::vector<SoundStart> started_;
    ScriptHost host_;
    std::unique_ptr<script::Engine> engine_;
    std::string folder_;
    std::string stopMessage_;  // set once the scripts were stopped for good
};

}  // namespace platform::swf
