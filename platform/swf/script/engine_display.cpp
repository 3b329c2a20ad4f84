// Bounds and hit tests of clips, and the display list handed to the renderer.

#include "platform/swf/script/engine.h"
#include "platform/swf/script/internal.h"
#include "platform/swf/text/text_layout.h"

#include <algorithm>
#include <cmath>

namespace platform::swf::script {

namespace {
// Recursion cap shared by bounds, hit tests and snapshots: deeper clips add nothing to bounds, are
// never hit, and are sent without their contents.
constexpr int kMaxNesting = 32;

// Widens `r` to include one point, rounded to the nearest twip; the first point (while `any` is
// false) sets all four edges, so a rect with no points never counts as empty space at 0,0.
void grow(Rect& r, bool& any, double x, double y) {
    int32_t xi = int32_t(std::lround(x)), yi = int32_t(std::lround(y));
    if (!any) {
        r = Rect{xi, xi, yi, yi};
        any = true;
        return;
    }
    r.xMin = std::min(r.xMin, xi);
    r.xMax = std::max(r.xMax, xi);
    r.yMin = std::min(r.yMin, yi);
    r.yMax = std::max(r.yMax, yi);
}

// Maps all four corners of `in` through `m`, so a rotated or skewed rect yields the axis-aligned
// box round its image, not just its transformed min/max corners.
void growRect(Rect& r, bool& any, const Rect& in, const Matrix& m) {
    double xs[2] = {double(in.xMin), double(in.xMax)}, ys[2] = {double(in.yMin), double(in.yMax)};
    for (double x : xs)
        for (double y : ys) grow(r, any, m.sx * x + m.r1 * y + m.tx, m.r0 * x + m.sy * y + m.ty);
}

}  // namespace

// Builds a one-layer shape that shows the pixels unrepeated: each pixel is 20 twips, so a 10×5
// BitmapData gives a 200×100 twip rect from 0,0, and the fill matrix scales by 20 to match. Null
// pixels give a shape with no layers.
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
    l.fillPaths.push_back({{PathOp::Move, 0, 0, 0, 0},
                           {PathOp::Line, w, 0, 0, 0},
                           {PathOp::Line, w, h, 0, 0},
                           {PathOp::Line, 0, h, 0, 0},
                           {PathOp::Line, 0, 0, 0, 0}});
    shape->layers.push_back(std::move(l));
    shape->bounds = Rect{0, w, 0, h};
    return shape;
}

namespace {
// Whether a cached bitmap shape still shows `px`; a shape with no layers matches only null pixels,
// so clearing or replacing a BitmapData's pixels rebuilds it in snapshot.
bool showsPixels(const std::shared_ptr<const Shape>& shape, const DecodedPixels* px) {
    if (!shape) return false;
    if (shape->layers.empty()) return px == nullptr;
    return shape->layers[0].fills[0].pixels.get() == px;
}
}  // namespace

// -- bounds and hits

void Engine::boundsOf(Clip* c, const Matrix& m, Rect& r, bool& any, int nesting) {
    // Adds the clip's content to `r` in the space `m` maps to; each kind reads its own definition
    // from the movie, and a script drawing and the children are added on top.
    if (nesting > kMaxNesting) return;
    switch (c->kind) {
    case Clip::Shape:
        if (const Shape* s = movie_->shape(c->characterId)) growRect(r, any, s->bounds, m);
        break;
    case Clip::Text:
        if (const Text* t = movie_->text(c->characterId)) growRect(r, any, t->bounds, m);
        break;
    case Clip::EditText:
        // A field a script made or changed has its own bounds copy, which wins over the movie's
        // definition.
        if (c->field) growRect(r, any, c->field->bounds, m);
        else if (const EditText* t = movie_->editText(c->characterId)) growRect(r, any, t->bounds, m);
        break;
    case Clip::Morph:
        if (auto s = movie_->morphAt(c->characterId, c->ratio)) growRect(r, any, s->bounds, m);
        break;
    // Only the records of the state the button is in now count, each measured through a temporary
    // clip placed by the record's matrix.
    case Clip::Button:
        if (const Button* b = movie_->button(c->characterId))
            for (auto& rec : b->records)
                if (rec.states & c->buttonState) {
                    Clip tmp;
                    tmp.characterId = rec.object.characterId;
                    tmp.kind = movie_->shape(tmp.characterId)  ? Clip::Shape
                               : movie_->text(tmp.characterId) ? Clip::Text
                                                               : Clip::Other;
                    // Sprite records add nothing to a button's bounds.
                    if (const Sprite* sp = movie_->sprite(tmp.characterId)) {
                        (void)sp;
                        continue;
                    }
                    boundsOf(&tmp, m * rec.object.matrix, r, any, nesting + 1);
                }
        break;
    default:
        // Sprites and other clips with an attached BitmapData add the full pixel rect, 20 twips
        // per pixel.
        if (c->bitmap && c->bitmap->pixels)
            growRect(r, any,
                     Rect{0, int32_t(c->bitmap->pixels->width) * 20, 0, int32_t(c->bitmap->pixels->height) * 20}, m);
        break;
    }
    // Quad control points are included, so the box may be wider than the curve but never narrower.
    if (c->drawing && !c->drawing->empty()) {
        for (auto& layer : c->drawing->shape.layers) {
            for (auto* paths : {&layer.fillPaths, &layer.linePaths})
                for (auto& path : *paths)
                    for (auto& op : path) {
                        grow(r, any, m.sx * op.x + m.r1 * op.y + m.tx, m.r0 * op.x + m.sy * op.y + m.ty);
                        if (op.kind == PathOp::Quad)
                            grow(r, any, m.sx * op.cx + m.r1 * op.cy + m.tx, m.r0 * op.cx + m.sy * op.cy + m.ty);
                    }
        }
    }
    // Each child is measured through the product of its matrix with the one handed down.
    for (auto& [d, ch] : c->children) boundsOf(ch.get(), m * ch->matrix, r, any, nesting + 1);
}

Rect Engine::bounds(Clip* c, const Matrix& to) {
    Rect r{};
    bool any = false;
    boundsOf(c, to, r, any, 0);
    // Nothing measured gives an all-zero rect rather than the default-initialised one.
    if (!any) return Rect{};
    return r;
}

// Tests a stage point against local bounding boxes: the point is mapped into the clip's space
// through the inverse of `world` rather than mapping bounds out, so rotated clips are tested by
// their own axis-aligned box.
bool Engine::contains(Clip* c, double x, double y, const Matrix& world, int nesting, bool hitArea) {
    if (nesting > kMaxNesting || !c->visible) return false;
    // For a button's hit area each record of state bit 8 is tested by its own bounds; the point is
    // mapped into that record's space first.
    if (c->kind == Clip::Button && hitArea) {
        const Button* b = movie_->button(c->characterId);
        if (!b) return false;
        for (auto& rec : b->records) {
            if (!(rec.states & 8)) continue;
            Clip tmp;
            tmp.characterId = rec.object.characterId;
            tmp.kind = movie_->shape(tmp.characterId)   ? Clip::Shape
                       : movie_->text(tmp.characterId)  ? Clip::Text
                       : movie_->morph(tmp.characterId) ? Clip::Morph
                                                        : Clip::Other;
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
    // Anything but a sprite is a hit when the point falls in its whole local box.
    if (c->kind != Clip::Sprite) {
        boundsOf(c, Matrix{}, r, any, nesting);
        return any && lx >= r.xMin && lx <= r.xMax && ly >= r.yMin && ly <= r.yMax;
    }
    // The drawing is measured through a temporary clip holding a copy of it alone, so the children
    // are not counted twice; they are tested one by one below.
    if (c->drawing && !c->drawing->empty()) {
        Clip only;
        only.drawing = std::make_unique<Drawing>(*c->drawing);
        boundsOf(&only, Matrix{}, r, any, nesting);
        if (any && lx >= r.xMin && lx <= r.xMax && ly >= r.yMin && ly <= r.yMax) return true;
    }
    for (auto& [d, ch] : c->children) {
        // Children that act as masks for lower depths are never hit themselves.
        if (ch->isClipper) continue;
        if (contains(ch.get(), x, y, world * ch->matrix, nesting + 1, false)) return true;
    }
    return false;
}

// With `shape` false the test is against the world bounding box; with it true, against each part's
// own box through contains.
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
    // Stored keys need every depth in -16383..49151 so that depth + 16384 fits 1..65535; -16384 is
    // left out because key 0 holds the script drawing.
    for (auto& [d, ch] : c->children)
        if (d < -16383 || d > 65535 - 16384 ||
            (ch->isClipper && (ch->clipDepth < -16383 || ch->clipDepth > 65535 - 16384))) {
            stored = false;
            break;
        }
    // Running key when depths are not stored; starts at 1 for the same reason.
    uint32_t key = 1;
    if (c->drawing && !c->drawing->empty()) {
        Drawing& dr = *c->drawing;
        // Bitmap fills show their BitmapData as it now is.
        for (auto& [layer, src] : dr.bitmapFills)
            if (layer < dr.shape.layers.size() && !dr.shape.layers[layer].fills.empty()) {
                FillStyle& f = dr.shape.layers[layer].fills[0];
                // Replacing the fill's pixels drops the frozen copy, so the renderer gets a new
                // shape and fresh bounds below.
                if (f.pixels.get() != src->pixels.get()) {
                    f.pixels = src->pixels;
                    dr.frozen.reset();
                }
            }
        // The frozen shape is rebuilt only after a change, so an unchanged drawing is handed over
        // as the same shared shape.
        if (!dr.frozen) {
            // The bounds of what was drawn, wide lines included (filters and layers size by them).
            auto frozen = std::make_shared<Shape>(dr.shape);
            bool any = false;
            Rect b{};
            // A line point with `pad` twips round it: its two corners.
            auto growPadded = [&](int32_t x, int32_t y, int32_t pad) {
                grow(b, any, double(x - pad), double(y - pad));
                grow(b, any, double(x + pad), double(y + pad));
            };
            for (auto& layer : frozen->layers) {
                for (auto& path : layer.fillPaths)
                    for (auto& op : path) {
                        grow(b, any, op.x, op.y);
                        if (op.kind == PathOp::Quad) grow(b, any, op.cx, op.cy);
                    }
                for (size_t i = 0; i < layer.linePaths.size(); ++i) {
                    // Padding is half the line width plus one pixel, at least 20 twips: a 100-twip
                    // line pads by 70; a line path with no style pads by 20.
                    int32_t pad = i < layer.lines.size() ? std::max<int32_t>(20, layer.lines[i].width / 2 + 20) : 20;
                    for (auto& op : layer.linePaths[i]) {
                        growPadded(op.x, op.y, pad);
                        if (op.kind == PathOp::Quad) growPadded(op.cx, op.cy, pad);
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
        // Keys past 65535 would wrap as uint16_t, so later children are left out.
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
            // The mask clip hides only itself; as a mask it still applies when a script made it
            // invisible.
            mo.visible = true;
            // The mask may sit anywhere in the tree, so its world matrix is expressed in this
            // clip's space by the inverse of this clip's world matrix.
            mo.matrix = inverse(worldMatrix(c)) * worldMatrix(m);
            o.mask = std::make_shared<const DisplayObject>(std::move(mo));
        }
        // Version 5 objects kept beneath this child are drawn with it.
        for (auto& under : ch->beneath) o.beneath.push_back(snapshot(under.get(), nesting + 1));
        // Stored keys keep the movie's own depth numbering: script depth 0 becomes key 16384,
        // -16383 becomes key 1.
        uint16_t k = stored ? uint16_t(d + 16384) : uint16_t(key++);
        keys.push_back({d, k});
        if (ch->isClipper) {
            // With stored keys a clip depth is converted the same way; otherwise it is resolved
            // below once all keys are known.
            if (stored) o.clipDepth = uint16_t(ch->clipDepth + 16384);
            else clippers.push_back({k, ch->clipDepth});
        }
        out.objects[k] = std::move(o);
    }
    // A clipper masks every child whose script depth is up to `until`; its clip depth becomes the
    // highest key among those, never below its own. Depths 5, 7, 9 with keys 1, 2, 3 and `until` 8
    // give clip depth 2.
    for (auto& [k, until] : clippers) {
        uint16_t last = k;
        for (auto& [d, kk] : keys)
            if (d <= until) last = std::max(last, kk);
        out.objects[k].clipDepth = last;
    }
}

// Copies the clip's own display properties first, so the shallow result returned past the nesting
// cap still places and shows the clip.
DisplayObject Engine::snapshot(Clip* c, int nesting) {
    DisplayObject o;
    o.characterId = c->characterId;
    o.matrix = c->matrix;
    o.colorTransform = c->cx;
    o.ratio = c->ratio;
    o.blendMode = c->blend;
    o.filters = c->filters;
    o.visible = c->visible;
    o.cacheAsBitmap = c->cacheAsBitmap;
    o.opaqueBackground = c->opaqueBackground;
    o.scrollRect = c->scrollRect;
    if (nesting > kMaxNesting) return o;
    // A clip showing a BitmapData is drawn as the bitmap shape alone; the shape is rebuilt only
    // when the pixels it shows changed.
    if (c->bitmap) {
        if (!showsPixels(c->bitmapShape, c->bitmap->pixels.get()))
            c->bitmapShape = bitmapShape(c->bitmap->pixels, c->bitmapSmooth);
        o.characterId = 0;
        o.drawing = c->bitmapShape;
        return o;
    }
    // A sprite's children become a nested display list with its frame and playing state.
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
            // Button children come from the records of the current state, keyed by the record's
            // stored depth.
            for (auto& rec : b->records)
                if (rec.states & c->buttonState) {
                    DisplayObject child = buttonObject(rec.object);
                    // A state's sprite shows the frame its own clip has reached.
                    auto it = c->children.find(int32_t(rec.depth) - 16384);
                    // The live clip is used only when the child at that depth still has the
                    // record's character.
                    if (it != c->children.end() && it->second->characterId == child.characterId) {
                        DisplayObject live = snapshot(it->second.get(), nesting + 1);
                        child.spriteFrame = live.spriteFrame;
                        child.children = std::move(live.children);
                        // A state's field shows the text its variable gave it.
                        child.text = std::move(live.text);
                        child.textHtml = live.textHtml;
                    }
                    st->objects[rec.depth] = child;
                }
        }
        o.children = std::move(st);
    } else if (c->kind == Clip::EditText && c->field) {
        // A field a script made or changed: its text with the background and border it now has.
        auto st = std::make_shared<DisplayState>();
        // With no border, no background and no text nothing is drawn but the clip itself.
        if (c->border || c->background || !c->text.empty()) {
            auto def = std::make_shared<EditText>(*c->field);
            def->text = c->text;
            // Text a script set is read as markup only when it came through htmlText; otherwise
            // the definition's own choice holds. The text is capped at kShownFieldChars.
            def->paragraphs = parseFieldText(def->text, c->textSet ? c->textHtml : def->html, *def, kShownFieldChars);
            if (def->password) maskPassword(def->paragraphs);
            // The copy's text differs from the one laid out before, so its layout is dropped.
            def->laidOut.reset();
            def->border = c->border;
            def->background = c->background;
            def->borderColor = c->borderColor;
            def->backgroundColor = c->backgroundColor;
            DisplayObject t;
            t.field = std::move(def);
            st->objects[1] = std::move(t);
        }
        o.characterId = 0;
        o.keepsAlpha = true;  // drawn in system fonts
        // Fields sit on whole pixels (halves to even); mirrored ones are not shown.
        {
            Matrix w = worldMatrix(c);
            // The offset to the nearest whole pixel is measured in world twips: tx 30 (1.5 pixels)
            // rounds to 2 pixels, an offset of +10 twips.
            double dx = std::nearbyint(w.tx / 20) * 20 - w.tx, dy = std::nearbyint(w.ty / 20) * 20 - w.ty;
            // The world offset is taken back into the parent's space by the linear part of the
            // parent's inverse matrix, so the field lands on the pixel grid on stage.
            Matrix pinv = inverse(c->parent ? worldMatrix(c->parent) : Matrix{});
            o.matrix.tx += pinv.sx * dx + pinv.r1 * dy;
            o.matrix.ty += pinv.r0 * dx + pinv.sy * dy;
        }
        // A negative horizontal or vertical scale in the world matrix leaves the field with no
        // content.
        if (Matrix w = worldMatrix(c); w.sx < 0 || w.sy < 0) st->objects.clear();
        o.children = std::move(st);
    } else if (c->kind == Clip::EditText && c->textSet) {
        o.text = std::make_shared<const std::u32string>(c->text);
        o.textHtml = c->textHtml;
    }
    return o;
}

const DisplayState& Engine::state() {
    if (!dirty_ && false) return state_;
    DisplayState s;
    // The background is carried over from the last state built.
    s.background = state_.background;
    s.playing = root_->playing;
    fillList(root_.get(), s, 0);
    // Only a moved or tinted root needs the wrapper; the whole list then goes under key 1 as one
    // object with the root's matrix and colour transform.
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
        // Levels sit at keys 65400 and up, above this movie's keys from depths, with level n at
        // 65400 + n.
        s.objects[uint16_t(65400 + l.number)] = std::move(o);
    }
    // Drawn last at key 65535 so the focus frame lies above the movie and its levels.
    if (focus_ && focus_->visible) {
        Rect r = bounds(focus_, worldMatrix(focus_));
        // A focused clip with empty bounds shows no frame.
        if (r.xMax > r.xMin && r.yMax > r.yMin) {
            auto frame = std::make_shared<Shape>();
            ShapeLayer l;
            FillStyle f;
            f.color = Rgba{255, 255, 0, 255};
            l.fills.push_back(f);
            const int32_t w = 60;  // three pixels inside the bounds
            auto rect = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
                return PathData{{PathOp::Move, x0, y0, 0, 0},
                                {PathOp::Line, x1, y0, 0, 0},
                                {PathOp::Line, x1, y1, 0, 0},
                                {PathOp::Line, x0, y1, 0, 0},
                                {PathOp::Line, x0, y0, 0, 0}};
            };
            PathData p;
            // Four bars along the inside edges: top and bottom span the full width, the sides fill
            // between them. Bounds 0..1000 give a top bar from y 0 to 60 and a left bar from y 60
            // to 940.
            for (auto part :
                 {rect(r.xMin, r.yMin, r.xMax, r.yMin + w), rect(r.xMin, r.yMax - w, r.xMax, r.yMax),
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
    // Recorded clean after every rebuild; the state is built anew on each call.
    dirty_ = false;
    return state_;
}

}  // namespace platform::swf::script
