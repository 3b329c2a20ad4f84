/*
 * Steps a movie's frames either through the script engine or by applying the movie model's frames
 * directly, keeping the display state, the frame shown and the sounds that move started. With an
 * engine, each move is forwarded to it and fromEngine copies its state, root frame and sounds
 * back; without one, stateAt and applyFrame build the state and follow chases the jumps frame
 * scripts ask for. linear_ records whether state_ is exactly what stateAt(current_) would give,
 * which lets seek take a one-step or no-op path. stopMessage_ outlives engine restarts, so scripts
 * once stopped stay stopped.
 */
#include "platform/swf/script/timeline.h"
#include "platform/swf/script/engine.h"

#include <algorithm>

namespace platform::swf {

namespace {
// Copies the sounds a frame lists; used when a frame is reached by a jump, a loop or a seek rather
// than by stepping onto it.
std::vector<SoundStart> startsOf(const Frame& frame) { return {frame.sounds.begin(), frame.sounds.end()}; }
}  // namespace

// A scripted movie not built for bytecode runs on the engine; any other movie starts from frame
// 0's state, whose scripts may already ask for a jump.
Timeline::Timeline(std::shared_ptr<const Movie> movie, ScriptHost host)
    : movie_(std::move(movie)), host_(std::move(host)) {
    // Movies for the later engine (bytecode) are not run; their timelines still play.
    if (movie_->hasScripts() && !movie_->forBytecode()) {
        restartEngine();
        return;
    }
    std::optional<uint32_t> jump;
    state_ = movie_->stateAt(0, std::nullopt, &jump);
    started_ = startsOf(movie_->frame(0));
    follow(jump);
}

Timeline::~Timeline() = default;
Timeline::Timeline(Timeline&&) noexcept = default;
Timeline& Timeline::operator=(Timeline&&) noexcept = default;

void Timeline::restartEngine() {
    script::EngineLimits engineLimits;
    engineLimits.actionsPerFrame = movie_->limits().maxEngineActionsPerFrame;
    engineLimits.clips = movie_->limits().maxStageObjects;
    engineLimits.frameTime =
        std::chrono::milliseconds(movie_->scriptTimeoutSeconds() ? movie_->scriptTimeoutSeconds() * 1000
                                                                 : movie_->limits().scriptMillisecondsPerFrame);
    engine_ = std::make_unique<script::Engine>(movie_, engineLimits, host_);
    if (!stopMessage_.empty()) engine_->stopScripts();  // a replay does not run them again
    engine_->setMovieFolder(folder_);
    engine_->start();
    // The engine starts at the first frame, so the copied state is the one stateAt gives there.
    fromEngine();
    linear_ = true;
}

void Timeline::setMovieFolder(const std::string& folder) {
    folder_ = folder;
    if (engine_) engine_->setMovieFolder(folder);
}

void Timeline::fromEngine() {
    // Only the first stop message is kept; later ticks and restarts leave it as it was.
    if (stopMessage_.empty() && engine_->scriptsStopped()) stopMessage_ = engine_->stopMessage();
    state_ = engine_->state();
    current_ = engine_->rootFrame();
    started_ = engine_->takeSounds();
}

double Timeline::soundVolume() const { return engine_ ? engine_->masterVolume() : 1.0; }

void Timeline::seek(uint32_t index) {
    // Clamped to the last frame: with 10 frames, seek(50) shows frame 9.
    index = std::min(index, movie_->frameCount() - 1);
    if (engine_) {
        // The same frame whatever was shown before: replayed frame by frame from the first.
        if (index == current_ && linear_) return;
        // Unless this is the next frame after a linear state, the engine is rebuilt and frames 1
        // to index-1 are replayed: from frame 3, seek(7) restarts and visits 1 to 6, then 7;
        // seek(4) only visits 4; seek(0) only restarts.
        if (!(linear_ && index == current_ + 1)) {
            restartEngine();
            for (uint32_t i = 1; i < index; ++i) engine_->hostGoto(i);
        }
        if (index > 0) engine_->hostGoto(index);
        fromEngine();
        // Set after fromEngine so the requested frame wins over the engine's root frame.
        current_ = index;
        linear_ = true;
        return;
    }
    if (index == current_ && linear_) return;
    started_.clear();
    // Stepping onto the next frame applies only that frame's changes and its sounds; any other
    // target is rebuilt from scratch. Neither path follows a jump the target frame asks for.
    if (index == current_ + 1 && linear_) {
        movie_->applyFrame(state_, index, &started_);
    } else {
        state_ = movie_->stateAt(index);
        started_ = startsOf(movie_->frame(index));
    }
    current_ = index;
    linear_ = true;
}

void Timeline::play() {
    if (engine_) {
        engine_->setRootPlaying(true);
        // Set here as well so playing() reports the change before the engine's state is next
        // copied.
        state_.playing = true;
        linear_ = false;
        return;
    }
    if (state_.playing) return;
    state_.playing = true;
    // The playing flag now differs from what stateAt(current_) gives, so a later seek to this
    // frame rebuilds it.
    linear_ = false;
}

// A script of the frame just shown asked for another frame: show that one instead (its scripts
// run with the playing state the asking script left), a few jumps in a row at most.
void Timeline::follow(std::optional<uint32_t> jump) {
    // At most maxJumpsPerFrame hops: with a limit of 3 and frames that keep jumping to each other,
    // the third target is shown and its own jump is dropped.
    for (uint32_t hop = 0; jump && hop < movie_->limits().maxJumpsPerFrame; ++hop) {
        uint32_t target = *jump;
        // The playing flag the asking script left is passed on, and stateAt may report a further
        // jump for the next hop.
        state_ = movie_->stateAt(target, state_.playing, &jump);
        started_ = startsOf(movie_->frame(target));
        current_ = target;
        linear_ = false;
    }
}

void Timeline::advance() {
    if (engine_) {
        engine_->tick();
        fromEngine();
        linear_ = false;
        return;
    }
    // A stopped timeline keeps its state, frame and last reported sounds.
    if (!state_.playing) return;
    uint32_t count = movie_->frameCount();
    std::optional<uint32_t> jump;
    started_.clear();
    // On the last frame the movie loops to frame 0, except for a one-frame movie.
    if (current_ + 1 >= count) {
        if (current_ == 0) {
            // A one-frame movie stands still; the sprites on it run on.
            movie_->advanceInstances(state_, &started_);
            // The sprites moved on, so the state is no longer what stateAt gives.
            linear_ = false;
            return;
        }
        state_ = movie_->stateAt(0, state_.playing, &jump);  // loops
        started_ = startsOf(movie_->frame(0));
        current_ = 0;
        linear_ = false;
    } else {
        // Stepping applies the next frame's changes; a jump its scripts ask for is returned and
        // followed below.
        jump = movie_->applyFrame(state_, current_ + 1, &started_);
        ++current_;
    }
    follow(jump);
}

void Timeline::pointerMove(double x, double y) {
    // Pointer and key input only reach a scripted movie; each event may run scripts that change
    // the display, so the state is copied back and is no longer linear.
    if (!engine_) return;
    engine_->pointerMove(x, y);
    fromEngine();
    linear_ = false;
}

void Timeline::pointerDown() {
    if (!engine_) return;
    engine_->pointerDown();
    fromEngine();
    linear_ = false;
}

void Timeline::pointerUp() {
    if (!engine_) return;
    engine_->pointerUp();
    fromEngine();
    linear_ = false;
}

void Timeline::keyDown(int code, int ascii) {
    if (!engine_) return;
    engine_->keyDown(code, ascii);
    fromEngine();
    linear_ = false;
}

void Timeline::keyUp(int code, int ascii) {
    if (!engine_) return;
    engine_->keyUp(code, ascii);
    fromEngine();
    linear_ = false;
}

bool Timeline::pointerOverButton() const { return engine_ && engine_->pointerOverButton(); }

std::vector<std::string> Timeline::scriptWarnings() const {
    return engine_ ? engine_->warnings() : std::vector<std::string>{};
}

uint64_t Timeline::scriptActions() const { return engine_ ? engine_->lastFrameActions() : 0; }

// Stays true across engine restarts, since restartEngine stops the new engine's scripts whenever a
// message was kept.
bool Timeline::scriptsStopped() const { return !stopMessage_.empty(); }

std::string Timeline::scriptStopMessage() const { return stopMessage_; }

}  // namespace platform::swf
