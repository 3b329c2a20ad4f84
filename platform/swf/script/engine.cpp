// Clips on stage: making and removing them, paths, timelines and the frame order of scripts and
// events, levels and intervals.

#include "platform/swf/script/engine.h"
#include "platform/swf/script/internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace platform::swf::script {

// Sets up and runs a movie's stage: it makes clips from character ids, places, moves, swaps and
// removes them as timelines and scripts ask, resolves target paths, and drives each frame in a
// fixed order. A frame advances sprites, sends enter-frame events, drains the action queue, runs
// intervals, sound and drag updates and bound fields, collects garbage and then runs loaded
// levels, which are separate engines. Queued entries and event code reach a clip through its
// script object, whose clip pointer is cleared when the clip is destroyed, so every later step can
// tell a removed clip from a live one. Each frame starts a budget of actions and time, and
// exhausting it throws ScriptAbort. The matrix inverse at the top serves callers that map points
// back through a clip's transform.
Matrix inverse(const Matrix& m) {
    // Determinant of the 2x2 part: sx and sy on the diagonal, r0 and r1 off it.
    double det = m.sx * m.sy - m.r1 * m.r0;
    // A near-singular matrix gives a default-constructed Matrix rather than a division by almost
    // zero.
    if (std::abs(det) < 1e-12) return Matrix{};
    Matrix r;
    r.sx = m.sy / det;
    r.r1 = -m.r1 / det;
    r.r0 = -m.r0 / det;
    r.sy = m.sx / det;
    // The translation is the inverted 2x2 part applied to the old translation and negated: a scale
    // of 2 with tx 10 gives det 4, r.sx 0.5 and r.tx -5.
    r.tx = -(r.sx * m.tx + r.r1 * m.ty);
    r.ty = -(r.r0 * m.tx + r.sy * m.ty);
    return r;
}

namespace {
// Sprites that place one another (or themselves) would nest without end; below this depth the
// timeline makes no more clips (the drawing shows 32 levels).
constexpr int kMaxPlaceNesting = 64;

// Counts the parents above a clip: the root gives 0, and a clip placed directly on the root gives
// 1.
int nestingOf(const Clip* c) {
    int n = 0;
    for (; c->parent; c = c->parent) ++n;
    return n;
}
}  // namespace

// The root is a sprite over the movie's main frames with an empty name, so targetPath gives it "/"
// or "_level0". The background stays opaque white until a frame of the root sets one.
Engine::Engine(std::shared_ptr<const Movie> movie, EngineLimits limits, ScriptHost host)
    : movie_(std::move(movie)), host_(std::move(host)), limits_(limits) {
    version_ = movie_->header().version;
    installBuiltins();
    root_ = std::make_unique<Clip>();
    root_->kind = Clip::Sprite;
    root_->frames = &movie_->frames();
    root_->name = "";
    bindObject(root_.get());
    state_.background = {255, 255, 255, 255};
}

Engine::~Engine() = default;

uint32_t Engine::rootFrame() const { return root_->frame; }
void Engine::setRootPlaying(bool p) { root_->playing = p; }

// Undefined prints as the word rather than through toString.
void Engine::trace(const Value& v) {
    if (!host_.trace) return;
    std::string line;
    try {
        line = v.isUndefined() ? std::string("undefined") : toString(*this, v);
    } catch (ScriptThrow&) {
        // A value whose conversion throws prints as a bare object; the exception goes on.
        host_.trace("[type Object]");
        // The placeholder line is already out; the script exception still reaches its caller.
        throw;
    }
    // A carriage return ends a line of the output as a line feed does.
    std::replace(line.begin(), line.end(), '\r', '\n');
    host_.trace(line);
}

// An exception no script caught: the movie's output says so, with the value as text.
void Engine::uncaught(const Value& v) {
    // If converting the value throws, the text stays empty and the warning is still given.
    std::string text;
    try {
        text = toString(*this, v);
    } catch (ScriptThrow&) {}
    warn("uncaught exception: " + text);
    if (host_.trace) host_.trace("Warning: Uncaught exception, " + text);
}

namespace {
// The level a load is aimed at ("_level3" -> 3), -1 for any other target.
int levelOf(const std::string& window) {
    // From 7 to 10 characters allows 1 to 4 digits after "_level", so n tops out at 9999. "_level"
    // alone and "_level2a" both give -1.
    if (window.size() < 7 || window.size() > 10 || window.compare(0, 6, "_level") != 0) return -1;
    int n = 0;
    for (size_t i = 6; i < window.size(); ++i) {
        if (window[i] < '0' || window[i] > '9') return -1;
        n = n * 10 + (window[i] - '0');
    }
    return n;
}
// A plain file name: no folder, no address, nothing that leaves the movie's folder.
bool plainFileName(const std::string& name) {
    // Besides the path separators, a colon and every control character below 32 are refused, so a
    // drive letter or a scheme like "http:" cannot pass.
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (char ch : name)
        if (ch == '/' || ch == '\\' || ch == ':' || ch == '\0' || uint8_t(ch) < 32) return false;
    return true;
}
constexpr int kMaxLevel = 100;
}  // namespace

// FSCommand calls are dropped without a warning. Only levels 1 to kMaxLevel can be loaded, and an
// engine that is itself a level loads nothing into levels. Any other window, or a name that is not
// a plain file name, ends in the warning below.
void Engine::getURL(const std::string& url, const std::string& window, Clip*) {
    if (url.rfind("FSCommand:", 0) == 0) return;
    int level = levelOf(window);
    if (level >= 1 && level <= kMaxLevel && !isLevel_) {
        if (url.empty()) {
            // Nothing to load: the level is emptied.
            std::erase_if(levels_, [&](const Level& l) { return l.number == level; });
            // An empty level number simply matches nothing, so emptying an unused level only marks
            // the stage changed.
            changed();
            return;
        }
        if (plainFileName(url)) {
            if (folder_.empty()) {
                // At most 16 loads wait for the folder; later ones get only the warning.
                if (pendingLoads_.size() < 16) pendingLoads_.push_back({url, level});
                warn("a movie asked to load \"" + url.substr(0, 200) +
                     "\"; nothing is loaded until its folder is known");
            } else {
                loadLevel(url, level);
            }
            return;
        }
    }
    warn("a movie asked to load or open \"" + url.substr(0, 200) + "\"; nothing is loaded");
}

void Engine::setMovieFolder(const std::string& folder) {
    folder_ = folder;
    if (folder_.empty()) return;
    // The list is moved out before the loads run, so it is left empty and no load is replayed
    // twice. An empty folder keeps the pending loads for a later call.
    auto pending = std::move(pendingLoads_);
    pendingLoads_.clear();
    for (auto& [url, level] : pending) loadLevel(url, level);
}

// Loads a movie beside this one into `level`, replacing what the level held. Only a file
// directly in the movie's folder is asked of the host's reader.
void Engine::loadLevel(const std::string& url, int level) {
    if (!host_.readMovie) {
        warn("a movie asked to load or open \"" + url.substr(0, 200) + "\"; nothing is loaded");
        return;
    }
    // The counter goes up on every attempt that reaches here, even one that fails below. It is
    // reset in runLevels, so the fifth attempt between two runLevels calls is refused.
    if (++loadsThisFrame_ > 4) {
        warn("a movie asked to load \"" + url.substr(0, 200) +
             "\" after four loads in one frame; nothing more is loaded");
        return;
    }
    // The host is given the joined path and the movie's byte limit; an empty result means no such
    // movie file.
    auto bytes = host_.readMovie((std::filesystem::path(folder_) / url).string(), movie_->limits().maxMovieBytes);
    if (!bytes) {
        warn("a movie asked to load \"" + url.substr(0, 200) + "\", which is not a movie file beside it");
        return;
    }
    std::string error;
    auto loaded = Movie::load(*bytes, movie_->limits(), &error);
    if (!loaded) {
        warn("the movie \"" + url.substr(0, 200) + "\" cannot be read: " + error);
        return;
    }
    Level l;
    l.number = level;
    l.movie = std::move(loaded);
    // The level's engine shares this engine's limits and host; isLevel_ keeps it from loading
    // levels of its own.
    l.engine = std::make_unique<Engine>(l.movie, limits_, host_);
    l.engine->isLevel_ = true;
    // The old level of the same number goes first. The new one is then inserted before the first
    // higher number, so levels_ stays in ascending order: with levels 2 and 5, level 3 lands
    // between them.
    std::erase_if(levels_, [&](const Level& x) { return x.number == level; });
    auto at = std::find_if(levels_.begin(), levels_.end(), [&](const Level& x) { return x.number > level; });
    levels_.insert(at, std::move(l));
    changed();
}

// Levels play with the main timeline; a level loaded during a frame shows its first frame at
// the end of it.
void Engine::runLevels() {
    // Ends the frame's load count, since this runs at the end of start, tick and hostGoto.
    loadsThisFrame_ = 0;
    for (auto& l : levels_) {
        // A level added since the last pass shows its first frame through start() rather than
        // advancing.
        if (l.started) {
            l.engine->tick();
        } else {
            l.engine->start();
            l.started = true;
        }
        // Each level's warnings are copied with its number in front, at most up to 256 in this
        // engine's list. The level's own list is then cleared so none is copied twice.
        for (auto& w : l.engine->warnings_)
            if (warnings_.size() < 256) warnings_.push_back("level " + std::to_string(l.number) + ": " + w);
        l.engine->warnings_.clear();
    }
}

// -- clips

std::unique_ptr<Clip> Engine::makeClip(Clip* parent, int32_t depth) {
    // clipCount_ counts only placed clips; the new clip is counted in placeClip. The serial only
    // grows, and advanceClip relies on that to tell old clips from new ones.
    if (clipCount_ >= limits_.clips) throw ScriptAbort{"too many clips"};
    auto c = std::make_unique<Clip>();
    c->parent = parent;
    c->depth = depth;
    c->serial = ++serial_;
    return c;
}

Clip* Engine::placeClip(std::unique_ptr<Clip> c) {
    // The pointer is taken before the clip is moved into its slot.
    Clip* raw = c.get();
    auto& slot = c->parent->children[c->depth];
    // Whatever held the depth is destroyed with its whole tree, without unload events.
    if (slot) destroyClip(std::move(slot));
    slot = std::move(c);
    ++clipCount_;
    return raw;
}

// The kind is decided by the first kind of definition the id has, checked as sprite, shape,
// button, edit text, text, morph. Id 0 with none of these is an empty sprite; any other unknown id
// keeps the clip's default kind.
Clip* Engine::newClip(Clip* parent, uint16_t id, int32_t depth) {
    auto c = makeClip(parent, depth);
    c->characterId = id;
    if (const Sprite* sp = movie_->sprite(id)) {
        c->kind = Clip::Sprite;
        c->frames = &sp->frames;
    } else if (movie_->shape(id)) {
        c->kind = Clip::Shape;
    } else if (movie_->button(id)) {
        c->kind = Clip::Button;
    } else if (const EditText* et = movie_->editText(id)) {
        c->kind = Clip::EditText;
        // The field starts with the definition's initial text.
        c->text = et->text;
        // A defined border is a black line round a white field: both properties on.
        c->border = c->background = et->border;
    } else if (movie_->text(id)) {
        c->kind = Clip::Text;
    } else if (movie_->morph(id)) {
        c->kind = Clip::Morph;
    } else if (id == 0) {
        c->kind = Clip::Sprite;  // an empty clip made by a script
    }
    Clip* raw = placeClip(std::move(c));
    bindObject(raw);
    // Only the prototype is set here; a registered constructor runs later, in constructClip.
    classOfClip(raw);
    changed();
    return raw;
}

void Engine::registerClipClass(uint16_t id, Object* ctor) {
    // A null constructor unregisters the id.
    if (ctor) clipClasses_[id] = ctor;
    else clipClasses_.erase(id);
}

void Engine::classOfClip(Clip* c) {
    if (c->kind != Clip::Sprite || !c->obj || !c->characterId) return;
    auto it = clipClasses_.find(c->characterId);
    if (it == clipClasses_.end()) return;
    // The prototype is read with the constructor itself as this. If it is not an object, the clip
    // keeps its MovieClip prototype.
    Value proto = getMember(it->second, "prototype", Value(it->second));
    if (proto.type == Value::Obj) c->obj->proto = proto.o;
}

// Runs the registered constructor with the clip's object as this and no arguments. A script
// exception is reported as uncaught.
void Engine::constructClip(Clip* c) {
    if (c->kind != Clip::Sprite || !c->obj || !c->characterId) return;
    auto it = clipClasses_.find(c->characterId);
    if (it == clipClasses_.end() || it->second->kind != Object::Function) return;
    Object* keep = c->obj;
    try {
        call(Value(it->second), Value(keep), {});
    } catch (ScriptThrow& t) {
        uncaught(t.value);
    } catch (ScriptAbort& a) {
        // Inside a running script the abort goes on up, so that script stops as well; outside one
        // it becomes a warning.
        if (ctx) throw;
        warn(a.why + "; the script was stopped");
    }
}

// Only sprites, buttons and edit texts get a script object. Other kinds return with none, and code
// elsewhere tests c->obj before treating a clip as reachable by scripts.
void Engine::bindObject(Clip* c) {
    if (c->kind == Clip::Sprite) {
        c->obj = newObject(clipProto);
        c->obj->kind = Object::MovieClip;
        c->obj->className = "MovieClip";
    } else if (c->kind == Clip::Button) {
        c->obj = newObject(buttonProto);
        c->obj->kind = Object::MovieClip;
        c->obj->className = "Button";
        // A button's and a field's tab index is there, unset, from the start.
        if (version_ >= 6) define(c->obj, "tabIndex", Value(), 0);
    } else if (c->kind == Clip::EditText) {
        c->obj = newObject(textFieldProto);
        c->obj->kind = Object::TextField;
        c->obj->className = "TextField";
        // The field starts out as its own listener.
        define(c->obj, "_listeners", Value(newArray({Value(c->obj)})));
        if (version_ >= 6) define(c->obj, "tabIndex", Value(), 0);
        // The name of the variable the field is bound to comes from its definition.
        if (const EditText* et = movie_->editText(c->characterId)) c->variable = et->variable;
    } else {
        return;
    }
    c->obj->clip = c;
}

// Everything in the tree is detached before the owning pointer goes out of scope at the end and
// frees it. Objects lose their clip, so queued entries and script references see it gone. Mask
// links are cleared on both ends, and the engine's hover, press, drag, drop and focus pointers are
// dropped. The clip count falls once per clip, including clips beneath others.
void Engine::destroyClip(std::unique_ptr<Clip> c) {
    if (!c) return;
    std::vector<Clip*> all;
    collectClips(c.get(), all);
    for (Clip* x : all) {
        if (x->obj) x->obj->clip = nullptr;
        if (x->maskClip) x->maskClip->maskedClip = nullptr;
        if (x->maskedClip) x->maskedClip->maskClip = nullptr;
        if (hover_ == x) hover_ = nullptr;
        if (pressed_ == x) pressed_ = nullptr;
        if (drag_ == x) drag_ = nullptr;
        if (dropTarget_ == x) dropTarget_ = nullptr;
        if (focus_ == x) focus_ = nullptr;
        --clipCount_;
    }
    changed();
}

// Pre-order: the clip, then the clips sharing its depth beneath it, then its children in ascending
// depth. advanceClip and enterFrames take their order from this.
void Engine::collectClips(Clip* c, std::vector<Clip*>& out) {
    out.push_back(c);
    for (auto& under : c->beneath) collectClips(under.get(), out);
    for (auto& [d, ch] : c->children) collectClips(ch.get(), out);
}

void Engine::removeClip(Clip* c) {
    // The root has no parent and is never removed; a clip no longer in its parent's slot is left
    // alone.
    if (!c || !c->parent) return;
    Clip* parent = c->parent;
    auto it = parent->children.find(c->depth);
    if (it == parent->children.end() || it->second.get() != c) return;
    // The clip and every clip inside it are told, each while it is still there.
    std::vector<Clip*> all;
    collectClips(c, all);
    // The objects are gathered first because an unload handler can destroy other clips of the
    // tree. A clip whose object has already lost it is skipped.
    std::vector<Object*> told;
    for (Clip* x : all)
        if (x->obj) told.push_back(x->obj);
    for (Object* o : told)
        if (o->clip) clipEvent(o->clip, ev::Unload, "onUnload");
    // Unload handlers may have removed or replaced the clip, so its slot is looked up again before
    // the clip is taken.
    it = parent->children.find(c->depth);
    if (it == parent->children.end() || it->second.get() != c) return;
    auto owned = std::move(it->second);
    parent->children.erase(it);
    destroyClip(std::move(owned));
}

// Moving to an occupied depth exchanges the two clips. With c at 5 and d at 10, swapping c to 10
// puts d at 5. Both are marked as no longer the timeline's, so backward jumps and timeline
// placements leave them where scripts put them.
void Engine::swapDepths(Clip* c, int32_t depth) {
    Clip* parent = c ? c->parent : nullptr;
    if (!parent || depth == c->depth) return;
    auto mine = std::move(parent->children[c->depth]);
    parent->children.erase(c->depth);
    auto other = parent->children.find(depth);
    if (other != parent->children.end()) {
        auto theirs = std::move(other->second);
        parent->children.erase(other);
        theirs->depth = c->depth;
        theirs->fromTimeline = false;
        parent->children[theirs->depth] = std::move(theirs);
    }
    mine->depth = depth;
    mine->fromTimeline = false;
    parent->children[depth] = std::move(mine);
    changed();
}

int32_t Engine::nextHighestDepth(Clip* c) const {
    int32_t d = 0;
    // One above the highest child depth, never below 0: children at -16383 and 3 give 4, and no
    // children or only negative depths give 0.
    for (auto& [depth, ch] : c->children) d = std::max(d, depth + 1);
    return d;
}

Clip* Engine::childByName(Clip* c, const std::string& name) {
    // Charges one unit of cost for each eight children, rounded down, so fewer than eight cost
    // nothing.
    charge(c->children.size() / 8);
    // Unnamed children are skipped; the first match in ascending depth wins.
    for (auto& [d, ch] : c->children)
        if (!ch->name.empty() && sameName(ch->name, name, caseSensitive())) return ch.get();
    return nullptr;
}

Clip* Engine::clipOf(const Value& v) const { return v.type == Value::Obj ? v.o->clip : nullptr; }

// A null base means the root, and an empty path gives the base itself. A leading '/' starts at the
// root. Parts are split at both '/' and '.', so slash and dot paths share one walk. A step that
// finds nothing makes cur null and ends the walk with null.
Clip* Engine::resolveTarget(Clip* base, const std::string& path) {
    if (!base) base = root_.get();
    if (path.empty()) return base;
    Clip* cur = base;
    size_t p = 0;
    if (path[0] == '/') {
        cur = root_.get();
        p = 1;
    }
    bool first = true;
    while (p <= path.size() && cur) {
        size_t next = path.find_first_of("/.", p);
        std::string part = path.substr(p, next == std::string::npos ? std::string::npos : next - p);
        // ".." in slash paths
        if (next != std::string::npos && path[next] == '.' && next + 1 < path.size() && path[next + 1] == '.' &&
            part.empty()) {
            cur = cur->parent;
            p = next + 2;
            if (p < path.size() && path[p] == '/') ++p;
            continue;
        }
        if (!part.empty()) {
            // The normalized key is used for the special names; the plain part is used for child
            // names.
            std::string key = propertyKey(part, false);
            if (part == "..") cur = cur->parent;
            else if (key == "_root" || key == "_level0") cur = root_.get();
            else if (key == "_parent") cur = cur->parent;
            else if (key == "this") {
            } else if (Clip* ch = childByName(cur, part)) {
                // A child without a script object, such as a shape, is matched but leaves the path
                // on the current clip.
                if (ch->obj) cur = ch;  // a shape's name leaves the path on the clip it is on
            } else if (first && ctx) {
                // A variable holding a clip.
                Value v;
                Object* where = nullptr;
                (void)where;
                // Only the first part of a path, and only while a script runs, may name a variable
                // holding a clip. It is looked up on the current clip's object, or the root's, and
                // then on _global.
                Value got = getMember(cur->obj ? cur->obj : root_->obj, part, Value());
                Clip* cl = clipOf(got);
                if (!cl && global_) cl = clipOf(getMember(global_, part, Value()));
                cur = cl;
            } else {
                // Later parts may also name a member of the current clip's object that holds a
                // clip.
                Clip* cl = cur->obj ? clipOf(getMember(cur->obj, part, Value())) : nullptr;
                cur = cl;
            }
        }
        first = false;
        if (next == std::string::npos) break;
        p = next + 1;
    }
    return cur;
}

// The root gives "/" or "_level0". A clip "a" inside "b" under the root gives "/b/a" or
// "_level0.b.a".
std::string Engine::targetPath(Clip* c, bool slash) const {
    std::vector<std::string> parts;
    for (Clip* x = c; x && x->parent; x = x->parent) parts.push_back(x->name);
    std::string out;
    if (slash) {
        if (parts.empty()) return "/";
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) out += "/" + *it;
        return out;
    }
    out = "_level0";
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) out += "." + *it;
    return out;
}

Matrix Engine::worldMatrix(const Clip* c) const {
    Matrix m;
    // Composed from the clip upwards, each parent's matrix on the left, so for p holding c the
    // result is p.matrix * c.matrix. The root's own matrix is left out.
    for (const Clip* x = c; x && x->parent; x = x->parent) m = x->matrix * m;
    return m;
}

// -- timelines

void Engine::queueFrameActions(Clip* c, uint32_t index) {
    if (!c->frames || index >= c->frames->size()) return;
    const Frame& f = (*c->frames)[index];
    queueInitActions(c, f);
    // Each entry keeps the clip's object, and runQueue runs it only if that object still has a
    // clip.
    for (auto& a : f.actions) queue_.push_back({c, c->obj, a, 0});
}

// A frame's init actions run before anything queued, in the order the frame gives them.
void Engine::queueInitActions(Clip* c, const Frame& f) {
    // `at` keeps the init blocks in frame order at the front: with ids 7 and 9 and a queue of [x],
    // it becomes [7, 9, x]. initDone_ lets each id run once per engine.
    size_t at = 0;
    for (auto& [id, code] : f.initActions)
        if (initDone_.insert(id).second)
            queue_.insert(queue_.begin() + std::ptrdiff_t(at++), Queued{c, c->obj, code, 0});
}

void Engine::applyPlace(Clip* c, const PlaceOp& op) {
    // Depths are stored offset by 16384: a stored 16385 is depth 1.
    int32_t depth = int32_t(op.depth) - 16384;
    auto it = c->children.find(depth);
    if (op.type == PlaceOp::Type::Remove) {
        if (it == c->children.end()) return;
        Clip* top = it->second.get();
        if (top->beneath.empty()) {
            removeClip(top);
            return;
        }
        // Two objects on the depth: the remove names the one it takes, otherwise the one holding
        // the depth goes and the next beneath takes its place.
        if (op.characterId && *op.characterId != top->characterId) {
            auto hit = std::find_if(top->beneath.begin(), top->beneath.end(),
                                    [&](const std::unique_ptr<Clip>& u) { return u->characterId == *op.characterId; });
            if (hit != top->beneath.end()) {
                auto owned = std::move(*hit);
                top->beneath.erase(hit);
                destroyClip(std::move(owned));
            }
            return;
        }
        // The clips beneath are taken out first, so removing the top clip does not destroy them
        // with it.
        auto under = std::move(top->beneath);
        top->beneath.clear();
        removeClip(top);
        // If an unload handler filled the depth again, the clips beneath are dropped. Otherwise
        // the first of them takes the depth and the rest stay beneath it.
        if (c->children.count(depth)) {
            for (auto& u : under) destroyClip(std::move(u));
            return;
        }
        auto next = std::move(under.front());
        under.erase(under.begin());
        next->beneath = std::move(under);
        c->children[depth] = std::move(next);
        changed();
        return;
    }
    // The depth limit applies only when a new clip would be made; moves on existing clips go on.
    if (it == c->children.end() && nestingOf(c) >= kMaxPlaceNesting) {
        warn("sprites nest more than " + std::to_string(kMaxPlaceNesting) + " deep; the deeper ones are not made");
        return;
    }
    Clip* ch = nullptr;
    bool fresh = false;
    if (op.move) {
        if (it == c->children.end()) {
            // A move on an empty depth with no character places nothing.
            if (!op.characterId) return;
            ch = newClip(c, *op.characterId, depth);
            fresh = true;
        } else {
            ch = it->second.get();
            if (op.characterId && *op.characterId != ch->characterId) {
                // A move that names another character swaps a shape, morph or text in place. A
                // sprite or button instance, or a change to one, keeps the existing clip's
                // character. An id of none of the three kinds keeps the old kind.
                bool instance = ch->kind == Clip::Sprite || ch->kind == Clip::Button ||
                                movie_->sprite(*op.characterId) || movie_->button(*op.characterId);
                if (!instance) {
                    ch->characterId = *op.characterId;
                    ch->kind = movie_->shape(*op.characterId)   ? Clip::Shape
                               : movie_->morph(*op.characterId) ? Clip::Morph
                               : movie_->text(*op.characterId)  ? Clip::Text
                                                                : ch->kind;
                }
            }
        }
    } else {
        if (!op.characterId) return;
        if (it != c->children.end()) {
            // The depth is taken: a plain place leaves it (and the player says so in the trace
            // output), except in movies of version 5 and earlier, which show the new object beneath.
            if (version_ > 5 || it->second->beneath.size() >= 64) {
                if (host_.trace)
                    host_.trace("Warning: Failed to place object at depth " + std::to_string(op.depth) + ".");
                return;
            }
            // The holder is moved out first, because newClip's placement would otherwise destroy
            // it. It then goes back on top with the new clip appended beneath it.
            auto holder = std::move(it->second);
            c->children.erase(it);
            ch = newClip(c, *op.characterId, depth);
            auto extra = std::move(c->children[depth]);
            c->children[depth] = std::move(holder);
            c->children[depth]->beneath.push_back(std::move(extra));
        } else {
            ch = newClip(c, *op.characterId, depth);
        }
        fresh = true;
    }
    if (fresh) {
        ch->fromTimeline = true;
        ch->placedFrame = c->frame;
        // Only the objects scripts can reach take a number for their name.
        const bool scripted = ch->kind == Clip::Sprite || ch->kind == Clip::Button || ch->kind == Clip::EditText;
        // Unnamed sprites, buttons and fields get "instance" plus a counter shared with button
        // states, so the third such clip is "instance3". Other kinds stay unnamed.
        ch->name = !op.name.empty() ? op.name : scripted ? "instance" + std::to_string(++unnamed_) : std::string();
        ch->clipActions = op.clipActions;
    }
    // A clip a script has moved keeps its transform through later timeline moves; only a fresh
    // clip always takes the op's.
    if (!ch->scriptMoved || fresh) {
        if (op.matrix) {
            ch->matrix = *op.matrix;
            ch->transformKnown = false;
        }
        if (op.colorTransform) ch->cx = *op.colorTransform;
    }
    if (op.ratio) ch->ratio = *op.ratio;
    if (op.clipDepth) {
        // The clip depth uses the same offset and marks the clip as a mask for the depths up to
        // it.
        ch->clipDepth = int32_t(*op.clipDepth) - 16384;
        ch->isClipper = true;
    }
    if (op.blendMode) ch->blend = *op.blendMode;
    if (op.filters) ch->filters = *op.filters;
    if (op.cacheAsBitmap) ch->cacheAsBitmap = *op.cacheAsBitmap;
    if (op.visible) ch->visible = *op.visible;
    if (op.opaqueBackground) ch->opaqueBackground = op.opaqueBackground;
    if (!op.name.empty() && !fresh) ch->name = op.name;
    changed();
    // Initialize comes first. Without a registered class, Construct follows at once; with one, it
    // waits until the sprite's first frame has placed its children. The constructor runs only if
    // the events left the object bound to this clip. Load is queued, not run here.
    if (fresh) {
        // A registered class's constructor runs once the clip holds its first frame's children.
        const bool classed = clipClasses_.count(ch->characterId) && ch->kind == Clip::Sprite;
        if (ch->clipActions) clipEvent(ch, ev::Initialize, nullptr);
        if (ch->clipActions && !classed) clipEvent(ch, ev::Construct, nullptr);
        if (ch->kind == Clip::Sprite) startSprite(ch);
        if (classed) {
            if (ch->clipActions) clipEvent(ch, ev::Construct, nullptr);
            if (ch->obj && ch->obj->clip == ch) constructClip(ch);
        }
        if (ch->kind == Clip::Button) showButtonState(ch);
        if (ch->obj) queue_.push_back({ch, ch->obj, {}, ev::Load});
        if (ch->kind == Clip::EditText) setTextVariable(ch);
    }
}

void Engine::applyFrameOps(Clip* c, uint32_t index, bool actions) {
    if (!c->frames || index >= c->frames->size()) return;
    const Frame& f = (*c->frames)[index];
    if (c == root_.get() && f.background) {
        state_.background = *f.background;
        backgroundSet_ = true;
        changed();
    }
    // Its init actions run first of all (the classes they register make the clips it places),
    // the frame's own actions before the first frames of the clips it places.
    for (auto& [id, code] : f.initActions)
        if (initDone_.insert(id).second) runActions(code, c);
    // Entries queued by the placed clips, such as their first frames' actions and Load events, are
    // cut from the queue at the mark. The frame's own actions are queued and the cut entries put
    // back after them: [A] plus placed [L1] becomes [A, frame actions, L1].
    const size_t mark = queue_.size();
    for (const PlaceOp& op : f.ops) applyPlace(c, op);
    if (actions) {
        for (const FrameSound& st : f.sounds) queueSound(st);
        std::deque<Queued> placed(queue_.begin() + std::ptrdiff_t(std::min(mark, queue_.size())), queue_.end());
        queue_.resize(std::min(mark, queue_.size()));
        queueFrameActions(c, index);
        queue_.insert(queue_.end(), placed.begin(), placed.end());
    } else queueInitActions(c, f);
}

void Engine::setButtonState(Clip* b, uint8_t state) {
    b->buttonState = state;
    showButtonState(b);
}

// The sprites and text fields of a button's state are clips of the button's own, made afresh each
// time the state is entered; the state's other characters are drawn from its records.
void Engine::showButtonState(Clip* b) {
    // Nothing is rebuilt while the shown state matches the wanted one.
    if (b->kind != Clip::Button || b->shownButtonState == b->buttonState) return;
    b->shownButtonState = b->buttonState;
    // Every child of the button is destroyed, without unload events, before the new state's clips
    // are made.
    while (!b->children.empty()) {
        auto first = b->children.begin();
        std::unique_ptr<Clip> gone = std::move(first->second);
        b->children.erase(first);
        destroyClip(std::move(gone));
    }
    const Button* def = movie_->button(b->characterId);
    if (!def) return;
    try {
        for (const auto& rec : def->records) {
            const bool field = movie_->editText(rec.object.characterId) != nullptr;
            // states is a bit mask matched against the wanted state. Only sprites and edit texts
            // become clips; other characters are drawn from the records.
            if (!(rec.states & b->buttonState) || (!movie_->sprite(rec.object.characterId) && !field)) continue;
            Clip* s = newClip(b, rec.object.characterId, int32_t(rec.depth) - 16384);
            s->matrix = rec.object.matrix;
            s->cx = rec.object.colorTransform;
            s->blend = rec.object.blendMode;
            s->filters = rec.object.filters;
            s->fromTimeline = true;
            s->name = "instance" + std::to_string(++unnamed_);
            if (field) {
                s->started = true;
                setTextVariable(s);
            } else {
                startSprite(s);
            }
        }
    } catch (ScriptAbort& a) {  // too many clips: the state shows what was made
        warn(a.why);
    }
}

void Engine::startSprite(Clip* c) {
    // The first frame is applied with its actions, so its placements and scripts queue at once.
    c->frame = 0;
    c->started = true;
    if (c->frames) applyFrameOps(c, 0, true);
}

void Engine::gotoFrame(Clip* c, uint32_t target, bool play) {
    if (!c || c->kind != Clip::Sprite) return;
    // The playing flag is set even when there is no frame to go to.
    c->playing = play;
    if (!c->frames || c->frames->empty()) return;
    uint32_t last = uint32_t(c->frames->size() - 1);
    // Past the end clamps to the last frame: with 10 frames, a target of 20 goes to index 9.
    // Staying on the current frame runs nothing again.
    target = std::min(target, last);
    if (target == c->frame) return;
    if (target > c->frame) {
        // Frames passed on the way apply their placements only; the target frame alone queues its
        // actions and sounds. From 2 to 5, frames 3 and 4 place and frame 5 also acts.
        for (uint32_t i = c->frame + 1; i <= target; ++i) {
            c->frame = i;
            applyFrameOps(c, i, i == target);
        }
        return;
    }
    // Backward: what the timeline has placed at `target`, replayed from the first frame; the
    // instances that stay keep their state.
    struct Want {
        PlaceOp op;  // accumulated
        uint32_t since = 0;
    };
    // For each depth, the place op in force at the target, built up from frame 0, with `since` the
    // frame that first placed it. A remove clears the depth, a plain place on a taken depth is
    // ignored, and moves update the kept op.
    std::map<int32_t, Want> want;
    for (uint32_t i = 0; i <= target; ++i)
        for (const PlaceOp& op : (*c->frames)[i].ops) {
            int32_t d = int32_t(op.depth) - 16384;
            if (op.type == PlaceOp::Type::Remove) {
                want.erase(d);
                continue;
            }
            auto it = want.find(d);
            if (it == want.end()) {
                if (!op.characterId) continue;
                if (op.move || true) want[d] = {op, i};
                continue;
            }
            if (!op.move) continue;
            Want& w = it->second;
            if (op.characterId && *op.characterId != w.op.characterId) {
                w.op.characterId = op.characterId;
            }
            if (op.matrix) w.op.matrix = op.matrix;
            if (op.colorTransform) w.op.colorTransform = op.colorTransform;
            if (op.ratio) w.op.ratio = op.ratio;
            if (op.clipDepth) w.op.clipDepth = op.clipDepth;
            if (op.blendMode) w.op.blendMode = op.blendMode;
        }
    std::vector<Clip*> drop;
    // Clips made by scripts are kept. Timeline clips go when the target frame has nothing at their
    // depth, shows another character there, or placed it in a different frame.
    for (auto& [d, ch] : c->children) {
        if (!ch->fromTimeline) continue;
        auto it = want.find(d);
        // One placed by a later frame is another instance than the one the target frame shows.
        if (it == want.end() || !it->second.op.characterId || *it->second.op.characterId != ch->characterId ||
            ch->placedFrame != it->second.since) {
            drop.push_back(ch.get());
        }
    }
    for (Clip* x : drop) removeClip(x);
    // The frame is set before placing, and placedFrame is then overwritten with the frame that
    // first placed the clip, so a later backward jump matches it again.
    c->frame = target;
    const size_t mark = queue_.size();
    for (auto& [d, w] : want) {
        auto it = c->children.find(d);
        if (it != c->children.end()) {
            Clip* ch = it->second.get();
            if (!ch->fromTimeline) continue;
            // Kept clips take the target's transform unless a script moved them, and its ratio in
            // any case.
            if (!ch->scriptMoved) {
                if (w.op.matrix) ch->matrix = *w.op.matrix;
                if (w.op.colorTransform) ch->cx = *w.op.colorTransform;
                ch->transformKnown = false;
            }
            if (w.op.ratio) ch->ratio = *w.op.ratio;
            continue;
        }
        PlaceOp op = w.op;
        op.move = false;
        op.depth = uint16_t(d + 16384);
        applyPlace(c, op);
        if (auto placed = c->children.find(d); placed != c->children.end() && placed->second->fromTimeline)
            placed->second->placedFrame = w.since;
    }
    // As going forward: the frame's own actions run before the first frames of what it placed.
    std::deque<Queued> placed(queue_.begin() + std::ptrdiff_t(std::min(mark, queue_.size())), queue_.end());
    queue_.resize(std::min(mark, queue_.size()));
    queueFrameActions(c, target);
    queue_.insert(queue_.end(), placed.begin(), placed.end());
    changed();
}

std::optional<uint32_t> Engine::frameOf(Clip* c, const Value& v) {
    if (!c || !c->frames) return std::nullopt;
    if (v.type == Value::String) {
        // A string that reads as no number is a label. Labels are searched in frame order, and the
        // first frame holding a match wins.
        double n = stringToNumber(v.s, 6);
        if (std::isnan(n)) {
            for (uint32_t i = 0; i < c->frames->size(); ++i)
                for (auto& l : (*c->frames)[i].labels)
                    // Labels ignore the case of ASCII letters only.
                    if (l.size() == v.s.size() && std::equal(l.begin(), l.end(), v.s.begin(), [](char x, char y) {
                            return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y));
                        }))
                        return i;
            return std::nullopt;
        }
        // A numeric string below 1, or NaN, names no frame. "3" gives index 2, and huge values are
        // capped at 4e9 before the conversion.
        if (!(n >= 1)) return std::nullopt;
        return uint32_t(std::min(n, 4.0e9)) - 1;
    }
    double n = toNumber(*this, v);
    // Frames count from 1, as a 32-bit whole number: a number below it names no frame.
    const int32_t whole = toInt32(n);
    if (whole < 1) return std::nullopt;
    return uint32_t(whole) - 1;
}

void Engine::advanceClip(Clip* c) {
    // Every sprite and button under `c` moves on, the last made first (so children before their
    // parents); what this pass makes waits for the next frame.
    std::vector<Clip*> all;
    collectClips(c, all);
    std::vector<std::pair<Clip*, Object*>> order;
    for (Clip* x : all)
        if ((x->kind == Clip::Sprite || x->kind == Clip::Button) && x->obj) order.push_back({x, x->obj});
    // Descending serial puts the newest clips first. `before` marks the last serial made so far,
    // so clips created during this pass wait a frame.
    std::stable_sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first->serial > b.first->serial; });
    const uint64_t before = serial_;
    for (auto& [k, o] : order)
        // It may have been removed by the changes of those before it.
        if (o->clip == k && k->serial <= before) stepClip(k);
}

void Engine::stepClip(Clip* c) {
    if (c->kind == Clip::Button) {
        showButtonState(c);
        return;
    }
    // A sprite that has not started, is stopped, or has a single frame stays where it is.
    if (c->started && c->playing && c->frames && c->frames->size() > 1) {
        uint32_t next = c->frame + 1;
        if (next >= c->frames->size()) {
            // Past the last frame it wraps through gotoFrame's backward path, which rebuilds frame
            // 0 and keeps the clips that stay.
            gotoFrame(c, 0, true);
        } else {
            c->frame = next;
            applyFrameOps(c, next, true);
        }
    }
}

void Engine::runQueue() {
    // The guard ends the drain after a million entries, even if scripts keep queueing more.
    for (size_t guard = 0; !queue_.empty() && guard < 1'000'000; ++guard) {
        Queued q = queue_.front();
        queue_.pop_front();
        // An entry whose object no longer has a clip is dropped.
        Clip* c = q.clipObj ? q.clipObj->clip : nullptr;
        if (!c) continue;
        if (q.event) {
            // Load goes through fireLoad so it fires once per clip. Only RollOver and RollOut also
            // look up a handler; other events run clip actions alone.
            if (q.event == ev::Load) fireLoad(c);
            else
                clipEvent(c, q.event,
                          q.event == ev::RollOver  ? "onRollOver"
                          : q.event == ev::RollOut ? "onRollOut"
                                                   : nullptr);
        } else {
            runActions(q.code, c);
        }
    }
}

void Engine::fireLoad(Clip* c) {
    if (c->loadDone) return;
    c->loadDone = true;
    clipEvent(c, ev::Load, "onLoad");
}

// The clip's own event actions run before the handler its object holds.
void Engine::clipEvent(Clip* c, uint32_t event, const char* handler) {
    // A stopped engine runs neither clip actions nor handlers.
    if (!c || stopped_) return;  // stopped scripts: not even their handlers are looked up
    Object* keep = c->obj;
    if (keep && c->clipActions)
        for (auto& ca : *c->clipActions)
            if (ca.events & event) {
                // If an action removed the clip, its remaining event actions and its handler are
                // skipped.
                if (!keep->clip) return;
                runActions(ca.actions, c);
            }
    // Handler methods such as onLoad are called only in movies of version 6 and later, and only
    // while the object still has its clip.
    if (handler && keep && keep->clip && version_ >= 6) {
        Value fn = getMember(keep, handler, Value(keep));
        if (fn.type == Value::Obj && fn.o->kind == Object::Function) {
            try {
                call(fn, Value(keep), {});
            } catch (ScriptThrow& t) {
                uncaught(t.value);
            } catch (ScriptAbort& a) {
                if (ctx) throw;
                warn(a.why + "; the script was stopped");
            }
        }
    }
}

void Engine::enterFrames(Clip* c) {
    std::vector<Object*> order;
    std::vector<Clip*> all;
    collectClips(c, all);
    for (Clip* x : all)
        if (x->obj) order.push_back(x->obj);
    // Children before parents, the last placed first, as the player sends them.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if ((*it)->clip) clipEvent((*it)->clip, ev::EnterFrame, "onEnterFrame");
}

namespace {
// Actions between two readings of the clock (a reading costs about as much as an action).
constexpr uint64_t kClockEvery = 4096;
}  // namespace

void Engine::beginBudget() {
    actionsLeft = limits_.actionsPerFrame;
    // The clock is read each time kClockEvery actions have been spent: 100000 actions a frame give
    // a first check at 95904 left.
    clockCheckAt = actionsLeft > kClockEvery ? actionsLeft - kClockEvery : 0;
    deadline_ = std::chrono::steady_clock::now() + limits_.frameTime;
}

std::string Engine::stopMessage() const {
    if (!stopReason_.empty()) return stopReason_;
    auto ms = limits_.frameTime.count();
    std::string span =
        ms % 1000 == 0 ? std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds") : std::to_string(ms) + " ms";
    return "the movie's scripts ran longer than " + span + " in one frame and were stopped";
}

void Engine::outOfMemory() {
    // A reason given earlier is kept.
    if (!stopped_) stopReason_ = "the movie's scripts ran out of memory and were stopped";
    stopped_ = true;
    throw ScriptAbort{stopMessage()};
}

void Engine::afford(uint64_t actions) {
    // Spending exactly what is left also aborts: with 10 left, afford(10) throws. This stops one
    // script and leaves stopped_ unset.
    if (actions >= actionsLeft) {
        actionsLeft = 0;
        throw ScriptAbort{"script ran too long"};
    }
    actionsLeft -= actions;
    if (actionsLeft <= clockCheckAt) checkClock();
}

void Engine::checkClock() {
    // The next check point is set before the time test; once the engine is stopped, every check
    // throws again.
    clockCheckAt = actionsLeft > kClockEvery ? actionsLeft - kClockEvery : 0;
    if (!stopped_ && std::chrono::steady_clock::now() < deadline_) return;
    stopped_ = true;
    throw ScriptAbort{stopMessage()};
}

// The first frame: no advance and no enter-frame events, only frame 0's placements and queued
// actions.
void Engine::start() {
    beginBudget();
    startSprite(root_.get());
    runQueue();
    updateBoundFields();
    lastActions_ = limits_.actionsPerFrame - actionsLeft;
    runLevels();
}

void Engine::tick() {
    beginBudget();
    double rate = movie_->frameRate();
    // The script clock steps by one frame period: 24 fps adds about 41.67 ms, and a rate of 0.01
    // or less is taken as 12 fps, about 83.33 ms.
    timeMs_ += 1000.0 / (rate > 0.01 ? rate : 12.0);
    advanceClip(root_.get());
    enterFrames(root_.get());
    // The queue is drained after each stage, so whatever a stage queues runs in the same frame.
    runQueue();
    runIntervals();
    runQueue();
    updateVoices();
    runQueue();
    updateDrag();
    updateBoundFields();
    lastActions_ = limits_.actionsPerFrame - actionsLeft;
    collectGarbage();
    runLevels();
}

// The host moves the main timeline to a given frame. The clock steps only when that frame follows
// the current one.
void Engine::hostGoto(uint32_t frame) {
    beginBudget();
    bool playing = root_->playing;
    double rate = movie_->frameRate();
    if (frame == root_->frame + 1) timeMs_ += 1000.0 / (rate > 0.01 ? rate : 12.0);
    enterFrames(root_.get());
    runQueue();
    // Sprites on stage move on with the main timeline.
    std::vector<Clip*> kids;
    // Sprites and buttons directly on the root are gathered first and advanced before the root
    // jumps.
    for (auto& [d, ch] : root_->children)
        if (ch->kind == Clip::Sprite || ch->kind == Clip::Button) kids.push_back(ch.get());
    for (Clip* k : kids)
        if (k->obj && k->obj->clip == k) advanceClip(k);
    gotoFrame(root_.get(), frame, playing);
    runQueue();
    // A script's jump of the main timeline is not followed.
    if (root_->frame != frame) gotoFrame(root_.get(), frame, root_->playing);
    queue_.clear();
    runIntervals();
    runQueue();
    updateVoices();
    runQueue();
    updateBoundFields();
    lastActions_ = limits_.actionsPerFrame - actionsLeft;
    collectGarbage();
    runLevels();
}

int Engine::addInterval(Value fn, Value self, std::string method, double ms, std::vector<Value> args) {
    // At 1024 intervals, 0 is returned and nothing is added.
    if (intervals_.size() >= 1024) return 0;
    int id = nextInterval_++;
    // Intervals run no faster than every 1 ms, and the first call is one period after now.
    double every = std::max(ms, 1.0);
    intervals_.push_back(
        {id, std::move(fn), std::move(self), std::move(method), every, timeMs_ + every, std::move(args)});
    return id;
}

void Engine::clearInterval(int id) {
    // An unknown id removes nothing.
    intervals_.erase(
        std::remove_if(intervals_.begin(), intervals_.end(), [&](const Interval& i) { return i.id == id; }),
        intervals_.end());
}

void Engine::runIntervals() {
    // Intervals do not run once the engine is stopped.
    if (stopped_) return;
    for (size_t k = 0; k < intervals_.size(); ++k) {
        // Several calls a frame at most, as the frame clock steps.
        for (int n = 0; n < 10 && k < intervals_.size() && intervals_[k].next <= timeMs_; ++n) {
            // The copy and the advanced `next` are taken before the call, since a callback may add
            // or clear intervals and move the vector's storage.
            Interval iv = intervals_[k];
            intervals_[k].next += iv.every;
            try {
                // With a method name the call goes to that method of the stored object; otherwise
                // the stored function is called with no this.
                if (!iv.method.empty()) callMethod(iv.self, iv.method, iv.args);
                else call(iv.fn, Value(), iv.args);
            } catch (ScriptThrow& t) {
                uncaught(t.value);
            } catch (ScriptAbort& a) {
                // An abort ends this call only; the loop goes on with later calls unless the clock
                // has stopped the engine.
                warn(a.why + "; the script was stopped");
            }
        }
    }
}

}  // namespace platform::swf::script
