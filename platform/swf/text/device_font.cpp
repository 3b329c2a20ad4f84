/*
 * Finds system fonts for device text and turns their glyphs into 8-bit coverage masks.
 * DeviceFace::find asks fontconfig for a file that fits a family and style, opens it once with
 * FreeType, and caches the face. When that face lacks a character, find asks fontconfig again for
 * one that has it. FtFace draws in one of two ways. An unhinted face reads each glyph's outline
 * once in font units, then flattens and rasterizes it at a pixel size and subpixel offset through
 * flatten and Coverage. A hinted face lets FreeType scale and hint at the pixel size, then walks
 * that outline through Walk and Flattener into the same Coverage. All FreeType and fontconfig work
 * runs under one process-wide mutex. Every cache is emptied whole once it fills.
 */
#include "platform/swf/text/device_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_OUTLINE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace platform::swf::text {

namespace {

// FreeType faces are not safe to share between threads; every use holds this.
std::mutex& fontMutex() {
    static std::mutex m;
    return m;
}

FT_Library library() {
    // Initialized once, on first use; when initialization fails it stays null, and faceOfFile then
    // opens no faces.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) return FT_Library(nullptr);
        // Hinted faces take the classic TrueType instructions, which fit stems to whole pixels.
        FT_UInt version = 35;
        FT_Property_Set(l, "truetype", "interpreter-version", &version);
        return l;
    }();
    return lib;
}

// Coverage of a closed outline, from the signed area each edge leaves to its right in each pixel.
class Coverage {
public:
    // Each row has w+2 accumulators, so add can write to col+1 at the last column without a check.
    // The running sum of a row's accumulators, from left to right, is each pixel's signed
    // coverage.
    Coverage(int w, int h) : w_(w), h_(h), acc_(size_t(w + 2) * size_t(h), 0.0) {}

    // A straight edge, in pixels with y down.
    void line(double x0, double y0, double x1, double y1) {
        // Horizontal edges add no height, so they contribute nothing.
        if (y0 == y1) return;
        // Keeps the original direction so the sign survives reordering the ends top to bottom;
        // contours of opposite winding then cancel.
        const double dir = y1 > y0 ? 1 : -1;
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        const double dxdy = (x1 - x0) / (y1 - y0);
        // Rows outside the mask are skipped, so parts of edges above or below it are dropped.
        const int rowFirst = std::max(0, int(std::floor(y0))), rowEnd = std::min(h_, int(std::ceil(y1)));
        for (int row = rowFirst; row < rowEnd; ++row) {
            const double ya = std::max(y0, double(row)), yb = std::min(y1, double(row + 1));
            if (yb <= ya) continue;
            double xa = x0 + (ya - y0) * dxdy, xb = x0 + (yb - y0) * dxdy;
            // dy is the signed height of the edge within this row.
            const double dy = (yb - ya) * dir;
            double* acc = &acc_[size_t(row) * size_t(w_ + 2)];
            if (xa > xb) std::swap(xa, xb);
            const double span = xb - xa;
            // Split the edge's run across this row at column boundaries.
            double u = xa;
            while (true) {
                const int col = int(std::floor(u));
                const double v = std::min(xb, double(col + 1));
                // Each column piece gets a share of dy in proportion to its length in x; a
                // vertical edge (span 0) puts all of dy in one column.
                const double part = span > 0 ? dy * (v - u) / span : dy;
                // The piece's mid-x within its column sets the split in add. For example, a
                // vertical edge at x = 2.25 with dy = 1 gives column 2 0.75 and column 3 0.25, so
                // the running sums are 0.75 at column 2 and 1.0 from column 3 on.
                add(acc, col, part, (u + v) / 2 - col);
                if (v >= xb) break;
                u = v;
            }
        }
    }

    // Takes the running sum across each row. abs makes either winding direction count as ink, and
    // overlaps above full cover clamp to 255: a sum of 0.5 gives 128, and 1.0 gives 256, clamped
    // to 255.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out(size_t(w_) * size_t(h_));
        for (int row = 0; row < h_; ++row) {
            const double* acc = &acc_[size_t(row) * size_t(w_ + 2)];
            double sum = 0;
            for (int col = 0; col < w_; ++col) {
                sum += acc[col];
                // Whole 256ths of a pixel, truncated; full cover is 255.
                out[size_t(row) * size_t(w_) + size_t(col)] =
                    uint8_t(std::min(255.0, std::floor(std::abs(sum) * 256 + 1e-6)));
            }
        }
        return out;
    }

private:
    void add(double* acc, int col, double dy, double inside) {
        // Left of the mask counts as its first column; right of it covers nothing shown.
        if (col < 0) {
            // An edge left of the mask changes the cover of the whole row, so all of it goes into
            // column 0.
            acc[0] += dy;
            return;
        }
        // The sum runs from left to right, so what lies right of the last column affects no shown
        // pixel.
        if (col >= w_) return;
        acc[col] += dy * (1 - inside);
        acc[col + 1] += dy * inside;
    }
    int w_, h_;
    std::vector<double> acc_;
};

struct Edge {
    double x0, y0, x1, y1;  // pixels, y down
};

using Outline = DeviceFace::Outline;

// Cuts an outline into straight edges at a scale and offset, within a small part of a pixel.
std::vector<Edge> flatten(const Outline& o, double scale, double ox, double oy) {
    constexpr double kTolerance = 1.0 / 64;  // pixels between a curve and its chords
    std::vector<Edge> edges;
    double cx = 0, cy = 0, sx = 0, sy = 0;
    bool open = false;
    // Font units are scaled to pixels, with y flipped so y runs downward like the mask rows.
    auto X = [&](double x) { return ox + x * scale; };
    auto Y = [&](double y) { return oy - y * scale; };
    // Zero-length edges are dropped; the current point always moves to the target.
    auto to = [&](double x, double y) {
        if (x != cx || y != cy) edges.push_back({cx, cy, x, y});
        cx = x;
        cy = y;
    };
    // A quadratic's chords stray at most bend/(4n²) from the curve, so n =
    // ceil(sqrt(bend/(4·tol))), clamped to 1..256. For example, a bend of 1 pixel gives sqrt(16) =
    // 4 pieces.
    auto pieces = [](double bend) { return std::clamp(int(std::ceil(std::sqrt(bend / (4 * kTolerance)))), 1, 256); };
    for (const Outline::Step& s : o.steps) {
        if (s.kind == Outline::Move) {
            // A new contour first closes the previous one back to its start.
            if (open) to(sx, sy);
            cx = sx = X(s.x[0]);
            cy = sy = Y(s.y[0]);
            open = true;
        } else if (s.kind == Outline::Line) {
            to(X(s.x[0]), Y(s.y[0]));
        } else if (s.kind == Outline::Conic) {
            const double x0 = cx, y0 = cy, x1 = X(s.x[0]), y1 = Y(s.y[0]), x2 = X(s.x[1]), y2 = Y(s.y[1]);
            const int n = pieces(std::hypot(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2));
            for (int i = 1; i <= n; ++i) {
                const double t = double(i) / n, u = 1 - t;
                to(u * u * x0 + 2 * u * t * x1 + t * t * x2, u * u * y0 + 2 * u * t * y1 + t * t * y2);
            }
        } else {
            const double x0 = cx, y0 = cy, x1 = X(s.x[0]), y1 = Y(s.y[0]), x2 = X(s.x[1]), y2 = Y(s.y[1]);
            const double x3 = X(s.x[2]), y3 = Y(s.y[2]);
            // Three times the larger of the two second differences serves as a cubic's bend, which
            // is then cut by the same rule.
            const int n = pieces(3 * std::max(std::hypot(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2),
                                              std::hypot(x1 - 2 * x2 + x3, y1 - 2 * y2 + y3)));
            for (int i = 1; i <= n; ++i) {
                const double t = double(i) / n, u = 1 - t;
                to(u * u * u * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3,
                   u * u * u * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3);
            }
        }
    }
    // Closes the last contour, which no later Move closes.
    if (open) to(sx, sy);
    return edges;
}

// Walks an outline in 1/256 pixel units (y up, from the mask's bottom left), cutting curves into
// straight pieces: each curve is halved a number of times set by how far its control point
// strays from the chord, more for larger glyphs.
struct Flattener {
    Coverage* cov;
    int height;         // mask rows
    long x = 0, y = 0;  // current point
    // Divisors applied to a curve's deviation before levels are counted; hintedGlyph shifts both
    // left by 0 to 2 according to the mask size.
    int conicLevel = 32, cubicLevel = 16;

    void lineTo(long tx, long ty) {
        // Converts 1/256-pixel units to pixels and flips y, since Coverage counts rows downward
        // from the top of the mask.
        cov->line(x / 256.0, height - y / 256.0, tx / 256.0, height - ty / 256.0);
        x = tx;
        y = ty;
    }
    void conicTo(long cx, long cy, long tx, long ty) {
        // d is roughly |P0 + P2 − 2C|/4. Level is 1 plus the number of times d/conicLevel can be
        // divided by 4 before reaching 0. For example, d = 1000 with conicLevel 32 gives 31, then
        // 7, then 1, so level 4: eight sub-curves of two lines each.
        long d = std::max(std::abs(x / 4 + tx / 4 - 2 * (cx / 4)), std::abs(y / 4 + ty / 4 - 2 * (cy / 4)));
        int level = 1;
        for (d /= conicLevel; d > 0; d >>= 2) ++level;
        conicPieces(x, y, cx, cy, tx, ty, level);
    }
    void conicPieces(long x0, long y0, long cx, long cy, long tx, long ty, int level) {
        // The base case draws two lines through the curve's midpoint (P0 + 2C + P2)/4; levels
        // above 16 also stop here.
        if (level <= 1 || level > 16) {
            lineTo((x0 + tx + 2 * cx) / 4, (y0 + ty + 2 * cy) / 4);
            lineTo(tx, ty);
            return;
        }
        // Splits the curve at t = 1/2 by repeated midpoints, halving the level on each side.
        const long ax = (x0 + cx) / 2, ay = (y0 + cy) / 2, bx = (cx + tx) / 2, by = (cy + ty) / 2;
        const long mx = (ax + bx) / 2, my = (ay + by) / 2;
        conicPieces(x0, y0, ax, ay, mx, my, level - 1);
        conicPieces(mx, my, bx, by, tx, ty, level - 1);
    }
    void cubicTo(long c1x, long c1y, long c2x, long c2y, long tx, long ty) {
        // The larger second difference, divided by 4, sets the level in the same way as for
        // conics, but the level is capped at 12.
        long d = std::max({std::abs(x + c2x - 2 * c1x), std::abs(y + c2y - 2 * c1y), std::abs(c1x + tx - 2 * c2x),
                           std::abs(c1y + ty - 2 * c2y)}) /
                 4;
        int level = 1;
        for (d /= cubicLevel; d > 0; d >>= 2) ++level;
        cubicPieces(x, y, c1x, c1y, c2x, c2y, tx, ty, std::min(level, 12));
    }
    void cubicPieces(long x0, long y0, long c1x, long c1y, long c2x, long c2y, long tx, long ty, int level) {
        // At the last level, each piece is a single chord to its end point.
        if (level <= 1) {
            lineTo(tx, ty);
            return;
        }
        const long ax = (x0 + c1x) / 2, ay = (y0 + c1y) / 2, bx = (c1x + c2x) / 2, by = (c1y + c2y) / 2;
        const long cx = (c2x + tx) / 2, cy = (c2y + ty) / 2;
        const long abx = (ax + bx) / 2, aby = (ay + by) / 2, bcx = (bx + cx) / 2, bcy = (by + cy) / 2;
        const long mx = (abx + bcx) / 2, my = (aby + bcy) / 2;
        cubicPieces(x0, y0, ax, ay, abx, aby, mx, my, level - 1);
        cubicPieces(mx, my, bcx, bcy, cx, cy, tx, ty, level - 1);
    }
};

// Feeds FreeType's outline callbacks to the Flattener. It turns 26.6 coordinates, measured from
// the mask's bottom left, into 1/256 pixels (×4, since 26.6 counts in 1/64s).
struct Walk {
    Flattener* f;
    long ox, oy;  // the mask's bottom left, 26.6
    long sx = 0, sy = 0;
    bool open = false;
    long X(const FT_Vector* v) const { return (v->x - ox) * 4; }
    long Y(const FT_Vector* v) const { return (v->y - oy) * 4; }
    void close() {
        // Draws back to the contour's start when the path did not already end there.
        if (open && (f->x != sx || f->y != sy)) f->lineTo(sx, sy);
    }
};

// Copies the one to three points into the step in order, then returns 0 so that decomposition goes
// on.
int addStep(void* outline, Outline::Kind kind, std::initializer_list<const FT_Vector*> points) {
    Outline::Step s{kind, {}, {}};
    int i = 0;
    for (const FT_Vector* v : points) {
        s.x[i] = double(v->x);
        s.y[i++] = double(v->y);
    }
    static_cast<Outline*>(outline)->steps.push_back(s);
    return 0;
}

class FtFace final : public DeviceFace {
public:
    // Owns the face and releases it in the destructor; unitsPerEm is kept at least 1 so the
    // divisions below cannot divide by zero.
    FtFace(FT_Face face, bool hinted)
        : face_(face), unitsPerEm_(std::max<int>(1, face->units_per_EM)), hinted_(hinted) {}
    ~FtFace() override { FT_Done_Face(face_); }

    bool hasGlyph(char32_t c) const override {
        std::lock_guard lock(fontMutex());
        return FT_Get_Char_Index(face_, FT_ULong(c)) != 0;
    }
    bool hinted() const override { return hinted_; }
    // Scales the font's ascender to the pixel size, rounding to whole pixels when hinted.
    double ascent(int px) const override {
        const double a = double(face_->ascender) * clampPx(px) / unitsPerEm_;
        return hinted_ ? std::round(a) : a;
    }
    double descent(int px) const override {
        const double d = double(-face_->descender) * clampPx(px) / unitsPerEm_;
        return hinted_ ? std::round(d) : d;
    }
    // Hinted faces use FreeType's hinted advance in whole pixels. Unhinted faces scale the
    // font-unit advance and round: 1200 units at 2000 per em and 20 px gives 12.
    int advance(char32_t c, int px) const override {
        std::lock_guard lock(fontMutex());
        if (hinted_) return hintedGlyph(c, clampPx(px)).advance;
        return int(std::lround(glyph(c).advance * clampPx(px) / unitsPerEm_));
    }
    Mask mask(char32_t c, int px, int fx, int fy) const override {
        px = clampPx(px);
        // Hinted masks ignore the subpixel offsets, so there is one mask per character and size.
        if (hinted_) {
            std::lock_guard lock(fontMutex());
            return hintedGlyph(c, px).mask;
        }
        fx = std::clamp(fx, 0, kSubpixels - 1);
        fy = std::clamp(fy, 0, kSubpixels - 1);
        // Packs character, size and both subpixel offsets into one cache key.
        const uint64_t key = (uint64_t(c) << 24) | (uint64_t(px - 1) << 16) | (uint64_t(fx) << 8) | uint64_t(fy);
        std::lock_guard lock(fontMutex());
        auto it = masks_.find(key);
        if (it != masks_.end()) return it->second;
        // The mask cache is emptied whole at 8192 entries rather than evicting entries one by one.
        if (masks_.size() >= 8192) masks_.clear();
        return masks_[key] = cut(glyph(c), double(px) / unitsPerEm_, double(fx) / kSubpixels, double(fy) / kSubpixels);
    }

    Outline outline(char32_t c) const override {
        std::lock_guard lock(fontMutex());
        return glyph(c).outline;
    }
    double unitsPerEm() const override { return unitsPerEm_; }

private:
    struct Glyph {
        double advance = 0;  // font units
        Outline outline;
    };
    static int clampPx(int px) { return std::clamp(px, 1, kMaxPixels); }

    // Derives the pixel box from the outline's font-unit box, the scale and the offset, with y
    // flipped. For example, yMax = 1400 at scale 0.01 and offset 0 gives row0 = −14, so top = 14
    // rows above the baseline. Empty boxes and boxes over 4·kMaxPixels give an empty Mask.
    static Mask cut(const Glyph& g, double scale, double ox, double oy) {
        Mask m;
        if (g.outline.steps.empty()) return m;
        const int col0 = int(std::floor(ox + g.outline.xMin * scale)),
                  col1 = int(std::ceil(ox + g.outline.xMax * scale));
        const int row0 = int(std::floor(oy - g.outline.yMax * scale)),
                  row1 = int(std::ceil(oy - g.outline.yMin * scale));
        if (col1 <= col0 || row1 <= row0 || col1 - col0 > 4 * kMaxPixels || row1 - row0 > 4 * kMaxPixels) return m;
        m.left = col0;
        m.top = -row0;
        m.width = col1 - col0;
        m.height = row1 - row0;
        Coverage cov(m.width, m.height);
        // Shifting the offset by the box's corner puts the mask's top-left at (0, 0).
        for (const Edge& e : flatten(g.outline, scale, ox - col0, oy - row0)) cov.line(e.x0, e.y0, e.x1, e.y1);
        m.coverage = cov.bytes();
        return m;
    }

    // Hinted at the pixel size, on whole pixels.
    struct HintedGlyph {
        int advance = 0;
        Mask mask;
    };
    const HintedGlyph& hintedGlyph(char32_t c, int px) const {
        const uint64_t key = (uint64_t(c) << 16) | uint64_t(px);
        auto it = hintedGlyphs_.find(key);
        if (it != hintedGlyphs_.end()) return it->second;
        if (hintedGlyphs_.size() >= 8192) hintedGlyphs_.clear();
        HintedGlyph& g = hintedGlyphs_[key];
        // The face keeps one size at a time, and size_ remembers it so the call is made only on a
        // change; a failure leaves the empty entry cached.
        if (px != size_) {
            if (FT_Set_Pixel_Sizes(face_, 0, FT_UInt(px)) != 0) return g;
            size_ = px;
        }
        if (FT_Load_Glyph(face_, FT_Get_Char_Index(face_, FT_ULong(c)), FT_LOAD_NO_BITMAP) != 0) return g;
        FT_GlyphSlot slot = face_->glyph;
        // Rounds the 26.6 advance to whole pixels: 780 (12.19 px) plus 32 is 812, and 812 >> 6 is
        // 12.
        g.advance = int((slot->advance.x + 32) >> 6);
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return g;
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        // Snaps the box outward to whole pixels, which are multiples of 64 in 26.6.
        const long x0 = box.xMin & ~63L, y0 = box.yMin & ~63L, x1 = (box.xMax + 63) & ~63L, y1 = (box.yMax + 63) & ~63L;
        g.mask.left = int(x0 >> 6);
        // top is the number of whole pixels from the baseline up to the mask's top edge.
        g.mask.top = int(y1 >> 6);
        g.mask.width = int((x1 - x0) >> 6);
        g.mask.height = int((y1 - y0) >> 6);
        if (g.mask.width <= 0 || g.mask.height <= 0 || g.mask.width > 4 * kMaxPixels ||
            g.mask.height > 4 * kMaxPixels) {
            g.mask = Mask{};
            return g;
        }
        Coverage cov(g.mask.width, g.mask.height);
        Flattener fl{&cov, g.mask.height};
        // Larger glyphs get curves cut finer.
        int extra = (g.mask.width > 24 || g.mask.height > 24) + (g.mask.width > 120 || g.mask.height > 120);
        fl.conicLevel <<= extra;
        fl.cubicLevel <<= extra;
        Walk walk{&fl, x0, y0};
        FT_Outline_Funcs funcs{};
        // The callbacks capture nothing, so they convert to the plain function pointers FreeType
        // takes; the Walk travels through the user pointer.
        funcs.move_to = [](const FT_Vector* to, void* u) {
            auto* w = static_cast<Walk*>(u);
            w->close();
            w->f->x = w->sx = w->X(to);
            w->f->y = w->sy = w->Y(to);
            w->open = true;
            return 0;
        };
        funcs.line_to = [](const FT_Vector* to, void* u) {
            auto* w = static_cast<Walk*>(u);
            w->f->lineTo(w->X(to), w->Y(to));
            return 0;
        };
        funcs.conic_to = [](const FT_Vector* c1, const FT_Vector* to, void* u) {
            auto* w = static_cast<Walk*>(u);
            w->f->conicTo(w->X(c1), w->Y(c1), w->X(to), w->Y(to));
            return 0;
        };
        funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
            auto* w = static_cast<Walk*>(u);
            w->f->cubicTo(w->X(c1), w->Y(c1), w->X(c2), w->Y(c2), w->X(to), w->Y(to));
            return 0;
        };
        FT_Outline_Decompose(&slot->outline, &funcs, &walk);
        // Each move_to closes the contour before it, so only the last contour needs closing here.
        walk.close();
        g.mask.coverage = cov.bytes();
        return g;
    }

    // The outline and advance in font units, read once a character.
    const Glyph& glyph(char32_t c) const {
        // Outlines and advances are cached per character and emptied whole at 4096 entries.
        auto it = glyphs_.find(c);
        if (it != glyphs_.end()) return it->second;
        if (glyphs_.size() >= 4096) glyphs_.clear();
        Glyph& g = glyphs_[c];
        size_ = 0;  // loading unscaled leaves the face's size unset
        if (FT_Load_Glyph(face_, FT_Get_Char_Index(face_, FT_ULong(c)),
                          FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
            return g;
        FT_GlyphSlot slot = face_->glyph;
        // The advance stays in unscaled font units; callers scale it by px/unitsPerEm.
        g.advance = double(slot->advance.x);
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return g;
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        g.outline.xMin = double(box.xMin);
        g.outline.yMin = double(box.yMin);
        g.outline.xMax = double(box.xMax);
        g.outline.yMax = double(box.yMax);
        FT_Outline_Funcs funcs{};
        funcs.move_to = [](const FT_Vector* to, void* u) { return addStep(u, Outline::Move, {to}); };
        funcs.line_to = [](const FT_Vector* to, void* u) { return addStep(u, Outline::Line, {to}); };
        funcs.conic_to = [](const FT_Vector* c1, const FT_Vector* to, void* u) {
            return addStep(u, Outline::Conic, {c1, to});
        };
        funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
            return addStep(u, Outline::Cubic, {c1, c2, to});
        };
        // When decomposition fails or yields over 100000 steps, the outline is dropped: the glyph
        // draws nothing but keeps its advance.
        if (FT_Outline_Decompose(&slot->outline, &funcs, &g.outline) != 0 || g.outline.steps.size() > 100000)
            g.outline = Outline{};
        return g;
    }

    FT_Face face_;
    double unitsPerEm_;
    bool hinted_;
    mutable int size_ = 0;
    mutable std::unordered_map<uint64_t, HintedGlyph> hintedGlyphs_;
    mutable std::unordered_map<char32_t, Glyph> glyphs_;
    mutable std::unordered_map<uint64_t, Mask> masks_;
};

// The font file fontconfig picks for a pattern, and the families that file belongs to.
struct Match {
    std::pair<std::string, int> file;
    std::vector<std::string> families;
};

Match match(const std::string& family, bool bold, bool italic, char32_t c, bool needChar) {
    // Loaded once per process; when it fails, every match returns an empty Match.
    static FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return {};
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Only scalable fonts are asked for, since FtFace is made only from scalable faces.
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcCharSet* set = nullptr;
    // With needChar, a charset holding c makes fontconfig favour a font that covers it.
    if (needChar) {
        set = FcCharSetCreate();
        FcCharSetAddChar(set, FcChar32(c));
        FcPatternAddCharSet(pat, FC_CHARSET, set);
    }
    // Applies the configuration's substitutions and the defaults before matching.
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* found = FcFontMatch(config, pat, &result);
    Match out;
    if (found) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file) {
            FcPatternGetInteger(found, FC_INDEX, 0, &index);
            out.file = {reinterpret_cast<const char*>(file), index};
        }
        FcChar8* name = nullptr;
        // Records up to 16 of the matched font's family names, which installed compares against
        // the name asked for.
        for (int i = 0; i < 16 && FcPatternGetString(found, FC_FAMILY, i, &name) == FcResultMatch && name; ++i)
            out.families.emplace_back(reinterpret_cast<const char*>(name));
        FcPatternDestroy(found);
    }
    if (set) FcCharSetDestroy(set);
    FcPatternDestroy(pat);
    return out;
}

// An ASCII case-insensitive comparison of two names.
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y));
           });
}

// The file of a family only when the machine has that family (not a substitute fontconfig offers).
std::pair<std::string, int> installed(const std::string& family, bool bold, bool italic) {
    // For example, asking for "Arial" gives a file only when the matched font lists Arial among
    // its families; otherwise the result is empty.
    Match m = match(family, bold, italic, 0, false);
    for (const std::string& f : m.families)
        if (sameName(f, family)) return m.file;
    return {};
}

// Faces are kept by file, index and hinting, so one file used both hinted and unhinted opens
// twice. Failed or non-scalable files are cached as null entries, which also count toward the
// limit of 64.
const DeviceFace* faceOfFile(const std::pair<std::string, int>& file, bool hinted) {
    static std::map<std::tuple<std::string, int, bool>, std::unique_ptr<FtFace>> faces;
    if (file.first.empty()) return nullptr;
    const auto key = std::make_tuple(file.first, file.second, hinted);
    auto it = faces.find(key);
    if (it != faces.end()) return it->second.get();
    if (faces.size() >= 64) return nullptr;  // files stay open for good; a movie cannot ask for more
    FT_Library lib = library();
    FT_Face face = nullptr;
    std::unique_ptr<FtFace> made;
    if (lib && FT_New_Face(lib, file.first.c_str(), file.second, &face) == 0) {
        if (FT_IS_SCALABLE(face)) made = std::make_unique<FtFace>(face, hinted);
        else FT_Done_Face(face);
    }
    return (faces[key] = std::move(made)).get();
}

// The default face is the reference player's own (its glyphs and advances are Noto Sans's), drawn
// unhinted as it draws it; faces of the system that a movie names (or that fontconfig puts in for
// them, as DejaVu Sans for Bitstream Vera Sans) and the serif face are hinted, as the desktop draws
// them. Each falls back to what fontconfig gives for the generic name.
constexpr const char* kDefaultFamily = "Noto Sans";
constexpr const char* kSerifFamily = "DejaVu Serif";

struct Resolved {
    std::string asked;  // the family fontconfig is asked for
    std::pair<std::string, int> file;
    bool hinted;
};

Resolved resolve(const std::string& family, bool bold, bool italic) {
    // "_serif" takes DejaVu Serif when installed and fontconfig's serif otherwise; both are
    // hinted.
    if (family == "_serif") {
        if (auto f = installed(kSerifFamily, bold, italic); !f.first.empty()) return {kSerifFamily, f, true};
        return {"serif", match("serif", bold, italic, 0, false).file, true};
    }
    // An empty name, "_sans" and "_typewriter" go straight to the default sans face.
    if (!family.empty() && family != "_sans" && family != "_typewriter") {
        if (auto f = installed(family, bold, italic); !f.first.empty()) return {family, f, true};
        // A substitute fontconfig names for this family, not just its default for any name.
        const auto given = match(family, bold, italic, 0, false).file;
        // A substitute counts only when it differs from the generic sans-serif file; otherwise the
        // name is treated as unknown and falls through to the default face.
        if (!given.first.empty() && given != match("sans-serif", bold, italic, 0, false).file)
            return {family, given, true};
    }
    // The default face is drawn unhinted, and fontconfig's generic sans-serif is the last resort.
    if (auto f = installed(kDefaultFamily, bold, italic); !f.first.empty()) return {kDefaultFamily, f, false};
    return {"sans-serif", match("sans-serif", bold, italic, 0, false).file, false};
}

}  // namespace

// The static caches are guarded by findMutex, while fontMutex is taken only around fontconfig and
// FreeType work. hasGlyph takes fontMutex itself and the mutex does not nest, so hasGlyph is
// called only after that lock is released.
const DeviceFace* DeviceFace::find(const std::string& family, bool bold, bool italic, char32_t c) {
    static std::mutex findMutex;
    std::lock_guard findLock(findMutex);
    struct Primary {
        std::string asked;  // the family fontconfig was asked for
        const DeviceFace* face;
        bool hinted;
    };
    static std::map<std::tuple<std::string, bool, bool>, Primary> primary;
    // Names are cut to 256 characters so no cache key grows without bound.
    const std::string name = family.size() > 256 ? family.substr(0, 256) : family;
    auto key = std::make_tuple(name, bold, italic);
    auto it = primary.find(key);
    if (it == primary.end()) {
        // Emptying this cache leaves its face pointers valid, since faceOfFile never removes the
        // faces it holds.
        if (primary.size() >= 256) primary.clear();
        Primary p;
        {
            std::lock_guard lock(fontMutex());
            Resolved r = resolve(name, bold, italic);
            p = {r.asked, faceOfFile(r.file, r.hinted), r.hinted};
        }
        it = primary.emplace(key, p).first;
    }
    const DeviceFace* face = it->second.face;
    if (face && face->hasGlyph(c)) return face;
    // A face that has the character, looked up once per family, character and style (the fallback
    // fontconfig picks depends on the family asked for).
    static std::map<std::tuple<std::string, char32_t, bool, bool>, const DeviceFace*> byChar;
    // Keyed by the family fontconfig was asked for, since the fallback it picks depends on that
    // family.
    auto ck = std::make_tuple(it->second.asked, c, bold, italic);
    auto ct = byChar.find(ck);
    if (ct == byChar.end()) {
        if (byChar.size() >= 4096) byChar.clear();
        const DeviceFace* f;
        {
            std::lock_guard lock(fontMutex());
            // Asks for a font that covers c, hinted the same way as the primary face.
            f = faceOfFile(match(it->second.asked, bold, italic, c, true).file, it->second.hinted);
        }
        // fontconfig may still return a font without c; that case is cached as null.
        if (f && !f->hasGlyph(c)) f = nullptr;
        ct = byChar.emplace(ck, f).first;
    }
    // With no face that has the character, the primary face is returned, possibly null, so callers
    // still get a face to draw with.
    return ct->second ? ct->second : face;
}

}  // namespace platform::swf::text
