// Clips on stage: their timelines, the frame order of scripts and events, paths and properties,
// and the display list handed to the renderer.

#include "platform/swf/script/engine.h"
#include "platform/swf/script/internal.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <cmath>

namespace platform::swf::script {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxNesting = 32;

bool sameName(const std::string& a, const std::string& b, bool cs) {
    if (cs) return a == b;
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y)); });
}

Matrix inverse(const Matrix& m) {
    double det = m.sx * m.sy - m.r1 * m.r0;
    if (std::abs(det) < 1e-12) return Matrix{};
    Matrix r;
    r.sx = m.sy / det;
    r.r1 = -m.r1 / det;
    r.r0 = -m.r0 / det;
    r.sy = m.sx / det;
    r.tx = -(r.sx * m.tx + r.r1 * m.ty);
    r.ty = -(r.r0 * m.tx + r.sy * m.ty);
    return r;
}

void grow(Rect& r, bool& any, double x, double y) {
    int32_t xi = int32_t(std::lround(x)), yi = int32_t(std::lround(y));
    if (!any) { r = Rect{xi, xi, yi, yi}; any = true; return; }
    r.xMin = std::min(r.xMin, xi); r.xMax = std::max(r.xMax, xi);
    r.yMin = std::min(r.yMin, yi); r.yMax = std::max(r.yMax, yi);
}

void growRect(Rect& r, bool& any, const Rect& in, const Matrix& m) {
    double xs[2] = {double(in.xMin), double(in.xMax)}, ys[2] = {double(in.yMin), double(in.yMax)};
    for (double x : xs)
        for (double y : ys) grow(r, any, m.sx * x + m.r1 * y + m.tx, m.r0 * x + m.sy * y + m.ty);
}
} // namespace

Engine::Engine(std::shared_ptr<const Movie> movie, EngineLimits limits) : movie_(std::move(movie)), limits_(limits) {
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
bool Engine::rootPlaying() const { return root_->playing; }
void Engine::setRootPlaying(bool p) { root_->playing = p; }

void Engine::trace(const std::string&) {}

namespace {
// The level a load is aimed at ("_level3" -> 3), -1 for any other target.
int levelOf(const std::string& window) {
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
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (char ch : name)
        if (ch == '/' || ch == '\\' || ch == ':' || ch == '\0' || uint8_t(ch) < 32) return false;
    return true;
}
constexpr int kMaxLevel = 100;
} // namespace

void Engine::getURL(const std::string& url, const std::string& window, Clip*) {
    if (url.rfind("FSCommand:", 0) == 0) return;
    int level = levelOf(window);
    if (level >= 1 && level <= kMaxLevel && !isLevel_) {
        if (url.empty()) {
            // Nothing to load: the level is emptied.
            std::erase_if(levels_, [&](const Level& l) { return l.number == level; });
            changed();
            return;
        }
        if (plainFileName(url)) {
            if (folder_.empty()) {
                if (pendingLoads_.size() < 16) pendingLoads_.push_back({url, level});
                warn("a movie asked to load \"" + url.substr(0, 200) + "\"; nothing is loaded until its folder is known");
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
    auto pending = std::move(pendingLoads_);
    pendingLoads_.clear();
    for (auto& [url, level] : pending) loadLevel(url, level);
}

// Loads a movie beside this one into `level`, replacing what the level held. Only a regular
// file directly in the movie's folder is read (a link is not followed).
void Engine::loadLevel(const std::string& url, int level) {
    namespace fs = std::filesystem;
    if (++loadsThisFrame_ > 4) {
        warn("a movie asked to load \"" + url.substr(0, 200) + "\" after four loads in one frame; nothing more is loaded");
        return;
    }
    std::error_code ec;
    fs::path path = fs::path(folder_) / url;
    fs::file_status st = fs::symlink_status(path, ec);
    uintmax_t size = ec ? 0 : fs::file_size(path, ec);
    if (ec || !fs::is_regular_file(st) || size > movie_->limits().maxMovieBytes) {
        warn("a movie asked to load \"" + url.substr(0, 200) + "\", which is not a movie file beside it");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    auto loaded = Movie::load(bytes, movie_->limits(), &error);
    if (!loaded) {
        warn("the movie \"" + url.substr(0, 200) + "\" cannot be read: " + error);
        return;
    }
    Level l;
    l.number = level;
    l.movie = std::move(loaded);
    l.engine = std::make_unique<Engine>(l.movie, limits_);
    l.engine->isLevel_ = true;
    std::erase_if(levels_, [&](const Level& x) { return x.number == level; });
    auto at = std::find_if(levels_.begin(), levels_.end(), [&](const Level& x) { return x.number > level; });
    levels_.insert(at, std::move(l));
    changed();
}

// Levels play with the main timeline; a level loaded during a frame shows its first frame at
// the end of it.
void Engine::runLevels() {
    loadsThisFrame_ = 0;
    for (auto& l : levels_) {
        if (l.started) {
            l.engine->tick();
        } else {
            l.engine->start();
            l.started = true;
        }
        for (auto& w : l.engine->warnings_)
            if (warnings_.size() < 256) warnings_.push_back("level " + std::to_string(l.number) + ": " + w);
        l.engine->warnings_.clear();
    }
}

// -- clips

Clip* Engine::newClip(Clip* parent, uint16_t id, int32_t depth) {
    if (clipCount_ >= limits_.clips) throw ScriptAbort{"too many clips"};
    auto c = std::make_unique<Clip>();
    c->parent = parent;
    c->characterId = id;
    c->depth = depth;
    c->serial = ++serial_;
    if (const Sprite* sp = movie_->sprite(id)) {
        c->kind = Clip::Sprite;
        c->frames = &sp->frames;
    } else if (movie_->shape(id)) {
        c->kind = Clip::Shape;
    } else if (movie_->button(id)) {
        c->kind = Clip::Button;
    } else if (const EditText* et = movie_->editText(id)) {
        c->kind = Clip::EditText;
        c->text = et->text;
    } else if (movie_->text(id)) {
        c->kind = Clip::Text;
    } else if (movie_->morph(id)) {
        c->kind = Clip::Morph;
    } else if (id == 0) {
        c->kind = Clip::Sprite;  // an empty clip made by a script
    }
    Clip* raw = c.get();
    auto& slot = parent->children[depth];
    if (slot) destroyClip(std::move(slot));
    slot = std::move(c);
    ++clipCount_;
    bindObject(raw);
    changed();
    return raw;
}

void Engine::bindObject(Clip* c) {
    if (c->kind == Clip::Sprite) {
        c->obj = newObject(clipProto);
        c->obj->kind = Object::MovieClip;
        c->obj->className = "MovieClip";
    } else if (c->kind == Clip::Button) {
        c->obj = newObject(buttonProto);
        c->obj->kind = Object::MovieClip;
        c->obj->className = "Button";
    } else if (c->kind == Clip::EditText) {
        c->obj = newObject(textFieldProto);
        c->obj->kind = Object::TextField;
        c->obj->className = "TextField";
        if (const EditText* et = movie_->editText(c->characterId)) c->variable = et->variable;
    } else {
        return;
    }
    c->obj->clip = c;
}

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

void Engine::collectClips(Clip* c, std::vector<Clip*>& out) {
    out.push_back(c);
    for (auto& under : c->beneath) collectClips(under.get(), out);
    for (auto& [d, ch] : c->children) collectClips(ch.get(), out);
}

void Engine::removeClip(Clip* c) {
    if (!c || !c->parent) return;
    Clip* parent = c->parent;
    auto it = parent->children.find(c->depth);
    if (it == parent->children.end() || it->second.get() != c) return;
    if (c->obj) clipEvent(c, ev::Unload, "onUnload");
    it = parent->children.find(c->depth);
    if (it == parent->children.end() || it->second.get() != c) return;
    auto owned = std::move(it->second);
    parent->children.erase(it);
    destroyClip(std::move(owned));
}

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
    for (auto& [depth, ch] : c->children) d = std::max(d, depth + 1);
    return d;
}

Clip* Engine::childByName(Clip* c, const std::string& name) {
    for (auto& [d, ch] : c->children)
        if (!ch->name.empty() && sameName(ch->name, name, caseSensitive())) return ch.get();
    return nullptr;
}

Clip* Engine::clipOf(const Value& v) const { return v.type == Value::Obj ? v.o->clip : nullptr; }

Clip* Engine::resolveTarget(Clip* base, const std::string& path) {
    if (!base) base = root_.get();
    if (path.empty()) return base;
    Clip* cur = base;
    size_t p = 0;
    if (path[0] == '/') { cur = root_.get(); p = 1; }
    bool first = true;
    while (p <= path.size() && cur) {
        size_t next = path.find_first_of("/.", p);
        std::string part = path.substr(p, next == std::string::npos ? std::string::npos : next - p);
        // ".." in slash paths
        if (next != std::string::npos && path[next] == '.' && next + 1 < path.size() && path[next + 1] == '.' && part.empty()) {
            cur = cur->parent;
            p = next + 2;
            if (p < path.size() && path[p] == '/') ++p;
            continue;
        }
        if (!part.empty()) {
            std::string key = propertyKey(part, false);
            if (part == "..") cur = cur->parent;
            else if (key == "_root" || key == "_level0") cur = root_.get();
            else if (key == "_parent") cur = cur->parent;
            else if (key == "this") {}
            else if (Clip* ch = childByName(cur, part)) cur = ch;
            else if (first && ctx) {
                // A variable holding a clip.
                Value v;
                Object* where = nullptr;
                (void)where;
                Value got = getMember(cur->obj ? cur->obj : root_->obj, part, Value());
                Clip* cl = clipOf(got);
                if (!cl && global_) cl = clipOf(getMember(global_, part, Value()));
                cur = cl;
            } else {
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
    for (const Clip* x = c; x && x->parent; x = x->parent) m = x->matrix * m;
    return m;
}

// -- timelines

void Engine::queueFrameActions(Clip* c, uint32_t index) {
    if (!c->frames || index >= c->frames->size()) return;
    const Frame& f = (*c->frames)[index];
    for (auto& [id, code] : f.initActions)
        if (initDone_.insert(id).second) queue_.insert(queue_.begin(), Queued{c, c->obj, code, 0});
    for (auto& a : f.actions) queue_.push_back({c, c->obj, a, 0});
}

void Engine::applyPlace(Clip* c, const PlaceOp& op) {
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
        auto under = std::move(top->beneath);
        top->beneath.clear();
        removeClip(top);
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
    Clip* ch = nullptr;
    bool fresh = false;
    if (op.move) {
        if (it == c->children.end()) {
            if (!op.characterId) return;
            ch = newClip(c, *op.characterId, depth);
            fresh = true;
        } else {
            ch = it->second.get();
            if (op.characterId && *op.characterId != ch->characterId) {
                bool instance = ch->kind == Clip::Sprite || ch->kind == Clip::Button || movie_->sprite(*op.characterId) ||
                                movie_->button(*op.characterId);
                if (!instance) {
                    ch->characterId = *op.characterId;
                    ch->kind = movie_->shape(*op.characterId) ? Clip::Shape
                               : movie_->morph(*op.characterId) ? Clip::Morph
                               : movie_->text(*op.characterId) ? Clip::Text
                                                                : ch->kind;
                }
            }
        }
    } else {
        if (!op.characterId) return;
        if (it != c->children.end()) {
            // The depth is taken: a plain place leaves it, except in movies of version 5 and
            // earlier, which show the new object beneath.
            if (version_ > 5 || it->second->beneath.size() >= 64) return;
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
        ch->name = op.name.empty() ? "instance" + std::to_string(ch->serial) : op.name;
        ch->clipActions = op.clipActions;
    }
    if (!ch->scriptMoved || fresh) {
        if (op.matrix) { ch->matrix = *op.matrix; ch->transformKnown = false; }
        if (op.colorTransform) ch->cx = *op.colorTransform;
    }
    if (op.ratio) ch->ratio = *op.ratio;
    if (op.clipDepth) { ch->clipDepth = int32_t(*op.clipDepth) - 16384; ch->isClipper = true; }
    if (op.blendMode) ch->blend = *op.blendMode;
    if (op.filters) ch->filters = *op.filters;
    if (!op.name.empty() && !fresh) ch->name = op.name;
    changed();
    if (fresh) {
        if (ch->clipActions) clipEvent(ch, ev::Initialize, nullptr), clipEvent(ch, ev::Construct, nullptr);
        if (ch->kind == Clip::Sprite) startSprite(ch);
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
    for (const PlaceOp& op : f.ops) applyPlace(c, op);
    if (actions) queueFrameActions(c, index);
    else
        for (auto& [id, code] : f.initActions)
            if (initDone_.insert(id).second) queue_.insert(queue_.begin(), Queued{c, c->obj, code, 0});
}

void Engine::startSprite(Clip* c) {
    c->frame = 0;
    c->started = true;
    if (c->frames) applyFrameOps(c, 0, true);
}

void Engine::gotoFrame(Clip* c, uint32_t target, bool play) {
    if (!c || c->kind != Clip::Sprite) return;
    c->playing = play;
    if (!c->frames || c->frames->empty()) return;
    uint32_t last = uint32_t(c->frames->size() - 1);
    target = std::min(target, last);
    if (target == c->frame) return;
    if (target > c->frame) {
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
    std::map<int32_t, Want> want;
    for (uint32_t i = 0; i <= target; ++i)
        for (const PlaceOp& op : (*c->frames)[i].ops) {
            int32_t d = int32_t(op.depth) - 16384;
            if (op.type == PlaceOp::Type::Remove) { want.erase(d); continue; }
            auto it = want.find(d);
            if (it == want.end()) {
                if (!op.characterId) continue;
                if (op.move || true) want[d] = {op, i};
                continue;
            }
            if (!op.move) continue;
            Want& w = it->second;
            if (op.characterId && *op.characterId != w.op.characterId) { w.op.characterId = op.characterId; }
            if (op.matrix) w.op.matrix = op.matrix;
            if (op.colorTransform) w.op.colorTransform = op.colorTransform;
            if (op.ratio) w.op.ratio = op.ratio;
            if (op.clipDepth) w.op.clipDepth = op.clipDepth;
            if (op.blendMode) w.op.blendMode = op.blendMode;
        }
    std::vector<Clip*> drop;
    for (auto& [d, ch] : c->children) {
        if (!ch->fromTimeline) continue;
        auto it = want.find(d);
        if (it == want.end() || !it->second.op.characterId || *it->second.op.characterId != ch->characterId ||
            (ch->kind == Clip::Sprite && it->second.since > target)) {
            drop.push_back(ch.get());
        }
    }
    for (Clip* x : drop) removeClip(x);
    c->frame = target;
    for (auto& [d, w] : want) {
        auto it = c->children.find(d);
        if (it != c->children.end()) {
            Clip* ch = it->second.get();
            if (!ch->fromTimeline) continue;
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
    }
    queueFrameActions(c, target);
    changed();
}

std::optional<uint32_t> Engine::frameOf(Clip* c, const Value& v) {
    if (!c || !c->frames) return std::nullopt;
    if (v.type == Value::String) {
        double n = stringToNumber(v.s, 6);
        if (std::isnan(n)) {
            for (uint32_t i = 0; i < c->frames->size(); ++i)
                for (auto& l : (*c->frames)[i].labels)
                    if (sameName(l, v.s, false)) return i;
            return std::nullopt;
        }
        if (!(n >= 1)) return std::nullopt;
        return uint32_t(std::min(n, 4.0e9)) - 1;
    }
    double n = toNumber(*this, v);
    if (!std::isfinite(n) || n < 1) return n < 1 && std::isfinite(n) ? std::optional<uint32_t>(0) : std::nullopt;
    return uint32_t(std::min(std::floor(n), 4.0e9)) - 1;
}

void Engine::advanceClip(Clip* c) {
    if (c->kind != Clip::Sprite) return;
    if (c->started && c->playing && c->frames && c->frames->size() > 1) {
        uint32_t next = c->frame + 1;
        if (next >= c->frames->size()) {
            gotoFrame(c, 0, true);
        } else {
            c->frame = next;
            applyFrameOps(c, next, true);
        }
    }
    std::vector<Clip*> kids;
    for (auto& [d, ch] : c->children) {
        for (auto& under : ch->beneath)
            if (under->kind == Clip::Sprite) advanceClip(under.get());
        if (ch->kind == Clip::Sprite) kids.push_back(ch.get());
    }
    uint64_t before = serial_;
    for (Clip* k : kids) {
        // It may have been removed by its siblings' changes.
        auto it = c->children.find(k->depth);
        if (it == c->children.end() || it->second.get() != k || k->serial > before) continue;
        advanceClip(k);
    }
}

void Engine::runQueue() {
    for (size_t guard = 0; !queue_.empty() && guard < 1'000'000; ++guard) {
        Queued q = queue_.front();
        queue_.erase(queue_.begin());
        Clip* c = q.clipObj ? q.clipObj->clip : nullptr;
        if (!c) continue;
        if (q.event) {
            if (q.event == ev::Load) fireLoad(c);
            else clipEvent(c, q.event, nullptr);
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

void Engine::clipEvent(Clip* c, uint32_t event, const char* handler) {
    if (!c) return;
    Object* keep = c->obj;
    if (handler && c->obj && version_ >= 6) {
        Value fn = getMember(c->obj, handler, Value(c->obj));
        if (fn.type == Value::Obj && fn.o->kind == Object::Function) {
            try {
                call(fn, Value(c->obj), {});
            } catch (ScriptThrow& t) {
                warn("uncaught exception: " + toString(*this, t.value));
            } catch (ScriptAbort& a) {
                if (ctx) throw;
                warn(a.why + "; the script was stopped");
            }
        }
    }
    if (!keep || !keep->clip || !c->clipActions) return;
    for (auto& ca : *c->clipActions)
        if (ca.events & event) {
            if (!keep->clip) return;
            runActions(ca.actions, c);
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

void Engine::start() {
    actionsLeft = limits_.actionsPerFrame;
    startSprite(root_.get());
    runQueue();
    updateBoundFields();
    lastActions_ = limits_.actionsPerFrame - actionsLeft;
    runLevels();
}

void Engine::tick() {
    actionsLeft = limits_.actionsPerFrame;
    double rate = movie_->frameRate();
    timeMs_ += 1000.0 / (rate > 0.01 ? rate : 12.0);
    enterFrames(root_.get());
    runQueue();
    advanceClip(root_.get());
    runQueue();
    runIntervals();
    runQueue();
    updateDrag();
    updateBoundFields();
    lastActions_ = limits_.actionsPerFrame - actionsLeft;
    collectGarbage();
    runLevels();
}

void Engine::hostGoto(uint32_t frame) {
    actionsLeft = limits_.actionsPerFrame;
    bool playing = root_->playing;
    double rate = movie_->frameRate();
    if (frame == root_->frame + 1) timeMs_ += 1000.0 / (rate > 0.01 ? rate : 12.0);
    enterFrames(root_.get());
    runQueue();
    // Sprites on stage move on with the main timeline.
    std::vector<Clip*> kids;
    for (auto& [d, ch] : root_->children)
        if (ch->kind == Clip::Sprite) kids.push_back(ch.get());
    for (Clip* k : kids)
        if (k->obj && k->obj->clip == k) advanceClip(k);
    gotoFrame(root_.get(), frame, playing);
    runQueue();
    // A script's jump of the main timeline is not followed.
    if (root_->frame != frame) gotoFrame(root_.get(), frame, root_->playing);
    queue_.clear();
    runIntervals();
    runQueue();
    updateBoundFields();
    lastActions_ = limits_.actionsPerFrame - actionsLeft;
    collectGarbage();
    runLevels();
}

int Engine::addInterval(Value fn, Value self, std::string method, double ms, std::vector<Value> args) {
    if (intervals_.size() >= 1024) return 0;
    int id = nextInterval_++;
    double every = std::max(ms, 1.0);
    intervals_.push_back({id, std::move(fn), std::move(self), std::move(method), every, timeMs_ + every, std::move(args)});
    return id;
}

void Engine::clearInterval(int id) {
    intervals_.erase(std::remove_if(intervals_.begin(), intervals_.end(), [&](const Interval& i) { return i.id == id; }),
                     intervals_.end());
}

void Engine::runIntervals() {
    for (size_t k = 0; k < intervals_.size(); ++k) {
        // Several calls a frame at most, as the frame clock steps.
        for (int n = 0; n < 10 && k < intervals_.size() && intervals_[k].next <= timeMs_; ++n) {
            Interval iv = intervals_[k];
            intervals_[k].next += iv.every;
            try {
                if (!iv.method.empty()) callMethod(iv.self, iv.method, iv.args);
                else call(iv.fn, Value(), iv.args);
            } catch (ScriptThrow& t) {
                warn("uncaught exception: " + toString(*this, t.value));
            } catch (ScriptAbort& a) {
                warn(a.why + "; the script was stopped");
            }
        }
    }
}

// -- properties

Value Engine::clipProperty(Clip* c, int index) {
    switch (index) {
    case 0: return Value(c->matrix.tx / 20);
    case 1: return Value(c->matrix.ty / 20);
    case 2: case 3: case 10: {
        if (!c->transformKnown) {
            const Matrix& m = c->matrix;
            c->xscale = std::sqrt(m.sx * m.sx + m.r0 * m.r0) * 100;
            c->yscale = std::sqrt(m.r1 * m.r1 + m.sy * m.sy) * 100;
            if (m.sx * m.sy - m.r0 * m.r1 < 0) c->yscale = -c->yscale;
            c->rotation = std::atan2(m.r0, m.sx) * 180 / kPi;
            c->transformKnown = true;
        }
        return Value(index == 2 ? c->xscale : index == 3 ? c->yscale : c->rotation);
    }
    case 4: return Value(double(c->kind == Clip::Sprite ? c->frame + 1 : 1));
    case 5: case 12: return Value(double(c->frames ? c->frames->size() : 1));
    case 6: return Value(c->cx.ma * 100.0 / 256.0);
    case 7: return Value(c->visible);
    case 8: case 9: {
        Rect r = bounds(c, c->matrix);
        return Value(index == 8 ? (r.xMax - r.xMin) / 20.0 : (r.yMax - r.yMin) / 20.0);
    }
    case 11: return Value(targetPath(c, true));
    case 13: return Value(c->name);
    case 14: return Value(dropTarget_ ? targetPath(dropTarget_, true) : std::string());
    case 15: return Value("file:///movie.swf");
    case 16: return Value(1);
    case 17: return Value(1);
    case 18: return Value(5);
    case 19: return Value("HIGH");
    case 20: case 21: {
        Matrix inv = inverse(worldMatrix(c));
        double x = inv.sx * mouseX_ + inv.r1 * mouseY_ + inv.tx, y = inv.r0 * mouseX_ + inv.sy * mouseY_ + inv.ty;
        return Value(std::round((index == 20 ? x : y) / 20));
    }
    default: return {};
    }
}

void Engine::setClipProperty(Clip* c, int index, const Value& v) {
    double d = toNumber(*this, v);
    auto rebuild = [&] {
        double r = c->rotation * kPi / 180, xs = c->xscale / 100, ys = c->yscale / 100;
        c->matrix.sx = xs * std::cos(r);
        c->matrix.r0 = xs * std::sin(r);
        c->matrix.r1 = -ys * std::sin(r);
        c->matrix.sy = ys * std::cos(r);
    };
    switch (index) {
    case 0: if (std::isfinite(d)) c->matrix.tx = std::round(d * 20); break;
    case 1: if (std::isfinite(d)) c->matrix.ty = std::round(d * 20); break;
    case 2: case 3: case 10:
        if (!std::isfinite(d)) return;
        clipProperty(c, 2);
        if (index == 2) c->xscale = d;
        else if (index == 3) c->yscale = d;
        else { d = std::fmod(d, 360); if (d > 180) d -= 360; if (d < -180) d += 360; c->rotation = d; }
        rebuild();
        break;
    case 6: if (std::isfinite(d)) c->cx.ma = int16_t(std::clamp(d * 256 / 100, -32768.0, 32767.0)); break;
    case 7: c->visible = toBoolean(v, version_) || (v.type == Value::Number && v.n != 0); break;
    case 8: case 9: {
        if (!std::isfinite(d) || d < 0) return;
        if (c->kind == Clip::EditText) {
            // A field's size is its box, not a scale.
            EditText& f = fieldOf(c);
            if (index == 8) f.bounds.xMax = f.bounds.xMin + int32_t(std::lround(d * 20));
            else f.bounds.yMax = f.bounds.yMin + int32_t(std::lround(d * 20));
            changed();
            return;
        }
        Rect r = bounds(c, Matrix{});
        double size = index == 8 ? r.xMax - r.xMin : r.yMax - r.yMin;
        if (size <= 0) return;
        clipProperty(c, 2);
        if (index == 8) c->xscale = d * 20 / size * 100 / std::max(1e-9, std::abs(std::cos(c->rotation * kPi / 180)) > 0.5 ? 1.0 : 1.0);
        else c->yscale = d * 20 / size * 100;
        rebuild();
        break;
    }
    case 13: c->name = toString(*this, v); break;
    default: return;
    }
    c->scriptMoved = true;
    changed();
}

namespace {
const char* const kPropNames[] = {"_x", "_y", "_xscale", "_yscale", "_currentframe", "_totalframes", "_alpha",
                                  "_visible", "_width", "_height", "_rotation", "_target", "_framesloaded",
                                  "_name", "_droptarget", "_url", "_highquality", "_focusrect", "_soundbuftime",
                                  "_quality", "_xmouse", "_ymouse"};
int propIndex(const std::string& name) {
    if (name.size() < 2 || name[0] != '_') return -1;
    for (int i = 0; i < 22; ++i)
        if (sameName(name, kPropNames[i], false)) return i;
    return -1;
}
} // namespace

bool Engine::clipMember(Clip* c, const std::string& name, Value& out) {
    if (name.empty()) return false;
    if (name[0] == '_') {
        int i = propIndex(name);
        if (i >= 0) { out = clipProperty(c, i); return true; }
        std::string k = propertyKey(name, false);
        if (k == "_parent") { out = c->parent && c->parent->obj ? Value(c->parent->obj) : Value(); return true; }
        if (k == "_root" || k == "_level0") { out = Value(root_->obj); return true; }
        if (k == "_global" && version_ >= 6) { out = Value(global_); return true; }
        if (k == "_lockroot") return false;
    }
    if (version_ >= 8 && c->kind != Clip::Text && sameName(name, "filters", caseSensitive())) {
        out = filtersValue(*this, c->filters.get());
        return true;
    }
    if (c->kind == Clip::EditText && fieldMember(c, name, out)) return true;
    if (c->kind == Clip::EditText) {
        if (sameName(name, "text", caseSensitive())) { out = Value(u32ToUtf8(c->text)); return true; }
        if (sameName(name, "variable", caseSensitive())) { out = c->variable.empty() ? Value::null() : Value(c->variable); return true; }
        if (sameName(name, "length", caseSensitive())) { out = Value(double(c->text.size())); return true; }
    }
    return false;
}

bool Engine::setClipMember(Clip* c, const std::string& name, const Value& v) {
    if (name.empty()) return false;
    if (name[0] == '_') {
        int i = propIndex(name);
        if (i >= 0) { setClipProperty(c, i, v); return true; }
    }
    if (version_ >= 8 && c->kind != Clip::Text && sameName(name, "filters", caseSensitive())) {
        c->filters = readFilters(*this, v);
        changed();
        return true;
    }
    if (c->kind == Clip::EditText && setFieldMember(c, name, v)) return true;
    if (c->kind == Clip::EditText) {
        if (sameName(name, "text", caseSensitive()) || sameName(name, "htmlText", caseSensitive())) {
            c->text = utf8ToU32(toString(*this, v));
            c->textSet = true;
            if (c->autoSize != "none") fitField(c);
            changed();
            return true;
        }
        if (sameName(name, "variable", caseSensitive())) {
            c->variable = v.isNullish() ? std::string() : toString(*this, v);
            setTextVariable(c);
            return true;
        }
    }
    return false;
}

namespace {
uint32_t rgbOf(const Rgba& c) { return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b; }
Rgba rgbFrom(uint32_t v) { return Rgba{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255}; }
} // namespace

bool Engine::fieldMember(Clip* c, const std::string& n, Value& out) {
    auto is = [&](const char* s) { return sameName(n, s, caseSensitive()); };
    if (is("border")) { out = Value(c->border); return true; }
    if (is("background")) { out = Value(c->background); return true; }
    if (is("borderColor")) { out = Value(double(rgbOf(c->borderColor))); return true; }
    if (is("backgroundColor")) { out = Value(double(rgbOf(c->backgroundColor))); return true; }
    if (is("autoSize")) { out = Value(c->autoSize); return true; }
    const EditText* f = c->field ? c->field.get() : movie_->editText(c->characterId);
    if (!f) return false;
    if (is("textColor")) { out = Value(double(rgbOf(f->color))); return true; }
    if (is("wordWrap")) { out = Value(f->wordWrap); return true; }
    if (is("multiline")) { out = Value(f->multiline); return true; }
    return false;
}

bool Engine::setFieldMember(Clip* c, const std::string& n, const Value& v) {
    auto is = [&](const char* s) { return sameName(n, s, caseSensitive()); };
    bool on = toBoolean(v, version_);
    if (is("border")) { fieldOf(c); c->border = on; changed(); return true; }
    if (is("background")) { fieldOf(c); c->background = on; changed(); return true; }
    if (is("borderColor")) { c->borderColor = rgbFrom(toUint32(toNumber(*this, v))); changed(); return true; }
    if (is("backgroundColor")) { c->backgroundColor = rgbFrom(toUint32(toNumber(*this, v))); changed(); return true; }
    if (is("textColor")) { fieldOf(c).color = rgbFrom(toUint32(toNumber(*this, v))); changed(); return true; }
    if (is("wordWrap")) { fieldOf(c).wordWrap = on; changed(); return true; }
    if (is("multiline")) { fieldOf(c).multiline = on; changed(); return true; }
    if (is("autoSize")) {
        std::string a = v.type == Value::Bool ? (v.b ? "left" : "none") : toString(*this, v);
        if (a != "left" && a != "right" && a != "center") a = "none";
        c->autoSize = a;
        fitField(c);
        return true;
    }
    return false;
}

// An auto-sized field takes the width of its text, anchored as it says.
void Engine::fitField(Clip* c) {
    if (c->autoSize == "none") return;
    EditText& f = fieldOf(c);
    double width = c->text.empty() ? 0 : double(c->text.size()) * f.height * 0.55 + 80;
    double height = c->text.empty() ? 80 : double(f.height) * 1.15 + 80;
    double oldW = f.bounds.xMax - f.bounds.xMin;
    double shift = c->autoSize == "right" ? oldW - width : c->autoSize == "center" ? (oldW - width) / 2 : 0;
    f.bounds.xMin = int32_t(std::lround(f.bounds.xMin + shift));
    f.bounds.xMax = int32_t(std::lround(f.bounds.xMin + width));
    if (!f.wordWrap) f.bounds.yMax = int32_t(std::lround(f.bounds.yMin + height));
    changed();
}

// A field bound to a variable shows its value; the variable is set to the field's text if it
// has none yet.
void Engine::setTextVariable(Clip* f) {
    if (f->variable.empty() || !f->parent) return;
    std::string path = f->variable, var = path;
    Clip* owner = f->parent;
    auto split = path.find_last_of(":.");
    if (split != std::string::npos) {
        owner = resolveTarget(f->parent, path.substr(0, split));
        var = path.substr(split + 1);
    }
    if (!owner || !owner->obj) return;
    if (!hasProperty(owner->obj, var)) set(owner->obj, var, Value(u32ToUtf8(f->text)));
}

void Engine::updateBoundFields() {
    std::vector<Clip*> all;
    collectClips(root_.get(), all);
    for (Clip* f : all) {
        if (f->kind != Clip::EditText || f->variable.empty() || !f->parent) continue;
        std::string path = f->variable, var = path;
        Clip* owner = f->parent;
        auto split = path.find_last_of(":.");
        if (split != std::string::npos) {
            owner = resolveTarget(f->parent, path.substr(0, split));
            var = path.substr(split + 1);
        }
        if (!owner || !owner->obj || !hasProperty(owner->obj, var)) continue;
        Value v;
        try {
            v = getMember(owner->obj, var, Value(owner->obj));
        } catch (...) {
            continue;
        }
        std::u32string t = utf8ToU32(v.isUndefined() ? std::string() : toString(*this, v));
        if (t != f->text || !f->textSet) {
            f->text = std::move(t);
            f->textSet = true;
            changed();
        }
    }
}

// -- making and removing clips from scripts

Clip* Engine::attachClip(Clip* parent, uint16_t id, const std::string& name, int32_t depth, Object* init) {
    if (!parent || parent->kind != Clip::Sprite) return nullptr;
    Clip* c = newClip(parent, id, depth);
    c->name = name;
    c->dynamic = true;
    if (init)
        for (auto& p : init->props)
            if (!(p.flags & kDontEnum)) set(c->obj, p.name, p.value);
    if (c->kind == Clip::Sprite && id) {
        // attachMovie runs the clip's first frame at once.
        c->started = true;
        c->frame = 0;
        applyFrameOps(c, 0, true);
    } else {
        c->started = true;
    }
    if (c->obj) queue_.push_back({c, c->obj, {}, ev::Load});
    if (!ctx) runQueue();
    return c;
}

Clip* Engine::duplicateClip(Clip* src, const std::string& name, int32_t depth, Object* init) {
    if (!src || !src->parent) return nullptr;
    Clip* parent = src->parent;
    uint16_t id = src->characterId;
    Clip* c = newClip(parent, id, depth);
    c->name = name;
    c->dynamic = true;
    c->matrix = src->matrix;
    c->cx = src->cx;
    c->ratio = src->ratio;
    c->blend = src->blend;
    c->visible = src->visible;
    c->clipActions = src->clipActions;
    c->xscale = src->xscale; c->yscale = src->yscale; c->rotation = src->rotation; c->transformKnown = src->transformKnown;
    if (src->drawing) {
        c->drawing = std::make_unique<Drawing>(*src->drawing);
    }
    if (init && c->obj)
        for (auto& p : init->props)
            if (!(p.flags & kDontEnum)) set(c->obj, p.name, p.value);
    if (c->clipActions) { clipEvent(c, ev::Initialize, nullptr); clipEvent(c, ev::Construct, nullptr); }
    if (c->kind == Clip::Sprite) {
        c->started = true;
        c->frame = 0;
        applyFrameOps(c, 0, true);
    }
    if (c->obj) queue_.push_back({c, c->obj, {}, ev::Load});
    return c;
}

Clip* Engine::createTextField(Clip* parent, const std::string& name, int32_t depth, double x, double y, double w, double h) {
    if (!parent || parent->kind != Clip::Sprite) return nullptr;
    auto tw = [](double v) { return std::isfinite(v) ? std::clamp(std::round(v * 20), -1e8, 1e8) : 0.0; };
    auto c = std::make_unique<Clip>();
    if (clipCount_ >= limits_.clips) throw ScriptAbort{"too many clips"};
    c->parent = parent;
    c->depth = depth;
    c->serial = ++serial_;
    c->kind = Clip::EditText;
    c->name = name;
    c->dynamic = true;
    c->started = true;
    c->field = std::make_shared<EditText>();
    c->field->bounds = Rect{0, int32_t(tw(std::abs(w))), 0, int32_t(tw(std::abs(h)))};
    c->field->height = 240;
    c->matrix.tx = tw(x);
    c->matrix.ty = tw(y);
    Clip* raw = c.get();
    auto& slot = parent->children[depth];
    if (slot) destroyClip(std::move(slot));
    slot = std::move(c);
    ++clipCount_;
    raw->obj = newObject(textFieldProto);
    raw->obj->kind = Object::TextField;
    raw->obj->className = "TextField";
    raw->obj->clip = raw;
    changed();
    return raw;
}

Clip* Engine::attachBitmap(Clip* parent, Object* bitmap, int32_t depth, bool smooth) {
    if (!parent || parent->kind != Clip::Sprite || !bitmap || bitmap->kind != Object::BitmapData) return nullptr;
    if (clipCount_ >= limits_.clips) throw ScriptAbort{"too many clips"};
    auto c = std::make_unique<Clip>();
    c->parent = parent;
    c->depth = depth;
    c->serial = ++serial_;
    c->kind = Clip::Other;
    c->dynamic = true;
    c->started = true;
    c->bitmap = bitmap;
    c->bitmapSmooth = smooth;
    Clip* raw = c.get();
    auto& slot = parent->children[depth];
    if (slot) destroyClip(std::move(slot));
    slot = std::move(c);
    ++clipCount_;
    changed();
    return raw;
}

namespace {
// A rectangle of `px`'s size filled with its pixels, one pixel to 20 twips.
std::shared_ptr<const Shape> bitmapShape(const std::shared_ptr<DecodedPixels>& px, bool smooth) {
    auto shape = std::make_shared<Shape>();
    if (!px) return shape;
    const int32_t w = int32_t(px->width) * 20, h = int32_t(px->height) * 20;
    ShapeLayer l;
    FillStyle f;
    f.kind = FillKind::Bitmap;
    f.pixels = px;
    f.matrix.sx = f.matrix.sy = 20;
    f.repeat = false;
    f.smooth = smooth;
    l.fills.push_back(std::move(f));
    l.fillPaths.push_back({{PathOp::Move, 0, 0, 0, 0}, {PathOp::Line, w, 0, 0, 0}, {PathOp::Line, w, h, 0, 0},
                           {PathOp::Line, 0, h, 0, 0}, {PathOp::Line, 0, 0, 0, 0}});
    shape->layers.push_back(std::move(l));
    shape->bounds = Rect{0, w, 0, h};
    return shape;
}
bool showsPixels(const std::shared_ptr<const Shape>& shape, const DecodedPixels* px) {
    if (!shape) return false;
    if (shape->layers.empty()) return px == nullptr;
    return shape->layers[0].fills[0].pixels.get() == px;
}
} // namespace

EditText& Engine::fieldOf(Clip* c) {
    if (!c->field) {
        c->field = std::make_shared<EditText>();
        if (const EditText* et = movie_->editText(c->characterId)) *c->field = *et;
        c->field->laidOut.reset();
    }
    return *c->field;
}

Drawing& Engine::drawing(Clip* c) {
    if (!c->drawing) c->drawing = std::make_unique<Drawing>();
    return *c->drawing;
}

void Engine::setMask(Clip* c, Clip* mask) {
    if (c->maskClip) c->maskClip->maskedClip = nullptr;
    c->maskClip = nullptr;
    if (!mask && c->maskedClip) {
        // Ending a clip's masking from either side ends it.
        c->maskedClip->maskClip = nullptr;
        c->maskedClip = nullptr;
    }
    // A clip in a mask set by a script is no longer a mask placed by the timeline.
    if (mask && mask != c) {
        c->isClipper = false;
        c->clipDepth = 0;
        mask->isClipper = false;
        mask->clipDepth = 0;
    }
    if (mask && mask != c) {
        if (mask->maskedClip) mask->maskedClip->maskClip = nullptr;
        mask->maskedClip = c;
        c->maskClip = mask;
    }
    changed();
}

// -- bounds and hits

void Engine::boundsOf(Clip* c, const Matrix& m, Rect& r, bool& any, int nesting) {
    if (nesting > kMaxNesting) return;
    switch (c->kind) {
    case Clip::Shape: if (const Shape* s = movie_->shape(c->characterId)) growRect(r, any, s->bounds, m); break;
    case Clip::Text: if (const Text* t = movie_->text(c->characterId)) growRect(r, any, t->bounds, m); break;
    case Clip::EditText:
        if (c->field) growRect(r, any, c->field->bounds, m);
        else if (const EditText* t = movie_->editText(c->characterId)) growRect(r, any, t->bounds, m);
        break;
    case Clip::Morph:
        if (auto s = movie_->morphAt(c->characterId, c->ratio)) growRect(r, any, s->bounds, m);
        break;
    case Clip::Button:
        if (const Button* b = movie_->button(c->characterId))
            for (auto& rec : b->records)
                if (rec.states & c->buttonState) {
                    Clip tmp;
                    tmp.characterId = rec.object.characterId;
                    tmp.kind = movie_->shape(tmp.characterId) ? Clip::Shape : movie_->text(tmp.characterId) ? Clip::Text : Clip::Other;
                    if (const Sprite* sp = movie_->sprite(tmp.characterId)) {
                        (void)sp;
                        continue;
                    }
                    boundsOf(&tmp, m * rec.object.matrix, r, any, nesting + 1);
                }
        break;
    default:
        if (c->bitmap && c->bitmap->pixels)
            growRect(r, any, Rect{0, int32_t(c->bitmap->pixels->width) * 20, 0, int32_t(c->bitmap->pixels->height) * 20}, m);
        break;
    }
    if (c->drawing && !c->drawing->empty()) {
        for (auto& layer : c->drawing->shape.layers) {
            for (auto* paths : {&layer.fillPaths, &layer.linePaths})
                for (auto& path : *paths)
                    for (auto& op : path) {
                        grow(r, any, m.sx * op.x + m.r1 * op.y + m.tx, m.r0 * op.x + m.sy * op.y + m.ty);
                        if (op.kind == PathOp::Quad) grow(r, any, m.sx * op.cx + m.r1 * op.cy + m.tx, m.r0 * op.cx + m.sy * op.cy + m.ty);
                    }
        }
    }
    for (auto& [d, ch] : c->children) boundsOf(ch.get(), m * ch->matrix, r, any, nesting + 1);
}

Rect Engine::bounds(Clip* c, const Matrix& to) {
    Rect r{};
    bool any = false;
    boundsOf(c, to, r, any, 0);
    if (!any) return Rect{};
    return r;
}

bool Engine::contains(Clip* c, double x, double y, const Matrix& world, int nesting, bool hitArea) {
    if (nesting > kMaxNesting || !c->visible) return false;
    if (c->kind == Clip::Button && hitArea) {
        const Button* b = movie_->button(c->characterId);
        if (!b) return false;
        for (auto& rec : b->records) {
            if (!(rec.states & 8)) continue;
            Clip tmp;
            tmp.characterId = rec.object.characterId;
            tmp.kind = movie_->shape(tmp.characterId) ? Clip::Shape : movie_->text(tmp.characterId) ? Clip::Text
                       : movie_->morph(tmp.characterId) ? Clip::Morph : Clip::Other;
            Rect r{};
            bool any = false;
            Matrix m = world * rec.object.matrix;
            Matrix inv = inverse(m);
            double lx = inv.sx * x + inv.r1 * y + inv.tx, ly = inv.r0 * x + inv.sy * y + inv.ty;
            boundsOf(&tmp, Matrix{}, r, any, nesting + 1);
            if (any && lx >= r.xMin && lx <= r.xMax && ly >= r.yMin && ly <= r.yMax) return true;
            if (const Sprite* sp = movie_->sprite(tmp.characterId)) (void)sp;
        }
        return false;
    }
    Rect r{};
    bool any = false;
    Matrix inv = inverse(world);
    double lx = inv.sx * x + inv.r1 * y + inv.tx, ly = inv.r0 * x + inv.sy * y + inv.ty;
    Clip shallow;
    if (c->kind != Clip::Sprite) {
        boundsOf(c, Matrix{}, r, any, nesting);
        return any && lx >= r.xMin && lx <= r.xMax && ly >= r.yMin && ly <= r.yMax;
    }
    if (c->drawing && !c->drawing->empty()) {
        Clip only;
        only.drawing = std::make_unique<Drawing>(*c->drawing);
        boundsOf(&only, Matrix{}, r, any, nesting);
        if (any && lx >= r.xMin && lx <= r.xMax && ly >= r.yMin && ly <= r.yMax) return true;
    }
    for (auto& [d, ch] : c->children) {
        if (ch->isClipper) continue;
        if (contains(ch.get(), x, y, world * ch->matrix, nesting + 1, false)) return true;
    }
    return false;
}

bool Engine::hitTestPoint(Clip* c, double x, double y, bool shape) {
    if (!shape) {
        Rect r = bounds(c, worldMatrix(c));
        return x >= r.xMin && x <= r.xMax && y >= r.yMin && y <= r.yMax;
    }
    return contains(c, x, y, worldMatrix(c), 0, false);
}

// -- the display list for the renderer

void Engine::fillList(Clip* c, DisplayState& out, int nesting) {
    // Keys: the stored depths where every child has one (masks by clip depth keep meaning), else
    // the children's order.
    bool stored = true;
    for (auto& [d, ch] : c->children)
        if (d < -16383 || d > 65535 - 16384 || (ch->isClipper && (ch->clipDepth < -16383 || ch->clipDepth > 65535 - 16384))) {
            stored = false;
            break;
        }
    uint32_t key = 1;
    if (c->drawing && !c->drawing->empty()) {
        Drawing& dr = *c->drawing;
        // Bitmap fills show their BitmapData as it now is.
        for (auto& [layer, src] : dr.bitmapFills)
            if (layer < dr.shape.layers.size() && !dr.shape.layers[layer].fills.empty()) {
                FillStyle& f = dr.shape.layers[layer].fills[0];
                if (f.pixels.get() != src->pixels.get()) {
                    f.pixels = src->pixels;
                    dr.frozen.reset();
                }
            }
        if (!dr.frozen) {
            // The bounds of what was drawn, wide lines included (filters and layers size by them).
            auto frozen = std::make_shared<Shape>(dr.shape);
            bool any = false;
            Rect b{};
            auto grow = [&](int32_t x, int32_t y, int32_t pad) {
                int32_t x0 = x - pad, x1 = x + pad, y0 = y - pad, y1 = y + pad;
                if (!any) { b = Rect{x0, x1, y0, y1}; any = true; return; }
                b.xMin = std::min(b.xMin, x0); b.xMax = std::max(b.xMax, x1);
                b.yMin = std::min(b.yMin, y0); b.yMax = std::max(b.yMax, y1);
            };
            for (auto& layer : frozen->layers) {
                for (auto& path : layer.fillPaths)
                    for (auto& op : path) {
                        grow(op.x, op.y, 0);
                        if (op.kind == PathOp::Quad) grow(op.cx, op.cy, 0);
                    }
                for (size_t i = 0; i < layer.linePaths.size(); ++i) {
                    int32_t pad = i < layer.lines.size() ? std::max<int32_t>(20, layer.lines[i].width / 2 + 20) : 20;
                    for (auto& op : layer.linePaths[i]) {
                        grow(op.x, op.y, pad);
                        if (op.kind == PathOp::Quad) grow(op.cx, op.cy, pad);
                    }
                }
            }
            frozen->bounds = b;
            dr.frozen = std::move(frozen);
        }
        DisplayObject o;
        o.drawing = dr.frozen;
        out.objects[0] = std::move(o);
    }
    std::vector<std::pair<int32_t, uint16_t>> keys;  // script depth -> key
    std::vector<std::pair<uint16_t, int32_t>> clippers;
    for (auto& [d, ch] : c->children) {
        if (key > 65535) break;
        if (ch->maskedClip) continue;  // a mask set by a script is not drawn
        DisplayObject o = snapshot(ch.get(), nesting + 1);
        if (ch->maskClip) {
            Clip* m = ch->maskClip;
            DisplayObject mo = snapshot(m, nesting + 1);
            const EditText* def = m->field ? m->field.get() : movie_->editText(m->characterId);
            if (m->kind == Clip::EditText && !(def && def->useOutlines)) {
                // Text in system fonts has no outline to mask with: nothing shows through.
                mo = DisplayObject{};
                mo.drawing = std::make_shared<const Shape>();
            }
            mo.visible = true;
            mo.matrix = inverse(worldMatrix(c)) * worldMatrix(m);
            o.mask = std::make_shared<const DisplayObject>(std::move(mo));
        }
        for (auto& under : ch->beneath) o.beneath.push_back(snapshot(under.get(), nesting + 1));
        uint16_t k = stored ? uint16_t(d + 16384) : uint16_t(key++);
        keys.push_back({d, k});
        if (ch->isClipper) {
            if (stored) o.clipDepth = uint16_t(ch->clipDepth + 16384);
            else clippers.push_back({k, ch->clipDepth});
        }
        out.objects[k] = std::move(o);
    }
    for (auto& [k, until] : clippers) {
        uint16_t last = k;
        for (auto& [d, kk] : keys)
            if (d <= until) last = std::max(last, kk);
        out.objects[k].clipDepth = last;
    }
}

DisplayObject Engine::snapshot(Clip* c, int nesting) {
    DisplayObject o;
    o.characterId = c->characterId;
    o.matrix = c->matrix;
    o.colorTransform = c->cx;
    o.ratio = c->ratio;
    o.blendMode = c->blend;
    o.filters = c->filters;
    o.visible = c->visible;
    if (nesting > kMaxNesting) return o;
    if (c->bitmap) {
        if (!showsPixels(c->bitmapShape, c->bitmap->pixels.get())) c->bitmapShape = bitmapShape(c->bitmap->pixels, c->bitmapSmooth);
        o.characterId = 0;
        o.drawing = c->bitmapShape;
        return o;
    }
    if (c->kind == Clip::Sprite) {
        auto st = std::make_shared<DisplayState>();
        fillList(c, *st, nesting);
        st->playing = c->playing;
        o.spriteFrame = c->frame;
        o.children = std::move(st);
        if (c->characterId == 0) o.characterId = 0;
    } else if (c->kind == Clip::Button) {
        auto st = std::make_shared<DisplayState>();
        if (const Button* b = movie_->button(c->characterId)) {
            for (auto& rec : b->records)
                if (rec.states & c->buttonState) {
                    DisplayObject child = rec.object;
                    if (const Sprite* sp = movie_->sprite(child.characterId)) {
                        // A sprite in a button shows its first frame.
                        Clip tmp;
                        tmp.kind = Clip::Sprite;
                        (void)sp;
                    }
                    st->objects[rec.depth] = child;
                }
        }
        o.children = std::move(st);
    } else if (c->kind == Clip::EditText && c->field) {
        // A field a script made or changed: its background and border, then its text.
        auto st = std::make_shared<DisplayState>();
        const Rect& b = c->field->bounds;
        auto look = std::make_shared<Shape>();
        auto rect = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
            return PathData{{PathOp::Move, x0, y0, 0, 0}, {PathOp::Line, x1, y0, 0, 0}, {PathOp::Line, x1, y1, 0, 0},
                            {PathOp::Line, x0, y1, 0, 0}, {PathOp::Line, x0, y0, 0, 0}};
        };
        if (c->background) {
            ShapeLayer l;
            FillStyle f;
            f.color = c->backgroundColor;
            l.fills.push_back(f);
            l.fillPaths.push_back(rect(b.xMin, b.yMin, b.xMax, b.yMax));
            look->layers.push_back(std::move(l));
        }
        if (c->border) {
            ShapeLayer l;
            FillStyle f;
            f.color = c->borderColor;
            l.fills.push_back(f);
            // One pixel round the field, the right and bottom ones just outside it.
            PathData p;
            for (auto part : {rect(b.xMin, b.yMin, b.xMax + 20, b.yMin + 20), rect(b.xMin, b.yMax, b.xMax + 20, b.yMax + 20),
                              rect(b.xMin, b.yMin + 20, b.xMin + 20, b.yMax), rect(b.xMax, b.yMin + 20, b.xMax + 20, b.yMax)})
                p.insert(p.end(), part.begin(), part.end());
            l.fillPaths.push_back(std::move(p));
            look->layers.push_back(std::move(l));
        }
        look->bounds = b;
        look->nonZeroWinding = true;
        if (!look->layers.empty()) {
            DisplayObject d;
            d.drawing = std::move(look);
            st->objects[0] = std::move(d);
        }
        if (!c->text.empty()) {
            auto def = std::make_shared<EditText>(*c->field);
            def->text = c->text;
            def->laidOut.reset();
            def->border = false;
            DisplayObject t;
            t.field = std::move(def);
            st->objects[1] = std::move(t);
        }
        o.characterId = 0;
        // Fields sit on whole pixels (halves to even); mirrored ones are not shown.
        {
            Matrix w = worldMatrix(c);
            double dx = std::nearbyint(w.tx / 20) * 20 - w.tx, dy = std::nearbyint(w.ty / 20) * 20 - w.ty;
            Matrix pinv = inverse(c->parent ? worldMatrix(c->parent) : Matrix{});
            o.matrix.tx += pinv.sx * dx + pinv.r1 * dy;
            o.matrix.ty += pinv.r0 * dx + pinv.sy * dy;
        }
        if (Matrix w = worldMatrix(c); w.sx < 0 || w.sy < 0) st->objects.clear();
        o.children = std::move(st);
    } else if (c->kind == Clip::EditText && c->textSet) {
        o.text = std::make_shared<const std::u32string>(c->text);
    }
    return o;
}

const DisplayState& Engine::state() {
    if (!dirty_ && false) return state_;
    DisplayState s;
    s.background = state_.background;
    s.playing = root_->playing;
    fillList(root_.get(), s, 0);
    if (!root_->cx.isIdentity() || !(root_->matrix == Matrix{})) {
        // The main timeline moved or tinted by a script: everything on it goes with it.
        DisplayObject all;
        all.matrix = root_->matrix;
        all.colorTransform = root_->cx;
        auto inner = std::make_shared<DisplayState>();
        inner->objects = std::move(s.objects);
        all.children = std::move(inner);
        s.objects.clear();
        s.objects[1] = std::move(all);
    }
    // Loaded levels above this movie; the first background any of them sets when this one sets none.
    for (auto& l : levels_) {
        if (!l.started) continue;
        const DisplayState& ls = l.engine->state();
        if (!backgroundSet_ && l.engine->backgroundSet()) {
            s.background = ls.background;
            break;
        }
    }
    for (auto& l : levels_) {
        if (!l.started) continue;
        DisplayObject o;
        o.movie = l.movie;
        o.children = std::make_shared<DisplayState>(l.engine->state());
        s.objects[uint16_t(65400 + l.number)] = std::move(o);
    }
    if (focus_ && focus_->visible) {
        Rect r = bounds(focus_, worldMatrix(focus_));
        if (r.xMax > r.xMin && r.yMax > r.yMin) {
            auto frame = std::make_shared<Shape>();
            ShapeLayer l;
            FillStyle f;
            f.color = Rgba{255, 255, 0, 255};
            l.fills.push_back(f);
            const int32_t w = 60;  // three pixels inside the bounds
            auto rect = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
                return PathData{{PathOp::Move, x0, y0, 0, 0}, {PathOp::Line, x1, y0, 0, 0}, {PathOp::Line, x1, y1, 0, 0},
                                {PathOp::Line, x0, y1, 0, 0}, {PathOp::Line, x0, y0, 0, 0}};
            };
            PathData p;
            for (auto part : {rect(r.xMin, r.yMin, r.xMax, r.yMin + w), rect(r.xMin, r.yMax - w, r.xMax, r.yMax),
                              rect(r.xMin, r.yMin + w, r.xMin + w, r.yMax - w), rect(r.xMax - w, r.yMin + w, r.xMax, r.yMax - w)})
                p.insert(p.end(), part.begin(), part.end());
            l.fillPaths.push_back(std::move(p));
            frame->layers.push_back(std::move(l));
            frame->bounds = r;
            frame->nonZeroWinding = true;
            DisplayObject o;
            o.drawing = std::move(frame);
            s.objects[65535] = std::move(o);
        }
    }
    state_ = std::move(s);
    dirty_ = false;
    return state_;
}

// -- pointer and keys

Clip* Engine::buttonAt(Clip* c, double x, double y, const Matrix& world) {
    if (!c->visible) return nullptr;
    for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) {
        Clip* ch = it->second.get();
        if (ch->isClipper || ch->maskedClip) continue;
        Matrix m = world * ch->matrix;
        if (ch->kind == Clip::Sprite) {
            if (Clip* inner = buttonAt(ch, x, y, m)) return inner;
            bool handles = false;
            if (ch->obj)
                for (const char* h : {"onPress", "onRelease", "onRollOver", "onRollOut", "onReleaseOutside"}) {
                    Value fn = getMember(ch->obj, h, Value(ch->obj));
                    if (fn.type == Value::Obj) { handles = true; break; }
                }
            if (!handles && ch->clipActions)
                for (auto& ca : *ch->clipActions)
                    if (ca.events & (ev::Press | ev::Release | ev::RollOver | ev::RollOut | ev::ReleaseOutside)) handles = true;
            if (handles && contains(ch, x, y, m, 0, false)) return ch;
        } else if (ch->kind == Clip::Button) {
            if (contains(ch, x, y, m, 0, true)) return ch;
        }
    }
    return nullptr;
}

void Engine::buttonEvent(Clip* b, uint16_t condition, uint32_t clipEv, const char* handler) {
    if (!b) return;
    Object* keep = b->obj;
    if (b->kind == Clip::Button) {
        if (const Button* def = movie_->button(b->characterId))
            for (auto& a : def->actions)
                if (a.conditions & condition) {
                    if (!keep || !keep->clip || !b->parent) break;
                    runActions(a.actions, b->parent);
                }
        if (keep && keep->clip && handler) {
            Value fn = getMember(keep, handler, Value(keep));
            if (fn.type == Value::Obj) {
                try { call(fn, Value(keep), {}); } catch (ScriptThrow&) {} catch (ScriptAbort& a) { warn(a.why); }
            }
        }
    } else {
        clipEvent(b, clipEv, handler);
    }
}

void Engine::pointerMove(double x, double y) {
    actionsLeft = limits_.actionsPerFrame;
    mouseX_ = x;
    mouseY_ = y;
    Clip* now = buttonAt(root_.get(), x, y, Matrix{});
    if (now != hover_) {
        Clip* old = hover_;
        hover_ = now;
        if (old) {
            if (mouseDown_ && old == pressed_) {
                old->buttonState = 2;  // dragged out: shows over
                buttonEvent(old, 0x10, ev::DragOut, "onDragOut");
            } else {
                old->buttonState = 1;
                buttonEvent(old, 0x02, ev::RollOut, "onRollOut");
            }
        }
        if (now && hover_ == now) {
            if (mouseDown_ && now == pressed_) {
                now->buttonState = 4;
                buttonEvent(now, 0x20, ev::DragOver, "onDragOver");
            } else if (!mouseDown_) {
                now->buttonState = 2;
                buttonEvent(now, 0x01, ev::RollOver, "onRollOver");
            }
        }
        changed();
    }
    std::vector<Clip*> all;
    collectClips(root_.get(), all);
    std::vector<Object*> objs;
    for (Clip* c : all)
        if (c->clipActions && c->obj) objs.push_back(c->obj);
    for (Object* o : objs)
        if (o->clip) clipEvent(o->clip, ev::MouseMove, nullptr);
    if (mouseObject) broadcast(mouseObject, "onMouseMove", {});
    updateDrag();
    runQueue();
}

void Engine::pointerDown() {
    actionsLeft = limits_.actionsPerFrame;
    mouseDown_ = true;
    pressed_ = hover_;
    if (pressed_) {
        pressed_->buttonState = 4;
        changed();
        buttonEvent(pressed_, 0x04, ev::Press, "onPress");
    }
    std::vector<Clip*> all;
    collectClips(root_.get(), all);
    std::vector<Object*> objs;
    for (Clip* c : all)
        if (c->clipActions && c->obj) objs.push_back(c->obj);
    for (Object* o : objs)
        if (o->clip) clipEvent(o->clip, ev::MouseDown, nullptr);
    if (mouseObject) broadcast(mouseObject, "onMouseDown", {});
    runQueue();
}

void Engine::pointerUp() {
    actionsLeft = limits_.actionsPerFrame;
    mouseDown_ = false;
    Clip* p = pressed_;
    pressed_ = nullptr;
    if (p) {
        if (p == hover_) {
            p->buttonState = 2;
            buttonEvent(p, 0x08, ev::Release, "onRelease");
        } else {
            p->buttonState = 1;
            buttonEvent(p, 0x40, ev::ReleaseOutside, "onReleaseOutside");
        }
        changed();
    }
    std::vector<Clip*> all;
    collectClips(root_.get(), all);
    std::vector<Object*> objs;
    for (Clip* c : all)
        if (c->clipActions && c->obj) objs.push_back(c->obj);
    for (Object* o : objs)
        if (o->clip) clipEvent(o->clip, ev::MouseUp, nullptr);
    if (mouseObject) broadcast(mouseObject, "onMouseUp", {});
    runQueue();
}

void Engine::keyDown(int code, int ascii) {
    actionsLeft = limits_.actionsPerFrame;
    keysDown_.insert(code);
    lastKey_ = code;
    lastAscii_ = ascii;
    // Buttons listening for this key (their key codes: 1-19 special keys, else the character).
    int special = 0;
    switch (code) {
    case 37: special = 1; break; case 39: special = 2; break; case 36: special = 3; break; case 35: special = 4; break;
    case 45: special = 5; break; case 46: special = 6; break; case 8: special = 8; break; case 13: special = 13; break;
    case 38: special = 14; break; case 40: special = 15; break; case 33: special = 16; break; case 34: special = 17; break;
    case 9: special = 18; break; case 27: special = 19; break; default: break;
    }
    int want = special ? special : ascii;
    std::vector<Clip*> all;
    collectClips(root_.get(), all);
    std::vector<Object*> objs;
    for (Clip* c : all)
        if (c->obj) objs.push_back(c->obj);
    for (Object* o : objs) {
        Clip* c = o->clip;
        if (!c) continue;
        if (c->kind == Clip::Button && want) {
            if (const Button* def = movie_->button(c->characterId))
                for (auto& a : def->actions)
                    if (((a.conditions >> 9) & 0x7F) == want && c->parent) runActions(a.actions, c->parent);
        }
        if (c->clipActions) {
            for (auto& ca : *c->clipActions) {
                if (!o->clip) break;
                if ((ca.events & ev::KeyDown) || ((ca.events & ev::KeyPress) && ca.key == want)) runActions(ca.actions, c);
            }
        }
    }
    if (keyObject) broadcast(keyObject, "onKeyDown", {});
    runQueue();
}

void Engine::keyUp(int code, int ascii) {
    actionsLeft = limits_.actionsPerFrame;
    keysDown_.erase(code);
    lastKey_ = code;
    lastAscii_ = ascii;
    std::vector<Clip*> all;
    collectClips(root_.get(), all);
    std::vector<Object*> objs;
    for (Clip* c : all)
        if (c->clipActions && c->obj) objs.push_back(c->obj);
    for (Object* o : objs)
        if (o->clip) clipEvent(o->clip, ev::KeyUp, nullptr);
    if (keyObject) broadcast(keyObject, "onKeyUp", {});
    runQueue();
}

void Engine::broadcast(Object* source, const std::string& message, Args args) {
    Value listeners = getMember(source, "_listeners", Value(source));
    if (listeners.type != Value::Obj) return;
    std::vector<Value> copy = listeners.o->elems;
    for (auto& l : copy) {
        try {
            callMethod(l, message, args);
        } catch (ScriptThrow& t) {
            warn("uncaught exception: " + toString(*this, t.value));
        } catch (ScriptAbort& a) {
            if (ctx) throw;
            warn(a.why + "; the script was stopped");
        }
    }
}

void Engine::startDrag(Clip* c, bool lockCenter, std::optional<Rect> box) {
    drag_ = c;
    dragBox_ = box;
    Matrix parent = c->parent ? worldMatrix(c->parent) : Matrix{};
    Matrix inv = inverse(parent);
    double lx = inv.sx * mouseX_ + inv.r1 * mouseY_ + inv.tx, ly = inv.r0 * mouseX_ + inv.sy * mouseY_ + inv.ty;
    if (lockCenter) { dragDX_ = 0; dragDY_ = 0; }
    else { dragDX_ = c->matrix.tx - lx; dragDY_ = c->matrix.ty - ly; }
    updateDrag();
}

void Engine::updateDrag() {
    if (!drag_) return;
    Clip* c = drag_;
    Matrix parent = c->parent ? worldMatrix(c->parent) : Matrix{};
    Matrix inv = inverse(parent);
    double lx = inv.sx * mouseX_ + inv.r1 * mouseY_ + inv.tx + dragDX_, ly = inv.r0 * mouseX_ + inv.sy * mouseY_ + inv.ty + dragDY_;
    if (dragBox_) {
        lx = std::clamp(lx, double(std::min(dragBox_->xMin, dragBox_->xMax)), double(std::max(dragBox_->xMin, dragBox_->xMax)));
        ly = std::clamp(ly, double(std::min(dragBox_->yMin, dragBox_->yMax)), double(std::max(dragBox_->yMin, dragBox_->yMax)));
    }
    c->matrix.tx = lx;
    c->matrix.ty = ly;
    c->scriptMoved = true;
    changed();
}

} // namespace platform::swf::script
