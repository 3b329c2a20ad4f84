// The tree walk: display lists, masks, layers for filters and blend modes, the caches of built
// shapes and decoded bitmaps, and text, fields and video. The pixel work is in fills.cpp and pixels.cpp.

#include "platform/swf/render/renderer.h"
#include "platform/swf/text/text_layout.h"

#include "platform/swf/render/device_text.h"
#include "platform/swf/render/filters.h"
#include "platform/swf/render/pixels.h"
#include "platform/swf/render/video_decoder.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace platform::swf::render {

QColor toQColor(Rgba c) { return QColor(c.r, c.g, c.b, c.a); }

namespace {

constexpr double kFieldGutter = 40;  // twips between a field's edge and its text

QPainterPath buildPath(const PathData& ops, Qt::FillRule rule) {
    QPainterPath path;
    path.setFillRule(rule);
    for (const PathOp& op : ops) {
        switch (op.kind) {
        case PathOp::Move: path.moveTo(op.x, op.y); break;
        case PathOp::Line: path.lineTo(op.x, op.y); break;
        case PathOp::Quad: path.quadTo(op.cx, op.cy, op.x, op.y); break;
        }
    }
    return path;
}

// The region of an outline of joined edges that does not close, as its edges alone make it. Along
// a row the spans between its crossings are in and out by turns (by the winding, with that rule); a
// row it leaves with an odd count of crossings (or a winding that does not come back to 0) would
// leave its last span without an end: nothing is filled past the row's last crossing. Outlines that
// do not touch do not pair across a row: each takes its own spans, as two open strokes carrying one
// fill show nothing between them. Rows are the shape's own. Made of the spans themselves, band by
// band between the heights where edges end or cross, so an outline that fills nothing costs nothing
// to draw.
QPainterPath openOutlineRegion(const std::vector<QPainterPath>& contours, Qt::FillRule rule) {
    struct Segment {
        double y0, y1, a, b;  // x = a + b * y between y0 and y1
        int dir;              // +1 going down
        double at(double y) const { return a + b * y; }
    };
    std::vector<Segment> segments;
    std::vector<double> ys;
    // The edges in straight segments, as they stop (not closed).
    auto addPolygon = [&](const QPolygonF& poly) {
        for (int k = 1; k < poly.size(); ++k) {
            QPointF p = poly[k - 1], q = poly[k];
            if (p.y() == q.y()) continue;
            int dir = 1;
            if (p.y() > q.y()) std::swap(p, q), dir = -1;
            const double b = (q.x() - p.x()) / (q.y() - p.y());
            segments.push_back({p.y(), q.y(), p.x() - b * p.y(), b, dir});
            ys.push_back(p.y());
            ys.push_back(q.y());
        }
    };
    // A subpath at a time: a shape of loose edges has one for every edge, and a polygon each at
    // once would cost hundreds of bytes an edge. Straight ones are read as they stand; curved
    // ones are flattened as the whole path would flatten them.
    QPolygonF poly;
    for (const QPainterPath& c : contours)
        for (int i = 0, n = c.elementCount(); i < n;) {
            int j = i + 1;
            bool curved = false;
            for (; j < n && c.elementAt(j).type != QPainterPath::MoveToElement; ++j)
                curved = curved || c.elementAt(j).type == QPainterPath::CurveToElement;
            if (!curved) {
                poly.clear();
                for (int k = i; k < j; ++k) poly.append(QPointF(c.elementAt(k)));
                addPolygon(poly);
            } else {
                QPainterPath sub(QPointF(c.elementAt(i)));
                for (int k = i + 1; k < j; ++k) {
                    const QPainterPath::Element& e = c.elementAt(k);
                    if (e.type == QPainterPath::CurveToElement && k + 2 < j) {
                        sub.cubicTo(QPointF(e), QPointF(c.elementAt(k + 1)), QPointF(c.elementAt(k + 2)));
                        k += 2;
                    } else {
                        sub.lineTo(QPointF(e));
                    }
                }
                for (const QPolygonF& part : sub.toSubpathPolygons()) addPolygon(part);
            }
            i = j;
        }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::sort(segments.begin(), segments.end(), [](const Segment& l, const Segment& r) { return l.y0 < r.y0; });
    const bool evenOdd = rule == Qt::OddEvenFill;
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    std::vector<const Segment*> active;
    std::vector<double> cuts;
    size_t nextSegment = 0;
    // Outlines of very many edges across one another (only a damaged or hostile movie has them)
    // are drawn as their chains close, within a bounded time.
    size_t work = 0;
    constexpr size_t kMaxWork = size_t(1) << 25;
    auto asClosed = [&] {
        QPainterPath closed;
        closed.setFillRule(rule);
        for (const QPainterPath& c : contours) closed.addPath(c);
        return closed;
    };
    for (size_t band = 0; band + 1 < ys.size(); ++band) {
        const double top = ys[band], bottom = ys[band + 1];
        while (nextSegment < segments.size() && segments[nextSegment].y0 <= top)
            active.push_back(&segments[nextSegment++]);
        active.erase(std::remove_if(active.begin(), active.end(), [&](const Segment* pc) { return pc->y1 <= top; }),
                     active.end());
        if (active.size() < 2) continue;
        work += active.size();
        // Where segments cross within the band it is cut there, so the order across stays the same
        // in each part.
        const double mid = (top + bottom) / 2;
        std::sort(active.begin(), active.end(),
                  [&](const Segment* l, const Segment* r) { return l->at(mid) < r->at(mid); });
        cuts.assign({top, bottom});
        bool crossed = false;
        for (size_t i = 1; i < active.size() && !crossed; ++i)
            crossed = active[i - 1]->at(top) > active[i]->at(top) || active[i - 1]->at(bottom) > active[i]->at(bottom);
        if (crossed && (work += active.size() * active.size()) > kMaxWork) return asClosed();
        if (crossed)
            for (size_t i = 0; i < active.size(); ++i)
                for (size_t j = i + 1; j < active.size(); ++j) {
                    const double db = active[i]->b - active[j]->b;
                    if (db == 0) continue;
                    const double y = (active[j]->a - active[i]->a) / db;
                    if (y > top && y < bottom) cuts.push_back(y);
                }
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        for (size_t c = 0; c + 1 < cuts.size(); ++c) {
            const double y0 = cuts[c], y1 = cuts[c + 1], ym = (y0 + y1) / 2;
            if ((work += active.size()) > kMaxWork) return asClosed();
            if (crossed)
                std::sort(active.begin(), active.end(),
                          [&](const Segment* l, const Segment* r) { return l->at(ym) < r->at(ym); });
            // Each span between one crossing and the next that the rule puts in; none after the last.
            int winding = 0;
            for (size_t i = 0; i + 1 < active.size(); ++i) {
                winding += active[i]->dir;
                if (evenOdd ? i % 2 != 0 : winding == 0) continue;
                const Segment &l = *active[i], &r = *active[i + 1];
                out.moveTo(l.at(y0), y0);
                out.lineTo(r.at(y0), y0);
                out.lineTo(r.at(y1), y1);
                out.lineTo(l.at(y1), y1);
                out.closeSubpath();
            }
        }
    }
    return out;
}

// A fill's chains of edges: those of each outline they join into (chains that share a point) as
// they are where all of its chains close, else by the spans its own edges make.
QPainterPath withOpenOutlines(const PathData& ops, Qt::FillRule rule) {
    // One chain is its own outline.
    if (std::count_if(ops.begin(), ops.end(), [](const PathOp& op) { return op.kind == PathOp::Move; }) == 1)
        return openOutlineRegion({buildPath(ops, rule)}, rule);
    // Chains as ranges of `ops`: a path each would cost hundreds of bytes for every edge of a
    // shape made of loose edges.
    std::vector<std::pair<size_t, size_t>> chains;
    std::vector<bool> open;
    std::vector<size_t> parent;
    auto root = [&](size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    std::unordered_map<uint64_t, size_t> at;  // a point to a chain through it
    for (size_t from = 0; from < ops.size();) {
        size_t to = from + 1;
        while (to < ops.size() && ops[to].kind != PathOp::Move) ++to;
        const size_t id = chains.size();
        chains.emplace_back(from, to);
        open.push_back(ops[from].x != ops[to - 1].x || ops[from].y != ops[to - 1].y);
        parent.push_back(id);
        for (size_t k = from; k < to; ++k) {
            const uint64_t key = (uint64_t(uint32_t(ops[k].x)) << 32) | uint32_t(ops[k].y);
            auto [it, fresh] = at.emplace(key, id);
            if (!fresh) parent[root(id)] = root(it->second);
        }
        from = to;
    }
    std::unordered_map<size_t, std::vector<size_t>> outlines;
    for (size_t i = 0; i < chains.size(); ++i) outlines[root(i)].push_back(i);
    QPainterPath out;
    out.setFillRule(rule);
    for (const auto& [r, members] : outlines) {
        (void)r;
        PathData joined;
        bool anyOpen = false;
        for (size_t m : members) {
            joined.insert(joined.end(), ops.begin() + long(chains[m].first), ops.begin() + long(chains[m].second));
            anyOpen = anyOpen || open[m];
        }
        const QPainterPath outline = buildPath(joined, rule);
        out.addPath(anyOpen ? openOutlineRegion({outline}, rule) : outline);
    }
    return out;
}

}  // namespace

Renderer::Renderer(std::shared_ptr<const Movie> movie) : movie_(std::move(movie)) {}
Renderer::~Renderer() = default;

void Renderer::applyQuality(QPainter& p) const {
    // Low quality draws edges on whole pixels and pictures unsmoothed (bitmap fills keep their own flag).
    p.setRenderHint(QPainter::Antialiasing, quality_ != Quality::Low);
    p.setRenderHint(QPainter::SmoothPixmapTransform, quality_ != Quality::Low);
}

QTransform Renderer::stageTransform(QSize size) const {
    const Rect& st = movie_->stage();
    // The stage counts in whole pixels: a size with a fraction shows at the whole size's scale.
    double sw = std::round((double(st.xMax) - st.xMin) / 20.0), sh = std::round((double(st.yMax) - st.yMin) / 20.0);
    double scale = 1;
    if (sw > 0 && sh > 0) scale = std::min(size.width() / sw, size.height() / sh);
    double ox = (size.width() - std::max(sw, 0.0) * scale) / 2, oy = (size.height() - std::max(sh, 0.0) * scale) / 2;
    QTransform t;
    t.translate(ox, oy);
    t.scale(scale / 20.0, scale / 20.0);
    t.translate(-double(st.xMin), -double(st.yMin));
    return t;
}

Renderer::BuiltShape Renderer::build(const Shape& shape) const {
    BuiltShape b;
    Qt::FillRule rule = shape.nonZeroWinding ? Qt::WindingFill : Qt::OddEvenFill;
    b.outline.setFillRule(rule);
    for (const ShapeLayer& layer : shape.layers) {
        BuiltLayer bl;
        for (size_t i = 0; i < layer.fillPaths.size(); ++i) {
            const PathData& ops = layer.fillPaths[i];
            if (i < layer.openContours.size() && !layer.openContours[i].empty()) {
                bl.fills.push_back(withOpenOutlines(ops, rule));
            } else {
                bl.fills.push_back(buildPath(ops, rule));
            }
            b.outline.addPath(bl.fills.back());
        }
        for (const PathData& p : layer.linePaths) bl.lines.push_back(buildPath(p, Qt::WindingFill));
        b.layers.push_back(std::move(bl));
    }
    return b;
}

const Renderer::BuiltShape* Renderer::builtShape(uint16_t id) {
    auto it = shapes_.find(id);
    if (it != shapes_.end()) return &it->second;
    const Shape* shape = movie_->shape(id);
    if (!shape) return nullptr;
    return &shapes_.emplace(id, build(*shape)).first->second;
}

bool Renderer::resolve(const DisplayObject& obj, const Shape*& shape, const BuiltShape*& built) {
    if (obj.drawing) {
        auto it = drawn_.find(obj.drawing.get());
        if (it == drawn_.end()) {
            if (drawn_.size() >= 4096) drawn_.clear();
            it = drawn_.emplace(obj.drawing.get(), std::make_pair(obj.drawing, build(*obj.drawing))).first;
        }
        shape = it->second.first.get();
        built = &it->second.second;
        return true;
    }
    if ((shape = movie_->shape(obj.characterId))) {
        built = builtShape(obj.characterId);
        return built != nullptr;
    }
    if (!movie_->morph(obj.characterId)) return false;
    uint32_t key = (uint32_t(obj.characterId) << 16) | obj.ratio;
    auto it = morphs_.find(key);
    if (it == morphs_.end()) {
        auto s = movie_->morphAt(obj.characterId, obj.ratio);
        if (!s) return false;
        if (morphs_.size() >= 256) morphs_.clear();  // morphs step through many ratios once
        MorphFrame mf;
        mf.built = build(*s);
        mf.shape = std::move(*s);
        it = morphs_.emplace(key, std::move(mf)).first;
    }
    shape = &it->second.shape;
    built = &it->second.built;
    return true;
}

const QImage& Renderer::bitmapImage(uint16_t id) {
    auto it = bitmaps_.find(id);
    if (it != bitmaps_.end()) {
        it->second.lastUse = ++useClock_;
        return it->second.image;
    }
    QImage img;
    const Bitmap* bm = movie_->bitmap(id);
    const Limits& limits = movie_->limits();
    if (bm && bm->kind == Bitmap::Kind::Lossless) {
        if (auto px = decodeLossless(*bm, limits)) {
            img = QImage(int(px->width), int(px->height),
                         bm->hasAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
            for (uint32_t y = 0; y < px->height; ++y)
                std::memcpy(img.scanLine(int(y)), px->argb.data() + size_t(y) * px->width, size_t(px->width) * 4);
        }
    } else if (bm && !bm->encoded.empty()) {
        QByteArray data =
            QByteArray::fromRawData(reinterpret_cast<const char*>(bm->encoded.data()), qsizetype(bm->encoded.size()));
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        QSize size = reader.size();
        bool fits = size.isValid() && size.width() > 0 && size.height() > 0 &&
                    uint32_t(size.width()) <= limits.maxBitmapDimension &&
                    uint32_t(size.height()) <= limits.maxBitmapDimension &&
                    uint64_t(size.width()) * uint64_t(size.height()) <= limits.maxBitmapPixels;
        if (fits && reader.read(&img)) {
            auto alpha = decodeAlphaPlane(*bm, size_t(img.width()) * size_t(img.height()));
            if (alpha) {
                img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                for (int y = 0; y < img.height(); ++y) {
                    auto* line = reinterpret_cast<uint32_t*>(img.scanLine(y));
                    const uint8_t* a = alpha->data() + size_t(y) * size_t(img.width());
                    for (int x = 0; x < img.width(); ++x) {
                        // The colour planes come premultiplied already.
                        uint32_t p = line[x], al = a[x];
                        uint32_t r = std::min((p >> 16) & 255, al), g = std::min((p >> 8) & 255, al),
                                 b = std::min(p & 255, al);
                        line[x] = (al << 24) | (r << 16) | (g << 8) | b;
                    }
                }
            } else if (img.hasAlphaChannel()) {
                img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            } else {
                img = img.convertToFormat(QImage::Format_RGB32);
            }
        } else {
            img = QImage();
        }
    }
    // Decoded pictures stay within the budget: the least recently drawn go first (and are decoded
    // again when shown again).
    uint64_t bytes = uint64_t(img.sizeInBytes());
    while (cachedBytes_ + bytes > cacheBudget_ && !bitmaps_.empty()) {
        auto oldest = bitmaps_.begin();
        for (auto i = bitmaps_.begin(); i != bitmaps_.end(); ++i)
            if (i->second.lastUse < oldest->second.lastUse) oldest = i;
        cachedBytes_ -= uint64_t(oldest->second.image.sizeInBytes());
        tinted_.erase(oldest->first);
        bitmaps_.erase(oldest);
    }
    cachedBytes_ += bytes;
    auto& slot = bitmaps_[id];
    slot.image = std::move(img);
    slot.lastUse = ++useClock_;
    return slot.image;
}

QPainterPath Renderer::outline(const DisplayObject& obj, const QTransform& toDevice, int nesting) {
    if (obj.scrollRect && nesting < kMaxNesting) {
        // As a mask a scrolled object's content moves by the rectangle's corner, uncut by its size.
        DisplayObject inner = obj;
        inner.scrollRect.reset();
        return outline(inner, QTransform::fromTranslate(-obj.scrollRect->x, -obj.scrollRect->y) * toDevice,
                       nesting + 1);
    }
    const Shape* shape = nullptr;
    const BuiltShape* built = nullptr;
    if (resolve(obj, shape, built)) {
        // Without anti-aliasing a mask lets through the pixels it would fill itself.
        if (quality_ == Quality::Low) return toDevice.map(onPixelCentres(built->outline, toDevice));
        return toDevice.map(built->outline);
    }
    // Text masks by its glyphs, as drawn.
    if (const Text* text = movie_->text(obj.characterId)) {
        if (quality_ == Quality::Low) return glyphsOutline(*text, toDevice);
        // Anti-aliased, the glyphs' outline in the text's own space is kept and placed.
        auto it = textOutlines_.find(text);
        if (it == textOutlines_.end()) it = textOutlines_.emplace(text, glyphsOutline(*text, QTransform())).first;
        return toDevice.map(it->second);
    }
    if (const EditText* given = obj.field ? obj.field.get() : movie_->editText(obj.characterId)) {
        const EditText field = obj.text ? fieldShown(*given, *obj.text, obj.textHtml) : *given;
        const FieldLook look = fieldLook(field, toDevice);
        QPainterPath glyphs;
        if (field.laidOut) glyphs = glyphsOutline(*field.laidOut, toDevice);
        else if (look.text && look.place)
            glyphs = deviceTextOutline(*look.text, look.place->first, look.place->second, quality_ == Quality::Low);
        QPainterPath box;
        box.addRect(field.laidOut ? look.box : look.box.adjusted(kFieldGutter, 0, -kFieldGutter, 0));
        return intersectedMasks(glyphs, toDevice.map(box));
    }
    QPainterPath all;
    if (!obj.children || nesting > kMaxNesting) return all;
    std::vector<QPainterPath> parts;
    for (const auto& [depth, child] : obj.children->objects) {
        (void)depth;
        if (child.clipDepth) continue;
        QPainterPath part = outline(child, toQTransform(child.matrix) * toDevice, nesting + 1);
        if (quality_ == Quality::Low) parts.push_back(std::move(part));
        else all = all.isEmpty() ? part : all.united(part);
    }
    // Without anti-aliasing the children's pixels together.
    return quality_ == Quality::Low ? unitedPixels(parts) : all;
}

QPainterPath Renderer::intersectedMasks(const QPainterPath& a, const QPainterPath& b) const {
    if (quality_ == Quality::Low) return pathOf(pixelsIn(a) & pixelsIn(b));
    return a.intersected(b);
}

std::optional<QRectF> Renderer::deviceBounds(const DisplayObject& obj, const QTransform& toDevice, int nesting,
                                             double slack) {
    auto rectOf = [](const Rect& r) {
        return QRectF(r.xMin, r.yMin, double(r.xMax) - r.xMin, double(r.yMax) - r.yMin);
    };
    if (obj.scrollRect)
        return toDevice.mapRect(QRectF(0, 0, obj.scrollRect->width, obj.scrollRect->height))
            .adjusted(-slack, -slack, slack, slack);
    const Shape* shape = nullptr;
    const BuiltShape* built = nullptr;
    if (resolve(obj, shape, built)) {
        return toDevice.mapRect(rectOf(shape->bounds)).adjusted(-slack, -slack, slack, slack);
    }
    if (const Text* text = movie_->text(obj.characterId))
        return (toQTransform(text->matrix) * toDevice).mapRect(rectOf(text->bounds));
    if (const VideoStream* v = movie_->video(obj.characterId))
        return toDevice.mapRect(QRectF(0, 0, v->width * 20.0, v->height * 20.0)).adjusted(-slack, -slack, slack, slack);
    if (const EditText* field = movie_->editText(obj.characterId)) {
        if (field->autoSize && !field->fitted) return std::nullopt;  // known once laid out
        return toDevice.mapRect(rectOf(field->fitted ? *field->fitted : field->bounds))
            .adjusted(-slack, -slack, slack, slack);
    }
    if (!obj.children || nesting > kMaxNesting) return std::nullopt;
    std::optional<QRectF> all;
    auto add = [&](const DisplayObject& child) -> bool {
        auto b = deviceBounds(child, toQTransform(child.matrix) * toDevice, nesting + 1, slack);
        if (!b) return false;
        if (child.filters && !child.filters->empty())
            b = b->marginsAdded(filterMargins(scaledFilters(*child.filters, filterScale_)));
        all = all ? all->united(*b) : *b;
        return true;
    };
    for (const auto& [depth, child] : obj.children->objects) {
        (void)depth;
        if (!add(child)) return std::nullopt;
        for (const DisplayObject& under : child.beneath)
            if (!add(under)) return std::nullopt;
    }
    return all ? all : QRectF();
}

void Renderer::drawList(QPainter& p, const DisplayState& list, const QTransform& parent, const ColorTransform& parentCx,
                        const QPainterPath* outerClip, int nesting) {
    if (nesting > kMaxNesting) return;
    struct ActiveClip {
        uint16_t until;
        QPainterPath path;
    };
    std::vector<ActiveClip> clips;
    for (const auto& [depth, obj] : list.objects) {
        while (!clips.empty() && clips.back().until < depth) clips.pop_back();
        if (!obj.visible && !obj.clipDepth) continue;
        QTransform toDevice = toQTransform(obj.matrix) * parent;
        if (obj.clipDepth > depth) {
            QPainterPath dev = outline(obj, toDevice, nesting);
            const QPainterPath* current = clips.empty() ? outerClip : &clips.back().path;
            if (current) dev = intersectedMasks(dev, *current);
            clips.push_back({obj.clipDepth, dev});
            continue;
        }
        if (obj.clipDepth) continue;  // a mask for nothing above it
        const QPainterPath* clip = clips.empty() ? outerClip : &clips.back().path;
        const bool maskedHere = !clips.empty() || obj.mask;
        for (auto under = obj.beneath.rbegin(); under != obj.beneath.rend(); ++under)
            drawMasked(p, *under, toQTransform(under->matrix) * parent, compose(parentCx, under->colorTransform), clip,
                       !clips.empty(), nesting);
        QPainterPath masked;
        if (obj.mask) {
            // A clip a script set as this one's mask: drawn only inside its outline.
            masked = outline(*obj.mask, toQTransform(obj.mask->matrix) * parent, nesting);
            if (clip) masked = intersectedMasks(masked, *clip);
            clip = &masked;
        }
        drawMasked(p, obj, toDevice, compose(parentCx, obj.colorTransform), clip, maskedHere, nesting);
    }
}

namespace {
// True when `path` runs only along whole pixel rows and columns: clipping by it without
// anti-aliasing is exact.
bool onWholePixels(const QPainterPath& path) {
    QPointF last;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        if (e.isCurveTo() || e.x != std::round(e.x) || e.y != std::round(e.y)) return false;
        if (e.isLineTo() && e.x != last.x() && e.y != last.y()) return false;
        last = QPointF(e.x, e.y);
    }
    return true;
}
}  // namespace

void Renderer::drawMasked(QPainter& p, const DisplayObject& obj, const QTransform& toDevice, const ColorTransform& cx,
                          const QPainterPath* clip, bool byMask, int nesting) {
    QImage* target =
        p.device() && p.device()->devType() == QInternal::Image ? static_cast<QImage*>(p.device()) : nullptr;
    if (!clip || !byMask || quality_ == Quality::Low || nesting >= kMaxNesting || !target || target->depth() != 32 ||
        onWholePixels(*clip)) {
        drawObject(p, obj, toDevice, cx, clip, nesting);
        return;
    }
    // Anti-aliased, a mask lets a pixel on its edge through as far as it covers it: the object is
    // drawn over a copy of what lies below, and the two mixed by the mask's coverage.
    p.save();
    p.resetTransform();
    // Within the target before going to whole pixels, whatever the sizes.
    QRectF reach = clip->boundingRect() & QRectF(QPointF(0, 0), QSizeF(target->size()));
    if (p.hasClipping()) reach &= p.clipBoundingRect();
    if (auto b = deviceBounds(obj, toDevice, nesting)) reach &= b->adjusted(-1, -1, 1, 1);
    const bool finite = std::isfinite(reach.left()) && std::isfinite(reach.top()) && std::isfinite(reach.right()) &&
                        std::isfinite(reach.bottom());
    const QRect area =
        finite && !reach.isEmpty() ? reach.toAlignedRect() & QRect(QPoint(0, 0), target->size()) : QRect();
    if (area.isEmpty() || uint64_t(area.width()) * uint64_t(area.height()) > kMaxLayerPixels) {
        p.restore();
        if (!finite || !area.isEmpty()) drawObject(p, obj, toDevice, cx, clip, nesting);
        return;
    }
    const QImage below = target->copy(area).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage drawn = below.copy();
    QImage cover(area.size(), QImage::Format_ARGB32_Premultiplied);
    cover.fill(Qt::transparent);
    {
        QPainter lp(&drawn);
        applyQuality(lp);
        drawObject(lp, obj, toDevice * QTransform::fromTranslate(-area.x(), -area.y()), cx, nullptr, nesting + 1);
        QPainter cp(&cover);
        cp.setRenderHint(QPainter::Antialiasing);
        cp.fillPath(clip->translated(-area.x(), -area.y()), Qt::white);
    }
    for (int y = 0; y < area.height(); ++y) {
        auto* d = reinterpret_cast<uint32_t*>(drawn.scanLine(y));
        auto* b = reinterpret_cast<const uint32_t*>(below.constScanLine(y));
        auto* c = reinterpret_cast<const uint32_t*>(cover.constScanLine(y));
        for (int x = 0; x < area.width(); ++x) {
            const uint32_t a = c[x] >> 24;
            if (a == 255) continue;
            uint32_t out = 0;
            for (int s = 0; s < 32; s += 8)
                out |= ((((d[x] >> s) & 255) * a + ((b[x] >> s) & 255) * (255 - a) + 127) / 255) << s;
            d[x] = out;
        }
    }
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(area.topLeft(), drawn);
    p.restore();
}

// Filters and blend modes work on the object's finished picture: draw it alone into a layer as
// large as it and what its filters reach, then composite it.
void Renderer::drawInLayer(QPainter& p, const DisplayObject& obj, const QTransform& toDevice, const ColorTransform& cx,
                           const QPainterPath* clip, int nesting) {
    const bool filtered = obj.filters && !obj.filters->empty();
    const QRect device(0, 0, p.device()->width(), p.device()->height());
    // Filter sizes are stage pixels: they grow with the stage's scale, not the object's.
    const FilterList shown = filtered ? scaledFilters(*obj.filters, filterScale_) : FilterList();
    const QMargins reach = filtered ? filterMargins(shown) : QMargins();
    QRect area;
    QPointF snap(0, 0);
    if (!filtered && obj.blendMode == 11) {
        // In alpha mode every pixel of the layer takes away from what lies below: the layer is
        // the pixels whose centres the object's bounds cover, no margin of transparent pixels
        // round it.
        if (auto b = deviceBounds(obj, toDevice, nesting, 0); b && b->isValid()) {
            auto whole = [](double v) { return int(std::clamp(std::round(v), -1e9, 1e9)); };
            area =
                QRect(QPoint(whole(b->left()), whole(b->top())), QPoint(whole(b->right()) - 1, whole(b->bottom()) - 1));
        } else {
            area = device;
        }
    } else if (!filtered) {
        if (auto b = deviceBounds(obj, toDevice, nesting)) area = b->toAlignedRect().adjusted(-1, -1, 1, 1);
        else area = device;
    } else if (auto b = deviceBounds(obj, toDevice, nesting, 0)) {
        // Filters work on a bitmap of the object placed on whole pixels: it moves by less than half
        // a pixel each way, then takes the bounds out to whole pixels and a pixel more right and
        // below; a filter that fills its area (a colour matrix adding alpha) shows that size.
        // Upright, the bitmap's own corner (the bounds, lines' half widths included) lands on the
        // nearest whole pixel; turned or skewed, the object's origin does.
        const bool upright = toDevice.m12() == 0 && toDevice.m21() == 0;
        const double ox = upright ? b->left() : toDevice.dx(), oy = upright ? b->top() : toDevice.dy();
        const double dx = std::floor(ox + 0.5), dy = std::floor(oy + 0.5);
        if (std::abs(dx) < 1e9 && std::abs(dy) < 1e9) snap = QPointF(dx - ox, dy - oy);
        const QRectF s = b->translated(snap);
        auto whole = [](double v) { return int(std::clamp(v, -1e9, 1e9)); };
        area = QRect(QPoint(whole(std::floor(s.left())), whole(std::floor(s.top()))),
                     QPoint(whole(std::ceil(s.right())), whole(std::ceil(s.bottom()))));
    } else {
        area = device;
    }
    // Beyond the target only as far as the filters bring something into it.
    area = area.marginsAdded(reach) & device.marginsAdded(reach);
    if (uint64_t(area.width()) * uint64_t(area.height()) > kMaxLayerPixels) area &= device;
    if (area.isEmpty() || uint64_t(area.width()) * uint64_t(area.height()) > kMaxLayerPixels) return;
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) return;
    layer.fill(Qt::transparent);
    QImage holes;
    QImage* const outerHoles = gradientHoles_;
    const QPaintDevice* const outerKeep = keepFor_;
    gradientHoles_ = nullptr;
    keepFor_ = nullptr;
    if (!filtered && obj.blendMode == 11) {
        holes = QImage(area.size(), QImage::Format_Alpha8);
        if (!holes.isNull()) {
            holes.fill(0);
            gradientHoles_ = &holes;
            keepFor_ = &layer;
        }
    }
    {
        QPainter lp(&layer);
        applyQuality(lp);
        DisplayObject plain = obj;
        plain.blendMode = 0;
        plain.filters.reset();
        const bool wasInBlendLayer = inBlendLayer_;
        inBlendLayer_ = wasInBlendLayer || needsLayer(obj.blendMode);
        // A filtered object is drawn as it is and filtered; its colour transform (and those
        // above it) then colours the filtered picture, what the filters added included.
        drawObject(lp, plain, toDevice * QTransform::fromTranslate(snap.x() - area.x(), snap.y() - area.y()),
                   filtered ? ColorTransform{} : cx, nullptr, nesting + 1);
        inBlendLayer_ = wasInBlendLayer;
    }
    gradientHoles_ = outerHoles;
    keepFor_ = outerKeep;
    if (!holes.isNull()) {
        // Where nothing but a gradient's transparent colours fell the layer lets all below show.
        for (int y = 0; y < layer.height(); ++y) {
            auto* line = reinterpret_cast<uint32_t*>(layer.scanLine(y));
            const uchar* hole = holes.constScanLine(y);
            for (int x = 0; x < layer.width(); ++x)
                if (hole[x] && (line[x] >> 24) == 0) line[x] = 0xff000000u;
        }
    }
    if (filtered) {
        applyFilters(layer, shown);
        if (!cx.isIdentity()) applyColorTransform(layer, cx);
    }
    p.save();
    p.resetTransform();
    if (clip) p.setClipPath(*clip, Qt::IntersectClip);
    const QPoint at = area.topLeft();
    compositeLayer(p, at, layer, obj.blendMode);
    p.restore();
}

void Renderer::drawObject(QPainter& p, const DisplayObject& obj, const QTransform& toDevice,
                          const ColorTransform& given, const QPainterPath* clip, int nesting) {
    const ColorTransform cx = obj.keepsAlpha ? withoutAlpha(given) : given;
    if (obj.movie && obj.movie != movie_) {
        // A movie loaded into a level: drawn with its own characters.
        auto& level = levels_[obj.movie.get()];
        if (!level.second) level = {obj.movie, std::make_unique<Renderer>(obj.movie)};
        level.second->setQuality(quality_);
        level.second->inBlendLayer_ = inBlendLayer_;
        DisplayObject inner = obj;
        inner.movie.reset();
        level.second->drawObject(p, inner, toDevice, cx, clip, nesting);
        return;
    }
    if (obj.scrollRect && nesting < kMaxNesting) {
        // A scroll rectangle: the content moved by its corner, shown only inside its size.
        const ScrollArea& r = *obj.scrollRect;
        QPainterPath box;
        box.addRect(QRectF(0, 0, r.width, r.height));
        QPainterPath shown = toDevice.map(box);
        if (clip) shown = intersectedMasks(shown, *clip);
        DisplayObject inner = obj;
        inner.scrollRect.reset();
        drawObject(p, inner, QTransform::fromTranslate(-r.x, -r.y) * toDevice, given, &shown, nesting + 1);
        return;
    }
    const bool filtered = obj.filters && !obj.filters->empty();
    // Alpha and erase work on the picture of a parent drawn in a blend mode of its own; on the
    // stage's opaque picture they change nothing.
    if ((obj.blendMode == 11 || obj.blendMode == 12) && !inBlendLayer_) return;
    if ((filtered || needsLayer(obj.blendMode)) && nesting < kMaxNesting) {
        drawInLayer(p, obj, toDevice, cx, clip, nesting);
        return;
    }
    if (obj.cacheAsBitmap && drawCachedPicture(p, obj, toDevice, cx, clip, nesting)) return;
    if (obj.opaqueBackground) {
        // The object's own bounds, filled opaque beneath what it draws.
        if (auto local = deviceBounds(obj, QTransform(), nesting, 0); local && !local->isEmpty()) {
            QPainterPath box;
            box.addRect(*local);
            Rgba c = *obj.opaqueBackground;
            c.a = 255;
            p.save();
            p.setTransform(toDevice);
            if (clip) {
                p.resetTransform();
                p.setClipPath(*clip, Qt::IntersectClip);
                p.setTransform(toDevice);
            }
            p.fillPath(quality_ == Quality::Low ? onPixelCentres(box, toDevice) : box, toQColor(c));
            p.restore();
        }
    }
    const Shape* shape = nullptr;
    const BuiltShape* built = nullptr;
    bool isShape = resolve(obj, shape, built);
    const Text* text = isShape ? nullptr : movie_->text(obj.characterId);
    const EditText* field = isShape || text ? nullptr : obj.field ? obj.field.get() : movie_->editText(obj.characterId);
    if (!isShape && !text && !field) {
        if (const VideoStream* video = movie_->video(obj.characterId)) {
            drawVideo(p, *video, obj.ratio, toDevice, cx, clip);
            return;
        }
        if (obj.children) drawList(p, *obj.children, toDevice, cx, clip, nesting + 1);
        return;
    }
    if (clip) {
        p.save();
        p.resetTransform();
        p.setClipPath(*clip, Qt::IntersectClip);
    }
    if (isShape) drawShape(p, *shape, *built, toDevice, cx, toQTransform(obj.matrix));
    else if (text) drawText(p, *text, toDevice, cx);
    else if (obj.text) drawField(p, fieldShown(*field, *obj.text, obj.textHtml), toDevice, cx);
    else drawField(p, *field, toDevice, cx);
    if (clip) p.restore();
}

namespace {
// A field's glyphs are white ink multiplied by the text colour as an 8.8 factor (255 is 256/256):
// every level but none and full comes out one below.
Rgba fieldInk(Rgba c) {
    auto level = [](uint8_t v) { return uint8_t((255 * (v * 256 / 255)) >> 8); };
    return {level(c.r), level(c.g), level(c.b), level(c.a)};
}
}  // namespace

void Renderer::drawText(QPainter& p, const Text& text, const QTransform& toDevice, const ColorTransform& cx,
                        bool inField) {
    QTransform textToDevice = toQTransform(text.matrix) * toDevice;
    for (const Text::Glyph& g : text.glyphs) {
        QTransform glyphToDevice;
        const QPainterPath* path = glyphOutline(g, textToDevice, glyphToDevice);
        if (!path) continue;
        Rgba c = cx.apply(inField ? fieldInk(g.color) : g.color);
        if (c.a == 0) continue;
        p.setTransform(glyphToDevice);
        if (quality_ == Quality::Low) p.fillPath(onPixelCentres(*path, glyphToDevice), toQColor(c));
        else p.fillPath(*path, toQColor(c));
    }
}

const QPainterPath* Renderer::glyphOutline(const Text::Glyph& g, const QTransform& textToDevice,
                                           QTransform& glyphToDevice) {
    const Font* font = movie_->font(g.fontId);
    if (!font || g.index >= font->glyphs.size() || g.height <= 0) return nullptr;
    uint64_t key = (uint64_t(g.fontId) << 32) | g.index;
    auto it = glyphs_.find(key);
    if (it == glyphs_.end()) it = glyphs_.emplace(key, buildPath(font->glyphs[g.index], Qt::OddEvenFill)).first;
    if (it->second.isEmpty()) return nullptr;
    const double scale = g.height / font->emSize;
    glyphToDevice = QTransform(scale, 0, 0, scale, g.x, g.y) * textToDevice;
    return &it->second;
}

QPainterPath Renderer::glyphsOutline(const Text& text, const QTransform& toDevice) {
    const QTransform textToDevice = toQTransform(text.matrix) * toDevice;
    std::vector<QPainterPath> parts;
    for (const Text::Glyph& g : text.glyphs) {
        QTransform glyphToDevice;
        const QPainterPath* path = glyphOutline(g, textToDevice, glyphToDevice);
        if (!path) continue;
        // Without anti-aliasing the pixels the glyph would fill itself, as a shape's mask takes.
        parts.push_back(glyphToDevice.map(quality_ == Quality::Low ? onPixelCentres(*path, glyphToDevice) : *path));
    }
    return quality_ == Quality::Low ? unitedPixels(parts) : unitedParts(parts);
}

EditText Renderer::fieldShown(const EditText& field, const std::u32string& text, bool html) const {
    EditText shown = field;
    shown.text = text;
    shown.paragraphs = parseFieldText(shown.text, html, shown, shown.text.size());
    if (shown.password) maskPassword(shown.paragraphs);
    if (shown.useOutlines) {
        Rect fitted;
        shown.laidOut = movie_->layOutEmbedded(shown, &fitted);
        shown.fitted.reset();
        if (shown.laidOut && shown.autoSize) shown.fitted = fitted;
    }
    return shown;
}

// The area a field shows: its bounds, or with automatic sizing the text's own extent.
static QRectF fieldBox(const EditText& field, std::optional<QSizeF> content) {
    QRectF box(field.bounds.xMin, field.bounds.yMin, double(field.bounds.xMax) - field.bounds.xMin,
               double(field.bounds.yMax) - field.bounds.yMin);
    if (!field.autoSize) return box;
    if (field.fitted)
        return QRectF(field.fitted->xMin, field.fitted->yMin, double(field.fitted->xMax) - field.fitted->xMin,
                      double(field.fitted->yMax) - field.fitted->yMin);
    if (!content) return box;
    QRectF r = box;
    r.setHeight(content->height() + 2 * kFieldGutter);
    if (!field.wordWrap) {
        double w = content->width() + 2 * kFieldGutter;
        if (field.align == EditText::Align::Right) r.setLeft(box.right() - w);
        else if (field.align == EditText::Align::Center) r = QRectF(box.center().x() - w / 2, r.top(), w, r.height());
        else r.setWidth(w);
    }
    return r;
}

Renderer::FieldLook Renderer::fieldLook(const EditText& field, const QTransform& toDevice) const {
    FieldLook look;
    // Device text sits on whole device pixels in a size scaled as the field is scaled upright.
    const double sx = std::hypot(toDevice.m11(), toDevice.m12()), sy = std::hypot(toDevice.m21(), toDevice.m22());
    if (!field.laidOut && std::isfinite(sx) && std::isfinite(sy) && sx > 0 && sy > 0 && sx < 1e4 && sy < 1e4) {
        const Font* own = movie_->font(field.fontId);
        const double inner = std::max(0.0, double(field.bounds.xMax) - field.bounds.xMin - 2 * kFieldGutter);
        look.text =
            layoutDeviceText(field, sy, std::min(inner * sx, 1e6),
                             [own](const EditText::Style& st, char32_t c) { return deviceFaceFor(st, own, c); });
    }
    const auto& text = look.text;
    look.box =
        fieldBox(field, text ? std::optional<QSizeF>(QSizeF(text->width / sx, text->height / sy)) : std::nullopt);
    if (text) {
        const QPointF corner = toDevice.map(QPointF(field.bounds.xMin + kFieldGutter, look.box.top() + kFieldGutter));
        const double height = std::clamp((look.box.height() - 2 * kFieldGutter) * sy, -1e6, 1e6);
        if (std::isfinite(corner.x()) && std::isfinite(corner.y()) && std::abs(corner.x()) < 1e7 &&
            std::abs(corner.y()) < 1e7)
            look.place = std::make_pair(corner, height);
    }
    return look;
}

void Renderer::drawField(QPainter& p, const EditText& field, const QTransform& toDevice, const ColorTransform& given) {
    const FieldLook look = fieldLook(field, toDevice);
    const ColorTransform cx = field.laidOut ? given : withoutAlpha(given);
    const QRectF box = look.box;
    p.save();
    p.setTransform(toDevice);
    if (field.border || field.background) {
        const QColor back = toQColor(cx.apply(field.backgroundColor)), line = toQColor(cx.apply(field.borderColor));
        // A shear that moves no edge by half a pixel leaves the field upright.
        const bool upright = toDevice.isAffine() && ((toDevice.m12() == 0 && toDevice.m21() == 0) ||
                                                     (toDevice.m11() > 0 && toDevice.m22() > 0 &&
                                                      std::abs(toDevice.m12() * box.width()) < 0.5 &&
                                                      std::abs(toDevice.m21() * box.height()) < 0.5));
        if (upright) {
            // Upright: the background on the whole device pixels the field covers; the border in
            // one-pixel lines on the pixel rows and columns of its edges, the right and bottom
            // ones just outside the field, whatever the scale, the corner where those two meet
            // drawn whole only for fields a script made.
            QRectF d = toDevice.mapRect(box);
            if (toDevice.m12() != 0 || toDevice.m21() != 0)
                d = QRectF(toDevice.map(box.topLeft()),
                           QSizeF(box.width() * std::hypot(toDevice.m11(), toDevice.m12()),
                                  box.height() * std::hypot(toDevice.m21(), toDevice.m22())));
            const double x0 = std::nearbyint(d.left()), x1 = x0 + std::nearbyint(d.width());
            const double y0 = std::nearbyint(d.top()), y1 = y0 + std::nearbyint(d.height());
            p.resetTransform();
            if (field.background) p.fillRect(QRectF(x0, y0, x1 - x0, y1 - y0), back);
            if (field.border) {
                p.fillRect(QRectF(x0, y0, x1 - x0 + 1, 1), line);
                p.fillRect(QRectF(x1, y0, 1, y1 - y0), line);
                p.fillRect(QRectF(x0, y1, x1 - x0 + (field.borderCorner ? 1 : 0), 1), line);
                p.fillRect(QRectF(x0, y0, 1, y1 - y0 + 1), line);
                if (!field.borderCorner && field.useOutlines) {
                    // A defined field of embedded outlines shows that corner five eighths covered.
                    QColor part = line;
                    part.setAlphaF(line.alphaF() * 0.625);
                    p.fillRect(QRectF(x1, y1, 1, 1), part);
                }
            }
            p.setTransform(toDevice);
        } else {
            if (field.background) p.fillRect(box, back);
            if (field.border) {
                QPen pen(line);
                pen.setCosmetic(true);
                pen.setWidthF(1);
                p.setBrush(Qt::NoBrush);
                p.setPen(pen);
                p.drawRect(box);
            }
        }
    }
    p.setClipRect(box, Qt::IntersectClip);
    if (field.laidOut) {
        drawText(p, *field.laidOut, toDevice, cx, true);
    } else if (look.text) {
        // Device text stops at the gutter on the right and left.
        p.setClipRect(box.adjusted(kFieldGutter, 0, -kFieldGutter, 0), Qt::IntersectClip);
        if (look.place)
            drawDeviceText(p, *look.text, look.place->first, look.place->second, cx, quality_ == Quality::Low);
    }
    p.restore();
}

VideoDecoder& Renderer::videoDecoder(const VideoStream& video) {
    auto& slot = videos_[video.id];
    if (!slot) slot = std::make_unique<VideoDecoder>(video);
    return *slot;
}

void Renderer::drawVideo(QPainter& p, const VideoStream& video, uint16_t frame, const QTransform& toDevice,
                         const ColorTransform& cx, const QPainterPath* clip) {
    const QImage& picture = videoDecoder(video).frame(frame);
    if (picture.isNull()) return;
    p.save();
    if (clip) {
        p.resetTransform();
        p.setClipPath(*clip, Qt::IntersectClip);
    }
    // The picture fills the stream's own size, one pixel 20 twips, whatever the decoder gave.
    p.setTransform(QTransform::fromScale(video.width * 20.0 / picture.width(), video.height * 20.0 / picture.height()) *
                   toDevice);
    p.setRenderHint(QPainter::SmoothPixmapTransform, video.smoothing && quality_ != Quality::Low);
    if (cx.isIdentity() || cx.isAlphaScaleOnly()) {
        p.setOpacity(cx.ma / 256.0);
        p.drawImage(QPointF(0, 0), picture);
    } else {
        QImage tintedPicture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        applyColorTransform(tintedPicture, cx);
        p.drawImage(QPointF(0, 0), tintedPicture);
    }
    p.restore();
}

void Renderer::render(const DisplayState& state, QImage& target) {
    if (target.isNull()) return;
    // The stage fills the image's pixels: a painter on an image of a screen's ratio would scale
    // by that ratio once more.
    const qreal ratio = target.devicePixelRatio();
    target.setDevicePixelRatio(1);
    target.fill(toQColor(state.background));
    {
        QPainter p(&target);
        applyQuality(p);
        QTransform base = stageTransform(target.size());
        filterScale_ = std::sqrt(std::abs(base.determinant())) * 20;
        const Rect& st = movie_->stage();
        QRectF stageRect = base.mapRect(QRectF(st.xMin, st.yMin, double(st.xMax) - st.xMin, double(st.yMax) - st.yMin));
        p.setClipRect(stageRect);
        drawList(p, state, base, ColorTransform{}, nullptr, 0);
    }
    target.setDevicePixelRatio(ratio);
}

QImage Renderer::render(const DisplayState& state, QSize size, QImage::Format format) {
    auto [w, h] =
        boundedFrameSize(uint64_t(std::max(1, size.width())), uint64_t(std::max(1, size.height())), movie_->limits());
    QImage img(int(w), int(h), format);
    render(state, img);
    return img;
}

}  // namespace platform::swf::render
