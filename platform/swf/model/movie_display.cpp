// Placements and the display list they build, frame by frame.
#include "platform/swf/model/movie.h"

#include "platform/swf/actions/timeline_actions.h"

#include <algorithm>
#include <string>

namespace platform::swf {

// `drawing`, `text`, `mask`, `field` and `movie` compare by pointer identity. `filters` compare by
// content, and `children` compare by identity first, then by content.
bool DisplayObject::operator==(const DisplayObject& o) const {
    if (characterId != o.characterId || !(matrix == o.matrix) || !(colorTransform == o.colorTransform) ||
        ratio != o.ratio || clipDepth != o.clipDepth || blendMode != o.blendMode || spriteFrame != o.spriteFrame ||
        cacheAsBitmap != o.cacheAsBitmap || beneath != o.beneath || visible != o.visible || drawing != o.drawing ||
        text != o.text || textHtml != o.textHtml || mask != o.mask || field != o.field || keepsAlpha != o.keepsAlpha ||
        movie != o.movie || opaqueBackground != o.opaqueBackground || scrollRect != o.scrollRect)
        return false;
    if (filters != o.filters) {
        // A null filter list and an empty one count as equal, since both mean no filters.
        bool noneA = !filters || filters->empty(), noneB = !o.filters || o.filters->empty();
        if (noneA != noneB || (!noneA && *filters != *o.filters)) return false;
    }
    // Identical shared pointers skip the deep comparison. Unchanged sprite states are shared
    // between kept states, so this is the common case.
    if (children == o.children) return true;
    if (!children || !o.children) return false;
    return *children == *o.children;
}

// Only the character, matrix, colour transform, blend mode and filters come from the record; every
// other field keeps its default.
DisplayObject buttonObject(const Button::Object& object) {
    DisplayObject obj;
    obj.characterId = object.characterId;
    obj.matrix = object.matrix;
    obj.colorTransform = object.colorTransform;
    obj.blendMode = object.blendMode;
    obj.filters = object.filters;
    return obj;
}

std::map<uint16_t, DisplayObject> buttonUpState(const Button& button) {
    std::map<uint16_t, DisplayObject> up;
    for (const auto& rec : button.records)
        if (rec.states & 1) up[rec.depth] = buttonObject(rec.object);
    return up;
}

ColorTransform compose(const ColorTransform& outer, const ColorTransform& inner) {
    // Multipliers are 8.8 fixed point, so 256 means 1.0. `mul(128, 128)` gives 64: a half of a
    // half is a quarter. Results are clamped to int16.
    auto mul = [](int a, int b) { return int16_t(std::clamp(a * b / 256, -32768, 32767)); };
    // The outer multiplier scales the inner offset before the outer offset is added. Outer mr 128
    // and ar 10 over inner ar 100 give 128*100/256 + 10 = 60.
    auto add = [](int m, int innerAdd, int outerAdd) {
        return int16_t(std::clamp(m * innerAdd / 256 + outerAdd, -32768, 32767));
    };
    ColorTransform c;
    c.mr = mul(outer.mr, inner.mr);
    c.mg = mul(outer.mg, inner.mg);
    c.mb = mul(outer.mb, inner.mb);
    c.ma = mul(outer.ma, inner.ma);
    c.ar = add(outer.mr, inner.ar, outer.ar);
    c.ag = add(outer.mg, inner.ag, outer.ag);
    c.ab = add(outer.mb, inner.ab, outer.ab);
    c.aa = add(outer.ma, inner.aa, outer.aa);
    return c;
}

std::optional<uint32_t> Movie::applyFrame(DisplayState& state, uint32_t index, std::vector<SoundStart>* started) const {
    bool cut = false;
    return applyFrame(state, index, started, cut);
}

std::optional<uint32_t> Movie::applyFrame(DisplayState& state, uint32_t index, std::vector<SoundStart>* started,
                                          bool& cut) const {
    // Each call gets a fresh budget of objects, actions and stage room. `holds` uses up stage room
    // as each timeline's objects are counted.
    Budget budget{limits_.maxDisplayObjects, limits_.maxActionsPerFrame, started};
    budget.stage = limits_.maxStageObjects;
    auto jump = applyTimelineFrame(state, frames_, index, 0, budget);
    // The public overload drops `cut`; only this one reports that placements were left out.
    cut = budget.cut;
    return jump;
}

void Movie::advanceInstances(DisplayState& state, std::vector<SoundStart>* started) const {
    Budget budget{limits_.maxDisplayObjects, limits_.maxActionsPerFrame, started};
    budget.stage = limits_.maxStageObjects;
    // The top-level objects take stage room before their sprites move on. Objects held beneath a
    // depth advance too.
    budget.holds(state.objects.size());
    for (auto& [depth, obj] : state.objects) {
        (void)depth;
        if (obj.children) advanceInstance(obj, 0, budget);
        for (auto& under : obj.beneath)
            if (under.children) advanceInstance(under, 0, budget);
    }
}

std::optional<uint32_t> Movie::runScripts(DisplayState& state, const std::vector<Frame>& frames, uint32_t index,
                                          Budget& budget) const {
    const Frame& f = frames[index];
    // A frame without actions leaves `playing` as it is and asks for no jump.
    if (f.actions.empty()) return std::nullopt;
    script::Effects fx;
    // All actions share one effects record and the frame's action budget, so a later action's
    // effect replaces an earlier one's.
    for (auto& a : f.actions) script::run(a, fx, budget.actions);
    if (fx.playing) state.playing = *fx.playing;
    // This assumes `frames` is not empty; `index` already indexed it above.
    uint32_t last = uint32_t(frames.size() - 1);
    std::optional<uint32_t> target;
    // An absolute frame wins over a relative one, and a relative one wins over a label. From frame
    // 3, a relative jump of -5 is clamped to 0. A label goes to the first frame carrying it, and
    // an unknown label asks for no jump.
    if (fx.gotoFrame) {
        target = std::min(*fx.gotoFrame, last);
    } else if (fx.gotoRelative) {
        int64_t t = int64_t(index) + *fx.gotoRelative;
        target = uint32_t(std::clamp<int64_t>(t, 0, last));
    } else if (fx.gotoLabel) {
        for (uint32_t i = 0; i < frames.size() && !target; ++i)
            for (auto& l : frames[i].labels)
                if (l == *fx.gotoLabel) {
                    target = i;
                    break;
                }
    }
    // A jump to the frame being shown is dropped, so callers never apply the same frame again for
    // it.
    if (target && *target == index) target.reset();
    return target;
}

// The frame and children are reset first, so calling this on a running instance restarts it;
// `advanceInstance` loops sprites this way. When the nesting cap or the object budget stops it,
// `children` stays null and the object is never advanced.
void Movie::startInstance(DisplayObject& obj, int nesting, Budget& budget) const {
    obj.spriteFrame = 0;
    obj.children.reset();
    if (const Button* bt = button(obj.characterId)) {
        if (nesting >= int(limits_.maxSpriteNesting) || budget.objects == 0) return;
        --budget.objects;
        auto st = std::make_shared<DisplayState>();
        // A button instance holds its up state's objects, and each of those is started in turn, so
        // sprites inside a button run.
        st->objects = buttonUpState(*bt);
        for (auto& [depth, child] : st->objects) {
            (void)depth;
            startInstance(child, nesting + 1, budget);
        }
        obj.children = std::move(st);
        return;
    }
    const Sprite* sp = sprite(obj.characterId);
    if (!sp || nesting >= int(limits_.maxSpriteNesting) || budget.objects == 0) return;
    --budget.objects;
    auto st = std::make_shared<DisplayState>();
    // The sprite's first frame is applied to an empty list, and any jump its scripts ask for is
    // followed at once.
    auto jump = applyTimelineFrame(*st, sp->frames, 0, nesting + 1, budget);
    obj.children = std::move(st);
    if (jump) jumpInstance(obj, *jump, nesting, budget);
}

// A sprite's script asked for another frame of the sprite: forward, its frames are applied on
// the way; backward, it is rebuilt from its first frame. The target frame's scripts run with the
// playing state the asking script left, and their own jumps are followed a few times at most.
void Movie::jumpInstance(DisplayObject& obj, uint32_t target, int nesting, Budget& budget) const {
    const Sprite* sp = sprite(obj.characterId);
    if (!sp || !obj.children) return;
    // Each hop costs one object from the budget. Chained jumps stop after `maxJumpsPerFrame` hops
    // or when the budget runs out.
    for (uint32_t hop = 0; hop < limits_.maxJumpsPerFrame && budget.objects > 0; ++hop) {
        --budget.objects;
        bool playing = obj.children->playing;
        std::shared_ptr<DisplayState> st;
        uint32_t from;
        // Going forward copies the current state, which is never changed in place. Any other
        // target rebuilds from empty. From frame 2 to 5, frames 3 and 4 are applied, then 5; from
        // 7 to 5, frames 0 to 4 are applied, then 5.
        if (target > obj.spriteFrame) {
            st = std::make_shared<DisplayState>(*obj.children);
            from = obj.spriteFrame + 1;
        } else {
            st = std::make_shared<DisplayState>();
            from = 0;
        }
        // Jumps asked for by the frames in between are ignored.
        for (uint32_t i = from; i < target; ++i) applyTimelineFrame(*st, sp->frames, i, nesting + 1, budget);
        // The frames in between may have run Stop or Play. Restoring the asking script's state
        // gives the target frame's scripts what that script left.
        st->playing = playing;
        auto next = applyTimelineFrame(*st, sp->frames, target, nesting + 1, budget);
        obj.spriteFrame = target;
        obj.children = std::move(st);
        if (!next) return;
        target = *next;
    }
}

void Movie::advanceInstance(DisplayObject& obj, int nesting, Budget& budget) const {
    const Sprite* sp = sprite(obj.characterId);
    // Objects without children, such as plain characters or instances that hit a cap, are skipped,
    // and so is everything once the object budget is spent.
    if (!obj.children || budget.objects == 0) return;
    --budget.objects;
    uint32_t n = sp ? uint32_t(sp->frames.size()) : 0;
    // A button, a one-frame sprite or a stopped one stands still; sprites in it run on.
    if (!sp || n <= 1 || !obj.children->playing) {
        // The shared children are copied before their sprites move on, since a kept state may hold
        // the same pointer.
        auto st = std::make_shared<DisplayState>(*obj.children);
        budget.holds(st->objects.size());
        for (auto& [depth, child] : st->objects) {
            (void)depth;
            if (child.children) advanceInstance(child, nesting + 1, budget);
            for (auto& under : child.beneath)
                if (under.children) advanceInstance(under, nesting + 1, budget);
        }
        obj.children = std::move(st);
        return;
    }
    // On its last frame a playing sprite restarts from frame 0. With 3 frames, frame 2 goes back
    // to 0.
    if (obj.spriteFrame + 1 >= n) {
        startInstance(obj, nesting, budget);  // loops: back to its first frame
        return;
    }
    auto st = std::make_shared<DisplayState>(*obj.children);
    // The frame number moves on before its changes are applied, so a jump from that frame starts
    // from the right place.
    ++obj.spriteFrame;
    auto jump = applyTimelineFrame(*st, sp->frames, obj.spriteFrame, nesting + 1, budget);
    obj.children = std::move(st);
    if (jump) jumpInstance(obj, *jump, nesting, budget);
}

std::optional<uint32_t> Movie::applyTimelineFrame(DisplayState& state, const std::vector<Frame>& frames, uint32_t index,
                                                  int nesting, Budget& budget) const {
    // A frame past the end changes nothing and asks for no jump.
    if (index >= frames.size()) return std::nullopt;
    // Every call counts the objects already in this list against the stage room, nested lists
    // included.
    budget.holds(state.objects.size());
    // Sprites already shown move one frame on before this frame's changes.
    if (index > 0)
        for (auto& [depth, obj] : state.objects) {
            (void)depth;
            // Instances move on at the nesting of this timeline; `advanceInstance` adds one for
            // their own children.
            if (obj.children) advanceInstance(obj, nesting, budget);
            for (auto& under : obj.beneath)
                if (under.children) advanceInstance(under, nesting, budget);
        }
    const Frame& f = frames[index];
    if (f.background) state.background = *f.background;
    // A frame's sounds are added only when the total stays within `maxOpsPerFrame`; otherwise
    // every sound of that frame is dropped.
    if (budget.sounds && budget.sounds->size() + f.sounds.size() <= limits_.maxOpsPerFrame)
        budget.sounds->insert(budget.sounds->end(), f.sounds.begin(), f.sounds.end());
    for (const PlaceOp& op : f.ops) {
        if (op.type == PlaceOp::Type::Remove) {
            auto at = state.objects.find(op.depth);
            // Removing from an empty depth is ignored.
            if (at == state.objects.end()) continue;
            DisplayObject& top = at->second;
            if (top.beneath.empty()) {
                state.objects.erase(at);
                continue;
            }
            // Two objects on the depth: RemoveObject names the one it takes, otherwise the
            // one holding the depth goes and the next beneath takes its place.
            if (op.characterId && *op.characterId != top.characterId) {
                auto& under = top.beneath;
                auto hit = std::find_if(under.begin(), under.end(),
                                        [&](const DisplayObject& o) { return o.characterId == *op.characterId; });
                if (hit != under.end()) under.erase(hit);
                continue;
            }
            // The first object beneath, the earliest extra and so the one drawn just under the
            // top, takes the depth and keeps the rest beneath it.
            std::vector<DisplayObject> under = std::move(top.beneath);
            DisplayObject next = std::move(under.front());
            under.erase(under.begin());
            next.beneath = std::move(under);
            top = std::move(next);
            continue;
        }
        auto it = state.objects.find(op.depth);
        // What the stage cannot hold any more is left out.
        if (it == state.objects.end() || (!op.move && header_.version <= 5)) {
            if (budget.stage == 0) {
                budget.cut = true;
                continue;
            }
            budget.holds(1);
        }
        DisplayObject* obj = nullptr;
        bool fresh = false;
        if (op.move) {
            if (it == state.objects.end()) {
                // A move onto an empty depth with no character has nothing to change. With a
                // character, it makes the object as a place would.
                if (!op.characterId) continue;  // nothing to modify
                obj = &state.objects[op.depth];
                fresh = true;
            } else {
                obj = &it->second;
            }
            // A move may swap the character shown, except from or to a sprite or a button: those
            // are instances with their own life, and the swap is ignored.
            if (op.characterId && *op.characterId != obj->characterId) {
                auto isInstance = [this](uint16_t id) { return sprite(id) || button(id); };
                if (fresh) {
                    obj->characterId = *op.characterId;
                } else if (!isInstance(obj->characterId) && !isInstance(*op.characterId)) {
                    obj->characterId = *op.characterId;
                    fresh = true;
                }
            }
        } else {
            if (!op.characterId) continue;
            if (it != state.objects.end()) {
                // The depth is taken: a plain place leaves it, except in movies of version 5 and
                // earlier, which show the new object beneath.
                if (header_.version > 5 || it->second.beneath.size() >= kMaxBeneath) continue;
                DisplayObject extra;
                extra.characterId = *op.characterId;
                if (op.matrix) extra.matrix = *op.matrix;
                if (op.colorTransform) extra.colorTransform = *op.colorTransform;
                if (op.ratio) extra.ratio = *op.ratio;
                // An extra object takes only the matrix, colour transform and ratio from the op,
                // and its instance starts at once.
                startInstance(extra, nesting, budget);
                it->second.beneath.push_back(std::move(extra));
                continue;
            }
            obj = &state.objects[op.depth];
            obj->characterId = *op.characterId;
            fresh = true;
        }
        // Only the fields the op carries are written, so a move keeps everything else the object
        // had.
        if (op.matrix) obj->matrix = *op.matrix;
        if (op.colorTransform) obj->colorTransform = *op.colorTransform;
        if (op.ratio) obj->ratio = *op.ratio;
        if (op.clipDepth) obj->clipDepth = *op.clipDepth;
        if (op.blendMode) obj->blendMode = *op.blendMode;
        if (op.filters) obj->filters = *op.filters;
        if (op.cacheAsBitmap) obj->cacheAsBitmap = *op.cacheAsBitmap;
        if (op.visible) obj->visible = *op.visible;
        if (op.opaqueBackground) obj->opaqueBackground = op.opaqueBackground;
        // Instances start only after all fields are set. A sprite that is moved but kept goes on
        // with its own timeline.
        if (fresh) startInstance(*obj, nesting, budget);
    }
    // Scripts run after the placements, so they act on this frame's display list.
    return runScripts(state, frames, index, budget);
}

DisplayState Movie::stateAt(uint32_t index, std::optional<bool> playingBefore, std::optional<uint32_t>* jump) const {
    if (jump) jump->reset();
    // With no frames the result is a default state with a white background.
    if (frames_.empty()) return {};
    index = std::min<uint32_t>(index, uint32_t(frames_.size() - 1));
    if (playingBefore || jump) {
        // A default state stands before frame 0. The inner call has neither argument, so it takes
        // the kept-state path and recursion goes only one level deep.
        DisplayState s = index == 0 ? DisplayState{} : stateAt(index - 1);
        if (playingBefore) s.playing = *playingBefore;
        auto j = applyFrame(s, index);
        if (jump) *jump = j;
        return s;
    }
    // `kept_[k]` is the state after frame k * 16. For index 37, k is 2, so the state after 32 is
    // copied and frames 33 to 37 are applied. Their main-timeline jumps are ignored.
    uint32_t k = index / kKeepEvery;
    DisplayState s = kept_[k];
    for (uint32_t i = k * kKeepEvery + 1; i <= index; ++i) applyFrame(s, i);
    return s;
}

}  // namespace platform::swf
